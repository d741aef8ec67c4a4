// Writing extracted files safely: each entry goes to a fresh temporary file
// in DIR (O_EXCL, O_NOFOLLOW), gets its time, mode and DOS attributes, and
// is renamed to its name only once complete. A signal removes every
// temporary file before the process ends with it. Several entries may be
// written at once, each through its own PendingFile, from several threads.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "archive/entry_header.h"

enum class PlaceOutcome { Placed, Existed, Failed };

// One entry's temporary file while it is written.
struct PendingFile {
    int fd = -1;
    int slot = -1;  // its place among the names the signal clean-up removes
    int error = 0;  // errno of the last failure
};

class DiskWriter {
public:
    DiskWriter() = default;
    DiskWriter(const DiskWriter&) = delete;
    DiskWriter& operator=(const DiskWriter&) = delete;
    ~DiskWriter();

    // Opens DIR, made when missing, and installs the signal clean-up.
    // False with errno set.
    bool Open(const std::string& directory);

    // Whether NAME exists in DIR (not following a symbolic link); its
    // device and inode through the pointers.
    bool Exists(const char* name, uint64_t* device, uint64_t* inode) const;

    // A new temporary file for an entry; false with file->error set. At most
    // PendingFileLimit files are pending at once.
    bool Begin(PendingFile* file);
    // Appends bytes to it; false with file->error set.
    bool Write(PendingFile* file, const uint8_t* bytes, size_t count);
    // Gives the finished file the header's time, mode and attributes and
    // moves it to NAME, replacing an existing file only when `replace`.
    // Failed leaves file->error set; the temporary file is gone in every case.
    PlaceOutcome Finish(PendingFile* file, const EntryHeader& header, bool replace);
    // Drops the temporary file of an entry that failed (or was not wanted).
    void Abandon(PendingFile* file);

private:
    int directory_ = -1;
    mode_t umask_ = 022;
};

inline constexpr int PendingFileLimit = 1024;

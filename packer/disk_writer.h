// Writing extracted files safely: each entry goes to a fresh temporary file
// in DIR (O_EXCL, O_NOFOLLOW), gets its time, mode and DOS attributes, and
// is renamed to its name only once complete. A signal removes the temporary
// file before the process ends with it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "archive/entry_header.h"

enum class PlaceOutcome { Placed, Existed, Failed };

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

    // A new temporary file for the next entry; false with errno set.
    bool Begin();
    // Appends bytes to it; false with Error() set.
    bool Write(const uint8_t* bytes, size_t count);
    // Gives the finished file the header's time, mode and attributes and
    // moves it to NAME, replacing an existing file only when `replace`.
    // Failed leaves Error() set; the temporary file is gone in every case.
    PlaceOutcome Finish(const EntryHeader& header, bool replace);
    // Drops the temporary file of an entry that failed.
    void Abandon();

    int Error() const { return error_; }

private:
    int directory_ = -1;
    int out_ = -1;
    int error_ = 0;
    unsigned temporaryNumber_ = 0;
    mode_t umask_ = 022;
};

// Finding the archive in a self-extracting file as the stub does: the first
// ArchiveMarker from offset 0 on, then entries by entryLength, with guards
// against a chain that would loop, overflow or run past the end of the file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "archive/entry_header.h"

struct ArchiveEntry {
    uint64_t offset;  // of the entry's first byte
    EntryHeader header;
};

struct ArchiveFile {
    int fd = -1;
    uint64_t size = 0;
    uint64_t device = 0, inode = 0;     // which file it is, for a target that would be the archive itself
    uint64_t markerOffset = 0;
    std::vector<ArchiveEntry> entries;  // the whole entries before any break
    std::string chainError;             // why the walk stopped early, if it did
    uint64_t strayBytes = 0;            // 1 to 4 bytes after the last entry
    uint64_t fillBytes = 0;             // 0x1A or 0x00 fill after the last entry (archive/end_fill.h)
};

// Reads up to count bytes at offset; *got is short only at the end of the
// file. False on a read error (errno tells).
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t count, size_t* got);

// ExitOk, ExitNotArchive or ExitIoFailed; the failure is reported on
// standard error unless `report` is false (a caller that only asks).
int OpenArchive(const std::string& path, ArchiveFile* archive, bool report = true);
void CloseArchive(ArchiveFile* archive);

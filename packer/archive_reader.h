// Reading a self-extracting file as the stub does: the first ArchiveMarker
// from offset 0 on, then entries by entryLength, with guards against a chain
// that would loop, overflow or run past the end of the file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "packer/options.h"

struct ArchiveEntry {
    uint64_t offset;  // of the entry's first byte
    EntryHeader header;
};

struct ArchiveFile {
    int fd = -1;
    uint64_t size = 0;
    uint64_t markerOffset = 0;
    std::vector<ArchiveEntry> entries;  // the whole entries before any break
    std::string chainError;             // why the walk stopped early, if it did
    uint64_t strayBytes = 0;            // 1 to 4 bytes after the last entry
};

// ExitOk, ExitNotArchive (message printed) or ExitIoFailed.
int OpenArchive(const std::string& path, ArchiveFile* archive);
void CloseArchive(ArchiveFile* archive);

// The three commands; each returns an exit status (exit_codes.h).
int ListArchive(const PackerOptions& options);
int TestArchive(const PackerOptions& options);
int ExtractArchive(const PackerOptions& options);

// Writing a self-extracting file: the stub, zeros up to a multiple of 512,
// the ArchiveMarker, then one entry per source, back to back, nothing after.
// The file is written beside DEST under a temporary name and renamed into
// place only when it is complete.
#pragma once

#include <string>
#include <vector>

#include "packer/compress.h"
#include "packer/embedded_stubs.h"
#include "packer/sources.h"

struct PackJob {
    std::string destination;
    StubImage stub;
    CompressSettings compress;
    bool store = false;
    bool force = false;  // replace an existing DEST that holds no archive
    bool quiet = false;
    bool verbose = false;
    unsigned threads = 1;  // entries coded at once; the archive is the same for any number
};

// An exit status (exit_codes.h); on failure DEST is as it was before.
int WriteArchive(const PackJob& job, const std::vector<SourceFile>& sources);

// Removes the temporary file of a pack in progress, if there is one: for a
// way out that does not pass through WriteArchive's own clean-up (no memory).
// Safe in a signal or new-handler: it only unlinks.
void RemovePendingTemporary();

// Reading one entry's data: stored bytes copied, compressed ones decoded
// through the engine, every block handed to a sink, then the size and the
// Crc16 checked against the entry header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "packer/archive_scan.h"

enum class EntryOutcome {
    Ok,
    BadEntry,  // the data disagrees with its header: damaged stream, size, Crc16
    IoFailed,  // reading the archive or the sink failed
};

struct EntryResult {
    EntryOutcome outcome = EntryOutcome::Ok;
    std::string reason;       // for BadEntry and a failed read: what went wrong
    bool sinkFailed = false;  // IoFailed because the sink said so (the sink knows why)
};

// Takes one block of the entry's bytes; false stops the read.
using BlockSink = std::function<bool(const uint8_t*, size_t)>;

class EntryReader {
public:
    EntryReader() = default;
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;
    ~EntryReader();

    EntryResult Read(int fd, const ArchiveEntry& entry, const BlockSink& sink);

private:
    uint16_t segment_ = 0;  // the engine's WorkArea, kept for every entry
    uint16_t paragraphs_ = 0;
};

// Reading one entry's data: stored bytes copied, compressed ones decoded
// through the engine, every block handed to a sink, then the size and the
// Crc16 checked against the entry header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "engine/engine_state.h"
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

// One reader per thread: each keeps its own engine instance and takes a
// WorkArea for each stream, so readers on several threads decode at once.
class EntryReader {
public:
    EntryReader() { engine_.stepState = StepEnded; }
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    EntryResult Read(int fd, const ArchiveEntry& entry, const BlockSink& sink);

private:
    EngineState engine_{};
};

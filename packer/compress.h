// The packer's one way to compress a file: its bytes through the encoder into
// a sink, with the Crc16 and size of what was read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>

struct CompressSettings {
    uint16_t window;    // W, 512..32768
    uint16_t maxMatch;  // L, 256..16384
    uint16_t rescale;   // T, 512..32768
    int level;          // 0..9
    bool chooseParameters = false;  // levels 6-9: the encoder may pick L and T (neither was given)
    unsigned threads = 0;  // for a large file's search (the same stream for any count)
};

// W for a level: the window follows DictionaryFromLevel, full at the upper levels.
uint16_t WindowForLevel(int level);

struct CompressOutcome {
    enum Status { Done, GaveUp, ReadFailed, WriteFailed, Unavailable } status;
    uint64_t bytesIn;   // read from the file
    uint64_t bytesOut;  // handed to the sink (StreamHeader and startMark included)
    uint16_t crc;       // Crc16 of the bytes read
    int readError;      // errno of a failed read
};

// Sink: false stops the compression (a failed write).
using ByteSink = std::function<bool(const uint8_t* bytes, size_t count)>;
using ProgressHook = std::function<void(uint64_t bytesIn)>;

// Reads size bytes of fd, no more (fewer when the file ends sooner: the
// caller compares bytesIn with the size it expected). Gives up (GaveUp) as soon as the output reaches limit,
// since the file is then stored anyway, and below level 9 also when the
// first 4 MiB did not shrink.
CompressOutcome CompressFile(int fd, const CompressSettings& settings, uint64_t size, uint64_t limit,
                             const ByteSink& sink, const ProgressHook& progress);

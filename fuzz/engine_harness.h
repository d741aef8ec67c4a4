// Drives one stream through EngineInit and EngineStep the way a caller
// would, with the piece sizes and the WorkArea size chosen by the fuzz data,
// inside a region of the host's arena whose surroundings are poisoned: a
// read or write outside the WorkArea the engine was given stops the run.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct PieceScript {
    uint8_t sizes[8];  // 0 = as much as the engine asks for
    size_t next = 0;
    size_t Take(size_t offered, size_t remaining);
};

struct StreamRun {
    bool initialised = false;  // EngineInit accepted the header and size
    bool ended = false;        // StreamEnded came within the step bound
    bool endSymbol = false;    // the last block came from the EndSymbol
    std::vector<uint8_t> output;
};

// Which WorkArea size to give EngineInit, from one byte of fuzz data:
// the minimum, preferred, maximum, one below the minimum, or one in between.
uint16_t ChooseWorkArea(uint8_t choice, uint16_t minimum, uint16_t preferred, uint16_t maximum);

// Run the stream whose 9 header bytes are at header, fed from data (which
// begins with the startMark, or with the header itself for a header-first
// feed). Aborts on every breach of the stepping protocol.
StreamRun RunStream(const uint8_t* header, const uint8_t* data, size_t size,
                    uint16_t workAreaParagraphs, PieceScript pieces);

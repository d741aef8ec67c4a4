// The StreamHeader that opens the data of every compressed entry: the three
// parameters of its stream, read by the engine and written by the encoder.
//
// 9 bytes, little-endian:
//
//   0        1        3        5        7        9
//   +--------+--------+--------+--------+--------+
//   | header | FF FE  |   W    |   L    |   T    |  then the startMark FF
//   | Length |        |        |        |        |  and the bit stream
//   +--------+--------+--------+--------+--------+
//
// headerLength: the bytes after it up to and including the startMark (9).
// Only the decoder's first step looks at it, when it is given the data from
// the header's first byte. W: how far back a match reaches; L: the longest
// match; T: the count at which the code tree's weights are halved.
#pragma once

#include <stdint.h>

inline constexpr uint16_t StreamHeaderBytes = 9;
inline constexpr uint16_t StreamLengthOffset = 0;
inline constexpr uint16_t StreamSignatureOffset = 1;
inline constexpr uint16_t StreamDictionaryOffset = 3;
inline constexpr uint16_t StreamMatchLimitOffset = 5;
inline constexpr uint16_t StreamRescaleOffset = 7;

inline constexpr uint16_t StreamSignature = 0xFEFF;  // the bytes FF FE
inline constexpr uint8_t StartMark = 0xFF;           // the byte after the header

// The accepted ranges of W, L and T.
inline constexpr uint16_t MinDictionarySize = 512;
inline constexpr uint16_t MaxDictionarySize = 32768;
inline constexpr uint16_t MinMatchLengthLimit = 256;
inline constexpr uint16_t MaxMatchLengthLimit = 16384;
inline constexpr uint16_t MinRescaleThreshold = 512;
inline constexpr uint16_t MaxRescaleThreshold = 32768;
// What a packer writes and the engine's parameter block assumes when the
// user names no L or T.
inline constexpr uint16_t DefaultMatchLengthLimit = 1024;
inline constexpr uint16_t DefaultRescaleThreshold = 8192;
// Sizing a stream asks less of L than decoding it: a header with L of 16..255
// is sized and then refused by the engine's EngineInit.
inline constexpr uint16_t MinSizingMatchLengthLimit = 16;

struct StreamParameters {
    uint16_t dictionarySize;    // W
    uint16_t matchLengthLimit;  // L
    uint16_t rescaleThreshold;  // T
};

// Tests a StreamHeader in this order, stopping at the first failure: the
// signature, W, L (leastLength..MaxMatchLengthLimit), T. Stores the
// parameters only when all pass.
bool ReadStreamHeader(const uint8_t* header, uint16_t leastLength, StreamParameters* parameters);

// The 9 header bytes for the parameters, headerLength 9.
void WriteStreamHeader(const StreamParameters& parameters, uint8_t* header);

// Writes compressed streams symbol by symbol with the system's own code
// tree, so that a test can say exactly which symbols a stream holds, sound
// or not: a match reaching before the window's start, a length past the
// limit, a stream without its EndSymbol.
#pragma once

#include <stdint.h>

#include <vector>

#include "engine/code_tree.h"
#include "hostile/archive_bytes.h"

class StreamCrafter {
public:
    // The 9 header bytes (signature FF FE, W, L, T), then the startMark.
    StreamCrafter(uint16_t dictionarySize, uint16_t matchLengthLimit, uint16_t rescaleThreshold);

    void Literal(uint8_t byte);
    void Literals(const Bytes& bytes);
    // Any distance of 1 or more and any length of 2 or more the alphabet can
    // code at this point; false (nothing written) when it cannot.
    bool Match(uint32_t distance, uint32_t length);
    void End();

    // The stream so far, the last byte filled with zero bits.
    Bytes Finish() const;
    // What a sound decoder gives for the symbols so far (matches that reach
    // before the start add nothing here).
    const Bytes& Plain() const { return plain_; }

private:
    void Symbol(uint16_t symbol);
    void Bits(uint32_t value, unsigned count);  // most significant first, as extra bits go

    CodeTree tree_{};
    std::vector<uint16_t> tables_;
    Bytes bytes_;
    uint8_t pending_ = 0;
    unsigned pendingBits_ = 0;
    Bytes plain_;
};

// A stream of plain as literals and greedy matches (no EndSymbol when
// withEnd is false).
Bytes CraftStream(const Bytes& plain, uint16_t w = 32768, uint16_t l = 1024, uint16_t t = 8192,
                  bool withEnd = true);

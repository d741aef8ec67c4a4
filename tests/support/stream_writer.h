// Writes compressed streams symbol by symbol with the system's own code tree,
// so that a test says exactly which symbols a stream holds, sound or not: a
// match reaching before the window's start, a length past the limit, a
// stream without its EndSymbol.
//
//   StreamWriter s(32768, 1024, 8192);
//   s.Literal('x');
//   s.Match(1, 6);   // "xxxxxxx" so far
//   s.End();
//   Bytes stream = s.Stream();  // StreamHeader, startMark, bits
#pragma once

#include <stdint.h>

#include <vector>

#include "engine/code_tree.h"

using Bytes = std::vector<uint8_t>;

// A StreamHeader: headerLength, the signature FF FE, then W, L and T.
Bytes StreamHeaderFor(uint16_t w, uint16_t l, uint16_t t, uint8_t headerLength = 9);

class StreamWriter {
public:
    // The 9 StreamHeader bytes for W, L, T, then the startMark.
    explicit StreamWriter(uint16_t w = 32768, uint16_t l = 1024, uint16_t t = 8192);

    void Literal(uint8_t byte);
    void Literals(const Bytes& bytes);
    // Any distance of 1 or more and any length of 2 or more that the alphabet
    // can code at this point, even past L or before the window's start; false
    // (nothing written) when it cannot.
    bool Match(uint32_t distance, uint32_t length);
    void End();
    // Literals and greedy matches for the whole input (a plain search back
    // over the last `reach` bytes, and the farthest few for the top distance
    // classes), matches up to L bytes long; then the EndSymbol when withEnd.
    void Encode(const Bytes& input, uint32_t reach = 256, bool withEnd = true);

    // The whole stream so far (StreamHeader first), the last byte filled
    // with zero bits.
    Bytes Stream() const;
    // The stream without its StreamHeader: startMark and bits.
    Bytes Data() const;
    const Bytes& StreamHeader() const { return header_; }
    // What a sound decoder gives for the symbols so far (a match that
    // reaches before the start adds nothing here).
    const Bytes& Plain() const { return plain_; }
    // Bytes the decoder counts for the symbols so far (its window position).
    uint32_t Produced() const { return position_; }
    uint16_t Dictionary() const { return w_; }
    uint16_t LengthLimit() const { return l_; }

private:
    void Symbol(uint16_t symbol);
    void Bit(unsigned bit);
    void MostSignificantFirst(uint32_t value, unsigned count);  // as extra bits go

    CodeTree tree_{};
    std::vector<uint16_t> tables_;
    uint16_t w_, l_;
    Bytes header_;
    Bytes data_;  // startMark and the bits, the last byte maybe partly filled
    unsigned bits_ = 0;  // bits used in the last byte of data_ (8: full)
    Bytes plain_;
    uint32_t position_ = 0;
};

// A stream of plain as literals and greedy matches (no EndSymbol when
// withEnd is false).
Bytes EncodeStream(const Bytes& plain, uint16_t w = 32768, uint16_t l = 1024, uint16_t t = 8192,
                   bool withEnd = true);

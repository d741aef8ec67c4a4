/*
 * Encodes literals, matches and an end mark with an adaptive code tree, packing bits into bytes
 * from the lowest bit up. Each symbol goes through Symbol, which changes the tree, so the order of
 * calls decides the codes. plain_ grows alongside the output; its size drives the growth of the
 * alphabet, and CraftStream compares it with its input at the end.
 */
#include "hostile/stream_crafter.h"

#include <stdlib.h>

namespace {
// Gives 0 for 0 and 3 for 5 (binary 101); one less is the position of the highest set bit.
unsigned BitLength(uint32_t v) {
    unsigned n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}
}  // namespace

StreamCrafter::StreamCrafter(uint16_t w, uint16_t l, uint16_t t) : tables_(TreeTableBytes / 2) {
    const uint8_t header[9] = {9, 0xFF, 0xFE, uint8_t(w), uint8_t(w >> 8), uint8_t(l), uint8_t(l >> 8),
                               uint8_t(t), uint8_t(t >> 8)};
    bytes_.assign(header, header + 9);
    bytes_.push_back(0xFF);
    CodeTreeSetParameters(tree_, t, LengthClassesFor(l), w);
    BuildInitialTree(tree_, tables_.data());
}

void StreamCrafter::Bits(uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
        pending_ |= uint8_t(((value >> i) & 1) << pendingBits_);
        if (++pendingBits_ == 8) {
            bytes_.push_back(pending_);
            pending_ = 0;
            pendingBits_ = 0;
        }
    }
}

void StreamCrafter::Symbol(uint16_t symbol) {
    GrowAlphabet(tree_, tables_.data(), uint32_t(plain_.size()));
    TreeCode code;
    TreeCodeOf(tables_.data(), symbol, &code);
    for (uint16_t i = 0; i < code.length; ++i) {
        unsigned bit = unsigned(code.bits[i / 64] >> (i % 64)) & 1;
        pending_ |= uint8_t(bit << pendingBits_);
        if (++pendingBits_ == 8) {
            bytes_.push_back(pending_);
            pending_ = 0;
            pendingBits_ = 0;
        }
    }
    // The update must follow the coding: a decoder can adapt its tree only after it has read the
    // symbol with the old one.
    UpdateSymbol(tree_, tables_.data(), symbol);
}

void StreamCrafter::Literal(uint8_t byte) {
    Symbol(byte);
    plain_.push_back(byte);
}

void StreamCrafter::Literals(const Bytes& bytes) {
    for (uint8_t b : bytes) Literal(b);
}

// Distance 5 and length 4 give q = 2 and r = 1. After the symbol come the low two bits of 5 (01)
// and the low bit of 3 (1).
bool StreamCrafter::Match(uint32_t distance, uint32_t length) {
    if (distance == 0 || length < 2) return false;
    unsigned q = BitLength(distance) - 1;
    unsigned r = BitLength(length - 1) - 1;
    if (r >= tree_.lengthClasses) return false;
    // The class must already be in the alphabet, as it is for the decoder.
    GrowAlphabet(tree_, tables_.data(), uint32_t(plain_.size()));
    uint32_t symbol = FirstMatchSymbol + q * tree_.lengthClasses + r;
    if (symbol >= tree_.symbolCount) return false;
    Symbol(uint16_t(symbol));
    Bits(distance, q);  // the leading 1 is implied
    Bits(length - 1, r);
    // Copying byte by byte lets a match overlap its own output: distance 1 and length 4 repeat the
    // last byte four times.
    if (distance <= plain_.size())
        for (uint32_t i = 0; i < length; ++i) plain_.push_back(plain_[plain_.size() - distance]);
    return true;
}

void StreamCrafter::End() { Symbol(EndSymbol); }

Bytes StreamCrafter::Finish() const {
    Bytes out = bytes_;
    if (pendingBits_ != 0) out.push_back(pending_);
    return out;
}

Bytes CraftStream(const Bytes& plain, uint16_t w, uint16_t l, uint16_t t, bool withEnd) {
    StreamCrafter c(w, l, t);
    size_t i = 0;
    while (i < plain.size()) {
        // Greedy: the longest earlier match within reach, else a literal.
        size_t bestLength = 0, bestDistance = 0;
        size_t reach = i < w ? i : w;
        for (size_t d = 1; d <= reach && d <= 4096; ++d) {
            size_t n = 0;
            while (i + n < plain.size() && n < l && plain[i + n] == plain[i + n - d]) ++n;
            // Strictly greater, so among equal lengths the nearest distance wins.
            if (n > bestLength) {
                bestLength = n;
                bestDistance = d;
            }
        }
        // Runs shorter than 3, and matches the alphabet cannot code yet, fall back to a literal.
        if (bestLength >= 3 && c.Match(uint32_t(bestDistance), uint32_t(bestLength))) {
            i += bestLength;
        } else {
            c.Literal(plain[i]);
            ++i;
        }
    }
    if (withEnd) c.End();
    if (c.Plain() != plain) abort();
    return c.Finish();
}

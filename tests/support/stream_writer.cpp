/*
 * Encodes bytes with adaptive tree codes while tracking what a decoder would have produced.
 * Literal, Match and End pass through Symbol, which grows the alphabet, writes the current code
 * and only then updates the tree. Literals and accepted matches move position_ on, and the
 * alphabet grows with that position, so what can be coded depends on the calls made before. Encode
 * adds a greedy search on top, and Stream joins the header to the data.
 */
#include "tests/support/stream_writer.h"

#include <stdlib.h>

namespace {

unsigned BitLength(uint32_t v) {
    unsigned n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

}  // namespace

Bytes StreamHeaderFor(uint16_t w, uint16_t l, uint16_t t, uint8_t headerLength) {
    return {headerLength, 0xFF, 0xFE, uint8_t(w), uint8_t(w >> 8), uint8_t(l), uint8_t(l >> 8), uint8_t(t),
            uint8_t(t >> 8)};
}

StreamWriter::StreamWriter(uint16_t w, uint16_t l, uint16_t t)
    : tables_(TreeTableBytes / 2), w_(w), l_(l), header_(StreamHeaderFor(w, l, t)) {
    CodeTreeSetParameters(tree_, t, LengthClassesFor(l), w);
    BuildInitialTree(tree_, tables_.data());
    data_.push_back(0xFF);  // the startMark
    // The mark fills its byte, so the next Bit starts a new one.
    bits_ = 8;
}

void StreamWriter::Bit(unsigned bit) {
    if (bits_ == 8) {
        data_.push_back(0);
        bits_ = 0;
    }
    data_.back() |= uint8_t((bit & 1u) << bits_);
    ++bits_;
}

void StreamWriter::MostSignificantFirst(uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) Bit((value >> i) & 1u);
}

void StreamWriter::Symbol(uint16_t symbol) {
    GrowAlphabet(tree_, tables_.data(), position_);
    TreeCode code;
    TreeCodeOf(tables_.data(), symbol, &code);
    for (uint16_t i = 0; i < code.length; ++i) Bit(unsigned(code.bits[i / 64] >> (i % 64)) & 1u);
    // The update comes after the bits are written, since a decoder can count a symbol only once it
    // has decoded it with the old tree.
    UpdateSymbol(tree_, tables_.data(), symbol);
}

void StreamWriter::Literal(uint8_t byte) {
    Symbol(byte);
    plain_.push_back(byte);
    ++position_;
}

void StreamWriter::Literals(const Bytes& bytes) {
    for (uint8_t b : bytes) Literal(b);
}

bool StreamWriter::Match(uint32_t distance, uint32_t length) {
    if (distance == 0 || length < 2) return false;
    // Distance 5 is 101 in binary, so q is 2 and the extra bits are 01; length 6 is coded as 5 in
    // the same way. The check above keeps BitLength from returning 0 here.
    unsigned q = BitLength(distance) - 1;
    unsigned r = BitLength(length - 1) - 1;
    if (r >= tree_.lengthClasses) return false;
    // The distance class must already be in the alphabet, as it is for the
    // decoder.
    GrowAlphabet(tree_, tables_.data(), position_);
    uint32_t symbol = FirstMatchSymbol + q * tree_.lengthClasses + r;
    if (symbol >= tree_.symbolCount) return false;
    Symbol(uint16_t(symbol));
    MostSignificantFirst(distance, q);  // the leading 1 is implied
    MostSignificantFirst(length - 1, r);
    // Copying byte by byte lets a match overlap its own output: distance 1 and length 6 after one
    // "x" make seven. A match reaching too far back adds nothing, yet position_ still advances.
    if (distance <= plain_.size())
        for (uint32_t i = 0; i < length; ++i) plain_.push_back(plain_[plain_.size() - distance]);
    position_ += length;
    return true;
}

void StreamWriter::End() { Symbol(EndSymbol); }

void StreamWriter::Encode(const Bytes& input, uint32_t reach, bool withEnd) {
    size_t i = 0;
    auto matchAt = [&](uint32_t d) {
        uint32_t n = 0;
        while (n < l_ && i + n < input.size() && input[i + n] == input[i + n - d]) ++n;
        return n;
    };
    while (i < input.size()) {
        uint32_t bestLength = 0, bestDistance = 0;
        uint32_t history = uint32_t(i < w_ - 1u ? i : w_ - 1u);
        uint32_t limit = reach < history ? reach : history;
        for (uint32_t d = 1; d <= limit; ++d) {
            uint32_t n = matchAt(d);
            // Strictly longer, so the nearest of equally long matches wins in this loop.
            if (n > bestLength) {
                bestLength = n;
                bestDistance = d;
            }
        }
        // Far distances too, to reach the top classes.
        for (uint32_t d = history; d > limit && d + 64 > history; --d) {
            uint32_t n = matchAt(d);
            if (n > bestLength) {
                bestLength = n;
                bestDistance = d;
            }
        }
        // When Match refuses, one literal is written instead, so the loop always moves on.
        if (bestLength >= 2 && Match(bestDistance, bestLength)) {
            i += bestLength;
        } else {
            Literal(input[i++]);
        }
    }
    if (withEnd) End();
}

Bytes StreamWriter::Data() const { return data_; }

Bytes StreamWriter::Stream() const {
    Bytes out = header_;
    out.insert(out.end(), data_.begin(), data_.end());
    return out;
}

Bytes EncodeStream(const Bytes& plain, uint16_t w, uint16_t l, uint16_t t, bool withEnd) {
    StreamWriter s(w, l, t);
    s.Encode(plain, 4096, withEnd);
    if (s.Plain() != plain) abort();  // the writer itself is broken
    return s.Stream();
}

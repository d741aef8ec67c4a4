// The fast parses: greedy (levels 1 and 2) takes the longest match at each
// place; lazy (3 to 5) looks one byte ahead before taking it and takes the
// later match when that one is longer.
#include "encoder/encoder_state.h"

namespace encoder {

// A short match pays only when it costs less than its bytes as literals.
bool Encoder::State::Worth(uint32_t at, uint32_t length, uint32_t distance) {
    if (length >= 8) return true;
    RefreshCosts();
    uint32_t literals = 0;
    for (uint32_t i = 0; i < length; ++i) literals += prices.Literal(buffer[at + i]);
    return prices.Match(length, distance) < literals;
}

// Longest acceptable match at pos (0 if none); links pos in any case
// when four bytes are there (the chain hashes four).
uint32_t Encoder::State::Search(uint32_t at, uint32_t chain, uint32_t* distance) {
    uint32_t avail = end - at;
    if (avail < 4) return 0;
    uint32_t maxLength = std::min(options.matchLengthLimit, avail);
    uint32_t length =
        finder.Longest(buffer.data(), at, maxLength, MaxDistance(base + at), chain, level.nice, distance);
    if (length >= 2 && !Worth(at, length, *distance)) return 0;
    return length;
}

void Encoder::State::ParseGreedy(uint32_t limit) {
    while (pos < limit) {
        uint32_t distance = 0;
        uint32_t length = Search(pos, level.chain, &distance);
        if (length >= 2) {
            EmitMatch(pos, length, distance);
            InsertRange(pos + 1, pos + length);
            pos += length;
        } else {
            EmitLiteral(pos);
            ++pos;
        }
    }
}

void Encoder::State::ParseLazy(uint32_t limit, bool final) {
    while (pos < limit || (final && pendingLiteral)) {
        uint32_t distance = 0;
        uint32_t length = 0;
        if (pos < end) {
            if (pendingLiteral && pendingLength >= level.lazyLimit) {
                if (end - pos >= 4) finder.Insert(buffer.data(), pos);
            } else {
                // A good match pending: look less hard for a better one.
                uint32_t chain = pendingLength >= 32 ? level.chain / 4 + 1 : level.chain;
                length = Search(pos, chain, &distance);
            }
        }
        if (pendingLiteral && pendingLength >= 2 && length <= pendingLength) {
            uint32_t start = pos - 1;
            EmitMatch(start, pendingLength, pendingDistance);
            InsertRange(pos + 1, start + pendingLength);
            pos = start + pendingLength;
            pendingLiteral = false;
            pendingLength = 0;
        } else if (pendingLiteral) {
            EmitLiteral(pos - 1);
            if (pos < end) {
                pendingLength = length;
                pendingDistance = distance;
                ++pos;
            } else {
                pendingLiteral = false;
            }
        } else {
            pendingLiteral = true;
            pendingLength = length;
            pendingDistance = distance;
            ++pos;
        }
    }
}

}  // namespace encoder

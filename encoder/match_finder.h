// The greedy and lazy levels' match finder (the optimal levels search a
// binary tree, binary_tree_finder.h). Hash chains over the whole dictionary:
// every position of the buffer is linked to the previous one with the same
// four-byte hash, so a search walks back through candidates in order of
// growing distance. Two one-deep tables
// remember the last position of every byte pair and (hashed) byte triple,
// for the short matches that pay only when they are near.
//
// Positions are indices into the encoder's buffer; when the buffer slides,
// Slide lowers every stored position by the same amount.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

namespace encoder {

struct Match {
    uint32_t length;
    uint32_t distance;
};

// Length of the common prefix of a and b, at most limit. Both may be read up
// to 7 bytes past limit (the buffer keeps slack for that).
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit) {
        uint64_t x, y;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        if (x != y) {
            n += uint32_t(__builtin_ctzll(x ^ y) >> 3);
            return n < limit ? n : limit;
        }
        n += 8;
    }
    return limit;
}

class MatchFinder {
public:
    static constexpr uint32_t None = 0xFFFFFFFFu;

    // dictionary: the largest distance ever asked for (up to 32768).
    void Init(uint32_t dictionary) {
        uint32_t size = 1;
        while (size < dictionary + 1) size <<= 1;
        mask_ = size - 1;
        previous_.assign(size, None);
        head_.assign(uint32_t(1) << HashBits, None);
        tripleHead_.assign(uint32_t(1) << TripleBits, None);
        pairHead_.assign(65536, None);
    }

    // Links pos into its chain; four bytes at pos must be readable.
    void Insert(const uint8_t* buffer, uint32_t pos) {
        uint32_t h = Hash(buffer + pos);
        previous_[pos & mask_] = head_[h];
        head_[h] = pos;
        tripleHead_[Triple(buffer + pos)] = pos;
        pairHead_[Pair(buffer + pos)] = pos;
    }

    // Links pos and searches for the longest match of at most maxLength
    // bytes within maxDistance: first the last positions that began with the
    // same two and three bytes, then the chain, trying at most chainLimit
    // candidates and stopping at niceLength. Returns the length (0 if none
    // of 2 or more) and stores the distance.
    uint32_t Longest(const uint8_t* buffer, uint32_t pos, uint32_t maxLength, uint32_t maxDistance,
                     uint32_t chainLimit, uint32_t niceLength, uint32_t* distance) {
        uint32_t bestDistance = 0;
        uint32_t best = Search(buffer, pos, maxLength, maxDistance, chainLimit, niceLength,
                               [&](uint32_t, uint32_t d) { bestDistance = d; });
        if (bestDistance == 0) return 0;
        *distance = bestDistance;
        return best;
    }

    // The last earlier position starting with the same two bytes, or None.
    uint32_t PairCandidate(const uint8_t* buffer, uint32_t pos) const {
        return pairHead_[Pair(buffer + pos)];
    }

    // The buffer moved its contents delta bytes down. Links are kept at
    // position modulo TableSize(), so delta must be a multiple of it: every
    // link then stays in its slot.
    void Slide(uint32_t delta) {
        for (uint32_t& p : head_) p = p != None && p >= delta ? p - delta : None;
        for (uint32_t& p : pairHead_) p = p != None && p >= delta ? p - delta : None;
        for (uint32_t& p : tripleHead_) p = p != None && p >= delta ? p - delta : None;
        for (uint32_t& p : previous_) p = p != None && p >= delta ? p - delta : None;
    }

    uint32_t TableSize() const { return mask_ + 1; }

private:
    // The walk behind Longest: calls better(length, distance)
    // each time a longer match turns up, and returns the best length (1 when
    // there is none of 2 or more).
    template <class Better>
    uint32_t Search(const uint8_t* buffer, uint32_t pos, uint32_t maxLength, uint32_t maxDistance,
                    uint32_t chainLimit, uint32_t niceLength, Better better) {
        uint32_t candidate = Link(buffer, pos);
        const uint8_t* here = buffer + pos;
        uint32_t best = 1;
        for (uint32_t near : {lastPair_, lastTriple_}) {
            uint32_t d = pos - near;
            if (near == None || d == 0 || d > maxDistance) continue;
            uint32_t n = CommonLength(here, buffer + near, maxLength);
            if (n > best) {
                better(n, d);
                best = n;
            }
        }
        if (niceLength > maxLength) niceLength = maxLength;
        while (best < niceLength && candidate != None && chainLimit-- > 0) {
            uint32_t d = pos - candidate;
            if (d > maxDistance || d == 0) break;
            const uint8_t* there = buffer + candidate;
            // The byte just past the best length must match for a longer one.
            if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
                uint32_t n = CommonLength(here, there, maxLength);
                if (n > best) {
                    better(n, d);
                    best = n;
                }
            }
            uint32_t next = previous_[candidate & mask_];
            // An overwritten link points forward; the chain ends there.
            if (next == None || next >= candidate) break;
            candidate = next;
        }
        return best;
    }

    static constexpr unsigned HashBits = 16;

    // Inserts pos everywhere; returns the chain's first candidate and keeps
    // the previous two- and three-byte heads in lastPair_ and lastTriple_.
    uint32_t Link(const uint8_t* buffer, uint32_t pos) {
        uint32_t h = Hash(buffer + pos);
        uint32_t candidate = head_[h];
        previous_[pos & mask_] = candidate;
        head_[h] = pos;
        uint32_t& triple = tripleHead_[Triple(buffer + pos)];
        lastTriple_ = triple;
        triple = pos;
        uint32_t& pair = pairHead_[Pair(buffer + pos)];
        lastPair_ = pair;
        pair = pos;
        return candidate;
    }

    static constexpr unsigned TripleBits = 14;
    // Four bytes: three-byte chains are long in repetitive text, and a
    // three-byte match is worth little unless it is near (TripleHead).
    static uint32_t Hash(const uint8_t* p) {
        uint32_t v;
        memcpy(&v, p, 4);
        return (v * 2654435761u) >> (32 - HashBits);
    }
    static uint32_t Triple(const uint8_t* p) {
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        return (v * 2246822519u) >> (32 - TripleBits);
    }
    static uint32_t Pair(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

    uint32_t mask_ = 0;
    std::vector<uint32_t> previous_;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> tripleHead_;
    uint32_t lastTriple_ = None;
    uint32_t lastPair_ = None;
    std::vector<uint32_t> pairHead_;
};

}  // namespace encoder

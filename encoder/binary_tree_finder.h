// The optimal levels' match finder: a binary search tree of the positions
// whose four bytes share a hash, ordered by the bytes that follow each one
// and re-rooted at every new position. One descent meets, in order of growing
// distance, candidates sharing ever longer prefixes with the new position, so
// it yields all the matches of growing length that a hash chain would yield
// from a much longer walk. As in the hash-chain finder, two one-deep tables
// remember the last position of every byte pair and (hashed) byte triple,
// for the short matches that pay only when they are near.
//
// The tree is ordered by at most `limit` bytes (the level's nice length or L,
// whichever is smaller), a shorter key before every longer one it begins. A
// position with fewer bytes left than that has a shorter key only once the
// input is complete (`last`); before, its later bytes are still unknown, so
// it is searched without being linked: linking it by a key that later grows
// could leave the tree out of order, and the descent skips the prefix that
// its two bounding nodes share with the new position, which is only sound in
// a tree in order.
//
// Positions are indices into the encoder's buffer; each position keeps its
// two children at slot (position modulo TableSize()), which is safe because
// a descent stops at the first candidate beyond the window and every child
// is older than its parent.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "encoder/match_finder.h"

namespace encoder {

class BinaryTreeFinder {
public:
    static constexpr uint32_t None = 0xFFFFFFFFu;

    // dictionary: W (up to 32768), which every distance asked for is below
    // or equal to, and W itself only when W is not a power of two (the
    // distance classes end at a power of two less one); limit: the bytes the
    // tree orders by (at least 4). Every distance is then below the table
    // size, so no slot in reach is shared. tripleBits: the width of the
    // triple table's hash; a wider one loses fewer near triples to
    // collisions, for a table that fits the cache less well.
    void Init(uint32_t dictionary, uint32_t limit, unsigned tripleBits = DefaultTripleBits) {
        uint32_t size = 1;
        while (size < dictionary) size <<= 1;
        mask_ = size - 1;
        limit_ = limit;
        tripleShift_ = 32 - tripleBits;
        children_.assign(2 * size, None);
        head_.assign(uint32_t(1) << HashBits, None);
        tripleHead_.assign(uint32_t(1) << tripleBits, None);
        pairHead_.assign(65536, None);
    }

    // Stores every match at pos that is longer than the ones before it, in
    // order (at most maxLength - 1 of them), and returns the count; links
    // pos. maxLength: the bytes readable at pos, at most L; at least four
    // bytes must be there. last: no input follows those bytes. A match as
    // long as the tree's limit is extended as far as maxLength allows. depth
    // bounds the candidates tried.
    uint32_t All(const uint8_t* buffer, uint32_t pos, uint32_t maxLength, uint32_t maxDistance,
                 uint32_t depth, bool last, Match* out) {
        uint32_t count = 0;
        uint32_t best = 1;
        const uint8_t* here = buffer + pos;
        // The next position's one-deep entries are loaded meanwhile (the
        // tables are too large to stay in the nearest cache).
        __builtin_prefetch(&pairHead_[Pair(here + 1)]);
        __builtin_prefetch(&tripleHead_[Triple(here + 1)]);
        uint32_t near[2] = {pairHead_[Pair(here)], tripleHead_[Triple(here)]};
        pairHead_[Pair(here)] = pos;
        tripleHead_[Triple(here)] = pos;
        for (uint32_t candidate : near) {
            uint32_t d = pos - candidate;
            if (candidate == None || d == 0 || d > maxDistance) continue;
            uint32_t n = CommonLength(here, buffer + candidate, maxLength);
            if (n > best) {
                out[count++] = {n, d};
                best = n;
            }
        }
        if (maxLength >= limit_ || last) {
            Descend<true>(buffer, pos, maxLength, maxDistance, depth, &best, out, &count);
        } else {
            Look(buffer, pos, maxLength, maxDistance, depth, &best, out, &count);
        }
        // The tree compares no further than its limit: the longest match
        // found may go on.
        if (count > 0 && out[count - 1].length == limit_ && maxLength > limit_) {
            Match& m = out[count - 1];
            m.length += CommonLength(here + limit_, here + limit_ - m.distance, maxLength - limit_);
        }
        return count;
    }

    // Links pos as All does, without reporting matches (positions inside a
    // match already taken).
    void Insert(const uint8_t* buffer, uint32_t pos, uint32_t maxLength, uint32_t maxDistance,
                uint32_t depth, bool last) {
        const uint8_t* here = buffer + pos;
        __builtin_prefetch(&pairHead_[Pair(here + 1)]);
        __builtin_prefetch(&tripleHead_[Triple(here + 1)]);
        pairHead_[Pair(here)] = pos;
        tripleHead_[Triple(here)] = pos;
        if (maxLength < limit_ && !last) return;
        uint32_t best = 0, count = 0;
        Descend<false>(buffer, pos, maxLength, maxDistance, depth, &best, nullptr, &count);
    }

    // The buffer moved its contents delta bytes down; delta must be a
    // multiple of TableSize(), so that every position keeps its slot.
    void Slide(uint32_t delta) {
        for (std::vector<uint32_t>* table : {&head_, &pairHead_, &tripleHead_, &children_})
            for (uint32_t& p : *table) p = p != None && p >= delta ? p - delta : None;
    }

    uint32_t TableSize() const { return mask_ + 1; }

private:
    // Inserts pos at the root of its tree: the old tree splits into the
    // candidates ordered before pos (its first child's subtree) and after
    // it. `lower` and `upper` are the links still to fill, and lowerLength /
    // upperLength the prefixes that pos shares with the last candidate put
    // on each side: every candidate still below shares the smaller of the
    // two, so the compare starts there. The key is the limit's bytes, or
    // all of maxLength when that is shorter (the input's last bytes).
    template <bool Report>
    void Descend(const uint8_t* buffer, uint32_t pos, uint32_t maxLength, uint32_t maxDistance,
                 uint32_t depth, uint32_t* best, Match* out, uint32_t* count) {
        const uint32_t key = maxLength < limit_ ? maxLength : limit_;
        const uint8_t* here = buffer + pos;
        uint32_t h = Hash(here);
        uint32_t candidate = head_[h];
        head_[h] = pos;
        // The next position's root is loaded while this descent runs.
        __builtin_prefetch(&head_[Hash(here + 1)]);
        uint32_t* lower = &children_[2 * (pos & mask_)];
        uint32_t* upper = lower + 1;
        uint32_t lowerLength = 0, upperLength = 0;
        for (;;) {
            uint32_t d = pos - candidate;
            if (candidate == None || d > maxDistance || depth-- == 0) {
                *lower = None;
                *upper = None;
                return;
            }
            uint32_t* links = &children_[2 * (candidate & mask_)];
            const uint8_t* there = buffer + candidate;
            uint32_t n = lowerLength < upperLength ? lowerLength : upperLength;
            n += CommonLength(here + n, there + n, key - n);
            if (n > *best) {
                *best = n;
                if (Report) out[(*count)++] = {n, d};
            }
            if (n >= limit_) {
                // Equal as far as the tree compares: pos takes the
                // candidate's place and its two subtrees.
                *lower = links[0];
                *upper = links[1];
                return;
            }
            // A key that ends first sorts first (every candidate is older,
            // so its key is at least as long).
            if (n < key && there[n] < here[n]) {
                *lower = candidate;
                lower = links + 1;
                candidate = links[1];
                lowerLength = n;
            } else {
                *upper = candidate;
                upper = links;
                candidate = links[0];
                upperLength = n;
            }
        }
    }

    // A descent that changes nothing, comparing at most maxLength bytes
    // (fewer than the tree's limit).
    void Look(const uint8_t* buffer, uint32_t pos, uint32_t maxLength, uint32_t maxDistance, uint32_t depth,
              uint32_t* best, Match* out, uint32_t* count) const {
        const uint8_t* here = buffer + pos;
        uint32_t candidate = head_[Hash(here)];
        uint32_t lowerLength = 0, upperLength = 0;
        for (;;) {
            uint32_t d = pos - candidate;
            if (candidate == None || d > maxDistance || depth-- == 0) return;
            const uint32_t* links = &children_[2 * (candidate & mask_)];
            const uint8_t* there = buffer + candidate;
            uint32_t n = lowerLength < upperLength ? lowerLength : upperLength;
            n += CommonLength(here + n, there + n, maxLength - n);
            if (n > *best) {
                *best = n;
                out[(*count)++] = {n, d};
            }
            if (n >= maxLength) return;
            if (there[n] < here[n]) {
                candidate = links[1];
                lowerLength = n;
            } else {
                candidate = links[0];
                upperLength = n;
            }
        }
    }

    static constexpr unsigned HashBits = 16;
public:
    static constexpr unsigned DefaultTripleBits = 14;
    static constexpr unsigned MaxTripleBits = 24;

private:
    static uint32_t Hash(const uint8_t* p) {
        uint32_t v;
        memcpy(&v, p, 4);
        return (v * 2654435761u) >> (32 - HashBits);
    }
    // The 32-bit product leaves a few percent of the triples sharing a slot
    // in a table of any width, since only 24 bits go in; a wider table takes
    // the top of a 64-bit product, which spreads them.
    uint32_t Triple(const uint8_t* p) const {
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        if (tripleShift_ == 32 - DefaultTripleBits) return (v * 2246822519u) >> tripleShift_;
        return uint32_t((uint64_t(v) * 0x9E3779B97F4A7C15ull) >> (32 + tripleShift_));
    }
    static uint32_t Pair(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

    uint32_t mask_ = 0;
    uint32_t limit_ = 0;
    unsigned tripleShift_ = 32 - DefaultTripleBits;
    std::vector<uint32_t> children_;  // per slot: first child (ordered before), second (after)
    std::vector<uint32_t> head_;      // tree root per four-byte hash
    std::vector<uint32_t> tripleHead_;
    std::vector<uint32_t> pairHead_;
};

}  // namespace encoder

// The optimal parse's scratch: per block, the matches found at every
// position, the prices of the ways through it, and the trial codings that
// decide between the ways while the code tree is young (at level 9 always).
#pragma once

#include <stdint.h>

#include <utility>
#include <vector>

#include "encoder/binary_tree_finder.h"
#include "encoder/coder.h"
#include "encoder/levels.h"
#include "encoder/match_finder.h"

namespace encoder {

// The optimal parse decides a level's block of positions at once; the first
// blocks of a stream are shorter (FirstOptimalBlock, then as long as the
// stream so far) since the code changes fastest there. A block also ends
// before its matches would outgrow the level's matchBudget records (2 + the
// descent depth per position at most), which bounds the scratch whatever
// the input.
inline constexpr uint32_t FirstOptimalBlock = 256;
constexpr bool BudgetTakesAnyFirstPosition() {
    for (const LevelConfig& level : Levels)
        if (level.parse == LevelConfig::Optimal && level.chain + 2 > level.matchBudget) return false;
    return true;
}
static_assert(BudgetTakesAnyFirstPosition(), "every block must take at least its first position");
// Stream bytes after which the prices of the tree are trusted.
inline constexpr uint64_t YoungStream = 65536;
// Once they are (and the blocks are not checked), a block keeps the prices
// of the one before until this many symbols were coded since they were
// read: a block also ends at a match of nice length, which on text comes
// every 660 positions on average, and re-reading the tree that often took
// 3-4 % of the time. Measured at level 6: text and C headers 2-4 % and 5-7 %
// faster for +0.008 % and +0.014 % (512 symbols: +0.03 % and +0.0004 %,
// 1024: +0.03 % and +0.007 %).
inline constexpr uint32_t PriceRefreshSymbols = 2048;

// One step of a parse: a literal (length 1, distance 0) or a match.
using Step = std::pair<uint32_t, uint32_t>;
// A match or a step held in less memory: lengths (at most L) and distances
// (at most W) fit in 16 bits each.
struct ShortMatch {
    uint16_t length, distance;
};

struct OptimalScratch {
    // Sized for one block of `block` positions (plus its end), and its match
    // budget with room after it for one search's (at most L - 1, plus a spare);
    // the path search's length prices for matches below the nice length in
    // the distance classes up to maxDistanceFull's.
    void Init(uint32_t matchLengthLimit, uint32_t block, uint32_t nice, uint32_t maxDistanceFull, uint32_t matchBudget) {
        rowLengths = nice < matchLengthLimit ? nice : matchLengthLimit;
        distanceClasses = BitLength(maxDistanceFull);
        lengthCostStale = true;
        price.assign(block + 4, 0);
        from.assign(block + 4, 0);
        matchStart.assign(block + 1, 0);
        blockMatches.assign(matchBudget + matchLengthLimit + 2, Match{0, 0});
    }

    // Per position of the block: the cheapest price to reach it, and the
    // step that reaches it at that price (its length, and its distance in
    // the upper 16 bits); three slots of slack for the vector compares.
    std::vector<uint32_t> price;
    std::vector<uint32_t> from;
    // Per position: where its matches start in blockMatches (the last of
    // them is the longest; matchStart[stop] ends the block's).
    std::vector<uint32_t> matchStart;
    std::vector<Match> blockMatches;
    // The path search's price of a match by distance class and length (a
    // row of lengthCostRow per class, lengths below the nice length, which
    // every match stored is), read from the prices before each search.
    std::vector<uint32_t> lengthCost;
    uint32_t lengthCostRow = 0;
    uint32_t rowLengths = 0, distanceClasses = 0;
    bool lengthCostStale = true;  // the prices were read again since
    std::vector<Step> path;
    std::vector<Step> lazyPath;

    // Copies of the tree: [0] the first optimal way (and, before that, the
    // tree grown to the block's end for its prices), [1] the lazy way (at
    // the best level past a young stream: a third parse, with the prices
    // the second leaves), [2] the way with the prices the first one leaves.
    Coder trial[3];
    BitBuffer trialBits[3];
};

// The farthest distance the decoder accepts before the symbol at stream
// offset total: within the history, within W, and in a distance class that
// GrowAlphabet has already added.
inline uint32_t MaxDistanceAt(uint64_t total, uint32_t dictionarySize, uint32_t maxDistanceFull) {
    if (total >= dictionarySize) return maxDistanceFull;
    uint32_t held = uint32_t(total);
    uint32_t classes = BitLength(held < dictionarySize - 1 ? held : dictionarySize - 1);
    uint32_t limit = (uint32_t(1) << classes) - 1;
    return held < limit ? held : limit;
}

// What a block's search reads: the buffer (end bytes held, buffer[0] at
// stream offset base; final: no input follows them) and the limits.
struct BlockSearch {
    const uint8_t* buffer;
    uint32_t end;
    uint64_t base;
    bool final;
    uint32_t dictionarySize, maxDistanceFull, matchLengthLimit;
    LevelConfig level;
    uint32_t MaxDistance(uint64_t total) const { return MaxDistanceAt(total, dictionarySize, maxDistanceFull); }
};

// A block searched: n positions asked for, the first stop of them parsed
// by price, then (longLength != 0) one match of nice length or more.
struct FoundBlock {
    uint32_t n, stop, longLength, longDistance;
};

// Searches and links up to n positions from pos, storing their matches in
// o.matchStart and o.blockMatches; no match reaches past clip bytes from
// pos. Nothing here depends on prices, so blocks can be searched ahead of
// their coding.
FoundBlock FindBlock(BinaryTreeFinder& tree, const BlockSearch& s, uint32_t pos, uint32_t n, uint32_t clip,
                     OptimalScratch& o);
// Links the positions from..to-1 (inside a match taken).
void InsertRange(BinaryTreeFinder& tree, const BlockSearch& s, uint32_t from, uint32_t to);
// Whether the tree as it stands codes the two bytes as literals in fewer
// bits than a match of length 2 at distance (a grown tree: every distance
// class in it).
bool TwoLiteralsShorter(const Coder& coder, const uint8_t* bytes, uint32_t distance);
// The cheapest way through the first stop positions of the block at
// buffer[pos] at prices, from its matches in optimal (FindBlock's).
void CheapestPath(const Prices& prices, const uint8_t* buffer, uint32_t pos, OptimalScratch& optimal, uint32_t stop,
                  std::vector<Step>* out);
// The same from matches held elsewhere, at position i of the block at bytes
// found[starts[i]] .. found[starts[i + 1] - 1]; stores the steps at out and
// returns their count.
uint32_t CheapestPath(const Prices& prices, const uint8_t* bytes, OptimalScratch& optimal, const uint32_t* starts,
                      const ShortMatch* found, uint32_t stop, ShortMatch* out);

}  // namespace encoder

// The effort levels: which parse each level runs and how hard its match
// search looks. Everything a level changes is in this one table.
#pragma once

#include <stdint.h>

#include "encoder/binary_tree_finder.h"

namespace encoder {

struct LevelConfig {
    enum Parse { Greedy, Lazy, Optimal } parse;
    uint32_t chain;      // candidates tried per search (optimal: the tree descent's depth)
    uint32_t nice;       // a match this long ends the search (and an optimal block)
    uint32_t lazyLimit;  // lazy: a pending match this long is taken without looking further
    uint32_t skip;       // optimal: inside a match this long, positions are not searched
    uint32_t block;      // optimal: positions parsed at once
    bool checkAll;       // optimal: every block, not only a young stream's, tries the other ways
    uint32_t proseSkip;  // optimal, L and T left open: the skip for prose (0: the skip), picked by content
    // optimal: the match finder's triple table has 2^tripleBits slots
    uint32_t tripleBits = BinaryTreeFinder::DefaultTripleBits;
    // optimal: prices that weigh each symbol's count besides its code length
    bool countPrices = false;
    // countPrices: PriceUnits added to a symbol not counted yet (binary data
    // at the best level: encoder.cpp's choice)
    uint32_t newSymbolPenalty = 0;
    // optimal: a block ends before its matches outgrow this many records
    uint32_t matchBudget = 32768;
    // countPrices: the code length's share of a price in sixteenths, the
    // counts' the rest
    uint32_t codeShare = 4;
};

// Measured on the benchmark corpus that bench/corpus.py makes (its English
// text, C headers and x86-64 programs categories: 4, 8 and 8 MiB): level 6 is 3.5 % smaller
// than gzip -9 on text (prose searched with skip 16), 3.6 % on headers and
// 3.1 % on programs (T 4096 and every block checked there; both picked by
// encoder.cpp's choice by content), in 1.6-1.8x gzip -9's time on text on
// one core (2.3x with skip 32, before the one-pass path search, the prices
// kept across short blocks and the tree kept from region to region), 1.5x
// on headers and 0.9x on programs; the lazy levels run at gzip -9's speed or faster. The descent
// depth rarely binds at level 6 (on text 3.5 steps per descent on average):
// its time goes per position searched. Level 9 (`troxu -9`, L and T
// chosen, the judged pair's stream and one with other settings coded side
// by side, each block coded three ways) is 0.014 % larger than zopfli's
// default on text, 0.26 % smaller on headers and 0.052 % larger on
// programs; its prices weigh the counts
// (countPrices: -0.03 to -0.07 %) and its triple table is wider
// (tripleBits: -0.005 to -0.08 %); a descent of 128, 256 or 2048 instead of
// 512 changes the size by 0.015 % or less either way. For the optimal
// levels the descent depth, nice length and skip trade time for size about
// evenly; blocks of 1024 or 2048 positions (fresher prices) came out larger
// than 4096. Level 9 gains on text and headers from long blocks, given the
// match budget to fill them: against 16384 positions and 32 Ki records,
// 32768 with 128 Ki records -0.020 % on text and -0.043 % on headers,
// 49152 -0.024 % and -0.046 % (kept), 65536 -0.016 % and -0.050 %, 98304
// with 256 Ki records -0.015 % and -0.052 %; 32768 with 64 Ki records
// -0.018 % and -0.035 %. Binary data takes 8192 there (encoder.cpp's
// choice: 4096 +0.01 %, 16384 +0.03 %).
inline constexpr LevelConfig Levels[] = {
    {LevelConfig::Greedy, 4, 16, 0, 0, 0, false, 0},                // 1
    {LevelConfig::Greedy, 16, 32, 0, 0, 0, false, 0},               // 2
    {LevelConfig::Lazy, 16, 32, 16, 0, 0, false, 0},                // 3
    {LevelConfig::Lazy, 64, 128, 128, 0, 0, false, 0},              // 4
    {LevelConfig::Lazy, 256, 258, 258, 0, 0, false, 0},             // 5
    {LevelConfig::Optimal, 24, 64, 0, 32, 4096, false, 16},         // 6
    {LevelConfig::Optimal, 48, 128, 0, 64, 4096, false, 0},         // 7
    {LevelConfig::Optimal, 128, 256, 0, 128, 4096, false, 0},       // 8
    {LevelConfig::Optimal, 512, 1024, 0, 1024, 49152, true, 0, 18, true, 0, 131072},  // 9
};
static_assert(sizeof(Levels) / sizeof(Levels[0]) == 9, "one row per level 1..9");

}  // namespace encoder

// The effort levels: which parse each level runs and how hard its match
// search looks. Everything a level changes is in this one table.
#pragma once

#include <stdint.h>

namespace encoder {

struct LevelConfig {
    enum Parse { Greedy, Lazy, Optimal } parse;
    uint32_t chain;      // candidates tried per search (optimal: the tree descent's depth)
    uint32_t nice;       // a match this long ends the search (and an optimal block)
    uint32_t lazyLimit;  // lazy: a pending match this long is taken without looking further
    uint32_t skip;       // optimal: inside a match this long, positions are not searched
    uint32_t block;      // optimal: positions parsed at once (at most MaxOptimalBlock)
    bool checkAll;       // optimal: every block, not only a young stream's, tries the other ways
};

// Measured on this machine's licences, C headers and binaries: level 6 is
// smaller than gzip -9 on all three (except texts of a few KiB, where the
// young tree costs a little) and smaller than level 5 on every file tried,
// in about 2.5 times gzip -9's time; the lazy levels run at gzip -9's speed
// or faster.
inline constexpr LevelConfig Levels[] = {
    {LevelConfig::Greedy, 4, 16, 0, 0, 0, false},                // 1
    {LevelConfig::Greedy, 16, 32, 0, 0, 0, false},               // 2
    {LevelConfig::Lazy, 16, 32, 16, 0, 0, false},                // 3
    {LevelConfig::Lazy, 64, 128, 128, 0, 0, false},              // 4
    {LevelConfig::Lazy, 256, 258, 258, 0, 0, false},             // 5
    {LevelConfig::Optimal, 24, 64, 0, 32, 4096, false},          // 6
    {LevelConfig::Optimal, 48, 128, 0, 64, 4096, false},         // 7
    {LevelConfig::Optimal, 128, 256, 0, 128, 4096, false},       // 8
    {LevelConfig::Optimal, 512, 1024, 0, 1024, 16384, true},     // 9
};
inline constexpr uint32_t MaxOptimalBlock = 16384;
static_assert(sizeof(Levels) / sizeof(Levels[0]) == 9, "one row per level 1..9");

}  // namespace encoder

// The best level past a young stream: each block is coded a few ways, every
// way from the same tree, and the shortest coding is kept (its bits and its
// tree go on to the next block). The ways differ in settings that do not
// show in the stream header: over a whole file each of them comes out within
// a few hundredths of a percent of the others, but which one is shortest
// changes from one block to the next.
//
// A way's coding depends on the tree it starts from, its settings and the
// block's matches only, so the ways may run on threads: the stream is the
// same for any number of them.
//
// Measured (`troxu -9 -j1`, sizes of the packed entry; text 4 MiB, C headers
// 8 MiB, x86-64 programs 8 MiB, each also in halves), the three ways below
// against one way as before: text 1059297 to 1059232 (-0.006 %),
// headers 1373888 to 1373780 (-0.008 %), programs 3469548 to 3468827
// (-0.021 %); smaller on each of the six halves as well (text -32 and -37
// bytes, headers -42 and -78, programs -353 and -398), for 2.05-2.2x the
// packer's CPU time with `-j1` and 1.6-1.7x its wall time with `-j3` on
// three cores. Each way holds a scratch for one block (its matches within
// the level's budget, prices and path: about 2 MB at the best level).
// (All against the build before; ratios are medians of three.)
//
// What is small here is what one way saves over another in a block: adding
// it up over the blocks that another way won (text: 110 of 200 blocks,
// 107 bytes) gives about the whole gain, and every win moves the rest of
// the stream onto another course, whose size wanders by about as much.
// Left out (same measure; "as a fourth way": against the three, else
// against one way):
// - longer segments, each coded from one tree with every way's settings
//   throughout: programs 2 blocks -398 bytes, 32 KiB -329, against one
//   block's -721; text 2 or 8 blocks, 64 or 128 KiB within 20 bytes of one
//   block;
// - a segment judged with the next one or two blocks coded after it (the
//   first way's settings): within ±100 bytes, for up to twice the time;
// - ways that shift what is coded: a bias of 1/8 or 1/4 bit on every
//   literal as a fourth way (programs -234 and -147 bytes, headers -58,
//   text +94 and +9: the way wins blocks but leaves trees that code the
//   rest worse), on every match (text -14, programs +26), a code share of
//   2/16 as the second way (text +86), no new-symbol penalty on programs as
//   the second (+1574: the way wins blocks by counting symbols that cost
//   every later one), and that again with 64 bits added to a way's size for
//   each symbol it counts first (-105);
// - more ways: six (the three, both changes at once, the literal and the
//   match bias of 1/4 bit): programs -1060 bytes, the halves of text -57 and
//   -32, of headers -66 and -101 (the three: -721; -32 and -37, -42 and
//   -78), for 3.5x the time; code shares 6/16, 8/16 and 10/16 besides the
//   first (programs -449, text +13); the second and third way parsing twice
//   instead of three times (programs -296); as a fourth way: quarters
//   (programs +159), halves with the literal bias of 1/8 bit (programs
//   -396, its halves -270 and +48, text's +5 and +6); prices that differ by
//   1/16 bit on every other symbol as the second and third way (text +88;
//   as a fourth +37);
// - a whole region (256 KiB) coded with two sets of ways, each from the
//   region's first tree, and the shorter kept (the three and one of: the
//   first alone, the three with the literal bias, the first with a code
//   share of 6/16 and in thirds): text -7 to +14 bytes against the three,
//   programs -43 to +8, for 1.5-2x the time.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "encoder/coder.h"
#include "encoder/match_finder.h"
#include "encoder/optimal_parse.h"
#include "encoder/region_parse.h"
#include "encoder/stream_workers.h"

namespace encoder {

// One way of parsing and coding a block: each of its pieces parsed with the
// prices of the tree as it stands, then twice more with the prices that the
// parse before leaves, and the shortest coding of the three kept.
struct ParseVariant {
    // The code length's share of a counted symbol's price, in sixteenths
    // (4: Prices::WeighCounts, a quarter).
    uint32_t codeShare;
    // Pieces the block is parsed in (1: the block as searched), each with
    // the prices the one before leaves.
    uint32_t pieces;
};
inline constexpr ParseVariant BestLevelVariants[] = {{4, 1}, {8, 1}, {4, 2}};

// The limits the ways code with.
struct SegmentLimits {
    uint32_t dictionarySize, maxDistanceFull, matchLengthLimit;
    LevelConfig level;
};

// A searched block and where it is: its matches from position i on start at
// starts[i] in packed (a region's) or matches (a scratch's).
struct SearchedBlock {
    const uint8_t* bytes;  // the buffer, bytes[0] at stream offset base
    uint64_t base;
    uint32_t at;  // the block's first position in bytes
    FoundBlock found;
    const uint32_t* starts;
    const Region::Packed* packed;
    const Match* matches;  // if packed is null
};

class SegmentCoder {
public:
    SegmentCoder(const SegmentLimits& limits, unsigned threads);
    SegmentCoder(const SegmentCoder&) = delete;
    SegmentCoder& operator=(const SegmentCoder&) = delete;

    // Codes the block every way from the tree coder; the shortest way's
    // tree goes to coder and its bits to out.
    void Code(const SearchedBlock& block, Coder& coder, BitWriter& out);

private:
    struct Worker {
        Coder coder;
        Prices prices;
        OptimalScratch scratch;
        BitBuffer bits;
        std::vector<Step> path;
    };
    void CodeVariant(unsigned v);
    void ReadPrices(Worker& w, const ParseVariant& variant, const Coder& from);

    SegmentLimits limits_;
    std::vector<Worker> workers_;  // one per way
    // Helpers beside the caller's thread (none with one thread allowed).
    std::unique_ptr<StreamWorkers> threads_;

    // The block being coded, for every thread.
    const SearchedBlock* block_ = nullptr;
    const Coder* start_ = nullptr;
};

}  // namespace encoder

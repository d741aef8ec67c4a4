// Large streams at the optimal levels: the search, which is most of the
// work and does not depend on prices, runs on several threads, one region
// of the input at a time; so does, at levels 6-8, the pricing of each block
// (CheapestPath), with the code lengths the coder's tree had PriceLag blocks
// earlier or a few more. The caller's thread only codes the priced steps in
// order and leaves a copy of its tree after every PriceEvery-th block for
// the blocks PriceLag later.
// The first YoungStream bytes (their blocks are coded three ways and the
// shortest kept) and every block at level 9 are priced on the caller's
// thread with the tree of the moment, as the one-thread parse does them.
//
// Each region is searched by a fresh match finder that first links the W
// bytes before the region (or by the thread that searched the region before,
// with the tree it has, which answers the same: with one thread every
// region, 4-5 % of level 6's time on text), and no match reaches past the
// region's end, so a region's matches depend on the input only; a block's prices depend on the
// blocks before it only, whichever thread reads them: the stream is the same
// for any number of threads. It differs a little from the one the continuous
// search would give, so the choice of this path depends on the input size
// and the level only (RegionsFrom), never on the thread count.
//
// Region size, measured on 25 MiB of mixed text and programs at level 6
// (against the continuous search, which gives 7443293 bytes): 128 KiB
// regions +122 bytes, 256 KiB +79, 512 KiB +62; the search re-links W bytes
// per region, so 256 KiB does 1/8 more search work, 128 KiB 1/4. On 4-8 MiB
// of text, headers and programs 256 KiB costs at most 0.005 % at level 6
// and 0.06 % at level 9 (matches cut at a region's end, where nice lengths
// reach 1024). 512 KiB regions (re-linking half of what 256 KiB does: 2.6 %
// fewer instructions on text with one thread, 2-5 % less time) were left
// out for the threads: with the same memory (RegionsAhead 4) the mix on 8
// cores takes 0.94 s against 0.68 s, with 8 held 0.66-0.72 s for 99 MB
// against 64 MB at the peak, and 1.5 or 3 MiB take 0.15 or 0.18 s against
// 0.11 or 0.15 s (the first region, which nothing is coded before, is twice
// as long).
//
// The lag, at level 6 against pricing in order (lag 1, the stream as
// before), sizes of text / headers / programs / the 25 MiB mix, and the
// mix's wall time on 8 cores (in order: 1.24 s, 3.55 s on one), before the
// coder's check of length-2 matches (CodeRegion), which takes 0.03 % off
// text, programs and the mix:
//   lag 2:  +0.004 / +0.002 / +0.053 / +0.028 %, 1.68 s
//   lag 4:  +0.011 / +0.006 / +0.107 / +0.060 %, 0.87 s
//   lag 6:                    +0.123 / +0.068 %, 0.75 s
//   lag 8:  +0.014 / +0.013 / +0.135 / +0.085 %, 0.69-0.72 s
//   lag 16: +0.029 / +0.025 / +0.173 / +0.115 %, 0.68-0.73 s
// With idle helpers spinning a while before they sleep, and the coder
// before it waits for a block (futex wakes for every block cost the coder
// 14 % of its time): lag 4 0.80 s, 6 0.71 s, 8 0.64 s (medians of 5).
// Blocks are 4096 positions at most but end at every long match, so 8
// blocks are about 6 KiB of text, 3.5 KiB of headers and 18 KiB of
// programs. Below 8 the coder waits for the pricing (a block takes about
// twice as long to price as to code, and a thread that searches takes new
// pricing work only between two of its blocks); above 8 nothing is faster.
// Pricing in order up to 256 KiB or 1 MiB instead of YoungStream saved
// nothing measurable (programs -0.016 % at 1 MiB), nor did 2048-position
// blocks (programs +0.15 % at lag 8 against their own in-order parse).
// At 8 threads the caller's coding is about 0.6 s of those 0.7 s, the rest
// of the 25 MiB is search and pricing on the others: 4.5x the one-thread
// time for the packer (0.72 s against 3.25 s). With one thread the work is
// the in-order parse's. A block whose pricing thread has not finished it
// 1 ms after the coder wants it (a thread the system has put aside: more
// threads than cores) is priced again by the coder, into its own steps.
//
// Memory: RegionsAhead + 1 regions are held between search and coding,
// each with its input (region + W + L, 0.3 MB) and, once searched, its
// results: a 4-byte match offset per position, its matches (4 bytes each;
// at most the level's matchBudget per block, 8 per position; text 1.3, headers 1.0,
// programs 1.4 on average) and 4 bytes per position for the priced steps,
// so about 3-4 MB a region searched (the vectors keep the largest size
// they had, grown only by what was stored). A coded region's results go to
// the next region searched: with one thread, which searches a region only
// when the coder wants it, a single set is ever allocated (text at level 6:
// 16 MB at the peak for the whole packer, 45 MB with a set per region);
// with 8 threads the 25 MiB mix peaks at 62-65 MB. Besides: PriceSnapshots copies
// of the tree (9 KB each with their prices), one block's steps for the
// coder; each thread has its own finder (about 1 MB) and scratch (about
// 0.5 MB).
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "encoder/coder.h"
#include "encoder/levels.h"
#include "encoder/optimal_parse.h"

namespace encoder {

inline constexpr uint32_t RegionBytes = 256 * 1024;
// Regions searched but not yet coded: a constant, so that how far the
// output lags behind the input (OutputBytes) does not depend on the thread
// count either.
inline constexpr uint32_t RegionsAhead = 8;
// Streams of more than this many bytes take the region path.
inline constexpr uint64_t RegionsFrom = 1024 * 1024;
// Block k of the stream is priced with the code lengths the tree had once
// block k - PriceLag (or, below, a few before it) was coded (blocks, not
// bytes: so PriceLag blocks are in flight between the pricing and the
// coder).
inline constexpr uint32_t PriceLag = 8;
// Only the tree after every PriceEvery-th block prices: block k takes the
// one after block PricedAfter(k), PriceLag to PriceLag + PriceEvery - 1
// blocks earlier, so the prices are read once for PriceEvery blocks (with
// one thread the coder read them after every block: 3 % of level 6's time
// on text) and a thread that prices a run of blocks reads them once. Sizes
// at level 6 against every block's tree (text, headers, the 25 MiB mix;
// programs check every block and take no lag): every 2nd block +276, +46
// bytes; every 4th -6, +6, +137 (kept: 2.7 % fewer instructions on text
// with one thread); every 8th +359, +72. The sizes wander by a few hundred
// bytes between neighbours; the time does not change with threads.
inline constexpr uint32_t PriceEvery = 4;
static_assert(PriceLag % PriceEvery == 0, "the snapshots in flight fill a ring");
inline constexpr uint64_t PricedAfter(uint64_t block) { return (block - PriceLag) / PriceEvery * PriceEvery; }
// Snapshots in flight: the one being written and those the blocks not yet
// coded are priced with.
inline constexpr uint32_t PriceSnapshots = PriceLag / PriceEvery + 1;

struct Region {
    // The input from stream offset windowStart: W bytes (fewer at the
    // stream's start) before the region, the region, and up to L after it;
    // 16 bytes of slack for the compares. final: the window ends the input.
    std::vector<uint8_t> window;
    uint64_t windowStart = 0;
    uint32_t windowBytes = 0;
    uint32_t start = 0, stop = 0;  // the region within the window
    bool final = false;
    // window.data() as it was filled: the coder swaps the vector into its
    // buffer while pricing threads still read the same bytes.
    const uint8_t* bytes = nullptr;

    // The search's result: the blocks in order, each with stop + 1 match
    // offsets (matchStart) into matches.
    struct Block {
        FoundBlock found;
        uint32_t firstStart;  // index into matchStart
        uint32_t at;          // where it starts in the window
        // Its lagged path, once priced: steps from steps[at - start]. The
        // state is read and written atomically (the coder may spin on it).
        static constexpr uint8_t Waiting = 0, Pricing = 1, Priced = 2;
        uint8_t state;
        uint32_t stepCount;
    };
    std::vector<Block> blocks;
    std::vector<uint32_t> matchStart;
    using Packed = ShortMatch;
    std::vector<Packed> matches;
    // The priced paths, one step at most per position (a literal: length 1);
    // RegionBytes of them, left unset until written.
    std::unique_ptr<Packed[]> steps;
    bool done = false;
    uint32_t pricing = 0;  // blocks being priced by helper threads
    // The stream's number of the first block, once the regions before are
    // searched.
    uint64_t firstBlock = 0;
    bool numbered = false;
};

// Searches regions and prices their blocks on threads - 1 helper threads
// and the caller's (threads 0 or 1: all on the caller's, as they are handed
// in); the caller codes.
class RegionSearch {
public:
    RegionSearch(const BlockSearch& limits, unsigned threads);
    ~RegionSearch();
    RegionSearch(const RegionSearch&) = delete;
    RegionSearch& operator=(const RegionSearch&) = delete;

    void Add(std::unique_ptr<Region> region);
    size_t Pending() const { return queue_.size(); }
    // The oldest region added, once searched; Pop hands it back once coded.
    Region& Front();
    std::unique_ptr<Region> Pop();

    // The next block to code: whether it takes a lagged path (false: the
    // caller prices it with its own tree, as the one-thread parse does).
    bool Lagged(const Region& region, uint32_t block) const {
        return Lagged(coded_, region.windowStart + region.blocks[block].at);
    }
    // The lagged path of the front region's block (count steps), priced by
    // whoever took it (the caller, if nobody did or the one who did is held
    // up).
    const Region::Packed* Path(Region& region, uint32_t block, uint32_t* count);
    // Marks the next block coded, coder its tree after it.
    void Coded(const Coder& coder);

private:
    struct Worker {
        BinaryTreeFinder tree;
        // The tree has linked every position of the stream below linkedTo
        // (0: nothing yet), its positions counted from treeBase.
        uint64_t linkedTo = 0, treeBase = 0;
        OptimalScratch scratch;
        Prices prices;
        // prices and the scratch's length prices are the tree's after this
        // block, plus one (0: none).
        uint64_t pricesAfter = 0;
    };
    bool Lagged(uint64_t block, uint64_t offset) const {
        return lagging_ && block >= PriceLag && offset >= YoungStream;
    }
    void Search(Worker& worker, Region& region);
    void SearchUnclaimed(Worker& worker, std::unique_lock<std::mutex>& lock);
    void Lend(Region& region);
    // counted: a helper thread's, counted in readers_ until it has read
    // its prices.
    uint32_t Price(Worker& worker, const Region& region, const Region::Block& block, uint64_t number,
                   Region::Packed* out, bool counted = false);
    // Under the lock: the next block a thread may price, if any.
    bool Claimable(Region** region, uint32_t* block);
    void Number();
    bool PriceWaiting(Worker& worker, std::unique_lock<std::mutex>& lock);
    void Run();
    static void* RunHelper(void* self);

    BlockSearch limits_;
    bool lagging_;
    Worker own_;
    std::vector<pthread_t> threads_;
    std::mutex mutex_;
    std::condition_variable work_, finished_;
    std::deque<std::unique_ptr<Region>> queue_;  // added, not yet popped
    size_t unclaimed_ = 0;                       // the last ones in queue_ nobody searches yet
    bool stopping_ = false;
    // Blocks coded (and in popped regions), and the next one to price.
    uint64_t coded_ = 0, popped_ = 0, nextPrice_ = 0;
    static uint32_t SnapshotSlot(uint64_t block) { return uint32_t(block / PriceEvery % PriceSnapshots); }
    // The tree after block j (a multiple of PriceEvery), in
    // snapshots_[SnapshotSlot(j)]: a copy, which
    // the pricing thread reads its prices from, or (with no helper threads,
    // where the coder prices every block itself) the prices already read.
    struct Snapshot {
        Coder tree;
        Prices prices;
        bool read;
    };
    std::vector<Snapshot> snapshots_;
    std::vector<Region::Packed> stolen_;  // a path the coder priced again
    // The search results' storage of coded regions, for the next ones to be
    // searched: with one thread a single set is ever allocated (no page
    // faults for every region), with more no more sets than regions held.
    struct Results {
        std::vector<uint32_t> matchStart;
        std::vector<Region::Packed> matches;
        std::unique_ptr<Region::Packed[]> steps;
    };
    std::vector<Results> spare_;
    std::unique_ptr<std::atomic<unsigned>[]> readers_;  // helpers reading each snapshot
    // Claimable may find a block: read between the blocks of a search, and
    // by idle helpers that spin a while before they sleep (spinners_ of
    // them, which the coder need not wake).
    std::atomic<bool> mayPrice_{false};
    std::atomic<unsigned> spinners_{0};
};

}  // namespace encoder

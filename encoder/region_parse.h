// Large streams at the optimal levels: the search, which is most of the
// work and does not depend on prices, runs on several threads, one region
// of the input at a time; the coder then prices and codes each region's
// blocks in order on the caller's thread, with the code lengths of the
// moment, exactly as the one-thread parse does.
//
// Each region is searched by a fresh match finder that first links the W
// bytes before the region, and no match reaches past the region's end, so a
// region's matches depend on the input only: the stream is the same for any
// number of threads. It differs a little from the one the continuous search
// would give, so the choice of this path depends on the input size and the
// level only (RegionsFrom), never on the thread count.
//
// Region size, measured on 25 MiB of mixed text and programs at level 6
// (against the continuous search, which gives 7443293 bytes): 128 KiB
// regions +122 bytes, 256 KiB +79, 512 KiB +62; the search re-links W bytes
// per region, so 256 KiB does 1/8 more search work, 128 KiB 1/4. On 4-8 MiB
// of text, headers and programs 256 KiB costs at most 0.005 % at level 6
// and 0.06 % at level 9 (matches cut at a region's end, where nice lengths
// reach 1024). The pricing and coding on the caller's thread take about
// 1.3 s of those 25 MiB, which is where more threads stop helping.
//
// Memory: RegionsAhead regions are held between search and coding, each
// with its input (region + W + L), a 4-byte match offset per position and
// its matches (4 bytes each; at most the level's matchBudget per block, in practice
// about 5 per position),
// so about 6 MB each; each thread has its own finder (about 1 MB) and
// scratch (about 0.5 MB).
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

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

struct Region {
    // The input from stream offset windowStart: W bytes (fewer at the
    // stream's start) before the region, the region, and up to L after it;
    // 16 bytes of slack for the compares. final: the window ends the input.
    std::vector<uint8_t> window;
    uint64_t windowStart = 0;
    uint32_t windowBytes = 0;
    uint32_t start = 0, stop = 0;  // the region within the window
    bool final = false;

    // The search's result: the blocks in order, each with stop + 1 match
    // offsets (matchStart) into matches.
    struct Block {
        FoundBlock found;
        uint32_t firstStart;  // index into matchStart
    };
    std::vector<Block> blocks;
    std::vector<uint32_t> matchStart;
    // Lengths (at most L) and distances (at most W) fit in 16 bits each.
    struct Packed {
        uint16_t length, distance;
    };
    std::vector<Packed> matches;
    bool done = false;
};

// Searches regions on threads - 1 helper threads and the caller's (threads
// 0 or 1: all on the caller's, as they are handed in).
class RegionSearch {
public:
    RegionSearch(const BlockSearch& limits, unsigned threads);
    ~RegionSearch();
    RegionSearch(const RegionSearch&) = delete;
    RegionSearch& operator=(const RegionSearch&) = delete;

    void Add(std::unique_ptr<Region> region);
    size_t Pending() const { return queue_.size(); }
    // The oldest region added, once searched.
    std::unique_ptr<Region> Next();

private:
    struct Worker {
        BinaryTreeFinder tree;
        OptimalScratch scratch;
    };
    void Search(Worker& worker, Region& region) const;
    void Run();
    static void* RunHelper(void* self);

    BlockSearch limits_;
    Worker own_;
    std::vector<pthread_t> threads_;
    std::mutex mutex_;
    std::condition_variable work_, finished_;
    std::deque<std::unique_ptr<Region>> queue_;  // added, not yet taken by Next
    size_t unclaimed_ = 0;                       // the last ones in queue_ nobody searches yet
    bool stopping_ = false;
};

}  // namespace encoder

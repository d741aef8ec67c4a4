// The region search's threads (region_parse.h).
#include "encoder/region_parse.h"

#include "encoder/encoder_state.h"

#include <algorithm>
#include <chrono>

#include <sched.h>

namespace encoder {

namespace {

uint8_t LoadState(Region::Block& b) { return std::atomic_ref<uint8_t>(b.state).load(std::memory_order_acquire); }
void StoreState(Region::Block& b, uint8_t state) {
    std::atomic_ref<uint8_t>(b.state).store(state, std::memory_order_release);
}

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Pauses an idle thread spins for work before it sleeps, and the coder for
// a block being priced before it sleeps (about 50-100 microseconds: a
// futex wake costs the waker a few microseconds per block otherwise).
constexpr unsigned SpinPauses = 2000;
// How long the coder waits for a block being priced before it prices the
// block itself: several times the longest pricing of a block, well under a
// time slice of a thread the system has put aside.
constexpr std::chrono::microseconds StealAfter{1000};

// Puts a searched block's matches into the scratch, as FindBlock left them.
void LoadBlock(const Region& region, const Region::Block& b, OptimalScratch& o) {
    const uint32_t* starts = region.matchStart.data() + b.firstStart;
    const uint32_t first = starts[0];
    uint32_t* matchStart = o.matchStart.data();
    for (uint32_t i = 0; i <= b.found.stop; ++i) matchStart[i] = starts[i] - first;
    const uint32_t count = starts[b.found.stop] - first;
    const Region::Packed* from = region.matches.data() + first;
    Match* to = o.blockMatches.data();
    for (uint32_t m = 0; m < count; ++m) to[m] = Match{from[m].length, from[m].distance};
}

}  // namespace

RegionSearch::RegionSearch(const BlockSearch& limits, unsigned threads)
    : limits_(limits), lagging_(!limits.level.checkAll) {
    own_.scratch.Init(limits.matchLengthLimit, limits.level.block, limits.level.nice, limits.maxDistanceFull,
                     limits.level.matchBudget);
    if (lagging_) {
        snapshots_.resize(PriceSnapshots);
        readers_.reset(new std::atomic<unsigned>[PriceSnapshots]);
        for (uint32_t s = 0; s < PriceSnapshots; ++s) readers_[s].store(0, std::memory_order_relaxed);
        stolen_.resize(limits.level.block);
    }
    // A thread the system will not start (a memory or process limit) leaves
    // the work to the others, or to the caller's alone.
    threads_.reserve(threads > 1 ? threads - 1 : 0);
    for (unsigned t = 1; t < threads; ++t) {
        pthread_t id;
        if (pthread_create(&id, nullptr, RunHelper, this) != 0) break;
        threads_.push_back(id);
    }
}

RegionSearch::~RegionSearch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (pthread_t t : threads_) pthread_join(t, nullptr);
}

void* RegionSearch::RunHelper(void* self) {
    static_cast<RegionSearch*>(self)->Run();
    return nullptr;
}

void RegionSearch::Add(std::unique_ptr<Region> region) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        region->numbered = false;
        queue_.push_back(std::move(region));
        ++unclaimed_;
        Number();
    }
    work_.notify_one();
}

// Under the lock: numbers the blocks of every region whose predecessors'
// are all searched.
void RegionSearch::Number() {
    uint64_t next = popped_;
    for (std::unique_ptr<Region>& region : queue_) {
        if (!region->numbered) {
            region->firstBlock = next;
            region->numbered = true;
        }
        if (!region->done) return;
        next = region->firstBlock + region->blocks.size();
    }
}

// Under the lock: the first block not yet taken that a thread may price now
// (the tree it is priced with has been coded). Blocks before the lagged
// ones are priced by the coder; the cursor passes them.
bool RegionSearch::Claimable(Region** region, uint32_t* block) {
    if (!lagging_ || nextPrice_ >= coded_ + PriceLag) return false;
    for (std::unique_ptr<Region>& r : queue_) {
        if (!r->numbered || !r->done) return false;
        uint64_t end = r->firstBlock + r->blocks.size();
        if (nextPrice_ >= end) continue;
        while (nextPrice_ < end && nextPrice_ < coded_ + PriceLag) {
            uint32_t b = uint32_t(nextPrice_ - r->firstBlock);
            if (LoadState(r->blocks[b]) == Region::Block::Waiting &&
                Lagged(nextPrice_, r->windowStart + r->blocks[b].at)) {
                *region = r.get();
                *block = b;
                return true;
            }
            ++nextPrice_;
        }
        if (nextPrice_ < end) return false;
    }
    return false;
}

// Under the lock: prices one block if one may be priced (the lock is let go
// meanwhile); false if none.
bool RegionSearch::PriceWaiting(Worker& worker, std::unique_lock<std::mutex>& lock) {
    Region* region;
    uint32_t block;
    if (!Claimable(&region, &block)) {
        mayPrice_.store(false, std::memory_order_relaxed);
        return false;
    }
    uint64_t number = nextPrice_++;
    Region::Block& b = region->blocks[block];
    StoreState(b, Region::Block::Pricing);
    ++region->pricing;
    // Under the lock: the coder sees the count before it can take the block
    // over and move on to overwrite the snapshot.
    readers_[SnapshotSlot(PricedAfter(number))].fetch_add(1, std::memory_order_relaxed);
    lock.unlock();
    uint32_t count = Price(worker, *region, b, number, region->steps.get() + (b.at - region->start), true);
    lock.lock();
    b.stepCount = count;
    StoreState(b, Region::Block::Priced);
    --region->pricing;
    finished_.notify_all();
    return true;
}

// Waits for the oldest region, searching unclaimed ones meanwhile (all of
// them, with no helper threads).
Region& RegionSearch::Front() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!queue_.front()->done) {
        if (unclaimed_ > 0) {
            SearchUnclaimed(own_, lock);
            finished_.notify_all();
            continue;
        }
        finished_.wait(lock);
    }
    return *queue_.front();
}

std::unique_ptr<Region> RegionSearch::Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A thread that priced a block the coder priced again may still write.
    while (queue_.front()->pricing > 0) finished_.wait(lock);
    std::unique_ptr<Region> front = std::move(queue_.front());
    queue_.pop_front();
    popped_ += front->blocks.size();
    spare_.emplace_back();
    Results& back = spare_.back();
    back.matchStart.swap(front->matchStart);
    back.matches.swap(front->matches);
    back.steps.swap(front->steps);
    return front;
}

// Under the lock (let go meanwhile): claims the oldest region nobody
// searches yet, searches it and numbers the blocks that can be numbered.
void RegionSearch::SearchUnclaimed(Worker& worker, std::unique_lock<std::mutex>& lock) {
    Region& region = *queue_[queue_.size() - unclaimed_--];
    Lend(region);
    lock.unlock();
    Search(worker, region);
    lock.lock();
    region.done = true;
    Number();
}

// Under the lock: a region about to be searched gets the storage of one
// coded before, if there is any.
void RegionSearch::Lend(Region& region) {
    if (spare_.empty()) return;
    Results& back = spare_.back();
    region.matchStart.swap(back.matchStart);
    region.matches.swap(back.matches);
    region.steps.swap(back.steps);
    spare_.pop_back();
}

const Region::Packed* RegionSearch::Path(Region& region, uint32_t block, uint32_t* count) {
    Region::Block& b = region.blocks[block];
    Region::Packed* steps = region.steps.get() + (b.at - region.start);
    for (unsigned spin = 0; spin < SpinPauses && LoadState(b) == Region::Block::Pricing; ++spin) Pause();
    std::unique_lock<std::mutex> lock(mutex_);
    if (LoadState(b) == Region::Block::Waiting) {
        // Nobody took it: the blocks before it are coded, so the cursor is
        // at most here.
        uint64_t number = coded_;
        nextPrice_ = std::max(nextPrice_, number + 1);
        StoreState(b, Region::Block::Pricing);
        lock.unlock();
        b.stepCount = Price(own_, region, b, number, steps);
        lock.lock();
        StoreState(b, Region::Block::Priced);
    }
    const auto deadline = std::chrono::steady_clock::now() + StealAfter;
    while (LoadState(b) != Region::Block::Priced) {
        if (finished_.wait_until(lock, deadline) == std::cv_status::timeout &&
            LoadState(b) == Region::Block::Pricing) {
            // The thread that took it is held up (more threads than cores):
            // the same path, priced here into the coder's own steps.
            uint64_t number = coded_;
            lock.unlock();
            *count = Price(own_, region, b, number, stolen_.data());
            return stolen_.data();
        }
    }
    *count = b.stepCount;
    return steps;
}

void RegionSearch::Coded(const Coder& coder) {
    if (!lagging_) {
        ++coded_;
        return;
    }
    if (coded_ % PriceEvery == 0) {
        // The slot held the tree the blocks up to coded_ were priced with; a
        // thread that priced one of them too (the coder took the block over)
        // may still read it.
        const uint32_t s = SnapshotSlot(coded_);
        while (readers_[s].load(std::memory_order_acquire) != 0) sched_yield();
        Snapshot& slot = snapshots_[s];
        slot.read = threads_.empty() && coder.grownFully;
        if (slot.read) {
            slot.prices.Read(coder);
        } else {
            slot.tree = coder;
        }
    }
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++coded_;
        Region* region;
        uint32_t block;
        wake = Claimable(&region, &block);
        if (wake) mayPrice_.store(true, std::memory_order_relaxed);
    }
    if (wake && spinners_.load(std::memory_order_relaxed) == 0) work_.notify_one();
}

// The block's path at the prices of the tree after block PricedAfter(number),
// grown to the block's end as BlockCosts grows it.
uint32_t RegionSearch::Price(Worker& worker, const Region& region, const Region::Block& b, uint64_t number,
                             Region::Packed* out, bool counted) {
    OptimalScratch& o = worker.scratch;
    const uint64_t after = PricedAfter(number);
    const uint32_t s = SnapshotSlot(after);
    const Snapshot& slot = snapshots_[s];
    const Coder& tree = slot.tree;
    const Prices* prices = &worker.prices;
    if (slot.read) {
        prices = &slot.prices;
        if (worker.pricesAfter != after + 1) o.lengthCostStale = true;
        worker.pricesAfter = after + 1;
    } else if (tree.grownFully) {
        if (worker.pricesAfter != after + 1) {
            worker.prices.Read(tree);
            o.lengthCostStale = true;
        }
        worker.pricesAfter = after + 1;
    } else {
        // Prices of a tree grown to this block's end: its own.
        Coder& grown = o.trial[0];
        grown = tree;
        grown.Grow(region.windowStart + b.at + b.found.n, limits_.dictionarySize);
        worker.prices.Read(grown);
        o.lengthCostStale = true;
        worker.pricesAfter = 0;
    }
    if (counted) readers_[s].fetch_sub(1, std::memory_order_release);
    return CheapestPath(*prices, region.bytes + b.at, o, region.matchStart.data() + b.firstStart,
                        region.matches.data(), b.found.stop, out);
}

void RegionSearch::Run() {
    Worker worker;
    worker.scratch.Init(limits_.matchLengthLimit, limits_.level.block, limits_.level.nice, limits_.maxDistanceFull,
                         limits_.level.matchBudget);
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return stopping_ || unclaimed_ > 0 || mayPrice_.load(std::memory_order_relaxed); };
    for (;;) {
        if (!ready()) {
            // A spinner that goes to sleep checks ready() under the lock
            // first: a block made claimable meanwhile is not missed.
            spinners_.fetch_add(1, std::memory_order_relaxed);
            lock.unlock();
            for (unsigned spin = 0; spin < SpinPauses && !mayPrice_.load(std::memory_order_relaxed); ++spin) Pause();
            lock.lock();
            spinners_.fetch_sub(1, std::memory_order_relaxed);
        }
        work_.wait(lock, ready);
        if (stopping_) return;
        if (PriceWaiting(worker, lock)) continue;
        if (unclaimed_ == 0) continue;
        SearchUnclaimed(worker, lock);
        Region* r;
        uint32_t b;
        bool wake = Claimable(&r, &b);
        if (wake) mayPrice_.store(true, std::memory_order_relaxed);
        finished_.notify_all();
        if (wake) work_.notify_one();
    }
}

// The blocks of one region, as the continuous parse would cut them, from a
// finder that has linked only the W bytes before the region. Between blocks
// the thread prices what may be priced: the coder waits for that.
void RegionSearch::Search(Worker& worker, Region& region) {
    BlockSearch s = limits_;
    s.buffer = region.window.data();
    s.end = region.windowBytes;
    s.base = region.windowStart;
    s.final = region.final;
    BinaryTreeFinder& tree = worker.tree;
    // A thread that searched the region before keeps its tree: every
    // position of that region is linked, so the tree answers as one that
    // links the W bytes before this region afresh (a descent meets the
    // positions in order of growing distance and stops at the first beyond
    // W, and every older node hangs below one of those), only the indices
    // move to this window.
    const uint64_t delta = region.windowStart - worker.treeBase;
    if (worker.linkedTo != 0 && worker.linkedTo == s.base + region.start && region.windowStart >= worker.treeBase &&
        delta % tree.TableSize() == 0) {
        tree.Slide(uint32_t(delta));
    } else {
        tree.Init(s.dictionarySize, std::min(s.level.nice, s.matchLengthLimit), s.level.tripleBits);
        InsertRange(tree, s, 0, region.start);
    }
    OptimalScratch& o = worker.scratch;
    region.blocks.clear();
    // The offsets and matches stored so far: the vectors keep the largest
    // size they had (no zeroing for every block).
    uint32_t starts = 0, stored = 0;
    if (!region.steps) region.steps.reset(new Region::Packed[RegionBytes]);
    uint32_t pos = region.start;
    while (pos < region.stop) {
        uint64_t done = s.base + pos;
        uint32_t n = uint32_t(std::min<uint64_t>(
            {s.level.block, region.stop - pos, std::max<uint64_t>(FirstOptimalBlock, done)}));
        FoundBlock b = FindBlock(tree, s, pos, n, region.stop - pos, o);
        const uint32_t first = starts, offset = stored;
        const uint32_t count = o.matchStart[b.stop];
        starts += b.stop + 1;
        stored += count;
        // (What resize zeroes is only what no region stored before.)
        if (region.matchStart.size() < starts) region.matchStart.resize(starts);
        if (region.matches.size() < stored) region.matches.resize(stored);
        uint32_t* start = region.matchStart.data() + first;
        for (uint32_t i = 0; i <= b.stop; ++i) start[i] = offset + o.matchStart[i];
        Region::Packed* to = region.matches.data() + offset;
        const Match* from = o.blockMatches.data();
        for (uint32_t m = 0; m < count; ++m) to[m] = {uint16_t(from[m].length), uint16_t(from[m].distance)};
        region.blocks.push_back({b, first, pos, Region::Block::Waiting, 0});
        pos += b.stop;
        if (b.longLength != 0) {
            InsertRange(tree, s, pos + 1, pos + b.longLength);
            pos += b.longLength;
        }
        if (mayPrice_.load(std::memory_order_relaxed)) {
            std::unique_lock<std::mutex> lock(mutex_);
            while (PriceWaiting(worker, lock)) {
            }
        }
    }
    worker.linkedTo = s.base + region.stop;
    worker.treeBase = region.windowStart;
}

}  // namespace encoder

namespace encoder {

// Holds the input until the stream is known to be long enough, then cuts
// it into regions (a piece at a time, so that held stays small).
bool Encoder::State::FeedRegions(const uint8_t* data, size_t count) {
    while (count > 0) {
        size_t take = std::min<size_t>(count, RegionBytes);
        held.insert(held.end(), data, data + take);
        data += take;
        count -= take;
        if (deciding) {
            if (heldBase + held.size() <= RegionsFrom) continue;
            deciding = false;
            regions = std::make_unique<RegionSearch>(Search(false), options.threads);
        }
        if (!SubmitRegions(false)) return false;
    }
    return true;
}

// Hands every region whose input is all held (final: all the rest) to the
// search, and codes the oldest ones while more than RegionsAhead wait
// (final: all of them).
bool Encoder::State::SubmitRegions(bool final) {
    const uint64_t heldEnd = heldBase + held.size();
    for (;;) {
        uint64_t stop = nextRegion + RegionBytes;
        uint64_t need = stop + options.matchLengthLimit;
        if (final) {
            if (nextRegion >= heldEnd) break;
            stop = std::min(stop, heldEnd);
            need = std::min(need, heldEnd);
        } else if (need > heldEnd) {
            break;
        }
        // Coded regions come back with their memory (no page faults for
        // every region).
        std::unique_ptr<Region> region;
        if (spareRegions.empty()) {
            region = std::make_unique<Region>();
        } else {
            region = std::move(spareRegions.back());
            spareRegions.pop_back();
            region->done = false;
        }
        region->windowStart = nextRegion > options.dictionarySize ? nextRegion - options.dictionarySize : 0;
        region->windowBytes = uint32_t(need - region->windowStart);
        region->window.assign(held.begin() + (region->windowStart - heldBase), held.begin() + (need - heldBase));
        region->window.resize(region->windowBytes + 16, 0);
        region->start = uint32_t(nextRegion - region->windowStart);
        region->stop = uint32_t(stop - region->windowStart);
        region->final = final && need == heldEnd;
        region->bytes = region->window.data();
        regions->Add(std::move(region));
        nextRegion = stop;
        // What the next region's window begins with stays held.
        uint64_t keep = nextRegion > options.dictionarySize ? nextRegion - options.dictionarySize : 0;
        if (keep > heldBase) {
            held.erase(held.begin(), held.begin() + (keep - heldBase));
            heldBase = keep;
        }
        while (regions->Pending() > (final ? 0 : RegionsAhead)) {
            CodeRegion(regions->Front());
            spareRegions.push_back(regions->Pop());
            if (!writer.Ok()) return false;
        }
    }
    while (final && regions->Pending() > 0) {
        CodeRegion(regions->Front());
        spareRegions.push_back(regions->Pop());
        if (!writer.Ok()) return false;
    }
    return writer.Ok();
}

// Codes a searched region's blocks in order, its window in the buffer: the
// lagged ones as priced, the others priced here with the tree of the moment.
// A lagged path's matches of length 2 are the ones its old prices get wrong
// most: each goes out as two literals when the tree of the moment codes
// those in fewer bits (at level 6 text -0.028 %, headers -0.001 %, binaries
// -0.032 %, the 25 MiB mix -0.027 %, at no measurable time; matches of
// length 3 as well: binaries another -0.0025 %, headers +0.0006 %; literal
// pairs the other way: nothing).
void Encoder::State::CodeRegion(Region& region) {
    buffer.swap(region.window);
    base = region.windowStart;
    end = region.windowBytes;
    pos = region.start;
    OptimalScratch& o = optimal;
    for (uint32_t k = 0; k < region.blocks.size(); ++k) {
        const Region::Block& block = region.blocks[k];
        if (regions->Lagged(region, k)) {
            uint32_t count;
            const Region::Packed* steps = regions->Path(region, k, &count);
            uint32_t at = pos;
            for (uint32_t i = 0; i < count; ++i) {
                EmitStep(at, steps[i].length, steps[i].distance);
                at += steps[i].length;
            }
            pos = at;
            if (block.found.longLength != 0) {
                EmitMatch(pos, block.found.longLength, block.found.longDistance);
                pos += block.found.longLength;
            }
        } else if (CodedWays()) {
            CodeWays(SearchedBlock{region.bytes, base, block.at, block.found,
                                   region.matchStart.data() + block.firstStart, region.matches.data(), nullptr});
        } else {
            LoadBlock(region, block, o);
            CodeBlock(block.found);
        }
        regions->Coded(coder);
    }
}

}  // namespace encoder

// The region search's threads (region_parse.h).
#include "encoder/region_parse.h"

#include "encoder/encoder_state.h"

#include <algorithm>

namespace encoder {

RegionSearch::RegionSearch(const BlockSearch& limits, unsigned threads) : limits_(limits) {
    own_.scratch.Init(limits.matchLengthLimit, limits.level.block);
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
        queue_.push_back(std::move(region));
        ++unclaimed_;
    }
    work_.notify_one();
}

// Waits for the oldest region, searching unclaimed ones meanwhile (all of
// them, with no helper threads).
std::unique_ptr<Region> RegionSearch::Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!queue_.front()->done) {
        if (unclaimed_ > 0) {
            Region& region = *queue_[queue_.size() - unclaimed_--];
            lock.unlock();
            Search(own_, region);
            lock.lock();
            region.done = true;
            finished_.notify_all();
            continue;
        }
        finished_.wait(lock);
    }
    std::unique_ptr<Region> front = std::move(queue_.front());
    queue_.pop_front();
    return front;
}

void RegionSearch::Run() {
    Worker worker;
    worker.scratch.Init(limits_.matchLengthLimit, limits_.level.block);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || unclaimed_ > 0; });
        if (stopping_) return;
        Region& region = *queue_[queue_.size() - unclaimed_--];
        lock.unlock();
        Search(worker, region);
        lock.lock();
        region.done = true;
        finished_.notify_all();
    }
}

// The blocks of one region, as the continuous parse would cut them, from a
// finder that has linked only the W bytes before the region.
void RegionSearch::Search(Worker& worker, Region& region) const {
    BlockSearch s = limits_;
    s.buffer = region.window.data();
    s.end = region.windowBytes;
    s.base = region.windowStart;
    s.final = region.final;
    BinaryTreeFinder& tree = worker.tree;
    tree.Init(s.dictionarySize, std::min(s.level.nice, s.matchLengthLimit), s.level.tripleBits);
    InsertRange(tree, s, 0, region.start);
    OptimalScratch& o = worker.scratch;
    region.blocks.clear();
    region.matchStart.clear();
    region.matches.clear();
    uint32_t pos = region.start;
    while (pos < region.stop) {
        uint64_t done = s.base + pos;
        uint32_t n = uint32_t(std::min<uint64_t>(
            {s.level.block, region.stop - pos, std::max<uint64_t>(FirstOptimalBlock, done)}));
        FoundBlock b = FindBlock(tree, s, pos, n, region.stop - pos, o);
        uint32_t first = uint32_t(region.matchStart.size());
        uint32_t offset = uint32_t(region.matches.size());
        for (uint32_t i = 0; i <= b.stop; ++i) region.matchStart.push_back(offset + o.matchStart[i]);
        for (const Match& m : o.blockMatches)
            region.matches.push_back({uint16_t(m.length), uint16_t(m.distance)});
        region.blocks.push_back({b, first});
        pos += b.stop;
        if (b.longLength != 0) {
            InsertRange(tree, s, pos + 1, pos + b.longLength);
            pos += b.longLength;
        }
    }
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
        regions->Add(std::move(region));
        nextRegion = stop;
        // What the next region's window begins with stays held.
        uint64_t keep = nextRegion > options.dictionarySize ? nextRegion - options.dictionarySize : 0;
        if (keep > heldBase) {
            held.erase(held.begin(), held.begin() + (keep - heldBase));
            heldBase = keep;
        }
        while (regions->Pending() > (final ? 0 : RegionsAhead)) {
            std::unique_ptr<Region> next = regions->Next();
            CodeRegion(*next);
            spareRegions.push_back(std::move(next));
            if (!writer.Ok()) return false;
        }
    }
    while (final && regions->Pending() > 0) {
        std::unique_ptr<Region> next = regions->Next();
        CodeRegion(*next);
        spareRegions.push_back(std::move(next));
        if (!writer.Ok()) return false;
    }
    return writer.Ok();
}

// Codes a searched region's blocks in order, its window in the buffer.
void Encoder::State::CodeRegion(Region& region) {
    buffer.swap(region.window);
    base = region.windowStart;
    end = region.windowBytes;
    pos = region.start;
    OptimalScratch& o = optimal;
    for (const Region::Block& block : region.blocks) {
        const uint32_t* starts = region.matchStart.data() + block.firstStart;
        for (uint32_t i = 0; i <= block.found.stop; ++i) o.matchStart[i] = starts[i] - starts[0];
        o.blockMatches.clear();
        for (uint32_t m = starts[0]; m < starts[block.found.stop]; ++m)
            o.blockMatches.push_back({region.matches[m].length, region.matches[m].distance});
        CodeBlock(block.found);
    }
}

}  // namespace encoder

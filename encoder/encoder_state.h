// The encoder's state, shared by the shell (encoder.cpp) and the parsers
// (greedy_lazy_parse.cpp, optimal_parse.cpp). The parse runs over a buffer
// that holds the dictionary behind the current position and the lookahead
// in front of it; when the buffer is full its contents slide down by a
// multiple of the match finder's table size.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "encoder/coder.h"
#include "encoder/encoder.h"
#include "encoder/levels.h"
#include "encoder/binary_tree_finder.h"
#include "encoder/match_finder.h"
#include "encoder/optimal_parse.h"
#include "encoder/region_parse.h"
#include "encoder/segment_parse.h"

namespace encoder {

struct Encoder::State {
    State(const EncoderOptions& o, OutputSink sink) : options(o), writer(std::move(sink)) {}

    EncoderOptions options;
    LevelConfig level{};
    BitWriter writer;
    Coder coder;
    bool finished = false;
    bool valid = false;

    MatchFinder finder;      // greedy and lazy levels
    BinaryTreeFinder tree;   // optimal levels
    std::vector<uint8_t> buffer;  // capacity plus slack for 8-byte compares
    uint32_t capacity = 0;
    uint32_t pos = 0;   // next byte to parse
    uint32_t end = 0;   // bytes held
    uint64_t base = 0;  // stream offset of buffer[0]
    uint32_t lookahead = 0;
    uint32_t maxDistanceFull = 0;

    // Lazy parse: a match found at pos - 1 that waits for the next search.
    bool pendingLiteral = false;
    uint32_t pendingLength = 0;
    uint32_t pendingDistance = 0;

    // Code lengths per symbol, refreshed every CostRefresh symbols.
    Prices prices;

    OptimalScratch optimal;

    uint64_t fed = 0;  // input bytes taken

    // The optimal levels hold the input (held, from stream offset heldBase)
    // until it is known whether the stream is long enough for the region
    // path (deciding); on that path, held keeps what the next regions need.
    bool deciding = false;
    std::vector<uint8_t> held;
    uint64_t heldBase = 0;
    uint64_t nextRegion = 0;  // stream offset of the next region to search
    std::unique_ptr<RegionSearch> regions;
    std::vector<std::unique_ptr<Region>> spareRegions;  // coded, for reuse
    // The best level past a young stream: every block coded several ways
    // (segment_parse.cpp), once a block is.
    std::unique_ptr<SegmentCoder> ways;

    // The farthest distance the decoder accepts before the symbol at stream
    // offset total: within the history, within W, and in a distance class
    // that GrowAlphabet has already added.
    uint32_t MaxDistance(uint64_t total) const {
        return MaxDistanceAt(total, options.dictionarySize, maxDistanceFull);
    }

    // The literal at buffer offset at, coded with c into out.
    template <typename Bits>
    void CodeLiteral(Coder& c, Bits& out, uint32_t at) {
        c.Literal(out, base + at, options.dictionarySize, buffer[at]);
    }

    // A match of length bytes at distance, for the bytes at buffer offset at.
    template <typename Bits>
    void CodeMatch(Coder& c, Bits& out, uint32_t at, uint32_t length, uint32_t distance) {
        c.Match(out, base + at, options.dictionarySize, length, distance);
    }

    void EmitLiteral(uint32_t at) {
        CodeLiteral(coder, writer, at);
        ++prices.symbolsSinceRefresh;
    }
    void EmitMatch(uint32_t at, uint32_t length, uint32_t distance) {
        CodeMatch(coder, writer, at, length, distance);
        ++prices.symbolsSinceRefresh;
    }
    // One step of a priced path (a literal: length 1); a match of length 2
    // goes out as two literals where the tree of the moment codes those
    // shorter (optimal_parse.cpp).
    void EmitStep(uint32_t at, uint32_t length, uint32_t distance);

    void RefreshCosts() {
        if (prices.symbolsSinceRefresh < CostRefresh) return;
        prices.symbolsSinceRefresh = 0;
        prices.Read(coder);
    }

    void InsertRange(uint32_t from, uint32_t to) {
        for (uint32_t p = from; p < to; ++p) {
            if (end - p >= 4) finder.Insert(buffer.data(), p);
        }
    }

    // greedy_lazy_parse.cpp
    bool Worth(uint32_t at, uint32_t length, uint32_t distance);
    uint32_t Search(uint32_t at, uint32_t chain, uint32_t* distance);
    void ParseGreedy(uint32_t limit);
    void ParseLazy(uint32_t limit, bool final);

    // optimal_parse.cpp
    void ParseOptimal(bool final);
    void BlockCosts(uint64_t blockEnd);
    void ReadPrices(const Coder& from);
    void CheapestPath(uint32_t stop, std::vector<Step>* out) {
        encoder::CheapestPath(prices, buffer.data(), pos, optimal, stop, out);
    }
    void LazyPath(uint32_t stop);
    BlockSearch Search(bool final) const;
    void CodeBlock(const FoundBlock& b);
    uint64_t Trial(int t, const std::vector<Step>& steps);

    // region_parse.cpp
    bool FeedRegions(const uint8_t* data, size_t count);
    bool SubmitRegions(bool final);
    void CodeRegion(Region& region);

    // segment_parse.cpp: whether the block from pos is coded several ways,
    // and that coding (pos moves past the block and its long match).
    bool CodedWays() const;
    void CodeWays(const SearchedBlock& block);

    // encoder.cpp
    bool FeedBuffer(const uint8_t* data, size_t count);
    void Parse(bool final);
    void Slide();
};

}  // namespace encoder

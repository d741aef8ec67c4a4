// The best level's blocks coded several ways (segment_parse.h).
#include "encoder/segment_parse.h"

#include "encoder/encoder_state.h"

#include <algorithm>

namespace encoder {

namespace {

constexpr uint32_t Parses = 3;

// Puts positions from..to-1 of a searched block into the scratch as
// FindBlock leaves a block's (offsets from position from).
void LoadPositions(const SearchedBlock& b, uint32_t from, uint32_t to, OptimalScratch& o) {
    const uint32_t* starts = b.starts + from;
    const uint32_t first = starts[0];
    uint32_t* matchStart = o.matchStart.data();
    for (uint32_t i = 0; i <= to - from; ++i) matchStart[i] = starts[i] - first;
    const uint32_t count = starts[to - from] - first;
    Match* out = o.blockMatches.data();
    if (b.packed == nullptr) {
        std::copy(b.matches + first, b.matches + first + count, out);
        return;
    }
    const Region::Packed* packed = b.packed + first;
    for (uint32_t m = 0; m < count; ++m) out[m] = Match{packed[m].length, packed[m].distance};
}

// A parse of the bytes from buffer offset at coded into c and bits.
void CodeSteps(Coder& c, BitBuffer& bits, const SearchedBlock& b, uint32_t at, uint32_t dictionarySize,
               const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (step.first == 1) {
            c.Literal(bits, b.base + at, dictionarySize, b.bytes[at]);
        } else {
            c.Match(bits, b.base + at, dictionarySize, step.first, step.second);
        }
        at += step.first;
    }
}

}  // namespace

SegmentCoder::SegmentCoder(const SegmentLimits& limits, unsigned threads) : limits_(limits) {
    constexpr unsigned ways = sizeof(BestLevelVariants) / sizeof(BestLevelVariants[0]);
    workers_.resize(ways);
    for (Worker& w : workers_)
        w.scratch.Init(limits.matchLengthLimit, limits.level.block, limits.level.nice, limits.maxDistanceFull,
                       limits.level.matchBudget);
    const unsigned want = std::min(threads > 1 ? threads : 1, ways);
    if (want > 1) threads_ = std::make_unique<StreamWorkers>(want - 1);
}

void SegmentCoder::Code(const SearchedBlock& block, Coder& coder, BitWriter& out) {
    block_ = &block;
    start_ = &coder;
    // Each way codes into its own worker's state, whichever thread takes it.
    if (threads_) {
        threads_->Run(
            workers_.size(), [](void* self, size_t v) { static_cast<SegmentCoder*>(self)->CodeVariant(unsigned(v)); },
            this);
    } else {
        for (unsigned v = 0; v < workers_.size(); ++v) CodeVariant(v);
    }
    // The shortest; on a tie the first.
    unsigned best = 0;
    for (unsigned v = 1; v < workers_.size(); ++v)
        if (workers_[v].bits.BitCount() < workers_[best].bits.BitCount()) best = v;
    coder = workers_[best].coder;
    workers_[best].bits.CopyTo(out);
}

void SegmentCoder::ReadPrices(Worker& w, const ParseVariant& variant, const Coder& from) {
    w.prices.Read(from);
    w.scratch.lengthCostStale = true;
    if (limits_.level.countPrices) w.prices.WeighCounts(from, limits_.level.newSymbolPenalty, variant.codeShare);
}

// Way v of the block, as the one-thread parse codes a checked block at the
// best level: each piece parsed with the tree's prices, then with the ones
// each parse leaves, and the shortest coding kept; then the block's long
// match.
void SegmentCoder::CodeVariant(unsigned v) {
    Worker& w = workers_[v];
    const ParseVariant& variant = BestLevelVariants[v];
    const SearchedBlock& b = *block_;
    w.coder = *start_;
    w.bits.Clear();
    OptimalScratch& o = w.scratch;
    const uint32_t stop = b.found.stop;
    for (uint32_t piece = 0; piece < variant.pieces; ++piece) {
        const uint32_t from = uint32_t(uint64_t(stop) * piece / variant.pieces);
        const uint32_t to = uint32_t(uint64_t(stop) * (piece + 1) / variant.pieces);
        if (from == to) continue;
        LoadPositions(b, from, to, o);
        if (w.coder.grownFully) {
            ReadPrices(w, variant, w.coder);
        } else {
            Coder& grown = o.trial[0];
            grown = w.coder;
            grown.Grow(b.base + b.at + b.found.n, limits_.dictionarySize);
            ReadPrices(w, variant, grown);
        }
        uint64_t bits[Parses];
        for (uint32_t k = 0; k < Parses; ++k) {
            CheapestPath(w.prices, b.bytes, b.at + from, o, to - from, &w.path);
            o.trial[k] = w.coder;
            o.trialBits[k].Clear();
            CodeSteps(o.trial[k], o.trialBits[k], b, b.at + from, limits_.dictionarySize, w.path);
            bits[k] = o.trialBits[k].BitCount();
            if (k + 1 < Parses) ReadPrices(w, variant, o.trial[k]);
        }
        // The first on a tie, then the later parses before the earlier.
        uint32_t chosen = 0;
        for (uint32_t t = Parses - 1; t > 0; --t)
            if (bits[t] < bits[chosen]) chosen = t;
        w.coder = o.trial[chosen];
        o.trialBits[chosen].CopyTo(w.bits);
    }
    if (b.found.longLength != 0)
        w.coder.Match(w.bits, b.base + b.at + stop, limits_.dictionarySize, b.found.longLength,
                      b.found.longDistance);
}

}  // namespace encoder

namespace encoder {

bool Encoder::State::CodedWays() const { return options.level == BestLevel && base + pos >= YoungStream; }

void Encoder::State::CodeWays(const SearchedBlock& block) {
    if (!ways)
        ways = std::make_unique<SegmentCoder>(
            SegmentLimits{options.dictionarySize, maxDistanceFull, options.matchLengthLimit, level}, options.threads);
    ways->Code(block, coder, writer);
    pos = block.at + block.found.stop + block.found.longLength;
    prices.symbolsSinceRefresh = PriceRefreshSymbols;  // the next block reads the tree kept
}

}  // namespace encoder

// The optimal parse (levels 6 to 9): every way through a block of the input
// is priced with the code lengths the tree has at the moment, and the
// cheapest is coded. While the tree is young those prices are unreliable, so
// a block is also parsed lazily and with the prices its first parse leaves,
// and the shortest coding wins.
#include "encoder/encoder_state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace encoder {

namespace {
// Above any price, and positive as a signed word (the vector compares).
constexpr uint32_t Unreached = 0x7FFFFFFFu;

// A symbol's code length in the tree as it stands: the climb from its leaf.
uint32_t CodeLength(const Coder& c, uint16_t symbol) {
    uint32_t length = 0;
    for (uint16_t n = TreeLeafOf(c.tables, symbol); n != 0; n = uint16_t(TreeParentLink(c.tables, n) >> 1)) ++length;
    return length;
}
}  // namespace

bool TwoLiteralsShorter(const Coder& coder, const uint8_t* bytes, uint32_t distance) {
    unsigned q = BitLength(distance) - 1;
    uint32_t match = CodeLength(coder, uint16_t(FirstMatchSymbol + q * coder.K())) + q;
    return CodeLength(coder, bytes[0]) + CodeLength(coder, bytes[1]) < match;
}

void Encoder::State::EmitStep(uint32_t at, uint32_t length, uint32_t distance) {
    if (length == 1) {
        EmitLiteral(at);
    } else if (length == 2 && TwoLiteralsShorter(coder, &buffer[at], distance)) {
        EmitLiteral(at);
        EmitLiteral(at + 1);
    } else {
        EmitMatch(at, length, distance);
    }
}

// Prices for a block that ends at stream offset blockEnd. The classes
// that GrowAlphabet adds within the block are priced as they will be
// once added (in a copy of the tree): taken from the tree as it stands,
// the matches that they allow would look like they cost 64 bits each,
// and the first blocks of a stream would be coded as literals.
void Encoder::State::BlockCosts(uint64_t blockEnd) {
    prices.symbolsSinceRefresh = 0;
    if (coder.grownFully) {
        ReadPrices(coder);
        return;
    }
    Coder& grown = optimal.trial[0];
    grown = coder;
    grown.Grow(blockEnd, options.dictionarySize);
    ReadPrices(grown);
}

// Every read leaves the path search's cached length prices out of date.
void Encoder::State::ReadPrices(const Coder& from) {
    prices.Read(from);
    if (level.countPrices) prices.WeighCounts(from, level.newSymbolPenalty, level.codeShare);
    optimal.lengthCostStale = true;
}

// The lazy parse of the first stop positions of a block from the longest
// match that the optimal parse found at each of them.
void Encoder::State::LazyPath(uint32_t stop) {
    OptimalScratch& o = optimal;
    o.lazyPath.clear();
    uint32_t i = 0;
    // The longest match at a position is the last one found there.
    auto longest = [&o](uint32_t at) {
        uint32_t m = o.matchStart[at + 1];
        return m > o.matchStart[at] ? o.blockMatches[m - 1] : Match{0, 0};
    };
    while (i < stop) {
        Match here = longest(i);
        uint32_t length = std::min(here.length, stop - i);
        if (length >= 2 && i + 1 < stop && std::min(longest(i + 1).length, stop - i - 1) > length)
            length = 0;
        if (length >= 2 && length < 8) {
            uint32_t literals = 0;
            for (uint32_t k = 0; k < length; ++k) literals += prices.Literal(buffer[pos + i + k]);
            if (prices.Match(length, here.distance) >= literals) length = 0;
        }
        if (length >= 2) {
            o.lazyPath.push_back({length, here.distance});
            i += length;
        } else {
            o.lazyPath.push_back({1, 0});
            ++i;
        }
    }
}

// Codes a parse of the bytes from pos on in trial tree t; its bit count.
uint64_t Encoder::State::Trial(int t, const std::vector<Step>& steps) {
    Coder& c = optimal.trial[t];
    BitBuffer& bits = optimal.trialBits[t];
    c = coder;
    bits.Clear();
    uint32_t at = pos;
    for (const Step& step : steps) {
        if (step.first == 1) {
            CodeLiteral(c, bits, at);
        } else {
            CodeMatch(c, bits, at, step.first, step.second);
        }
        at += step.first;
    }
    return bits.BitCount();
}

FoundBlock FindBlock(BinaryTreeFinder& tree, const BlockSearch& s, uint32_t pos, uint32_t n, uint32_t clip,
                     OptimalScratch& o) {
    FoundBlock b{n, n, 0, 0};
    uint32_t skipUntil = 0;
    // Each search stores its matches right after the block's so far: the
    // budget check leaves room for one more search's worth.
    Match* const found = o.blockMatches.data();
    uint32_t* const matchStart = o.matchStart.data();
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t p = pos + i;
        matchStart[i] = used;
        if (s.end - p < 4) continue;
        uint32_t maxLength = std::min(s.matchLengthLimit, s.end - p);
        uint32_t maxDistance = s.MaxDistance(s.base + p);
        if (p >= skipUntil && used + s.level.chain + 2 > s.level.matchBudget) {
            b.stop = i;  // p is neither searched nor linked: the next block starts there
            break;
        }
        if (p < skipUntil) {
            tree.Insert(s.buffer, p, maxLength, maxDistance, s.level.chain, s.final);
            continue;
        }
        Match* m = found + used;
        uint32_t count = tree.All(s.buffer, p, maxLength, maxDistance, s.level.chain, s.final, m);
        // Matches end at the clip (a region's end).
        uint32_t room = clip - i;
        while (count > 0 && m[count - 1].length > room) {
            if (count == 1 || m[count - 2].length < room) {
                m[count - 1].length = room;
                if (room < 2) --count;
                break;
            }
            --count;
        }
        if (count == 0) continue;
        const Match& longest = m[count - 1];
        if (longest.length >= s.level.nice) {
            b.stop = i;
            b.longLength = longest.length;
            b.longDistance = longest.distance;
            break;
        }
        if (longest.length >= s.level.skip) skipUntil = p + longest.length - 1;
        used += count;
    }
    matchStart[b.stop] = used;
    return b;
}

void InsertRange(BinaryTreeFinder& tree, const BlockSearch& s, uint32_t from, uint32_t to) {
    for (uint32_t p = from; p < to && s.end - p >= 4; ++p)
        tree.Insert(s.buffer, p, std::min(s.matchLengthLimit, s.end - p), s.MaxDistance(s.base + p), s.level.chain,
                    s.final);
}

BlockSearch Encoder::State::Search(bool final) const {
    return BlockSearch{buffer.data(), end, base, final, options.dictionarySize, maxDistanceFull,
                       options.matchLengthLimit, level};
}

// Searches the next block, codes its cheapest way, and takes a match of
// nice length or more as it comes (it ends the block). Positions inside a
// long match are only linked, not searched: what starts there rarely beats
// the match.
void Encoder::State::ParseOptimal(bool final) {
    const BlockSearch search = Search(final);
    for (;;) {
        uint32_t avail = end - pos;
        if (avail == 0) return;
        if (!final && avail < lookahead) return;
        uint64_t done = base + pos;
        uint32_t n = std::min<uint64_t>({level.block, avail, std::max<uint64_t>(FirstOptimalBlock, done)});
        FoundBlock b = FindBlock(tree, search, pos, n, UINT32_MAX, optimal);
        if (CodedWays()) {
            CodeWays(SearchedBlock{buffer.data(), base, pos, b, optimal.matchStart.data(), nullptr,
                                   optimal.blockMatches.data()});
        } else {
            CodeBlock(b);
        }
        if (b.longLength != 0) encoder::InsertRange(tree, search, pos - b.longLength + 1, pos);
    }
}

// Codes the block found from pos (its matches in the scratch) and moves pos
// past it and its long match.
void Encoder::State::CodeBlock(const FoundBlock& b) {
    OptimalScratch& o = optimal;
    uint64_t done = base + pos;
    // The prices are a snapshot of a code that adapts with every
    // symbol, and early in a stream they are far off. So a young
    // stream's block is parsed with the prices of its start and again
    // with those its first parse leaves, each way (and the lazy parse)
    // is coded in a copy of the tree, and the shortest is kept. After
    // the first YoungStream bytes the first parse is kept unchecked
    // except at the best level: checking every eighth block later on
    // cost 10-18 % of level 6's time for 0.004-0.04 % of the size. A match
    // of length 2 goes out as two literals where the tree coding them has
    // those shorter (the first MiB of programs -0.032 %).
    // The shortest way of each block is kept, greedily: keeping the 2-8
    // shortest coder states at every block's end instead, each expanded
    // into its ways for the next block, came out within the noise between
    // neighbouring settings (at level 9 with 4 states: text -0.002 %,
    // headers -0.006 %, programs -0.012 %, for 2.1-2.6x the CPU time): a tree
    // forgets which way it came by within a block or two.
    const bool unchecked = done >= YoungStream && !level.checkAll;
    if (!unchecked || !coder.grownFully || prices.symbolsSinceRefresh >= PriceRefreshSymbols) {
        BlockCosts(base + pos + b.n);
    }
    CheapestPath(b.stop, &o.path);
    if (unchecked) {
        uint32_t at = pos;
        for (const Step& step : o.path) {
            EmitStep(at, step.first, step.second);
            at += step.first;
        }
    } else {
        uint64_t bits[3];
        bits[0] = Trial(0, o.path);
        ReadPrices(o.trial[0]);
        CheapestPath(b.stop, &o.path);
        bits[2] = Trial(2, o.path);
        if (done >= YoungStream && level.countPrices) {
            // Past a young stream the lazy way hardly ever wins (2 blocks
            // in 1200 on programs, none on text); a third parse with the
            // prices the second leaves does now and then.
            ReadPrices(o.trial[2]);
            CheapestPath(b.stop, &o.path);
            bits[1] = Trial(1, o.path);
        } else {
            LazyPath(b.stop);
            bits[1] = Trial(1, o.lazyPath);
        }
        int chosen = 0;
        for (int t = 1; t < 3; ++t)
            if (bits[t] < bits[chosen]) chosen = t;
        coder = o.trial[chosen];
        o.trialBits[chosen].CopyTo(writer);
        // The prices are a trial's: the next block reads the tree kept.
        prices.symbolsSinceRefresh = PriceRefreshSymbols;
    }
    pos += b.stop;
    if (b.longLength != 0) {
        EmitMatch(pos, b.longLength, b.longDistance);
        pos += b.longLength;
    }
}

namespace {

#if defined(__SSE2__)
// One step of the offers below: the four lengths in lengths (from l on)
// whose price cost beats the one held take it, with the step length | tag;
// lengths past end keep theirs.
inline void OfferFour(uint32_t* price, uint32_t* from, uint32_t l, __m128i lengths, __m128i end, __m128i cost,
                      __m128i tag) {
    __m128i* p = reinterpret_cast<__m128i*>(price + l);
    __m128i* f = reinterpret_cast<__m128i*>(from + l);
    __m128i old = _mm_loadu_si128(p);
    __m128i better = _mm_andnot_si128(_mm_cmpgt_epi32(lengths, end), _mm_cmpgt_epi32(old, cost));
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(better, cost), _mm_andnot_si128(better, old)));
    __m128i step = _mm_or_si128(lengths, tag);
    _mm_storeu_si128(f, _mm_or_si128(_mm_and_si128(better, step), _mm_andnot_si128(better, _mm_loadu_si128(f))));
}
#endif

// Offers cost for the lengths first..last from a position whose prices and
// steps start at price and from: each length whose price it beats takes it,
// with the step length | tag. The arrays hold three slots of slack past a
// block's end, which are read and written back unchanged.
inline void Offer(uint32_t* price, uint32_t* from, uint32_t first, uint32_t last, uint32_t cost, uint32_t tag) {
#if defined(__SSE2__)
    const __m128i c = _mm_set1_epi32(int(cost));
    const __m128i t = _mm_set1_epi32(int(tag));
    const __m128i end = _mm_set1_epi32(int(last));
    __m128i lengths = _mm_add_epi32(_mm_set1_epi32(int(first)), _mm_setr_epi32(0, 1, 2, 3));
    for (uint32_t l = first; l <= last; l += 4) {
        OfferFour(price, from, l, lengths, end, c, t);
        lengths = _mm_add_epi32(lengths, _mm_set1_epi32(4));
    }
#else
    for (uint32_t l = first; l <= last; ++l) {
        if (cost < price[l]) {
            price[l] = cost;
            from[l] = l | tag;
        }
    }
#endif
}

// As Offer, for a match whose lengths' prices are in costs (indexed by
// length, three slots of slack past last): cost plus that price.
inline void OfferRow(uint32_t* price, uint32_t* from, uint32_t first, uint32_t last, uint32_t base,
                     const uint32_t* costs, uint32_t tag) {
#if defined(__SSE2__)
    const __m128i b = _mm_set1_epi32(int(base));
    const __m128i t = _mm_set1_epi32(int(tag));
    const __m128i end = _mm_set1_epi32(int(last));
    __m128i lengths = _mm_add_epi32(_mm_set1_epi32(int(first)), _mm_setr_epi32(0, 1, 2, 3));
    for (uint32_t l = first; l <= last; l += 4) {
        __m128i c = _mm_add_epi32(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(costs + l)));
        OfferFour(price, from, l, lengths, end, c, t);
        lengths = _mm_add_epi32(lengths, _mm_set1_epi32(4));
    }
#else
    for (uint32_t l = first; l <= last; ++l) {
        uint32_t cost = base + costs[l];
        if (cost < price[l]) {
            price[l] = cost;
            from[l] = l | tag;
        }
    }
#endif
}

}  // namespace

namespace {

// The cheapest price to reach each of the first stop positions of the block
// at bytes (o.price) and the step that reaches it (o.from), from the matches
// found[starts[i]] .. found[starts[i + 1] - 1] at each position i.
template <class M>
void PricePositions(const Prices& prices, const uint8_t* bytes, OptimalScratch& o, const uint32_t* starts,
                    const M* found, uint32_t stop) {
    uint32_t* price = o.price.data();
    uint32_t* from = o.from.data();
    std::fill(price, price + stop + 1, Unreached);
    price[0] = 0;
    // Every length below the nice length priced once per distance class,
    // so that a match of such lengths is offered in one pass instead of one
    // per length class.
    const uint32_t rowLengths = o.rowLengths;
    const uint32_t row = rowLengths + 4;
    const uint32_t distanceClasses = o.distanceClasses;
    o.lengthCostRow = row;
    o.lengthCost.resize(size_t(row) * distanceClasses);
    for (uint32_t q = 0; o.lengthCostStale && q < distanceClasses; ++q) {
        uint32_t* costs = o.lengthCost.data() + size_t(q) * row;
        const uint32_t* classCost = prices.MatchClass(q);
        // Length class r holds the lengths 2^r + 1 .. 2^(r + 1).
        costs[0] = costs[1] = 0;
        for (uint32_t r = 0, low = 2; low < row; ++r) {
            uint32_t high = std::min(row, (uint32_t(2) << r) + 1);
            std::fill(costs + low, costs + high, low < rowLengths ? classCost[r] + (q + r) * PriceUnit : 0);
            low = high;
        }
    }
    o.lengthCostStale = false;
    // Held in locals: the offers' stores could otherwise be taken to
    // change them.
    const uint32_t* lengthCost = o.lengthCost.data();
    uint32_t next = starts[0];
    for (uint32_t i = 0; i < stop; ++i) {
        uint32_t here = price[i];
        uint32_t literal = here + prices.Literal(bytes[i]);
        if (literal < price[i + 1]) {
            price[i + 1] = literal;
            from[i + 1] = 1;
        }
        uint32_t length = 2;
        uint32_t first = next;
        next = starts[i + 1];
        for (uint32_t m = first; m < next; ++m) {
            uint32_t distance = found[m].distance;
            unsigned q = BitLength(distance) - 1;
            uint32_t top = std::min<uint32_t>(found[m].length, stop - i);
            if (top < rowLengths) {
                if (length <= top) {
                    OfferRow(price + i, from + i, length, top, here, lengthCost + size_t(q) * row, distance << 16);
                    length = top + 1;
                }
                continue;
            }
            const uint32_t* classCost = prices.MatchClass(q);
            // Lengths of one length class cost the same.
            while (length <= top) {
                unsigned r = BitLength(length - 1) - 1;
                uint32_t classEnd = std::min(top, uint32_t(2) << r);
                Offer(price + i, from + i, length, classEnd, here + classCost[r] + (q + r) * PriceUnit,
                      distance << 16);
                length = classEnd + 1;
            }
        }
    }
}

}  // namespace

// The cheapest way through the first stop positions of the block at
// buffer[pos] at the given prices, from the matches found at each position.
void CheapestPath(const Prices& prices, const uint8_t* buffer, uint32_t pos, OptimalScratch& optimal, uint32_t stop,
                  std::vector<Step>* out) {
    OptimalScratch& o = optimal;
    PricePositions(prices, buffer + pos, o, o.matchStart.data(), o.blockMatches.data(), stop);
    const uint32_t* from = o.from.data();
    out->clear();
    for (uint32_t i = stop; i > 0;) {
        uint32_t length = from[i] & 0xFFFF;
        out->push_back({length, from[i] >> 16});
        i -= length;
    }
    std::reverse(out->begin(), out->end());
}

uint32_t CheapestPath(const Prices& prices, const uint8_t* bytes, OptimalScratch& o, const uint32_t* starts,
                      const ShortMatch* found, uint32_t stop, ShortMatch* out) {
    PricePositions(prices, bytes, o, starts, found, stop);
    const uint32_t* from = o.from.data();
    uint32_t count = 0;
    for (uint32_t i = stop; i > 0; i -= from[i] & 0xFFFF) ++count;
    ShortMatch* step = out + count;
    for (uint32_t i = stop; i > 0; i -= from[i] & 0xFFFF) *--step = {uint16_t(from[i]), uint16_t(from[i] >> 16)};
    return count;
}

}  // namespace encoder

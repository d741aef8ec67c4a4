// The compressor's parse and its symbol writer. The parse runs over a buffer
// that holds the dictionary behind the current position and the lookahead in
// front of it; when the buffer is full its contents slide down by a multiple
// of the match finder's table size.
//
// Every symbol goes out as the decoder will meet it: GrowAlphabet with the
// byte count so far, the symbol's code in the current tree, UpdateSymbol,
// then a match's raw distance and length bits.
#include "encoder/encoder.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "encoder/match_finder.h"
#include "engine/code_tree.h"

namespace encoder {

namespace {

unsigned BitLength(uint64_t v) { return v == 0 ? 0 : 64 - unsigned(__builtin_clzll(v)); }

struct LevelConfig {
    enum Parse { Greedy, Lazy, Optimal } parse;
    uint32_t chain;      // candidates tried per search
    uint32_t nice;       // a match this long ends the search (and an optimal block)
    uint32_t lazyLimit;  // lazy: a pending match this long is taken without looking further
    uint32_t skip;       // optimal: inside a match this long, positions are not searched
};

// Measured on this machine's licences, C headers and binaries: level 6 is
// smaller than gzip -9 on all three (except texts of a few KiB, where the
// young tree costs a little) and smaller than level 5 on every file tried,
// in about 2.5 times gzip -9's time; the lazy levels run at gzip -9's speed
// or faster.
const LevelConfig Levels[] = {
    {LevelConfig::Greedy, 4, 16, 0, 0},          // 1
    {LevelConfig::Greedy, 16, 32, 0, 0},         // 2
    {LevelConfig::Lazy, 16, 32, 16, 0},          // 3
    {LevelConfig::Lazy, 64, 128, 128, 0},        // 4
    {LevelConfig::Lazy, 256, 258, 258, 0},       // 5
    {LevelConfig::Optimal, 24, 64, 0, 32},       // 6
    {LevelConfig::Optimal, 48, 128, 0, 64},      // 7
    {LevelConfig::Optimal, 128, 256, 0, 128},    // 8
    {LevelConfig::Optimal, 512, 1024, 0, 1024},  // 9
};

// Positions decided at once by the optimal parse; the first blocks of a
// stream are shorter (FirstOptimalBlock, then as long as the stream so far)
// since the code changes fastest there.
constexpr uint32_t OptimalBlock = 4096;
constexpr uint32_t FirstOptimalBlock = 256;
// Stream bytes after which the prices of the tree are trusted, and how many
// later blocks go by between checks of that trust.
constexpr uint64_t YoungStream = 65536;
constexpr uint32_t CheckEvery = 8;
constexpr uint32_t Unreached = 0xFFFFFFFFu;
// Symbols between refreshes of the code-length snapshot the parse prices with.
constexpr uint32_t CostRefresh = 512;

}  // namespace

// The code tree with its growth, as the decoder keeps it. Copies of it
// price whole candidate parses exactly before one of them is written.
struct Coder {
    CodeTree tree{};
    uint16_t tables[TreeTableBytes / 2] = {};
    bool grownFully = false;

    void Grow(uint64_t total, uint32_t dictionarySize) {
        if (grownFully) return;
        GrowAlphabet(tree, tables, uint32_t(std::min<uint64_t>(total, dictionarySize)));
        if (total >= dictionarySize - 1) grownFully = true;
    }

    template <typename Bits>
    void PutCode(Bits& out, uint16_t symbol) const {
        uint16_t n = TreeLeafOf(tables, symbol);
        uint64_t bits = 0;
        unsigned length = 0;
        while (n != 0 && length < 64) {
            uint16_t link = TreeParentLink(tables, n);
            bits = bits << 1 | (link & 1);
            n = uint16_t(link >> 1);
            ++length;
        }
        if (n == 0) {
            if (length > 32) {
                out.Put(bits & 0xFFFFFFFFu, 32);
                out.Put(bits >> 32, length - 32);
            } else {
                out.Put(bits, length);
            }
            return;
        }
        TreeCode code;
        TreeCodeOf(tables, symbol, &code);
        out.PutLong(code.bits, code.length);
    }
};

// Bits of a trial parse kept in memory, in the writer's order, so that the
// chosen one is copied out instead of coded a second time.
class BitBuffer {
public:
    void Clear() {
        words_.clear();
        accumulator_ = 0;
        pending_ = 0;
    }
    void Put(uint64_t bits, unsigned count) {
        accumulator_ |= bits << pending_;
        pending_ += count;
        if (pending_ >= 32) {
            words_.push_back(uint32_t(accumulator_));
            accumulator_ >>= 32;
            pending_ -= 32;
        }
    }
    void PutLong(const uint64_t* words, unsigned count) {
        for (unsigned i = 0; count > 0; ++i) {
            unsigned take = count < 64 ? count : 64;
            unsigned low = take < 32 ? take : 32;
            Put(words[i] & ((uint64_t(1) << low) - 1), low);
            if (take > 32) Put((words[i] >> 32) & ((uint64_t(1) << (take - 32)) - 1), take - 32);
            count -= take;
        }
    }
    void PutMostSignificantFirst(uint32_t value, unsigned count) {
        Put(BitWriter::Reverse(value, count), count);
    }
    uint64_t BitCount() const { return uint64_t(words_.size()) * 32 + pending_; }
    void CopyTo(BitWriter& writer) const {
        for (uint32_t w : words_) writer.Put(w, 32);
        if (pending_ > 0) writer.Put(accumulator_ & ((uint64_t(1) << pending_) - 1), pending_);
    }

private:
    std::vector<uint32_t> words_;
    uint64_t accumulator_ = 0;
    unsigned pending_ = 0;
};

struct Encoder::State {
    State(const EncoderOptions& o, OutputSink sink) : options(o), writer(std::move(sink)) {}

    EncoderOptions options;
    LevelConfig level{};
    BitWriter writer;
    Coder coder;
    Coder trial[3];
    BitBuffer trialBits[3];
    bool finished = false;
    bool valid = false;

    MatchFinder finder;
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
    uint32_t costLength[TreeSymbolLimit] = {};
    uint32_t symbolsSinceRefresh = CostRefresh;

    // Optimal parse scratch.
    std::vector<uint32_t> price;
    std::vector<uint32_t> fromLength;
    std::vector<uint32_t> fromDistance;
    std::vector<Match> matches;
    std::vector<std::pair<uint32_t, uint32_t>> path;
    std::vector<std::pair<uint32_t, uint32_t>> lazyPath;
    std::vector<uint32_t> longestLength;
    std::vector<uint32_t> matchStart;
    std::vector<Match> blockMatches;
    bool otherWon = false;
    uint32_t blocksUnchecked = 0;
    std::vector<uint32_t> longestDistance;

    uint32_t K() const { return coder.tree.lengthClasses; }

    // The farthest distance the decoder accepts before the symbol at stream
    // offset total: within the history, within W, and in a distance class
    // that GrowAlphabet has already added.
    uint32_t MaxDistance(uint64_t total) const {
        if (total >= options.dictionarySize) return maxDistanceFull;
        uint32_t held = uint32_t(total);
        uint32_t classes = BitLength(std::min<uint32_t>(held, options.dictionarySize - 1));
        uint32_t limit = (uint32_t(1) << classes) - 1;
        return std::min(held, limit);
    }

    void Grow(uint64_t total) { coder.Grow(total, options.dictionarySize); }

    // The literal at buffer offset at, coded with c into out.
    template <typename Bits>
    void CodeLiteral(Coder& c, Bits& out, uint32_t at) {
        uint8_t byte = buffer[at];
        c.Grow(base + at, options.dictionarySize);
        c.PutCode(out, byte);
        UpdateSymbol(c.tree, c.tables, byte);
    }

    // A match of length bytes at distance, for the bytes at buffer offset at.
    template <typename Bits>
    void CodeMatch(Coder& c, Bits& out, uint32_t at, uint32_t length, uint32_t distance) {
        c.Grow(base + at, options.dictionarySize);
        unsigned q = BitLength(distance) - 1;
        unsigned r = BitLength(length - 1) - 1;
        uint16_t symbol = uint16_t(FirstMatchSymbol + q * K() + r);
        c.PutCode(out, symbol);
        UpdateSymbol(c.tree, c.tables, symbol);
        out.PutMostSignificantFirst(distance - (uint32_t(1) << q), q);
        out.PutMostSignificantFirst(length - 1 - (uint32_t(1) << r), r);
    }

    void EmitLiteral(uint32_t at) {
        CodeLiteral(coder, writer, at);
        ++symbolsSinceRefresh;
    }
    void EmitMatch(uint32_t at, uint32_t length, uint32_t distance) {
        CodeMatch(coder, writer, at, length, distance);
        ++symbolsSinceRefresh;
    }

    void RefreshCosts(bool now = false) {
        if (!now && symbolsSinceRefresh < CostRefresh) return;
        symbolsSinceRefresh = 0;
        ReadCosts(coder);
    }

    void ReadCosts(const Coder& from) {
        for (uint16_t s = 0; s < from.tree.symbolCount; ++s) {
            uint32_t length = 0;
            for (uint16_t n = TreeLeafOf(from.tables, s); n != 0 && length < 1024;
                 n = uint16_t(TreeParentLink(from.tables, n) >> 1))
                ++length;
            costLength[s] = length;
        }
        // Classes not added yet cannot be chosen; their cost is never read.
        for (uint16_t s = from.tree.symbolCount; s < TreeSymbolLimit; ++s) costLength[s] = 64;
    }

    // Prices for a block that ends at stream offset blockEnd. The classes
    // that GrowAlphabet adds within the block are priced as they will be
    // once added (in a copy of the tree): taken from the tree as it stands,
    // the matches that they allow would look like they cost 64 bits each,
    // and the first blocks of a stream would be coded as literals.
    void BlockCosts(uint64_t blockEnd) {
        symbolsSinceRefresh = 0;
        if (coder.grownFully) {
            ReadCosts(coder);
            return;
        }
        Coder& grown = trial[0];
        grown = coder;
        grown.Grow(blockEnd, options.dictionarySize);
        ReadCosts(grown);
    }

    uint32_t LiteralCost(uint8_t byte) const { return costLength[byte]; }
    uint32_t MatchCost(uint32_t length, uint32_t distance) const {
        unsigned q = BitLength(distance) - 1;
        unsigned r = BitLength(length - 1) - 1;
        return costLength[FirstMatchSymbol + q * K() + r] + q + r;
    }

    // A short match pays only when it costs less than its bytes as literals.
    bool Worth(uint32_t at, uint32_t length, uint32_t distance) {
        if (length >= 8) return true;
        RefreshCosts();
        uint32_t literals = 0;
        for (uint32_t i = 0; i < length; ++i) literals += LiteralCost(buffer[at + i]);
        return MatchCost(length, distance) < literals;
    }

    void InsertRange(uint32_t from, uint32_t to) {
        for (uint32_t p = from; p < to; ++p) {
            if (end - p >= 4) finder.Insert(buffer.data(), p);
        }
    }

    // Longest acceptable match at pos (0 if none); links pos in any case
    // when four bytes are there (the chain hashes four).
    uint32_t Search(uint32_t at, uint32_t chain, uint32_t* distance) {
        uint32_t avail = end - at;
        if (avail < 4) return 0;
        uint32_t maxLength = std::min(options.matchLengthLimit, avail);
        uint32_t length = finder.Longest(buffer.data(), at, maxLength, MaxDistance(base + at), chain,
                                         level.nice, distance);
        if (length >= 2 && !Worth(at, length, *distance)) return 0;
        return length;
    }

    void ParseGreedy(uint32_t limit) {
        while (pos < limit) {
            uint32_t distance = 0;
            uint32_t length = Search(pos, level.chain, &distance);
            if (length >= 2) {
                EmitMatch(pos, length, distance);
                InsertRange(pos + 1, pos + length);
                pos += length;
            } else {
                EmitLiteral(pos);
                ++pos;
            }
        }
    }

    void ParseLazy(uint32_t limit, bool final) {
        while (pos < limit || (final && pendingLiteral)) {
            uint32_t distance = 0;
            uint32_t length = 0;
            if (pos < end) {
                if (pendingLiteral && pendingLength >= level.lazyLimit) {
                    if (end - pos >= 4) finder.Insert(buffer.data(), pos);
                } else {
                    // A good match pending: look less hard for a better one.
                    uint32_t chain = pendingLength >= 32 ? level.chain / 4 + 1 : level.chain;
                    length = Search(pos, chain, &distance);
                }
            }
            if (pendingLiteral && pendingLength >= 2 && length <= pendingLength) {
                uint32_t start = pos - 1;
                EmitMatch(start, pendingLength, pendingDistance);
                InsertRange(pos + 1, start + pendingLength);
                pos = start + pendingLength;
                pendingLiteral = false;
                pendingLength = 0;
            } else if (pendingLiteral) {
                EmitLiteral(pos - 1);
                if (pos < end) {
                    pendingLength = length;
                    pendingDistance = distance;
                    ++pos;
                } else {
                    pendingLiteral = false;
                }
            } else {
                pendingLiteral = true;
                pendingLength = length;
                pendingDistance = distance;
                ++pos;
            }
        }
    }

    // The lazy parse of the first stop positions of a block from the longest
    // match that the optimal parse found at each of them.
    void LazyPath(uint32_t stop) {
        lazyPath.clear();
        uint32_t i = 0;
        while (i < stop) {
            uint32_t length = std::min(longestLength[i], stop - i);
            if (length >= 2 && i + 1 < stop && std::min(longestLength[i + 1], stop - i - 1) > length)
                length = 0;
            if (length >= 2 && length < 8) {
                uint32_t literals = 0;
                for (uint32_t k = 0; k < length; ++k) literals += LiteralCost(buffer[pos + i + k]);
                if (MatchCost(length, longestDistance[i]) >= literals) length = 0;
            }
            if (length >= 2) {
                lazyPath.push_back({length, longestDistance[i]});
                i += length;
            } else {
                lazyPath.push_back({1, 0});
                ++i;
            }
        }
    }

    // Codes a parse of the bytes from pos on in trial tree t; its bit count.
    uint64_t Trial(int t, const std::vector<std::pair<uint32_t, uint32_t>>& steps) {
        Coder& c = trial[t];
        BitBuffer& bits = trialBits[t];
        c = coder;
        bits.Clear();
        uint32_t at = pos;
        for (const auto& step : steps) {
            if (step.first == 1) {
                CodeLiteral(c, bits, at);
            } else {
                CodeMatch(c, bits, at, step.first, step.second);
            }
            at += step.first;
        }
        return bits.BitCount();
    }

    // Prices every way through the next block with the code lengths of the
    // moment and emits the cheapest; a match of nice length or more is taken
    // as it comes and ends the block. Positions inside a long match are only
    // linked, not searched: what starts there rarely beats the match.
    void ParseOptimal(bool final) {
        for (;;) {
            uint32_t avail = end - pos;
            if (avail == 0) return;
            if (!final && avail < OptimalBlock + options.matchLengthLimit + 8) return;
            uint64_t done = base + pos;
            uint32_t n = std::min<uint64_t>({OptimalBlock, avail, std::max<uint64_t>(FirstOptimalBlock, done)});
            uint32_t stop = n;
            uint32_t skipUntil = 0;
            uint32_t longLength = 0, longDistance = 0;
            blockMatches.clear();
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t p = pos + i;
                matchStart[i] = uint32_t(blockMatches.size());
                longestLength[i] = 0;
                if (end - p < 4) continue;
                if (p < skipUntil) {
                    finder.Insert(buffer.data(), p);
                    continue;
                }
                uint32_t maxLength = std::min(options.matchLengthLimit, end - p);
                uint32_t count = finder.All(buffer.data(), p, maxLength, MaxDistance(base + p),
                                            level.chain, level.nice, matches.data());
                if (count == 0) continue;
                const Match& longest = matches[count - 1];
                if (longest.length >= level.nice) {
                    stop = i;
                    longLength = longest.length;
                    longDistance = longest.distance;
                    break;
                }
                longestLength[i] = longest.length;
                longestDistance[i] = longest.distance;
                if (longest.length >= level.skip) skipUntil = p + longest.length - 1;
                blockMatches.insert(blockMatches.end(), matches.begin(), matches.begin() + count);
            }
            matchStart[stop] = uint32_t(blockMatches.size());

            // The prices are a snapshot of a code that adapts with every
            // symbol, and early in a stream they are far off. So a young
            // stream's block is parsed with the prices of its start and
            // again with those its first parse leaves, each way (and the
            // lazy parse) is coded in a copy of the tree, and the shortest
            // is kept. Later the first parse nearly always wins (by a few
            // hundred bytes in megabytes of text when it does not), so the
            // others are only tried now and then, and for as long as they
            // keep winning.
            BlockCosts(base + pos + n);
            CheapestPath(stop, &path);
            bool check = done < YoungStream || otherWon || ++blocksUnchecked >= CheckEvery;
            if (!check) {
                uint32_t at = pos;
                for (const auto& step : path) {
                    if (step.first == 1) {
                        EmitLiteral(at);
                    } else {
                        EmitMatch(at, step.first, step.second);
                    }
                    at += step.first;
                }
            } else {
                blocksUnchecked = 0;
                uint64_t bits[3];
                bits[0] = Trial(0, path);
                ReadCosts(trial[0]);
                CheapestPath(stop, &path);
                bits[2] = Trial(2, path);
                LazyPath(stop);
                bits[1] = Trial(1, lazyPath);
                int chosen = 0;
                for (int t = 1; t < 3; ++t)
                    if (bits[t] < bits[chosen]) chosen = t;
                otherWon = chosen != 0;
                coder = trial[chosen];
                trialBits[chosen].CopyTo(writer);
            }
            pos += stop;
            if (longLength != 0) {
                EmitMatch(pos, longLength, longDistance);
                InsertRange(pos + 1, pos + longLength);
                pos += longLength;
            }
        }
    }

    // The cheapest way through the first stop positions of the block at
    // the current prices, from the matches found at each position.
    void CheapestPath(uint32_t stop, std::vector<std::pair<uint32_t, uint32_t>>* out) {
        std::fill(price.begin(), price.begin() + stop + 1, Unreached);
        price[0] = 0;
        for (uint32_t i = 0; i < stop; ++i) {
            uint32_t here = price[i];
            uint32_t literal = here + LiteralCost(buffer[pos + i]);
            if (literal < price[i + 1]) {
                price[i + 1] = literal;
                fromLength[i + 1] = 1;
            }
            uint32_t length = 2;
            for (uint32_t m = matchStart[i]; m < matchStart[i + 1]; ++m) {
                uint32_t distance = blockMatches[m].distance;
                unsigned q = BitLength(distance) - 1;
                uint32_t top = std::min(blockMatches[m].length, stop - i);
                const uint32_t* classCost = costLength + FirstMatchSymbol + q * K();
                // Lengths of one length class cost the same.
                while (length <= top) {
                    unsigned r = BitLength(length - 1) - 1;
                    uint32_t classEnd = std::min(top, uint32_t(2) << r);
                    uint32_t cost = here + classCost[r] + q + r;
                    for (; length <= classEnd; ++length) {
                        if (cost < price[i + length]) {
                            price[i + length] = cost;
                            fromLength[i + length] = length;
                            fromDistance[i + length] = distance;
                        }
                    }
                }
            }
        }
        out->clear();
        for (uint32_t i = stop; i > 0;) {
            uint32_t length = fromLength[i];
            out->push_back({length, length == 1 ? 0 : fromDistance[i]});
            i -= length;
        }
        std::reverse(out->begin(), out->end());
    }

    void Parse(bool final) {
        uint32_t limit = final ? end : (end > lookahead ? end - lookahead : 0);
        switch (level.parse) {
        case LevelConfig::Greedy:
            ParseGreedy(limit);
            break;
        case LevelConfig::Lazy:
            ParseLazy(limit, final);
            break;
        case LevelConfig::Optimal:
            ParseOptimal(final);
            break;
        }
    }

    // Moves the buffer down by whole match-finder tables, keeping at least W
    // bytes of history behind the parse position.
    void Slide() {
        uint32_t keep = options.dictionarySize + 1;
        if (pos <= keep) return;
        uint32_t table = finder.TableSize();
        uint32_t delta = (pos - keep) / table * table;
        if (delta == 0) return;
        memmove(buffer.data(), buffer.data() + delta, end - delta);
        pos -= delta;
        end -= delta;
        base += delta;
        finder.Slide(delta);
    }
};

OptionsError ValidateOptions(const EncoderOptions& o) {
    if (o.dictionarySize < MinDictionarySize || o.dictionarySize > MaxDictionarySize)
        return OptionsError::DictionarySize;
    if (o.matchLengthLimit < MinMatchLengthLimit || o.matchLengthLimit > MaxMatchLengthLimit)
        return OptionsError::MatchLengthLimit;
    if (o.rescaleThreshold < MinRescaleThreshold || o.rescaleThreshold > MaxRescaleThreshold)
        return OptionsError::RescaleThreshold;
    if (o.level < FastestLevel || o.level > BestLevel) return OptionsError::Level;
    return OptionsError::None;
}

const char* DescribeOptionsError(OptionsError error) {
    switch (error) {
    case OptionsError::None:
        return "";
    case OptionsError::DictionarySize:
        return "window size must be 512..32768";
    case OptionsError::MatchLengthLimit:
        return "match length limit must be 256..16384";
    case OptionsError::RescaleThreshold:
        return "rescale threshold must be 512..32768";
    case OptionsError::Level:
        return "level must be 1..9";
    }
    return "invalid options";
}

Encoder::Encoder(const EncoderOptions& options, OutputSink sink)
    : state_(std::make_unique<State>(options, std::move(sink))) {
    State& s = *state_;
    if (ValidateOptions(options) != OptionsError::None) return;
    s.valid = true;
    s.level = Levels[options.level - 1];
    uint8_t lengthClasses = LengthClassesFor(uint16_t(options.matchLengthLimit));
    CodeTreeSetParameters(s.coder.tree, uint16_t(options.rescaleThreshold), lengthClasses,
                          uint16_t(options.dictionarySize));
    BuildInitialTree(s.coder.tree, s.coder.tables);

    uint32_t w = options.dictionarySize;
    uint32_t fullClasses = BitLength(w - 1);
    s.maxDistanceFull = std::min(w, (uint32_t(1) << fullClasses) - 1);

    s.finder.Init(w);
    uint32_t table = s.finder.TableSize();
    s.lookahead = options.matchLengthLimit + 8;
    if (s.level.parse == LevelConfig::Optimal) s.lookahead += OptimalBlock;
    // Room for the history, the lookahead and at least one table's worth of
    // new input, so that every slide moves a whole table.
    s.capacity = 2 * table + w + s.lookahead + 65536;
    s.buffer.assign(s.capacity + 16, 0);
    if (s.level.parse == LevelConfig::Optimal) {
        s.price.assign(OptimalBlock + 1, 0);
        s.fromLength.assign(OptimalBlock + 1, 0);
        s.fromDistance.assign(OptimalBlock + 1, 0);
        s.longestLength.assign(OptimalBlock + 1, 0);
        s.matchStart.assign(OptimalBlock + 1, 0);
        s.longestDistance.assign(OptimalBlock + 1, 0);
        s.matches.assign(options.matchLengthLimit + 2, Match{0, 0});
    }

    uint8_t header[StreamHeaderBytes];
    WriteStreamHeader(StreamParameters{uint16_t(options.dictionarySize), uint16_t(options.matchLengthLimit),
                                       uint16_t(options.rescaleThreshold)},
                      header);
    for (uint8_t b : header) s.writer.PutByte(b);
    s.writer.PutByte(StartMark);
}

Encoder::~Encoder() = default;

bool Encoder::Write(const uint8_t* data, size_t count) {
    State& s = *state_;
    if (!s.valid || s.finished || !s.writer.Ok()) return false;
    while (count > 0) {
        if (s.end == s.capacity) s.Slide();
        uint32_t room = s.capacity - s.end;
        uint32_t take = uint32_t(std::min<size_t>(room, count));
        memcpy(s.buffer.data() + s.end, data, take);
        s.end += take;
        data += take;
        count -= take;
        s.Parse(false);
        if (!s.writer.Ok()) return false;
    }
    return true;
}

bool Encoder::Finish() {
    State& s = *state_;
    if (!s.valid || s.finished) return false;
    s.Parse(true);
    s.finished = true;
    s.Grow(s.base + s.end);
    s.coder.PutCode(s.writer, EndSymbol);
    UpdateSymbol(s.coder.tree, s.coder.tables, EndSymbol);
    return s.writer.Finish();
}

bool Encoder::Ok() const { return state_->valid && state_->writer.Ok(); }
uint64_t Encoder::InputBytes() const { return state_->base + state_->end; }
uint64_t Encoder::OutputBytes() const { return state_->writer.ByteCount(); }

bool EncodeBuffer(const uint8_t* data, size_t count, const EncoderOptions& options,
                  std::vector<uint8_t>* output) {
    output->clear();
    if (ValidateOptions(options) != OptionsError::None) return false;
    output->reserve(count / 2 + 64);
    Encoder encoder(options, [output](const uint8_t* bytes, size_t n) {
        output->insert(output->end(), bytes, bytes + n);
        return true;
    });
    return encoder.Write(data, count) && encoder.Finish();
}

std::vector<uint8_t> EncodeBuffer(const uint8_t* data, size_t count, const EncoderOptions& options) {
    std::vector<uint8_t> output;
    EncodeBuffer(data, count, options, &output);
    return output;
}

}  // namespace encoder

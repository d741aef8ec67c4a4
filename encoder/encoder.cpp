// The encoder's shell: options, the StreamHeader, the input buffer and its
// slide, and Write/Finish, which hand the buffered input to the parse the
// level picks (greedy_lazy_parse.cpp, optimal_parse.cpp).
#include "encoder/encoder.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "encoder/encoder_state.h"
#include "encoder/stream_workers.h"
#include "engine/code_tree.h"

namespace encoder {

void Encoder::State::Parse(bool final) {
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
void Encoder::State::Slide() {
    uint32_t keep = options.dictionarySize + 1;
    if (pos <= keep) return;
    uint32_t table = level.parse == LevelConfig::Optimal ? tree.TableSize() : finder.TableSize();
    uint32_t delta = (pos - keep) / table * table;
    if (delta == 0) return;
    memmove(buffer.data(), buffer.data() + delta, end - delta);
    pos -= delta;
    end -= delta;
    base += delta;
    if (level.parse == LevelConfig::Optimal) {
        tree.Slide(delta);
    } else {
        finder.Slide(delta);
    }
}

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

namespace {

// Readies a new state for its options and puts the header and startMark
// in its writer (nothing reaches the sink before the first full block).
void Start(Encoder::State& s) {
    const EncoderOptions& options = s.options;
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

    uint32_t table;
    if (s.level.parse == LevelConfig::Optimal) {
        s.tree.Init(w, std::min(s.level.nice, options.matchLengthLimit), s.level.tripleBits);
        table = s.tree.TableSize();
    } else {
        s.finder.Init(w);
        table = s.finder.TableSize();
    }
    s.lookahead = options.matchLengthLimit + 8;
    // An optimal block starts only with the block, a whole match past it
    // and the tree's key length past that in the buffer: so every position
    // that is linked before the input is complete has its whole key, and the
    // stream does not depend on how the input was cut.
    if (s.level.parse == LevelConfig::Optimal)
        s.lookahead += s.level.block + std::min(s.level.nice, options.matchLengthLimit);
    // Room for the history, the lookahead and at least one table's worth of
    // new input, so that every slide moves a whole table.
    s.capacity = 2 * table + w + s.lookahead + 65536;
    s.buffer.assign(s.capacity + 16, 0);
    if (s.level.parse == LevelConfig::Optimal) {
        s.optimal.Init(options.matchLengthLimit, s.level.block, s.level.nice, s.maxDistanceFull, s.level.matchBudget);
        s.deciding = true;
    }

    uint8_t header[StreamHeaderBytes];
    WriteStreamHeader(StreamParameters{uint16_t(options.dictionarySize), uint16_t(options.matchLengthLimit),
                                       uint16_t(options.rescaleThreshold)},
                      header);
    for (uint8_t b : header) s.writer.PutByte(b);
    s.writer.PutByte(StartMark);
}

// The pairs of L and T tried besides the caller's. Measured at level 9 on
// whole files (x86-64 programs, C headers, English text): programs come out
// 0.2 % smaller with T 4096 and another 0.08 % with T 2560, headers 0.05 %
// with L 2048 and T 6144 or 8192, text 0.06 % with the defaults or L 2048
// against T 4096. Between neighbours the sizes wander by a few hundredths of
// a percent (T 2304 and 2816 are both worse than 2560 on programs), so
// finer steps would only pick noise.
struct Parameters {
    uint32_t matchLengthLimit, rescaleThreshold;
};
constexpr Parameters OtherParameters[] = {{1024, 4096}, {2048, 8192}, {1024, 2560}};
// T for binary data below the best level (ChooseByContent).
constexpr uint32_t BinaryRescaleThreshold = 4096;
// The best level's block for binary data: x86-64 programs 0.02 % smaller
// than with the level's 16384 (12288: 0.005 %), C headers 0.03 % larger.
constexpr uint32_t BinaryBestBlock = 8192;
// The best level's price on binary data for a symbol not counted yet: 64
// bits more than its code. Measured on 8 MiB of x86-64 programs: -0.05 %
// with T 2560 (L 1024 and 512 alike), -0.04 % with 3072, -0.02 % with
// 4096. With T 2560 the sizes wander between penalties: 8 bits -0.02 %,
// 16 and 32 bits -0.04 %, 48 bits -0.03 %, 80 bits -0.05 %, 96 bits
// -0.005 %, 128 bits -0.01 %, 256 bits +0.06 %. Text and C headers come
// out larger with it at T 8192 and 4096 alike (64 bits: +0.01 to +0.03 %).
constexpr uint32_t BinaryNewSymbolPenalty = 64 * PriceUnit;
// The bytes that tell source code and markup from prose (ChooseByContent).
constexpr char CodeMarks[] = ";{}#_*=<>()[]\\/|&";

// What a sample of the input looks like. Binary: machine code and other
// binary data, a quarter of the bytes or more control codes, which text and
// source have next to none of. Prose: few control codes and fewer than one
// byte in 48 of CodeMarks.
enum class Content { Binary, Prose, Other };

Content Classify(const std::vector<uint8_t>& sample) {
    // Per byte value: 1 a control code, 2 a mark.
    static constexpr auto kinds = [] {
        struct Table {
            uint8_t of[256] = {};
        } t;
        for (unsigned b = 0; b < 256; ++b) t.of[b] = b < 9 || (b > 13 && b < 32) || b == 127;
        for (const char* m = CodeMarks; *m != 0; ++m) t.of[uint8_t(*m)] = 2;
        return t;
    }();
    size_t control = 0, marks = 0;
    for (uint8_t b : sample) {
        control += kinds.of[b] == 1;
        marks += kinds.of[b] == 2;
    }
    if (sample.empty()) return Content::Other;
    if (control * 4 >= sample.size()) return Content::Binary;
    return marks * 48 < sample.size() ? Content::Prose : Content::Other;
}

}  // namespace

namespace {

// A candidate stream at the best level beside the judged pair's: its L and
// T (0: the judged pair's), its block (0: the content's; at most the
// level's), its price for a symbol not counted yet in bits (-1: the
// content's), its code length's share of a price in sixteenths and its
// descent depth (0: the level's).
struct RivalSetting {
    uint32_t matchLengthLimit, rescaleThreshold, block;
    int32_t penaltyBits;
    uint32_t codeShare, chain;
};

// The candidates coded beside the judged pair's stream, for text and other
// data and for binary data. Each costs as much CPU time as the judged
// stream. Whole streams that differ by one setting differ in size by a few
// hundredths of a percent with no pattern (their sizes are noise around the
// same mean), so each candidate is one more draw. Measured at level 9 on
// English text, C headers and x86-64 programs (4, 8, 8 MiB), the judged
// stream alone 1059388, 1374426 and 3469931 bytes:
//   L 2048                      1059297  1373888  -
//   L 2048, code share 7/16     1059272  1373825  -
//   L 512                       -        -        3469548
//   L 512, code share 7/16      -        -        3469466
// The best of 16 candidates each (L 512..16384, T around the judged, blocks
// 6144..32768, penalties 16..96 bits, code shares 2..8, descents 256 and
// 1024; one setting at a time and pairs) came to 1059272 on text and
// 3469441 on programs (L 512, T 2688): a third stream is worth at most 25
// bytes there, so one candidate is kept for each.
constexpr RivalSetting TextRivals[] = {{2048, 0, 0, -1, 7, 0}};
constexpr RivalSetting BinaryRivals[] = {{512, 0, 0, -1, 7, 0}};
static_assert(sizeof(TextRivals) / sizeof(TextRivals[0]) <= MaxRivals &&
                  sizeof(BinaryRivals) / sizeof(BinaryRivals[0]) <= MaxRivals,
              "candidates past MaxRivals");

}  // namespace

struct Encoder::Choice {
    OutputSink sink;
    std::vector<uint8_t> sample;
    size_t limit;  // the sample's size once full
};

namespace {

// A stream's output held until the rival is settled; once through (direct),
// it goes straight to the sink.
struct HeldOutput {
    OutputSink sink;
    std::vector<uint8_t> bytes;
    bool direct = false;
    bool Put(const uint8_t* data, size_t count) {
        if (direct) return sink(data, count);
        bytes.insert(bytes.end(), data, data + count);
        return true;
    }
    bool Release() {
        direct = true;
        bool ok = bytes.empty() || sink(bytes.data(), bytes.size());
        std::vector<uint8_t>().swap(bytes);
        return ok;
    }
};

OutputSink HoldInto(const std::shared_ptr<HeldOutput>& held) {
    return [held](const uint8_t* data, size_t count) { return held->Put(data, count); };
}

bool FeedState(Encoder::State& s, const uint8_t* data, size_t count) {
    if (!s.valid || s.finished || !s.writer.Ok()) return false;
    s.fed += count;
    if (s.deciding || s.regions) return s.FeedRegions(data, count);
    return s.FeedBuffer(data, count);
}

bool FinishState(Encoder::State& s) {
    if (!s.valid || s.finished) return false;
    if (s.deciding) {
        // Short enough for the one-thread parse.
        s.deciding = false;
        std::vector<uint8_t> held = std::move(s.held);
        if (!s.FeedBuffer(held.data(), held.size())) return false;
    }
    if (s.regions) {
        if (!s.SubmitRegions(true)) return false;
        s.regions.reset();
    } else {
        s.Parse(true);
    }
    s.finished = true;
    s.coder.Grow(s.base + s.end, s.options.dictionarySize);
    s.coder.PutCode(s.writer, EndSymbol);
    UpdateSymbol(s.coder.tree, s.coder.tables, EndSymbol);
    return s.writer.Finish();
}

}  // namespace

// The best level's candidate streams besides the judged pair's (state_):
// each its own state and held output; outputs[0] holds state_'s.
struct Encoder::Rival {
    std::vector<std::unique_ptr<State>> states;
    std::vector<std::shared_ptr<HeldOutput>> outputs;
    std::unique_ptr<StreamWorkers> workers;

    // Runs work on state_ (main) and on every candidate; true if all
    // succeeded.
    template <typename Work>
    bool All(State& main, Work work) {
        struct Context {
            Work* work;
            Rival* rival;
            State* main;
            bool ok[MaxRivals + 1];
        } context{&work, this, &main, {}};
        auto job = [](void* c, size_t k) {
            Context& x = *static_cast<Context*>(c);
            x.ok[k] = (*x.work)(k == 0 ? *x.main : *x.rival->states[k - 1]);
        };
        workers->Run(states.size() + 1, job, &context);
        bool ok = true;
        for (size_t k = 0; k <= states.size(); ++k) ok = ok && context.ok[k];
        return ok;
    }
};

Encoder::Encoder(const EncoderOptions& options, OutputSink sink) {
    if (options.chooseParameters && ValidateOptions(options) == OptionsError::None &&
        Levels[options.level - 1].parse == LevelConfig::Optimal) {
        choice_ = std::make_unique<Choice>();
        choice_->sink = sink;
        choice_->limit = options.level == BestLevel ? BestChoiceSampleBytes : ChoiceSampleBytes;
        choice_->sample.reserve(choice_->limit);
    }
    state_ = std::make_unique<State>(options, std::move(sink));
    Start(*state_);
}

Encoder::~Encoder() = default;

// Codes the sample with each pair and starts the stream over with the
// winner (the first state never reached the sink). A whole input of up to
// WholeChoiceBytes (Finish came first) is coded at this level with each
// pair, and the smallest stream is handed out as it is. A longer sample is
// only judged, by a quick lazy coding with each pair, counting the bytes
// after its first quarter (a young tree favours a low T, which costs later
// on); then the sample is fed to the new state.
bool Encoder::Choose(bool whole) {
    if (state_->options.level != BestLevel) return ChooseByContent();
    std::unique_ptr<Choice> choice = std::move(choice_);
    const std::vector<uint8_t>& sample = choice->sample;
    EncoderOptions best = state_->options;
    best.chooseParameters = false;
    state_.reset();  // the trials' memory in its place
    uint64_t bestSize = UINT64_MAX;
    std::vector<uint8_t> bestStream, stream;
    std::vector<EncoderOptions> tries{best};
    for (const Parameters& p : OtherParameters) {
        EncoderOptions o = best;
        o.matchLengthLimit = p.matchLengthLimit;
        o.rescaleThreshold = p.rescaleThreshold;
        tries.push_back(o);
    }
    const bool exact = whole && sample.size() <= WholeChoiceBytes;
    for (const EncoderOptions& o : tries) {
        if (exact) {
            if (!EncodeBuffer(sample.data(), sample.size(), o, &stream)) continue;
            if (stream.size() < bestSize) {
                bestSize = stream.size();
                bestStream.swap(stream);
                best = o;
            }
            continue;
        }
        EncoderOptions quick = o;
        quick.level = JudgeLevel;
        quick.threads = 0;
        Encoder trial(quick, [](const uint8_t*, size_t) { return true; });
        size_t warm = sample.size() / 4;
        if (!trial.Write(sample.data(), warm)) continue;
        uint64_t start = trial.OutputBytes();
        if (!trial.Write(sample.data() + warm, sample.size() - warm) || !trial.Finish()) continue;
        uint64_t size = trial.OutputBytes() - std::min(trial.OutputBytes(), start);
        if (bestSize == UINT64_MAX || size + bestSize / 1024 < bestSize) {
            bestSize = size;
            best = o;
        }
    }
    best.chooseParameters = true;  // as asked, for Options()
    const bool binary = !exact && Classify(sample) == Content::Binary;
    const RivalSetting* settings = binary ? BinaryRivals : TextRivals;
    const size_t settingCount = binary ? sizeof(BinaryRivals) / sizeof(BinaryRivals[0])
                                       : sizeof(TextRivals) / sizeof(TextRivals[0]);
    // The candidates: those that differ from the judged pair's stream and
    // from each other.
    std::vector<std::pair<EncoderOptions, LevelConfig>> streams{{best, Levels[BestLevel - 1]}};
    if (binary) {
        // The best level's settings for binary data.
        streams[0].second.block = BinaryBestBlock;
        streams[0].second.newSymbolPenalty = BinaryNewSymbolPenalty;
    }
    const std::pair<EncoderOptions, LevelConfig> judged = streams[0];
    for (size_t k = 0; k < settingCount && !exact; ++k) {
        std::pair<EncoderOptions, LevelConfig> c = judged;
        const RivalSetting& r = settings[k];
        if (r.matchLengthLimit != 0) c.first.matchLengthLimit = r.matchLengthLimit;
        if (r.rescaleThreshold != 0) c.first.rescaleThreshold = r.rescaleThreshold;
        if (r.block != 0) c.second.block = std::min(r.block, Levels[BestLevel - 1].block);
        if (r.chain != 0) c.second.chain = r.chain;
        if (r.penaltyBits >= 0) c.second.newSymbolPenalty = uint32_t(r.penaltyBits) * PriceUnit;
        if (r.codeShare != 0) c.second.codeShare = r.codeShare;
        bool same = false;
        for (const auto& e : streams)
            same = same || (e.first.matchLengthLimit == c.first.matchLengthLimit &&
                            e.first.rescaleThreshold == c.first.rescaleThreshold && e.second.block == c.second.block &&
                            e.second.newSymbolPenalty == c.second.newSymbolPenalty &&
                            e.second.codeShare == c.second.codeShare && e.second.chain == c.second.chain);
        if (!same && streams.size() <= MaxRivals) streams.push_back(c);
    }
    const unsigned threads = best.threads > 1 ? best.threads : 1;
    const unsigned count = unsigned(streams.size());
    // The threads are shared out: the candidates are coded side by side,
    // each searching on its share (the first ones one more where they do
    // not divide evenly).
    unsigned made = 0;
    auto make = [&](const std::pair<EncoderOptions, LevelConfig>& c, OutputSink sink) {
        EncoderOptions o = c.first;
        if (count > 1) o.threads = std::max(1u, threads / count + (made < threads % count));
        ++made;
        auto st = std::make_unique<State>(o, std::move(sink));
        Start(*st);
        if (st->valid) st->level = c.second;
        return st;
    };
    if (count > 1) {
        rival_ = std::make_unique<Rival>();
        for (unsigned k = 0; k < count; ++k) {
            rival_->outputs.push_back(std::make_shared<HeldOutput>());
            rival_->outputs.back()->sink = choice->sink;
        }
        state_ = make(streams[0], HoldInto(rival_->outputs[0]));
        for (unsigned k = 1; k < count; ++k) rival_->states.push_back(make(streams[k], HoldInto(rival_->outputs[k])));
        rival_->workers = std::make_unique<StreamWorkers>(std::min(threads, count) - 1);
    } else {
        state_ = make(streams[0], std::move(choice->sink));
    }
    if (!exact || bestStream.size() <= StreamHeaderBytes + 1) return Feed(sample.data(), sample.size());
    // The new writer holds the same header and startMark; the rest is
    // whole bytes.
    State& s = *state_;
    for (size_t k = StreamHeaderBytes + 1; k < bestStream.size(); ++k) s.writer.PutByte(bestStream[k]);
    s.base = sample.size();
    s.fed = sample.size();
    s.finished = true;
    return s.writer.Finish();
}

// Below the best level the choice costs no trial coding. In machine code
// and other binary data (Content::Binary) the statistics shift
// from one stretch to the next: such a stream is coded with T 4096 and every
// block is checked against the other ways, since the prices it was parsed
// with go stale fastest there. Measured at level 6 on 8 MiB of x86-64
// programs: 0.33 % smaller (T 4096 alone 0.20 %, the checks alone 0.08 %)
// for 1.6x the time, still under gzip -9's; text keeps the caller's pair.
//
// Prose (next to no control codes, and under one byte in 48 of the marks
// that source code and markup are full of: English text 1.1 %, C headers
// 12 %, the smallest of 1500 headers 2.9 %) is searched more lightly where
// the level says so: at level 6 positions inside a match of 16 or more are
// not searched. Measured on 4 MiB of English text: 0.9605x to 0.9652x
// gzip -9's size for about 9 % less time; on C headers the same skip
// would cost 1.4 % (0.9643x to 0.9777x), so they keep the level's.
bool Encoder::ChooseByContent() {
    std::unique_ptr<Choice> choice = std::move(choice_);
    const std::vector<uint8_t>& sample = choice->sample;
    const Content content = Classify(sample);
    if (state_->level.proseSkip != 0 && content == Content::Prose) state_->level.skip = state_->level.proseSkip;
    if (content == Content::Binary) {
        EncoderOptions o = state_->options;
        o.rescaleThreshold = BinaryRescaleThreshold;
        state_.reset();
        state_ = std::make_unique<State>(o, std::move(choice->sink));
        Start(*state_);
        state_->level.checkAll = true;
    }
    return Feed(sample.data(), sample.size());
}

bool Encoder::Write(const uint8_t* data, size_t count) {
    if (choice_) {
        if (!state_->valid || state_->finished) return false;
        std::vector<uint8_t>& sample = choice_->sample;
        size_t take = std::min(count, choice_->limit - sample.size());
        sample.insert(sample.end(), data, data + take);
        data += take;
        count -= take;
        if (sample.size() < choice_->limit) return true;
        if (!Choose(false)) return false;
    }
    return Feed(data, count);
}

bool Encoder::Feed(const uint8_t* data, size_t count) {
    // Whole regions, so that every candidate has coded the same ones when
    // they are compared.
    const uint64_t limit = rival_ ? RivalHeldInputBytes / (rival_->states.size() + 1) / RegionBytes * RegionBytes : 0;
    if (rival_ && state_->fed + count > limit) {
        // Too long to hold them all: the smallest stream so far goes on
        // alone.
        size_t take = size_t(limit - std::min(limit, state_->fed));
        if (!Feed(data, take)) return false;
        data += take;
        count -= take;
        if (!KeepSmallest()) return false;
    }
    if (rival_) return rival_->All(*state_, [data, count](State& s) { return FeedState(s, data, count); });
    return FeedState(*state_, data, count);
}

// Goes on with the smallest of the candidate streams (the first of the
// smallest: the judged pair's on a tie), whose held output goes to the
// sink; the others are dropped.
bool Encoder::KeepSmallest() {
    std::unique_ptr<Rival> rival = std::move(rival_);
    rival->workers.reset();
    size_t kept = 0;
    uint64_t smallest = state_->writer.ByteCount();
    for (size_t k = 0; k < rival->states.size(); ++k) {
        if (rival->states[k]->writer.ByteCount() < smallest) {
            smallest = rival->states[k]->writer.ByteCount();
            kept = k + 1;
        }
    }
    if (kept != 0) state_.swap(rival->states[kept - 1]);
    rival->states.clear();
    return rival->outputs[kept]->Release();
}

bool Encoder::State::FeedBuffer(const uint8_t* data, size_t count) {
    while (count > 0) {
        if (end == capacity) Slide();
        uint32_t room = capacity - end;
        uint32_t take = uint32_t(std::min<size_t>(room, count));
        memcpy(buffer.data() + end, data, take);
        end += take;
        data += take;
        count -= take;
        Parse(false);
        if (!writer.Ok()) return false;
    }
    return true;
}

bool Encoder::Finish() {
    if (choice_ && state_->valid && !state_->finished) {
        if (!Choose(true)) return false;
        if (state_->finished) return state_->writer.Ok();  // the winning stream went out whole
    }
    if (!rival_) return FinishState(*state_);
    if (!rival_->All(*state_, FinishState)) return false;
    return KeepSmallest();
}

bool Encoder::Ok() const { return state_->valid && state_->writer.Ok(); }
const EncoderOptions& Encoder::Options() const { return state_->options; }
uint64_t Encoder::InputBytes() const {
    return choice_ ? choice_->sample.size() : state_->fed;
}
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

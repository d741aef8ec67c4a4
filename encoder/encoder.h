// The compressor: writes the stream that the engine decodes. A stream is the
// 9-byte StreamHeader, the startMark 0xFF, and the bit stream of literals,
// matches and the EndSymbol in the adaptive code tree that the engine keeps
// (engine/code_tree.h: both sides run the same tree code in lock step).
//
// Input may be fed in pieces of any size and output leaves through a sink in
// blocks, so memory stays bounded (1-2 MB by level) whatever the input;
// the best level with chooseParameters holds its candidate streams until
// the end of the input or RivalHeldInputBytes of input over all of them, and
// each stream at the best level a scratch of about 2 MB per way it codes a
// block (three).
// Nothing here throws; failures are results.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "archive/stream_header.h"
#include "encoder/bit_writer.h"

namespace encoder {

// Effort levels: 1 and 2 take the longest match at each place (greedy),
// 3 to 5 look one byte ahead before taking it (lazy), 6 to 9 price every way
// through blocks of the input with the code lengths the tree has at the
// moment (optimal parsing), searching further at each level (encoder/levels.h).
// While the tree is young (and at level 9 throughout) those prices are
// unreliable, so a block is also parsed lazily and with the prices its first
// parse leaves, and the shortest coding wins; past a young stream the best
// level codes each block that way with a few settings and keeps the
// shortest (encoder/segment_parse.h).
inline constexpr int FastestLevel = 1;
inline constexpr int DefaultLevel = 6;
inline constexpr int BestLevel = 9;

struct EncoderOptions {
    uint32_t dictionarySize = MaxDictionarySize;          // W: 512..32768
    uint32_t matchLengthLimit = DefaultMatchLengthLimit;  // L: 256..16384
    uint32_t rescaleThreshold = DefaultRescaleThreshold;  // T: 512..32768
    int level = DefaultLevel;           // FastestLevel..BestLevel
    // At BestLevel: code the input's first BestChoiceSampleBytes with
    // matchLengthLimit and rescaleThreshold as given and with a few others,
    // and keep the pair that came out smallest (the StreamHeader carries
    // it); past the sample, the judged pair's stream and candidates with
    // other settings are all coded and the smallest kept. At the
    // other optimal levels: judge the first ChoiceSampleBytes
    // by their content,
    // and code binary data with a lower T and more checking. For callers
    // that leave L and T to the encoder.
    bool chooseParameters = false;
    // Threads that search (and at levels 6-8 price) a large stream at the
    // optimal levels (0 or 1: the caller's only). The stream is the same for
    // any count.
    unsigned threads = 0;
};

// The samples held before choosing. At the best level a whole input of up
// to WholeChoiceBytes is coded with every pair, a longer sample is judged
// at JudgeLevel. Measured on the first 1 MiB, the quick judge picked the
// pair that is smallest or within 0.01 % of it over the whole file on text
// and programs (and on headers one 0.05 % from the smallest); the 256 KiB
// sample that the best level used to judge by coding it picked T 4096
// everywhere, 0.06-0.08 % larger on text and programs.
inline constexpr size_t ChoiceSampleBytes = 256 * 1024;
inline constexpr size_t BestChoiceSampleBytes = 1024 * 1024;
inline constexpr size_t WholeChoiceBytes = 256 * 1024;
inline constexpr int JudgeLevel = 5;
// At the best level the judged pair's stream is coded alongside candidates
// with other settings (encoder.cpp's TextRivals and BinaryRivals, at most
// MaxRivals) and the smallest is kept; all are held in memory until Finish,
// so an input longer than RivalInputBytes a stream (RivalHeldInputBytes
// over all of them: 16 MiB each for two streams) goes on from there with
// the one that is smallest so far alone: an entry coded at the best level
// holds at most about RivalHeldInputBytes of output (data that does not
// shrink), one such entry per thread. The candidates run side by side on
// long-lived threads (the caller's among them) unless the caller allows one
// thread, each searching on its share of the threads. Measured on English
// text, C headers and x86-64 programs (4, 8, 8 MiB) with one candidate
// beside the judged pair: -0.011 %, -0.044 %, -0.013 % (the candidate won
// each time) for 1.9x the CPU time and 1.5x the wall time on two cores.
inline constexpr unsigned MaxRivals = 8;
inline constexpr uint64_t RivalHeldInputBytes = 32 * 1024 * 1024;
inline constexpr uint64_t RivalInputBytes = RivalHeldInputBytes / 2;

// The accepted ranges are the StreamHeader's (archive/stream_header.h), the
// ones the engine's EngineInit tests.

enum class OptionsError {
    None,
    DictionarySize,
    MatchLengthLimit,
    RescaleThreshold,
    Level,
};

OptionsError ValidateOptions(const EncoderOptions& options);
// A short English reason, e.g. "window size must be 512..32768"; "" for None.
const char* DescribeOptionsError(OptionsError error);

class Encoder {
public:
    // The header and startMark go to the sink with the first output block.
    // Invalid options give an encoder whose every call fails (check
    // ValidateOptions first to say why).
    Encoder(const EncoderOptions& options, OutputSink sink);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Adds input. False once the options were invalid, the sink refused a
    // block, or Finish has run.
    bool Write(const uint8_t* data, size_t count);
    // Codes what is left and the EndSymbol, pads the last byte and hands
    // everything to the sink. False on the same failures as Write.
    bool Finish();

    bool Ok() const;
    // The options the stream is written with: as given, except L and T
    // once chooseParameters has chosen (after the sample's bytes of input
    // or Finish).
    const EncoderOptions& Options() const;
    uint64_t InputBytes() const;
    // Bytes of the whole stream so far (header and startMark included);
    // after Finish, the compressed size, to compare with InputBytes when
    // deciding whether storing would be smaller.
    uint64_t OutputBytes() const;

    struct State;

private:
    struct Choice;
    struct Rival;
    bool Feed(const uint8_t* data, size_t count);
    bool Choose(bool whole);
    bool ChooseByContent();
    bool KeepSmallest();

    std::unique_ptr<State> state_;
    std::unique_ptr<Choice> choice_;  // while chooseParameters is still sampling
    std::unique_ptr<Rival> rival_;    // best level: the second pair's stream, coded alongside
};

// One call over a buffer: the whole stream (header, startMark, bits).
// False, with output empty, for invalid options.
bool EncodeBuffer(const uint8_t* data, size_t count, const EncoderOptions& options,
                  std::vector<uint8_t>* output);
std::vector<uint8_t> EncodeBuffer(const uint8_t* data, size_t count,
                                  const EncoderOptions& options = {});

}  // namespace encoder

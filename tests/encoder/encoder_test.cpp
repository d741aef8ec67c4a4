// Streams the encoder writes, decoded by the engine through its step
// protocol, must give back the input byte for byte for every accepted header,
// WorkArea size and input piece size.
#include <gtest/gtest.h>
#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/crc16.h"
#include "decode/decode_pieces.h"
#include "encoder/encoder.h"
#include "encoder/region_parse.h"
#include "encoder/stream_workers.h"
#include "engine/code_tree.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "host/host.h"
#include "tests/support/first_difference.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path, size_t limit = SIZE_MAX) {
    std::ifstream in(path, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() > limit) data.resize(limit);
    return data;
}

// Real files of the machine; the licences together are well past 64 KiB.
const Bytes& Text() {
    static const Bytes text = [] {
        Bytes all;
        for (const char* name : {"GPL-3", "GPL-2", "LGPL-2.1", "Apache-2.0", "Artistic"}) {
            Bytes one = ReadFile(std::string("/usr/share/common-licenses/") + name);
            all.insert(all.end(), one.begin(), one.end());
        }
        return all;
    }();
    return text;
}
const Bytes& Binary() {
    static const Bytes binary = ReadFile("/bin/bash", 300000);
    return binary;
}

Bytes Random(size_t n, uint32_t seed) {
    Bytes out(n);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 23);
    }
    return out;
}

enum class Work { Minimum, Preferred, Maximum };

// Runs the stream through the engine, answering NeedInput with at most
// piece bytes. Fails the test on a protocol fault, a hang or a damaged end.
Bytes Decode(const Bytes& stream, Work work, size_t piece) {
    Bytes out;
    uint16_t minimum = 0, maximum = 0;
    uint16_t preferred = EngineSizeForStream(stream.data(), &minimum, &maximum);
    EXPECT_NE(preferred, 0);
    if (preferred == 0) return out;
    uint16_t size = work == Work::Minimum ? minimum : work == Work::Preferred ? preferred : maximum;
    uint16_t segment = EngineAllocate(size);
    EXPECT_NE(segment, 0);
    if (segment == 0) return out;
    decode::PieceOptions options;
    options.pieces = {piece};
    options.sink = [&out](const uint8_t* block, size_t count) {
        out.insert(out.end(), block, block + count);
        return true;
    };
    // The startMark follows the 9-byte header.
    decode::DecodeResult result =
        decode::DecodeInPieces(stream.data(), segment, size, decode::FromMemory(stream.data() + 9, stream.size() - 9),
                               options);
    EXPECT_EQ(result.end, decode::DecodeEnd::Ended) << result.problem;
    EXPECT_EQ(result.endReason, EndNormal);
    EngineFree(segment);
    return out;
}

struct Header {
    uint32_t w, l, t;
};

const Header Headers[] = {
    {512, 256, 512},       // the smallest of everything
    {1000, 300, 8192},     // W not a power of two: classes reach past W
    {32768, 16384, 8192},  // the largest
    {32768, 1024, 8192},   // the archives' default
    {4096, 1024, 512},     // rescales every few hundred symbols
    {2048, 16384, 32768},  // L far beyond W, the latest rescale
};

struct Input {
    const char* name;
    Bytes data;
};

std::vector<Input> Inputs() {
    Bytes runs;
    for (int i = 0; i < 40; ++i) runs.insert(runs.end(), size_t(1 + i * 997 % 5000), uint8_t('a' + i % 3));
    Bytes periodic;
    for (int i = 0; i < 90000; ++i) periodic.push_back(uint8_t("abcde"[i % 5] + (i / 7000)));
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two bytes", {0x41, 0x41}},
        {"runs", runs},
        {"periodic", periodic},
        {"random", Random(70000, 7)},
        {"text", Text()},
        {"binary", Binary()},
    };
}

TEST(EncoderRoundTrip, EveryHeaderWorkAreaAndPieceSize) {
    const size_t pieces[] = {1000000000, 4096, 7};
    int round = 0;
    for (const Input& input : Inputs()) {
        uint16_t crc = Crc16UpdateBytes(input.data.data(), input.data.size(), 0);
        for (const Header& h : Headers) {
            encoder::EncoderOptions options;
            options.dictionarySize = h.w;
            options.matchLengthLimit = h.l;
            options.rescaleThreshold = h.t;
            options.level = 1 + round % encoder::BestLevel;
            ++round;
            Bytes stream = encoder::EncodeBuffer(input.data.data(), input.data.size(), options);
            ASSERT_GE(stream.size(), 11u);
            for (Work work : {Work::Minimum, Work::Preferred, Work::Maximum}) {
                size_t piece = pieces[(round + int(work)) % 3];
                if (piece < 100 && input.data.size() > 100000) piece = 4096;  // keep it quick
                SCOPED_TRACE(std::string(input.name) + " W=" + std::to_string(h.w) + " L=" +
                             std::to_string(h.l) + " T=" + std::to_string(h.t) + " level " +
                             std::to_string(options.level) + " work " + std::to_string(int(work)) +
                             " piece " + std::to_string(piece));
                Bytes back = Decode(stream, work, piece);
                EXPECT_SAME_BYTES(back, input.data);
                EXPECT_EQ(Crc16UpdateBytes(back.data(), back.size(), 0), crc);
            }
        }
    }
}

// A WorkArea whose full-window block (windowCapacity - L - W bytes) is
// smaller than L: one match can leave the window still past
// windowCapacity - L after a block was handed out and moved, so another
// block must go out before the next match is decoded.
TEST(EncoderRoundTrip, LongMatchesAcrossSmallBlocks) {
    Bytes runs;
    for (int i = 0; i < 40; ++i) runs.insert(runs.end(), size_t(1 + i * 997 % 5000), uint8_t('a' + i % 3));
    for (uint32_t l : {1024u, 16384u}) {
        encoder::EncoderOptions options{32768, l, 8192, encoder::BestLevel};
        Bytes stream = encoder::EncodeBuffer(runs.data(), runs.size(), options);
        for (Work work : {Work::Minimum, Work::Preferred}) {
            SCOPED_TRACE("L=" + std::to_string(l) + " work " + std::to_string(int(work)));
            EXPECT_SAME_BYTES(Decode(stream, work, 4096), runs);
        }
    }
}

TEST(EncoderRoundTrip, EveryLevelOnTextAndBinary) {
    for (int level = encoder::FastestLevel; level <= encoder::BestLevel; ++level) {
        for (const Bytes* data : {&Text(), &Binary()}) {
            encoder::EncoderOptions options;
            options.level = level;
            Bytes stream = encoder::EncodeBuffer(data->data(), data->size(), options);
            SCOPED_TRACE("level " + std::to_string(level));
            EXPECT_SAME_BYTES(Decode(stream, Work::Preferred, 8192), *data);
        }
    }
}

// Reads a stream symbol by symbol with the tree code and checks what the
// decoder relies on: a distance class already added, a distance within the
// bytes produced and within W, a length of 2..L. Returns the decoded bytes.
Bytes CheckedDecode(const Bytes& stream, std::string* fault) {
    Bytes out;
    uint32_t w = stream[3] | stream[4] << 8, l = stream[5] | stream[6] << 8, t = stream[7] | stream[8] << 8;
    CodeTree tree{};
    static uint16_t tables[TreeTableBytes / 2];
    CodeTreeSetParameters(tree, uint16_t(t), LengthClassesFor(uint16_t(l)), uint16_t(w));
    BuildInitialTree(tree, tables);
    const unsigned k = tree.lengthClasses;
    size_t bit = 10 * 8;
    auto next = [&]() -> unsigned {
        if (bit / 8 >= stream.size()) return 2;
        unsigned b = stream[bit / 8] >> (bit % 8) & 1;
        ++bit;
        return b;
    };
    for (;;) {
        GrowAlphabet(tree, tables, uint32_t(std::min<size_t>(out.size(), w)));
        uint16_t node = 0;
        while (!TreeIsLeaf(tables, node)) {
            unsigned b = next();
            if (b > 1) return *fault = "runs past the end", out;
            node = TreeChild(tables, node, b);
        }
        uint16_t symbol = TreeSymbol(tables, node);
        UpdateSymbol(tree, tables, symbol);
        if (symbol < EndSymbol) {
            out.push_back(uint8_t(symbol));
            continue;
        }
        if (symbol == EndSymbol) {
            if (bit / 8 + (bit % 8 != 0) != stream.size()) *fault = "bytes after the EndSymbol";
            return out;
        }
        unsigned q = (symbol - FirstMatchSymbol) / k, r = (symbol - FirstMatchSymbol) % k;
        size_t held = std::min<size_t>(out.size(), w - 1);
        unsigned classes = 0;
        while (held >> classes) ++classes;
        if (q >= classes) return *fault = "distance class not added yet", out;
        uint32_t distance = 1, length = 1;
        for (unsigned i = 0; i < q; ++i) distance = distance * 2 + (next() & 1);
        for (unsigned i = 0; i < r; ++i) length = length * 2 + (next() & 1);
        length += 1;
        if (distance > out.size() || distance > w) return *fault = "distance too far", out;
        if (length > l) return *fault = "match too long", out;
        for (uint32_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    }
}

TEST(Encoder, StreamsKeepTheDecodersLimits) {
    for (const Input& input : Inputs()) {
        for (const Header& h : Headers) {
            for (int level : {2, 5, 6, 9}) {
                encoder::EncoderOptions options{h.w, h.l, h.t, level};
                Bytes stream = encoder::EncodeBuffer(input.data.data(), input.data.size(), options);
                std::string fault;
                Bytes back = CheckedDecode(stream, &fault);
                SCOPED_TRACE(std::string(input.name) + " W=" + std::to_string(h.w) + " L=" +
                             std::to_string(h.l) + " level " + std::to_string(level));
                EXPECT_EQ(fault, "");
                EXPECT_SAME_BYTES(back, input.data);
            }
        }
    }
}

// The stream does not depend on how the input is cut, and the sink sees the
// same bytes as the one-shot call; the sizes reported add up.
// Random stretches of about 4 KiB, each followed by a copy of 1500 earlier
// bytes: long matches start at every offset near the end of level 6's
// blocks, so that the bytes inside them come close to the end of the input
// held so far.
const Bytes& Copies() {
    static const Bytes copies = [] {
        Bytes out = Random(2000, 5);
        for (uint32_t i = 0; out.size() < 400000; ++i) {
            Bytes stretch = Random(4000 + i * 37 % 100, i);
            out.insert(out.end(), stretch.begin(), stretch.end());
            size_t from = out.size() - 1500 - i * 7919 % 20000 % (out.size() - 1500);
            for (size_t k = 0; k < 1500; ++k) out.push_back(out[from + k]);
        }
        return out;
    }();
    return copies;
}

TEST(Encoder, StreamingEqualsOneShot) {
  for (const Bytes* input : {&Text(), &Binary(), &Copies()}) {
    const Bytes& text = *input;
    for (int level : {encoder::FastestLevel, encoder::DefaultLevel, encoder::BestLevel}) {
        encoder::EncoderOptions options;
        options.level = level;
        Bytes whole = encoder::EncodeBuffer(text.data(), text.size(), options);
        for (size_t piece : {size_t(1), size_t(333), size_t(65536)}) {
            Bytes streamed;
            encoder::Encoder e(options, [&](const uint8_t* d, size_t n) {
                streamed.insert(streamed.end(), d, d + n);
                return true;
            });
            for (size_t at = 0; at < text.size(); at += piece) {
                ASSERT_TRUE(e.Write(text.data() + at, std::min(piece, text.size() - at)));
            }
            ASSERT_TRUE(e.Finish());
            EXPECT_SAME_BYTES(streamed, whole) << "level " << level << " piece " << piece;
            EXPECT_EQ(e.InputBytes(), text.size());
            EXPECT_EQ(e.OutputBytes(), whole.size());
            EXPECT_FALSE(e.Write(text.data(), 1));  // finished
        }
    }
  }
}

// Past the size from which large streams are searched on threads: about
// 3 MiB of programs, text, copies and noise, with a long run of one byte
// across the first region's end (matches there are cut at the end).
const Bytes& Large() {
    static const Bytes large = [] {
        Bytes out;
        for (uint32_t i = 0; out.size() < 3 * 1024 * 1024; ++i) {
            for (const Bytes* part : {&Binary(), &Text(), &Copies()}) out.insert(out.end(), part->begin(), part->end());
            Bytes noise = Random(50000, i);
            out.insert(out.end(), noise.begin(), noise.end());
        }
        out.resize(3 * 1024 * 1024 + 1234);
        std::fill(out.begin() + encoder::RegionBytes - 100, out.begin() + encoder::RegionBytes + 3000, uint8_t('z'));
        return out;
    }();
    return large;
}

// The threads' count does not change the stream, nor does how the input is
// cut, and the stream decodes to the input: at level 6 the blocks are priced
// on whichever thread takes them, with the tree of a fixed number of blocks
// earlier; at level 9 in order.
TEST(EncoderThreads, SameStreamForAnyCountAndDecodes) {
    const Bytes& data = Large();
    for (int level : {encoder::DefaultLevel, encoder::BestLevel}) {
        encoder::EncoderOptions options;
        options.level = level;
        options.chooseParameters = level == encoder::BestLevel;
        options.threads = 1;
        const Bytes one = encoder::EncodeBuffer(data.data(), data.size(), options);
        SCOPED_TRACE("level " + std::to_string(level));
        EXPECT_SAME_BYTES(Decode(one, Work::Preferred, 65536), data);
        std::string fault;
        EXPECT_SAME_BYTES(CheckedDecode(one, &fault), data);
        EXPECT_EQ(fault, "");
        for (unsigned threads : {2u, 3u, 7u, 8u}) {
            options.threads = threads;
            EXPECT_SAME_BYTES(encoder::EncodeBuffer(data.data(), data.size(), options), one)
                << threads << " threads";
        }
        // Pieces that end on no region's edge.
        Bytes streamed;
        encoder::Encoder e(options, [&](const uint8_t* d, size_t n) {
            streamed.insert(streamed.end(), d, d + n);
            return true;
        });
        for (size_t at = 0; at < data.size(); at += 100003)
            ASSERT_TRUE(e.Write(data.data() + at, std::min<size_t>(100003, data.size() - at)));
        ASSERT_TRUE(e.Finish());
        EXPECT_SAME_BYTES(streamed, one);
        EXPECT_EQ(e.InputBytes(), data.size());
        EXPECT_EQ(e.OutputBytes(), one.size());
    }
}

// At the best level a stream longer than the two candidates are held for
// goes on with one of them from there: it still decodes, the same for one
// and two threads and for pieces that straddle that point.
TEST(EncoderThreads, BestLevelPastTheHeldCandidates) {
    // Long repeats of text with a changed byte now and then: quick to code.
    Bytes data;
    for (uint32_t i = 0; data.size() < encoder::RivalInputBytes + 300000; ++i) {
        data.insert(data.end(), Text().begin(), Text().begin() + 20000);
        data[data.size() - 1 - i % 20000] = uint8_t(i);
    }
    data.resize(encoder::RivalInputBytes + 300000);
    encoder::EncoderOptions options;
    options.level = encoder::BestLevel;
    options.chooseParameters = true;
    options.threads = 1;
    const Bytes one = encoder::EncodeBuffer(data.data(), data.size(), options);
    EXPECT_SAME_BYTES(Decode(one, Work::Preferred, 65536), data);
    options.threads = 2;
    Bytes streamed;
    encoder::Encoder e(options, [&](const uint8_t* d, size_t n) {
        streamed.insert(streamed.end(), d, d + n);
        return true;
    });
    const size_t piece = 1000003;  // one piece reaches across the cut-over
    for (size_t at = 0; at < data.size(); at += piece)
        ASSERT_TRUE(e.Write(data.data() + at, std::min(piece, data.size() - at)));
    ASSERT_TRUE(e.Finish());
    EXPECT_SAME_BYTES(streamed, one);
}

// Either side of the size that picks the threaded search, a last region of
// one byte, and the header's extremes (a window that is no power of two,
// the longest L, the fastest rescale): each stream decodes, the same for one
// and several threads.
TEST(EncoderThreads, AroundTheThreadedSizeAndEveryHeader) {
    const Bytes& data = Large();
    struct Case {
        size_t size;
        uint32_t w, l, t;
        int level;
    };
    const Case cases[] = {
        {encoder::RegionsFrom, 32768, 1024, 8192, 6},
        {encoder::RegionsFrom + 1, 32768, 1024, 8192, 6},
        {encoder::RegionsFrom + 1, 1000, 16384, 512, 8},
        {2 * encoder::RegionsFrom + 77, 512, 256, 32768, 7},
        // The best level codes each block past the first 64 KiB several
        // ways, on threads: in the one-thread parse and in regions.
        {encoder::RegionsFrom, 32768, 1024, 8192, 9},
        {encoder::RegionsFrom + 1, 1000, 16384, 512, 9},
    };
    for (const Case& c : cases) {
        encoder::EncoderOptions options{c.w, c.l, c.t, c.level};
        options.threads = 1;
        Bytes one = encoder::EncodeBuffer(data.data(), c.size, options);
        options.threads = 3;
        Bytes three = encoder::EncodeBuffer(data.data(), c.size, options);
        SCOPED_TRACE("size " + std::to_string(c.size) + " W=" + std::to_string(c.w) + " L=" + std::to_string(c.l));
        EXPECT_SAME_BYTES(three, one);
        std::string fault;
        EXPECT_SAME_BYTES(CheckedDecode(three, &fault), Bytes(data.begin(), data.begin() + c.size));
        EXPECT_EQ(fault, "");
        EXPECT_SAME_BYTES(Decode(three, Work::Minimum, 4096), Bytes(data.begin(), data.begin() + c.size));
    }
}

// A sink that fails while threads search: the encoder says so and its
// threads end (the test would hang otherwise).
TEST(EncoderThreads, SinkFailureStops) {
    const Bytes& data = Large();
    size_t calls = 0;
    encoder::EncoderOptions options;
    options.threads = 4;
    {
        encoder::Encoder e(options, [&calls](const uint8_t*, size_t) { return ++calls < 3; });
        bool ok = e.Write(data.data(), data.size());
        if (ok) EXPECT_FALSE(e.Finish()) << "every Write and Finish succeeded into a failing sink";
        EXPECT_FALSE(e.Ok());
    }
    EXPECT_EQ(calls, 3u);
}

// The best level's candidate streams are each fed by exactly one thread per
// round, rounds one after the other (a helper that misses a round's start, or
// runs a piece twice, would leave a count off), however many helpers there
// are against the pieces, and back-to-back rounds of different sizes.
TEST(EncoderThreads, StreamWorkersRunEveryPieceOnceARound) {
    for (unsigned helpers : {0u, 1u, 3u, 8u}) {
        encoder::StreamWorkers workers(helpers);
        std::atomic<unsigned> runs[9];
        for (unsigned round = 0; round < 300; ++round) {
            const size_t pieces = round % 10;  // 0..9: none, fewer and more than the threads
            for (auto& r : runs) r.store(0);
            workers.Run(
                pieces, [](void* c, size_t k) { static_cast<std::atomic<unsigned>*>(c)[k].fetch_add(1); }, runs);
            for (size_t k = 0; k < 9; ++k)
                ASSERT_EQ(runs[k].load(), k < pieces ? 1u : 0u)
                    << helpers << " helpers, round " << round << ", piece " << k;
        }
    }
}

// At the best level the encoder may pick L and T from a sample of the
// input: the pair it reports is the one in the header, the stream decodes,
// and the choice does not depend on how the input is cut (pieces that end
// short of, on and past the sample's end).
TEST(Encoder, ChosenParametersAreTheHeadersAndDecode) {
    // A short period then a long run: the run codes in fewer symbols with a
    // longer match limit, so the choice moves off the defaults.
    Bytes runs;
    for (int i = 0; i < 30000; ++i) runs.insert(runs.end(), {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'd'});
    runs.insert(runs.end(), 70000, 'x');
    struct Case {
        const char* name;
        const Bytes* data;
        bool mustMove;  // the choice must leave the defaults
    };
    // Past the sample: the choice is made while the input still comes; a
    // third of the bytes are control codes, so it is coded as binary data.
    Bytes beyond;
    for (uint8_t round = 0; beyond.size() < encoder::BestChoiceSampleBytes + 70000; ++round) {
        beyond.insert(beyond.end(), Binary().begin(), Binary().begin() + 150000);
        beyond.insert(beyond.end(), Text().begin(), Text().end());
        beyond.push_back(round);
    }
    const Case cases[] = {{"runs", &runs, true}, {"text", &Text(), false}, {"beyond the sample", &beyond, false}};
    for (const Case& c : cases) {
        const Bytes& data = *c.data;
        encoder::EncoderOptions options;
        options.level = encoder::BestLevel;
        options.chooseParameters = true;
        Bytes whole;
        uint32_t length = 0, threshold = 0;
        for (size_t piece : {data.size(), size_t(100000), encoder::BestChoiceSampleBytes, size_t(4099)}) {
            Bytes streamed;
            encoder::Encoder e(options, [&](const uint8_t* d, size_t n) {
                streamed.insert(streamed.end(), d, d + n);
                return true;
            });
            for (size_t at = 0; at < data.size(); at += piece) {
                ASSERT_TRUE(e.Write(data.data() + at, std::min(piece, data.size() - at)));
            }
            ASSERT_TRUE(e.Finish());
            ASSERT_GE(streamed.size(), 10u);
            length = streamed[5] | streamed[6] << 8;
            threshold = streamed[7] | streamed[8] << 8;
            EXPECT_EQ(length, e.Options().matchLengthLimit) << c.name;
            EXPECT_EQ(threshold, e.Options().rescaleThreshold) << c.name;
            if (whole.empty()) {
                whole = streamed;
                EXPECT_TRUE(Decode(whole, Work::Preferred, 65536) == data) << c.name;
            } else {
                EXPECT_TRUE(streamed == whole) << c.name << " piece " << piece;
            }
        }
        if (c.mustMove) EXPECT_TRUE(length != 1024 || threshold != 8192) << c.name;
        // A small input is judged by its whole stream: no pair tried may
        // come out smaller.
        if (data.size() <= encoder::WholeChoiceBytes) {
            for (auto [l, t] : {std::pair{1024u, 8192u}, {1024u, 4096u}, {2048u, 8192u}, {1024u, 2560u}}) {
                encoder::EncoderOptions fixed{32768, l, t, encoder::BestLevel};
                EXPECT_LE(whole.size(), encoder::EncodeBuffer(data.data(), data.size(), fixed).size())
                    << c.name << " L " << l << " T " << t;
            }
        }
    }
}

// A C-like source made of the licences' words: prose by its letters, code by
// its marks.
const Bytes& Source() {
    static const Bytes source = [] {
        Bytes out;
        const Bytes& text = Text();
        for (size_t at = 0; at + 40 < text.size() && out.size() < 120000; at += 40) {
            const char* head = "static int f_";
            out.insert(out.end(), head, head + 13);
            for (size_t k = at; k < at + 24; ++k) out.push_back(isalnum(text[k]) ? text[k] : '_');
            const char* tail = "(void *p) { return p[0]; }\n";
            out.insert(out.end(), tail, tail + strlen(tail));
        }
        return out;
    }();
    return source;
}

// Below the best level the choice reads the sample's content: binary data
// (a longer input and one within the sample) gets T 4096; source code the
// very stream it gets without a choice, and so does prose except at level 6,
// which searches prose more lightly (a stream of its own, still with T 8192);
// every way the same stream for any piece size, decoding to the input.
TEST(Encoder, OptimalLevelsChooseByContent) {
    const Bytes shortBinary(Binary().begin(), Binary().begin() + 100000);
    struct Case {
        const char* name;
        const Bytes* data;
        uint32_t threshold;
        bool prose;
    };
    const Case cases[] = {{"binary", &Binary(), 4096, false},
                          {"short binary", &shortBinary, 4096, false},
                          {"text", &Text(), 8192, true},
                          {"source", &Source(), 8192, false}};
    for (int level : {encoder::DefaultLevel, encoder::BestLevel - 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
            const Bytes& data = *c.data;
            encoder::EncoderOptions options;
            options.level = level;
            options.chooseParameters = true;
            Bytes whole;
            for (size_t piece : {data.size(), encoder::ChoiceSampleBytes, size_t(4099)}) {
                Bytes streamed;
                encoder::Encoder e(options, [&](const uint8_t* d, size_t n) {
                    streamed.insert(streamed.end(), d, d + n);
                    return true;
                });
                for (size_t at = 0; at < data.size(); at += piece)
                    ASSERT_TRUE(e.Write(data.data() + at, std::min(piece, data.size() - at)));
                ASSERT_TRUE(e.Finish());
                ASSERT_GE(streamed.size(), 10u);
                EXPECT_EQ(uint32_t(streamed[7] | streamed[8] << 8), c.threshold);
                EXPECT_EQ(e.Options().rescaleThreshold, c.threshold);
                if (whole.empty()) {
                    whole = streamed;
                    EXPECT_SAME_BYTES(Decode(whole, Work::Preferred, 65536), data);
                } else {
                    EXPECT_TRUE(streamed == whole) << "piece " << piece;
                }
            }
            if (c.threshold == DefaultRescaleThreshold) {
                encoder::EncoderOptions plain;
                plain.level = level;
                bool lighter = c.prose && level == encoder::DefaultLevel;
                EXPECT_EQ(encoder::EncodeBuffer(data.data(), data.size(), plain) == whole, !lighter);
            }
        }
    }
}

TEST(Encoder, HeaderAndStartMark) {
    encoder::EncoderOptions options;
    Bytes stream = encoder::EncodeBuffer(nullptr, 0, options);
    const Bytes head = {0x09, 0xFF, 0xFE, 0x00, 0x80, 0x00, 0x04, 0x00, 0x20, 0xFF};
    ASSERT_GE(stream.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), stream.begin()));
    // The EndSymbol alone is nine 0 bits in the initial tree.
    EXPECT_EQ(stream.size(), head.size() + 2);
    EXPECT_EQ(stream[10], 0);
    EXPECT_EQ(stream[11], 0);
}

TEST(Encoder, RejectsOptionsOutsideTheAcceptedRanges) {
    struct Case {
        uint32_t w, l, t;
        int level;
        encoder::OptionsError error;
    };
    const Case cases[] = {
        {512, 256, 512, 1, encoder::OptionsError::None},
        {32768, 16384, 32768, 9, encoder::OptionsError::None},
        {511, 1024, 8192, 6, encoder::OptionsError::DictionarySize},
        {32769, 1024, 8192, 6, encoder::OptionsError::DictionarySize},
        {32768, 255, 8192, 6, encoder::OptionsError::MatchLengthLimit},
        {32768, 16385, 8192, 6, encoder::OptionsError::MatchLengthLimit},
        {32768, 1024, 511, 6, encoder::OptionsError::RescaleThreshold},
        {32768, 1024, 32769, 6, encoder::OptionsError::RescaleThreshold},
        {32768, 1024, 8192, 0, encoder::OptionsError::Level},
        {32768, 1024, 8192, 10, encoder::OptionsError::Level},
    };
    for (const Case& c : cases) {
        encoder::EncoderOptions options{c.w, c.l, c.t, c.level};
        EXPECT_EQ(encoder::ValidateOptions(options), c.error) << c.w << " " << c.l << " " << c.t;
        Bytes out;
        bool ok = encoder::EncodeBuffer(reinterpret_cast<const uint8_t*>("abc"), 3, options, &out);
        EXPECT_EQ(ok, c.error == encoder::OptionsError::None);
        EXPECT_EQ(out.empty(), !ok);
        if (c.error != encoder::OptionsError::None) {
            EXPECT_STRNE(encoder::DescribeOptionsError(c.error), "");
            encoder::Encoder e(options, [](const uint8_t*, size_t) { return true; });
            EXPECT_FALSE(e.Ok());
            EXPECT_FALSE(e.Write(reinterpret_cast<const uint8_t*>("abc"), 3));
            EXPECT_FALSE(e.Finish());
        }
    }
}

TEST(Encoder, SinkFailureStopsTheEncoder) {
    const Bytes data = Random(300000, 3);
    encoder::Encoder e({}, [](const uint8_t*, size_t) { return false; });
    bool ok = e.Write(data.data(), data.size());
    if (ok) EXPECT_FALSE(e.Finish()) << "every Write and Finish succeeded into a failing sink";
    EXPECT_FALSE(e.Ok());
}

// Lazy matching must beat greedy matching on text at the same search depth.
TEST(Encoder, LazyBeatsGreedyOnText) {
    const Bytes& text = Text();
    encoder::EncoderOptions greedy;
    greedy.level = 2;
    encoder::EncoderOptions lazy;
    lazy.level = 3;
    size_t greedySize = encoder::EncodeBuffer(text.data(), text.size(), greedy).size();
    size_t lazySize = encoder::EncodeBuffer(text.data(), text.size(), lazy).size();
    size_t bestSize = encoder::EncodeBuffer(text.data(), text.size(), {32768, 1024, 8192, 9}).size();
    EXPECT_LT(lazySize, greedySize);
    EXPECT_LT(bestSize, lazySize);
    EXPECT_LT(bestSize * 3, text.size());
}

// Pricing from the code of the moment must not lose to the lazy parse on
// small inputs, where the tree is still young for most of the stream.
TEST(Encoder, OptimalLevelsNoLargerThanLazyOnSmallFiles) {
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"BSD licence", ReadFile("/usr/share/common-licenses/BSD")},
        {"Apache licence", ReadFile("/usr/share/common-licenses/Apache-2.0")},
        {"4 KiB of bash", ReadFile("/bin/bash", 4096)},
        {"16 KiB of bash", ReadFile("/bin/bash", 16384)},
    };
    for (const Case& c : cases) {
        ASSERT_GT(c.data.size(), 1000u) << c.name;
        size_t lazy = encoder::EncodeBuffer(c.data.data(), c.data.size(), {32768, 1024, 8192, 5}).size();
        for (int level : {6, 9}) {
            size_t optimal =
                encoder::EncodeBuffer(c.data.data(), c.data.size(), {32768, 1024, 8192, level}).size();
            EXPECT_LE(optimal, lazy) << c.name << " at level " << level;
        }
    }
}

// Tools decode several streams at once, one EngineState each: two streams
// stepped in turn must come out as each does alone, and each instance's
// progress counts its own stream only.
TEST(EngineInstances, TwoStreamsSteppedInTurnStayApart) {
    struct Run {
        Bytes plain;
        Bytes stream;
        EngineState engine{};
        uint16_t segment = 0;
        FarPointer buffer{};
        uint16_t count = 0;
        int16_t status = NeedInput;
        size_t at = 9;  // the startMark comes first
        Bytes out;
        uint8_t percentAtHalf = 0;
    };
    const uint32_t ownBefore = engineState.bytesProduced;
    Run runs[2];
    runs[0].plain = Text();
    runs[1].plain = Binary();
    for (Run& r : runs) {
        r.stream = encoder::EncodeBuffer(r.plain.data(), r.plain.size(), {32768, 1024, 8192, 3});
        uint16_t minimum = 0, maximum = 0;
        uint16_t size = EngineSizeForStream(r.stream.data(), &minimum, &maximum);
        r.segment = EngineAllocate(size);
        ASSERT_NE(r.segment, 0);
        r.engine.stepState = StepEnded;
        EngineSetTotal(r.engine, uint32_t(r.plain.size()));
        r.buffer = EngineInit(r.engine, r.stream.data(), r.segment, size, &r.count);
        ASSERT_FALSE(IsNullFarPointer(r.buffer));
    }
    for (size_t steps = 0; steps < 100000 && (runs[0].status != StreamEnded || runs[1].status != StreamEnded);
         ++steps) {
        for (Run& r : runs) {
            if (r.status == StreamEnded) continue;
            if (r.status == NeedInput) {
                size_t n = std::min({size_t(r.count), size_t(1000), r.stream.size() - r.at});
                memcpy(HostResolve<FarSlot::Input>(r.buffer), r.stream.data() + r.at, n);
                r.at += n;
                r.count = uint16_t(n);
            } else {
                const uint8_t* block = HostResolve<FarSlot::Window>(r.buffer);
                r.out.insert(r.out.end(), block, block + r.count);
                if (r.percentAtHalf == 0 && r.out.size() >= r.plain.size() / 2) r.percentAtHalf = EnginePercent(r.engine);
            }
            r.status = EngineStep(r.engine, &r.buffer, &r.count);
        }
    }
    for (Run& r : runs) {
        EXPECT_EQ(r.status, StreamEnded);
        EXPECT_TRUE(r.out == r.plain) << "sizes " << r.out.size() << " and " << r.plain.size();
        EXPECT_EQ(EnginePercent(r.engine), 100);
        // Decoding runs ahead of the blocks handed out by the window's
        // history, never behind them, and the stream was not yet done.
        EXPECT_GE(r.percentAtHalf, 50);
        EXPECT_LT(r.percentAtHalf, 100);
        EngineFree(r.segment);
    }
    // The self-extractor's own instance took no part.
    EXPECT_EQ(engineState.bytesProduced, ownBefore);
}

}  // namespace

/*
 * Tests a streaming decoder whose state is the global engineState, with its size calculations,
 * progress figure and file services. Typical stream tests write symbols with StreamWriter, give
 * header and data to Decode and compare the bytes and blocks that come out; others call
 * EngineInit, which lays out one work area, and then repeat EngineStep until it answers
 * StreamEnded. The state outlives a decode, so window size, byte count and end reason are read
 * afterwards, and the first test has to run before any EngineInit.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine_fixture.h"
#include "host/host.h"
#include "tests/support/first_difference.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/stream_writer.h"

namespace {

using enginetest::Decode;
using enginetest::Decoded;
using enginetest::WorkArea;

// Before anything else in this process (ctest runs every test alone).
TEST(EngineStep, EndedBeforeAnyInit) {
    FarPointer buffer = {3, 4};
    uint16_t count = 5;
    EXPECT_EQ(EngineStep(&buffer, &count), StreamEnded);
    EXPECT_EQ(buffer.offset, 3);
    EXPECT_EQ(buffer.segment, 4);
    EXPECT_EQ(count, 5);
}

TEST(EngineSizes, DictionaryFromLevel) {
    struct { uint8_t level; uint16_t w; } cases[] = {
        {0, 32768}, {1, 32382}, {64, 12239}, {128, 4071}, {200, 1325}, {254, 524}, {255, 512}};
    for (auto& c : cases) EXPECT_EQ(DictionaryFromLevel(c.level), c.w) << int(c.level);
}

TEST(EngineSizes, ForParameters) {
    uint16_t least = 0, most = 0;
    EXPECT_EQ(EngineSizeForParameters(0, &least, &most), 11872);
    EXPECT_EQ(least, 10882);
    EXPECT_EQ(most, 20926);

    EngineParameters wide = engineParameters;
    wide.hashBits = 15;
    EXPECT_EQ(EngineSizeForBlock(wide, 0, &least, &most), 11872 + 4032);
    EXPECT_EQ(least, 10882 + 4032);

    // Each copy has one field moved outside its range and the rest at the defaults, so a refusal
    // points to that field: 0x8001 is 32769, one above the largest dictionary, and 511 is one
    // below the smallest.
    EngineParameters outside[6];
    for (auto& b : outside) b = engineParameters;
    outside[0].dictionarySize = 0x8001;
    outside[1].dictionarySize = 511;
    outside[2].rescaleThreshold = 511;
    outside[3].matchLengthLimit = 255;
    outside[4].hashBits = 8;
    outside[5].hashBits = 16;
    for (auto& b : outside) {
        least = most = 7;
        EXPECT_EQ(EngineSizeForBlock(b, 0, &least, &most), 0);
        EXPECT_EQ(least, 7);
        EXPECT_EQ(most, 7);
    }
}

TEST(EngineSizes, ForStream) {
    // The least size is 7168 bytes of tree, 512 of input and a window of W + L + 512, rounded up
    // to paragraphs of 16: W = 1000 and L = 300 need 9492 bytes, 593.25 paragraphs, hence 594. The
    // preferred size is 960 paragraphs more, and 8638 holds the tree and two areas of 65520 bytes.
    struct { std::vector<uint8_t> header; uint16_t least, preferred, most; } cases[] = {
        {StreamHeaderFor(32768, 1024, 8192), 2624, 3584, 8638},
        {StreamHeaderFor(32768, 255, 8192), 2576, 3536, 8638},
        {StreamHeaderFor(32768, 16, 8192), 2561, 3521, 8638},
        {StreamHeaderFor(1000, 300, 8192, 3), 594, 1554, 8638},
        {StreamHeaderFor(0x8001, 1024, 8192), 0, 0, 0},
        {StreamHeaderFor(0x01FF, 1024, 8192), 0, 0, 0},
        {StreamHeaderFor(32768, 15, 8192), 0, 0, 0},
        {StreamHeaderFor(32768, 0x4001, 8192), 0, 0, 0},
        {StreamHeaderFor(32768, 1024, 0x01FF), 0, 0, 0},
        {StreamHeaderFor(32768, 1024, 0x8001), 0, 0, 0},
        {std::vector<uint8_t>(9, 0x1A), 0, 0, 0},
    };
    for (auto& c : cases) {
        uint16_t least = 7, most = 7;
        EXPECT_EQ(EngineSizeForStream(c.header.data(), &least, &most), c.preferred);
        EXPECT_EQ(least, c.preferred ? c.least : 7);
        EXPECT_EQ(most, c.preferred ? c.most : 7);
    }
}

TEST(EngineInit, Layouts) {
    auto header = StreamHeaderFor(32768, 1024, 8192);
    // The tree takes 448 paragraphs, window and input share the rest. Of 3584 paragraphs 50176
    // bytes are left, split into 41984 and 8192. At 2624 the input is down to 512 bytes and one
    // paragraph less is refused; beyond 8638 both areas stay at 65520. A window of 0 marks a
    // refusal.
    struct { uint16_t paragraphs; uint16_t window, input; } cases[] = {
        {3584, 41984, 8192}, {2624, 34304, 512}, {2623, 0, 0}, {8638, 65520, 65520}, {9000, 65520, 65520},
        {448, 0, 0}, {100, 0, 0},
    };
    WorkArea area(9000);
    ASSERT_NE(area.Segment(), 0);
    for (auto& c : cases) {
        uint16_t capacity = 7;
        FarPointer input = EngineInit(header.data(), area.Segment(), c.paragraphs, &capacity);
        if (c.window == 0) {
            EXPECT_TRUE(IsNullFarPointer(input)) << c.paragraphs;
            EXPECT_EQ(capacity, 7);
            continue;
        }
        EXPECT_EQ(input.offset, 0);
        EXPECT_EQ(capacity, c.input) << c.paragraphs;
        EXPECT_EQ(uint32_t(input.segment - area.Segment() - 448) * 16, c.window) << c.paragraphs;
        EXPECT_EQ(engineState.windowCapacity, c.window);
        EXPECT_EQ(engineState.tree.lengthClasses, 11);
        EXPECT_EQ(engineState.stepState, StepStarting);
    }

    // W = 1000, L = 300 at the minimum: a window of 1824 bytes.
    auto odd = StreamHeaderFor(1000, 300, 8192);
    uint16_t capacity = 0;
    EXPECT_FALSE(IsNullFarPointer(EngineInit(odd.data(), area.Segment(), 594, &capacity)));
    EXPECT_EQ(engineState.windowCapacity, 1824);
    EXPECT_EQ(capacity, 512);

    // L = 255 is sized but not initialised; other headers are refused too.
    for (auto& bad : {StreamHeaderFor(32768, 255, 8192), StreamHeaderFor(32768, 1024, 0x8001), std::vector<uint8_t>(9, 0x1A)}) {
        capacity = 7;
        EXPECT_TRUE(IsNullFarPointer(EngineInit(bad.data(), area.Segment(), 3584, &capacity)));
        EXPECT_EQ(capacity, 7);
        // The init before this loop succeeded, so a refused header also has to end the engine, or
        // this step would go on with the earlier stream's state.
        FarPointer buffer = {1, 2};
        uint16_t count = 3;
        EXPECT_EQ(EngineStep(&buffer, &count), StreamEnded);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(EngineEndReason(), EndRefused);
    }
}

// Deterministic text-like bytes.
std::vector<uint8_t> Text(size_t n, uint32_t seed) {
    static const char words[] = "the quick brown fox jumps over a lazy dog and runs away from here ";
    std::mt19937 random(seed);
    std::vector<uint8_t> out;
    while (out.size() < n) {
        // The table has 66 characters and a zero, so at is at most 58 and the longest piece, 8
        // bytes, ends at index 65, before the zero. The generator's raw output is fixed by the
        // standard, so one seed gives the same bytes everywhere.
        size_t at = random() % (sizeof words - 8);
        size_t len = 2 + random() % 7;
        for (size_t i = 0; i < len && out.size() < n; ++i) out.push_back(uint8_t(words[at + i]));
    }
    return out;
}

std::vector<uint8_t> LiteralStream(const std::vector<uint8_t>& input, StreamWriter& builder) {
    for (uint8_t b : input) builder.Literal(b);
    builder.End();
    return builder.Data();
}

TEST(EngineStep, EndSymbolOnly) {
    Decoded d = Decode(StreamHeaderFor(32768, 1024, 8192), {0xFF, 0x00, 0x00}, 3584);
    ASSERT_TRUE(d.ended);
    EXPECT_EQ(d.blocks, std::vector<uint16_t>{0});
    EXPECT_EQ(d.offers, std::vector<uint16_t>{8192});  // the first step asks for nothing
    FarPointer buffer = {1, 2};
    uint16_t count = 3;
    EXPECT_EQ(EngineStep(&buffer, &count), StreamEnded);  // and stays ended
    EXPECT_EQ(count, 3);
    EXPECT_EQ(buffer.segment, 2);
}

TEST(EngineStep, StartMarkOrSkippedHeaderLength) {
    // The first byte is the start mark 0xFF or a distance, counted from that byte itself, to where
    // the mark must be. A 0x02 in front leads to index 2, where 0xFF is found; the 0x03 of the
    // first row leads to another 0x03 and is refused, whatever lay between. A refused stream
    // yields no block, while a lone end symbol yields an empty one.
    struct { std::vector<uint8_t> data; bool decodes; } cases[] = {
        {{0x03, 0xFF, 0xFF, 0x03, 0x00, 0x00}, false},
        {{0x02, 0x11, 0xFF, 0x00, 0x00}, true},
        {{0x05, 0xFF, 0xFF}, false},  // the skipped bytes were never delivered
        {{}, false},
    };
    for (auto& c : cases) {
        Decoded d = Decode(StreamHeaderFor(32768, 1024, 8192), c.data, 3584);
        EXPECT_TRUE(d.ended);
        EXPECT_EQ(d.blocks.size(), c.decodes ? 1u : 0u);
        EXPECT_EQ(d.endReason, c.decodes ? EndNormal : EndRefused);
    }
}

TEST(EngineStep, LargeStreamInBlocksOfTheWindow) {
    std::vector<uint8_t> text = Text(56830, 1);
    StreamWriter builder;
    std::vector<uint8_t> data = LiteralStream(text, builder);
    Decoded d = Decode(builder.StreamHeader(), data, 3584);
    ASSERT_TRUE(d.ended);
    // Decoding fills the window of 41984 bytes up to the last L = 1024, then the oldest 8192 go
    // out and 32768 stay as history. The end releases everything held: 56830 - 2 * 8192 = 40446.
    EXPECT_EQ(d.blocks, (std::vector<uint16_t>{8192, 8192, 40446}));
    EXPECT_SAME_BYTES(d.bytes, text);
    // There are 257 symbols to begin with and 11 more for each bit of the history length; 32767
    // bytes have 15 bits, so 257 + 15 * 11 = 422.
    EXPECT_EQ(engineState.tree.symbolCount, 422);
    EXPECT_EQ(engineState.bytesProduced, 56830u);
    for (size_t i = 1; i < d.offers.size(); ++i) EXPECT_EQ(d.offsets[i] + d.offers[i], 8192);

    // The same data fed from the StreamHeader's first byte, also in pieces
    // shorter than the bytes to skip.
    std::vector<uint8_t> whole = builder.StreamHeader();
    whole.insert(whole.end(), data.begin(), data.end());
    for (uint16_t piece : {uint16_t(0xFFFF), uint16_t(3)}) {
        Decoded fromHeader = Decode(builder.StreamHeader(), whole, 3584, piece);
        EXPECT_SAME_BYTES(fromHeader.bytes, text) << "piece " << piece;
    }
}

TEST(EngineStep, InputCheckAt69UnreadBytes) {
    std::vector<uint8_t> text = Text(400, 2);
    StreamWriter builder;
    std::vector<uint8_t> data = LiteralStream(text, builder);
    // The first symbol ends at byte 2 bit 0, the second at byte 3 bit 2.
    for (uint16_t first : {70, 71}) {
        // Between symbols the step asks for input once fewer than 69 bytes are unread. Of 70 bytes
        // the first symbol leaves 68, so it returns after one; of 71 it leaves 69, and a second
        // symbol brings that to 68. The 68 unread bytes are moved to the front, which makes
        // data[2] or data[3] the new first byte.
        WorkArea area(3584);
        uint16_t count = 0;
        FarPointer buffer = EngineInit(builder.StreamHeader().data(), area.Segment(), 3584, &count);
        uint8_t* input = HostResolveAddress(buffer);
        for (uint16_t i = 0; i < first; ++i) input[i] = data[i];
        count = first;
        ASSERT_EQ(EngineStep(&buffer, &count), NeedInput);
        EXPECT_EQ(engineState.bytesProduced, first == 70 ? 1u : 2u);
        EXPECT_EQ(buffer.offset, 68);
        EXPECT_EQ(count, 8192 - 68);
        EXPECT_EQ(input[0], data[first - 68]);
        // Exhausted input: the rest decodes from what is held, no more asking.
        count = 0;
        int16_t status = EngineStep(&buffer, &count);
        EXPECT_EQ(status, OutputReady);  // ran past the delivered input
        EXPECT_LT(engineState.bytesProduced, 400u);
        EXPECT_EQ(EngineStep(&buffer, &count), StreamEnded);
    }
}

// Matches as written, and the ones a damaged stream may carry: the bytes
// before a match outside the history or longer than L are handed over,
// then the stream ends.
TEST(EngineStep, MatchesAndImpossibleMatches) {
    // Match takes distance, then length. After "xy" a Match(2, 5) copies bytes it has just written
    // and gives xyxyxyx. After "ab" a distance of 3 reaches before the first byte, so the 'c'
    // behind it is not decoded. Length 256 passes where L is 256, 300 does not. The lambdas
    // capture nothing, so they convert to function pointers.
    struct Case {
        const char* name;
        uint16_t l;
        void (*write)(StreamWriter&);
        std::string bytes;
        uint8_t endReason;
    } cases[] = {
        {"repeat last byte", 1024, [](StreamWriter& b) { b.Literal('x'); b.Match(1, 6); b.End(); }, "xxxxxxx", EndNormal},
        {"overlapping pair", 1024, [](StreamWriter& b) { b.Literal('x'); b.Literal('y'); b.Match(2, 5); b.End(); }, "xyxyxyx", EndNormal},
        {"before the history", 1024, [](StreamWriter& b) { b.Literal('a'); b.Literal('b'); b.Match(3, 2); b.Literal('c'); b.End(); }, "ab", EndMatchBeforeHistory},
        {"longer than L", 256, [](StreamWriter& b) { b.Literal('a'); b.Match(1, 300); b.End(); }, "a", EndMatchTooLong},
        {"longest", 256, [](StreamWriter& b) { b.Literal('a'); b.Match(1, 256); b.End(); }, std::string(257, 'a'), EndNormal},
    };
    for (auto& c : cases) {
        StreamWriter builder(32768, c.l, 8192);
        c.write(builder);
        for (uint16_t paragraphs : {uint16_t(2624), uint16_t(3584)}) {
            Decoded d = Decode(builder.StreamHeader(), builder.Data(), paragraphs);
            EXPECT_TRUE(d.ended) << c.name;
            EXPECT_SAME_BYTES(d.bytes, c.bytes) << c.name;
            EXPECT_EQ(d.blocks.size(), 1u) << c.name;
            EXPECT_EQ(d.endReason, c.endReason) << c.name;
        }
    }
}

// A stream cut short ends as damaged, with what decoded before the cut.
TEST(EngineStep, InputEndsBeforeTheEndSymbol) {
    std::vector<uint8_t> text = Text(3000, 3);
    StreamWriter builder;
    std::vector<uint8_t> data = LiteralStream(text, builder);
    data.resize(data.size() / 2);
    Decoded d = Decode(builder.StreamHeader(), data, 3584, 100);
    ASSERT_TRUE(d.ended);
    EXPECT_EQ(d.endReason, EndInputEnded);
    // Has to hold before std::equal runs, which walks text for the full length of d.bytes and
    // would read past its end.
    ASSERT_LT(d.bytes.size(), text.size());
    EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), text.begin()));
}

// Blocks shorter than L: after a move the window can still be too full for
// a match of L bytes, and the next block must go out before decoding on.
TEST(EngineStep, BlocksShorterThanTheLongestMatch) {
    // The second field is a choice, not a size: 0 takes the preferred work area, 1 the least. With
    // the least and L = 16384 a block is 512 bytes, so one longest match fills 32.
    struct { uint16_t l; uint16_t paragraphs; } cases[] = {{16384, 0}, {16384, 1}, {1024, 1}, {300, 1}};
    for (auto& c : cases) {
        StreamWriter builder(32768, c.l, 8192);
        std::string expected = "a";
        builder.Literal('a');
        for (int i = 0; i < 200; ++i) {
            uint16_t length = uint16_t(i % 3 == 2 ? c.l / 2 - 1 : c.l);
            builder.Match(1, length);
            expected.append(length, 'a');
        }
        builder.Literal('b');
        builder.End();
        expected += 'b';
        uint16_t least, most;
        uint16_t preferred = EngineSizeForStream(builder.StreamHeader().data(), &least, &most);
        Decoded d = Decode(builder.StreamHeader(), builder.Data(), c.paragraphs ? least : preferred);
        ASSERT_TRUE(d.ended);
        EXPECT_SAME_BYTES(d.bytes, expected) << c.l;
        // A block that is not the last is the window less the W bytes of history and the L bytes
        // kept free for the longest match, whatever symbols produced it.
        uint16_t full = uint16_t(engineState.windowCapacity - c.l - 32768);
        for (size_t i = 0; i + 1 < d.blocks.size(); ++i) ASSERT_EQ(d.blocks[i], full);
    }
}

struct RoundTrip {
    uint16_t w, l, t;
    size_t size;
    int kind;  // 0 text, 1 random, 2 runs
};

std::vector<uint8_t> Input(const RoundTrip& c) {
    if (c.kind == 0) return Text(c.size, 5);
    std::vector<uint8_t> out(c.size);
    std::mt19937 random(9);
    for (size_t i = 0; i < c.size; ++i) out[i] = c.kind == 1 ? uint8_t(random()) : uint8_t(i / 700);
    return out;
}

TEST(EngineStep, RoundTripsThroughEveryWorkAreaSize) {
    // 140000 bytes are more than two of the largest windows, so the window has to move at every
    // size; 1 and 0 end before the first full block.
    const RoundTrip cases[] = {
        {512, 256, 512, 20000, 0}, {1000, 300, 8192, 30000, 0}, {32768, 16384, 8192, 140000, 2},
        {32768, 1024, 8192, 100000, 0}, {4096, 1024, 600, 50000, 1}, {32768, 1024, 8192, 1, 0},
        {32768, 1024, 8192, 0, 0},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> input = Input(c);
        StreamWriter builder(c.w, c.l, c.t);
        builder.Encode(input);
        uint16_t least, most;
        uint16_t preferred = EngineSizeForStream(builder.StreamHeader().data(), &least, &most);
        for (uint16_t paragraphs : {least, preferred, most}) {
            for (uint16_t piece : {uint16_t(1), uint16_t(77), uint16_t(0xFFFF)}) {
                if (piece == 1 && input.size() > 30000) continue;
                Decoded d = Decode(builder.StreamHeader(), builder.Data(), paragraphs, piece);
                SCOPED_TRACE("W " + std::to_string(c.w) + ", " + std::to_string(paragraphs) + " paragraphs, pieces of " +
                             std::to_string(piece));
                ASSERT_FALSE(d.hung);
                ASSERT_TRUE(d.ended);
                ASSERT_TRUE(d.guardIntact) << "the paragraph after the WorkArea was written";
                ASSERT_SAME_BYTES(d.bytes, input);
                uint16_t full = uint16_t(engineState.windowCapacity - c.l - c.w);
                for (size_t i = 0; i + 1 < d.blocks.size(); ++i) ASSERT_EQ(d.blocks[i], full);
            }
        }
    }
}

// A damaged stream never faults and never hangs; whatever it hands over is
// followed by StreamEnded.
TEST(EngineStep, DamagedStreamsEnd) {
    std::vector<uint8_t> input = Text(30000, 11);
    for (uint16_t w : {uint16_t(1000), uint16_t(32768)}) {
        StreamWriter builder(w, 256, 1024);
        builder.Encode(input);
        const std::vector<uint8_t>& good = builder.Data();
        std::mt19937 random(w);
        uint16_t least, most;
        uint16_t preferred = EngineSizeForStream(builder.StreamHeader().data(), &least, &most);
        for (int trial = 0; trial < 60; ++trial) {
            std::vector<uint8_t> data = good;
            // Trials 0 to 19 cut the stream, possibly to nothing, 20 to 39 make one to three bit
            // flips, and 40 to 59 fill it with noise. The last two leave byte 0 alone: it decides
            // whether decoding starts, and a change there could end a trial before the first
            // symbol.
            if (trial < 20) {
                data.resize(random() % data.size());
            } else if (trial < 40) {
                for (int flips = 1 + trial % 3; flips > 0; --flips) data[1 + random() % (data.size() - 1)] ^= uint8_t(1u << (random() % 8));
            } else {
                for (size_t i = 1; i < data.size(); ++i) data[i] = uint8_t(random());
            }
            for (uint16_t paragraphs : {least, preferred}) {
                Decoded d = Decode(builder.StreamHeader(), data, paragraphs, trial % 2 ? 333 : 0xFFFF);
                ASSERT_TRUE(d.ended) << trial;
                ASSERT_FALSE(d.hung) << trial;
                ASSERT_TRUE(d.guardIntact) << trial;
                ASSERT_LE(d.bytes.size(), 1u << 20);
            }
        }
    }
}

TEST(EngineStep, EveryHeaderBoundary) {
    std::vector<uint8_t> junk(5000);
    std::mt19937 random(5);
    for (auto& b : junk) b = uint8_t(random());
    // Without the start mark accepted headers could stop before the first symbol.
    junk[0] = 0xFF;
    for (uint16_t w : {uint16_t(511), uint16_t(512), uint16_t(513), uint16_t(32767), uint16_t(32768), uint16_t(32769)})
        for (uint16_t l : {uint16_t(255), uint16_t(256), uint16_t(16383), uint16_t(16384), uint16_t(16385)})
            for (uint16_t t : {uint16_t(511), uint16_t(512), uint16_t(32768), uint16_t(32769)}) {
                auto header = StreamHeaderFor(w, l, t);
                uint16_t least = 0, most = 0;
                uint16_t preferred = EngineSizeForStream(header.data(), &least, &most);
                // Of the 120 headers 4 * 3 * 2 = 24 are accepted. L = 255 gets a size but not an
                // init, hence the extra term below. Where there is no size, least is still 0, and
                // 3584 paragraphs are used so that the header, not lack of space, causes the
                // refusal.
                bool accepted = w >= 512 && w <= 32768 && l >= 256 && l <= 16384 && t >= 512 && t <= 32768;
                EXPECT_EQ(preferred != 0, accepted || (l == 255 && w >= 512 && w <= 32768 && t >= 512 && t <= 32768));
                Decoded d = Decode(header, junk, preferred ? least : 3584);
                EXPECT_EQ(d.initialised, accepted);
                if (accepted) {
                    EXPECT_TRUE(d.ended) << w << " " << l << " " << t;
                    EXPECT_FALSE(d.hung) << w << " " << l << " " << t;
                }
            }
}

void SetProduced(uint32_t produced, uint8_t state) {
    engineState.bytesProduced = produced;
    engineState.stepState = state;
}

TEST(EngineProgress, Percentages) {
    // Rounds to the nearest whole number, halves upwards, with 100 as the limit; a total of 0
    // counts as done. 99 of 200 is 49.5 and gives 50. In the last row but one 21474837 * 100 =
    // 2147483700 is just over half the total, 2147483647, and gives 1; one byte less gives 0.
    struct { uint32_t total, produced; uint8_t percent; } cases[] = {
        {0, 0, 100}, {0, 5, 100}, {56830, 28415, 50}, {200, 99, 50}, {200, 1, 1}, {200, 0, 0},
        {3, 1, 33}, {3, 2, 67}, {10, 11, 100}, {10, 0xFFFFFFFFu, 100},
        {0xFFFFFFFFu, 0xFFFFFFFEu, 100}, {0xFFFFFFFFu, 0x7FFFFFFFu, 50}, {0xFFFFFFFFu, 0x028F5C28u, 1},
        {0xFFFFFFFEu, 21474837u, 1}, {0xFFFFFFFEu, 21474836u, 0},
    };
    for (auto& c : cases) {
        SetProduced(0, StepStarting);
        EngineSetTotal(c.total);
        SetProduced(c.produced, 3);
        EXPECT_EQ(EnginePercent(), c.percent) << c.total << " " << c.produced;
    }
    // The base: taken from a running stream, not from an ended one.
    SetProduced(1000, 3);
    // The base becomes 1000, so 1100 is 100 of 200. At 900 the unsigned difference is 4294967196,
    // above the total, hence 100. After StepEnded the base is 0, and 1000 of 4000 is 25.
    EngineSetTotal(200);
    SetProduced(1100, 3);
    EXPECT_EQ(EnginePercent(), 50);
    SetProduced(900, 3);
    EXPECT_EQ(EnginePercent(), 100);  // below the base: wraps
    SetProduced(1000, StepEnded);
    EngineSetTotal(4000);
    EXPECT_EQ(EnginePercent(), 25);
}

TEST(EngineServices, ZeroCountsAndFailures) {
    ScratchDirectory scratch("troxu-engine");
    ASSERT_TRUE(scratch.Made());
    std::string path = scratch.In("services");
    const char* name = path.c_str();
    int16_t handle = HostCreate(name);
    ASSERT_GE(handle, 0);
    WorkArea area(4);
    FarPointer buffer = {0, area.Segment()};
    HostResolveAddress(buffer)[0] = 'x';
    EXPECT_EQ(EngineWrite(handle, buffer, 1), 1);
    // 0xFFFF is a marker: calls that succeed or have a count of 0 must leave it, so it is still
    // there after both closes, and a failing call has to replace it.
    lastDosError = 0xFFFF;
    EXPECT_EQ(EngineWrite(handle, buffer, 0), 0);
    EXPECT_EQ(EngineClose(handle), 0);
    handle = HostOpenRead(name);
    EXPECT_EQ(EngineRead(handle, buffer, 0), 0);
    EXPECT_EQ(EngineRead(handle, buffer, 16), 1);  // the zero-length write cut nothing
    EXPECT_EQ(EngineClose(handle), 0);
    EXPECT_EQ(lastDosError, 0xFFFF);
    EXPECT_EQ(EngineRead(1234, buffer, 0), 0);  // no host call, so no failure
    EXPECT_EQ(lastDosError, 0xFFFF);
    EXPECT_EQ(EngineRead(1234, buffer, 4), -1);
    EXPECT_EQ(lastDosError, DosErrorInvalidHandle);
    lastDosError = 0xFFFF;
    EXPECT_EQ(EngineFree(7), -1);
    EXPECT_NE(lastDosError, 0xFFFF);
    lastDosError = 0xFFFF;
    // Asks for 1048560 bytes, one paragraph short of 1 MiB. Failure comes back as segment 0, with
    // the cause in lastDosError.
    EXPECT_EQ(EngineAllocate(0xFFFF), 0);
    EXPECT_EQ(lastDosError, DosErrorNotEnoughMemory);
}

}  // namespace

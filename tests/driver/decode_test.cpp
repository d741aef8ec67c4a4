// Compressed entries through the real engine, in-process: the decode loop,
// the progress line on row 4, and streams the engine refuses.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/testing.h"
#include "driver/driver.h"
#include "driver/exit_status.h"
#include "engine/code_tree.h"
#include "engine/engine.h"
#include "tests/support/archive_builder.h"
#include "tests/support/first_difference.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/stream_writer.h"

namespace {

namespace fs = std::filesystem;

// Progress lines seen: the dialog's row 4 each time the driver steps the
// engine again (so after the previous step's percentage was written).
std::vector<std::string> progressRows;

// Being a plain function, it cannot capture the fixture, so the rows collect in a file-level
// vector that SetUp empties before each test. Columns 23 to 57 are the full 35 cells of a row, so
// trailing blanks are compared too.
void RecordProgressRow() { progressRows.push_back(ScriptedText(13, 23, 57)); }

// A stream of literals and the EndSymbol.
std::string LiteralStream(const std::string& plain, uint16_t w = 32768, uint16_t l = 1024, uint16_t t = 8192) {
    StreamWriter writer(w, l, t);
    writer.Literals(Bytes(plain.begin(), plain.end()));
    writer.End();
    // The bytes are fetched only after End, so the EndSymbol is part of the stream.
    Bytes stream = writer.Stream();
    return std::string(stream.begin(), stream.end());
}

FixtureEntry Compressed(const std::string& name, const std::string& plain) {
    return CompressedEntry(name, LiteralStream(plain), plain);
}

// The fixed seed makes the same n give the same text on every run. Letters are picked from the
// upper half of x because the low bits of such a generator repeat after very few steps; the
// unsigned product simply wraps.
std::string Pattern(size_t n) {
    std::string s;
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245 + 12345;
        s += char("abcdefgh \n"[(x >> 16) % 10]);
    }
    return s;
}

class DecodeRun : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion leaves SetUp at once with previous still empty, which is what
        // TearDown tests before changing directory back.
        ASSERT_TRUE(scratch.Made());
        root = scratch.Path();
        fs::create_directory(root + "/out");
        previous = fs::current_path();
        // Entries are created under relative names, so they land in out, while the archive itself
        // stays one level up.
        fs::current_path(root + "/out");
        progressRows.clear();
    }
    void TearDown() override {
        beforeEngineStepHook = nullptr;
        if (!previous.empty()) fs::current_path(previous);
    }
    int Run(const ArchiveBuilder& archive, const std::string& keys) {
        std::string sfx = root + "/SFX.EXE";
        EXPECT_TRUE(archive.WriteTo(sfx));
        ScriptedConsoleStart(keys);
        // The hook is set for the length of the run only, after the archive is written and the
        // console scripted. In the key script the first key answers the start question.
        beforeEngineStepHook = RecordProgressRow;
        int status = SelfExtractorRun("SFX.EXE", sfx.c_str());
        beforeEngineStepHook = nullptr;
        return status;
    }
    // A file that cannot be opened reads as an empty string, just like an empty file, so existence
    // has to be asked for with fs::exists.
    static std::string Contents(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    ScratchDirectory scratch{"troxu-decode"};
    std::string root;
    fs::path previous;
};

TEST_F(DecodeRun, CompressedEntriesDecodeWithTheProgressLineOnRow4) {
    // Large enough for several input buffers and output blocks.
    std::string big = Pattern(60000);
    ArchiveBuilder archive;
    archive.Stub("stub").Marker().Entry(Compressed("BIG.TXT", big)).Entry(Compressed("NOTHING", ""));
    EXPECT_EQ(Run(archive, "Yx"), ExitAllDone);
    EXPECT_SAME_BYTES(Contents("BIG.TXT"), big);
    EXPECT_EQ(Contents("NOTHING"), "");

    // Row 4 holds nothing but the percentage, rising to 100.
    ASSERT_GT(progressRows.size(), 3u);
    int last = -1;
    int steps = 0;
    for (const std::string& row : progressRows) {
        // atoi skips the leading blanks and stops at the percent sign. Rows without a percentage
        // give a meaningless number, which the next line drops.
        int percent = atoi(row.c_str());
        if (row.find("% complete") == std::string::npos) continue;
        // For 45 this is 11 blanks and "45% complete", 23 characters, then blanks up to 35.
        // Anything left over from an earlier message would break the match.
        std::string expected = "           " + std::to_string(percent) + "% complete";
        expected.resize(35, ' ');
        EXPECT_EQ(row, expected);
        EXPECT_GE(percent, last);
        last = percent;
        ++steps;
    }
    EXPECT_GT(steps, 2);
    EXPECT_EQ(last, 100);
}

TEST_F(DecodeRun, ARefusedStreamEndsTheRunAndLeavesTheEmptyFile) {
    FixtureEntry refused;
    refused.name = "REFUSED";
    refused.method = 0;
    refused.data = std::string(9, '\x1a') + "\xff";
    ArchiveBuilder archive;
    archive.Marker().Entry(Compressed("GOOD", "good")).Entry(refused).Entry(Compressed("LATER", "later"));
    EXPECT_EQ(Run(archive, "Yx"), ExitEntryFailed);
    EXPECT_EQ(Contents("GOOD"), "good");
    EXPECT_TRUE(fs::exists("REFUSED"));
    // The file is created before its stream is refused, hence a size of 0, and the run stops
    // before LATER.
    EXPECT_EQ(fs::file_size("REFUSED"), 0u);
    EXPECT_FALSE(fs::exists("LATER"));
}

TEST_F(DecodeRun, AStreamHeaderCutByTheEndOfTheFileIsNotTakenFromTheEntryBefore) {
    FixtureEntry cut;
    cut.name = "CUT";
    cut.method = 0;
    // Only five bytes of the stream remain and the entry is the last one, so the archive ends
    // inside the stream's header. FIRST has put a whole header through just before, which must not
    // fill the gap.
    cut.data = LiteralStream("abc").substr(0, 5);
    ArchiveBuilder archive;
    archive.Marker().Entry(Compressed("FIRST", Pattern(100))).Entry(cut);
    EXPECT_EQ(Run(archive, "Yx"), ExitEntryFailed);
    EXPECT_EQ(fs::file_size("CUT"), 0u);
}

TEST_F(DecodeRun, DamagedStreamDataIsCaughtByTheChecksum) {
    FixtureEntry damaged = Compressed("DAMAGED", Pattern(3000));
    // One flipped bit in the stream, with the header left as it was. The n then declines to
    // continue, and the file already written is removed.
    damaged.data[200] = char(damaged.data[200] ^ 0x10);
    ArchiveBuilder archive;
    archive.Marker().Entry(damaged);
    EXPECT_EQ(Run(archive, "Yn"), ExitEntryFailed);
    EXPECT_FALSE(fs::exists("DAMAGED"));
}

}  // namespace

// Whole runs of the self-extractor in-process: archive fixtures in a scratch
// directory, keys from a script, the screen looked at at every key read.
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/testing.h"
#include "driver/driver.h"
#include "driver/exit_status.h"
#include "driver/extract_state.h"
#include "engine/engine.h"
#include "driver/usage_text.h"
#include "tests/support/archive_builder.h"
#include "tests/support/file_stamp.h"
#include "tests/support/first_difference.h"
#include "tests/support/scratch_directory.h"

// Runs after every look the driver takes at an entry's name (through the
// driver's test hook), with the answer it got.
std::function<void(const char* name, bool exists)> afterExists;
// The hook takes a plain function, so this one passes the call on to a std::function that a test
// can fill with a capturing lambda. With none set it does nothing.
void AfterEntryLook(const char* name, bool exists) {
    if (afterExists) afterExists(name, exists);
}

namespace {

namespace fs = std::filesystem;

// The usage text as a user reads it, backslashes as themselves.
const char* const UsageLines[] = {
    R"(How to use TROXU:)",
    R"( )",
    R"(C:\UTIL\TROXU C:\TEST\*.EXE  A:\DRAW\DWG\*.PIC  B:\ALL )",
    R"(|           | |           |  |               |  |     |)",
    R"(|           | |           |  |               |  |     |)",
    R"(|___________| |___________|  |_______________|  |_____|)",
    R"( location       compress         compress         save)",
    R"(    of             all              all         everything)",
    R"(  TROXU        .EXE files       .PIC files      to b drive)",
    R"( in this         in this          in this       as ALL.EXE)",
    R"( directory      directory        directory)",
};

std::string ExpectedUsageText() {
    // The order is LF then CR, both before the first line and after each one, not the usual CR LF.
    std::string text = "\n\r";
    for (const char* line : UsageLines) text += std::string(line) + "\n\r";
    return text;
}

// What standard output receives: every "\n" as CR LF, and a final CR LF.
std::string ExpectedStdout() {
    std::string out;
    // Each LF gains a CR in front while the CR that follows it stays, so one "\n\r" comes out as
    // CR LF CR.
    for (char c : ExpectedUsageText()) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out + "\r\n";
}

std::string Padded(const std::string& text, size_t width = 35) {
    // The comparison comes first because the subtraction is unsigned and would wrap for a text
    // wider than the row. Such a text is returned uncut.
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// A centred message's row as ShowCentredMessage leaves it (n counts a
// trailing "\r\n" that is not shown).
std::string Centred(const std::string& visible, int n) {
    // Columns count from 1 within the 35-cell row. "Decompressed 3 files" has n = 20, giving
    // column 9 and so eight blanks. From n = 38 on the result would drop below 1 and is held
    // there.
    int column = 19 - n / 2;
    if (column < 1) column = 1;
    return Padded(std::string(size_t(column - 1), ' ') + visible);
}

class DriverRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.Made());
        root = scratch.Path();
        fs::create_directory(root + "/out");
        previous = fs::current_path();
        // Entries go to the current directory, so out receives nothing but what the run creates.
        // The archive lies in root and never shows up in Listing.
        fs::current_path(root + "/out");
        sfx = root + "/SAMPLE.EXE";
    }
    void TearDown() override {
        // The process must leave the scratch directory before the scratch member is destroyed with
        // the fixture.
        if (!previous.empty()) fs::current_path(previous);
    }

    // Runs with keys; the user's screen holds a line of text and the cursor
    // stands below it, so that the restore can be seen.
    int Run(const ArchiveBuilder& archive, const std::string& keys, const char* argv0 = "C:\\UTIL\\SAMPLE.EXE") {
        EXPECT_TRUE(archive.WriteTo(sfx));
        ScriptedConsoleStart(keys, 1, 12);
        ScriptedPutText(1, 11, "C:\\> sample", 0x07);
        // The snapshot is taken after the sample line is drawn and before the driver starts, so it
        // holds exactly what the run has to put back.
        before = ScriptedCells();
        // onKey runs before the text area is saved, and screens[i] is what stood there when key i
        // was read. Run never empties screens, so a test that runs twice and looks at fixed
        // positions or at the number of screens has to clear it in between.
        ScriptedConsoleOnKeyRead([this](int key) {
            if (onKey) onKey(key);
            screens.push_back(Window());
        });
        ScriptedConsoleOnPresent([this] {
            if (onPresent) onPresent();
        });
        int status = SelfExtractorRun(argv0, sfx.c_str());
        // Every run ends with the user's screen, cursor and shape back, and
        // the usage text on standard output.
        EXPECT_EQ(ScriptedCells(), before);
        EXPECT_EQ(ScriptedCursorColumn(), 1);
        EXPECT_EQ(ScriptedCursorRow(), 12);
        EXPECT_EQ(ScriptedCursorShape(), 0x0607);
        EXPECT_FALSE(ScriptedScreenSaved());
        EXPECT_EQ(ScriptedStdout(), ExpectedStdout());
        return status;
    }

    // The text area's six rows.
    static std::vector<std::string> Window() {
        std::vector<std::string> rows;
        // Index 0 is screen row 10, so [2] is row 12 with the main message, [3] is row 13 below it
        // and [5] is row 15, the last one.
        for (int16_t row = 10; row <= 15; ++row) rows.push_back(ScriptedText(row, 23, 57));
        return rows;
    }

    static std::string Contents(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::vector<std::string> Listing() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
        // A directory iterator returns names in no fixed order; sorting lets a listing be compared
        // with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDirectory scratch{"troxu-driver"};
    std::string root, sfx;
    fs::path previous;
    std::vector<uint8_t> before;
    std::vector<std::vector<std::string>> screens;  // the text area at each key read
    // Receives the number of the key about to be read, counted from 0, so 0 is the start question.
    std::function<void(int)> onKey;
    std::function<void()> onPresent;  // whenever the screen is brought up to date
};

std::string Pattern(size_t n) {
    std::string s;
    // The factor 37 is odd, so 256 neighbouring positions run through every byte value. The i >> 8
    // term shifts each further 256 bytes by one, so a block written twice or left out does not go
    // unnoticed.
    for (size_t i = 0; i < n; ++i) s += char((i * 37 + (i >> 8)) & 0xFF);
    return s;
}

TEST(DriverWorkArea, TheRunsWorkAreaIsTheSizeEveryStreamWasCheckedAgainst) {
    uint16_t least = 0, most = 0;
    // The work area's size is a constant in the driver, while the engine computes what it needs. A
    // change to either without the other fails here.
    EXPECT_EQ(EngineSizeForParameters(SizingParameter, &least, &most), RunWorkAreaParagraphs);
}

TEST_F(DriverRun, UsageTextBytes) {
    EXPECT_EQ(std::string(UsageText), ExpectedUsageText());
    EXPECT_EQ(ExpectedUsageText().size(), 532u);
    // The text holds 12 line feeds, one in front and one after each of the 11 lines. Each gains a
    // CR, and a final CR LF follows: 532 + 12 + 2 = 546.
    EXPECT_EQ(ExpectedStdout().size(), 546u);
}

TEST_F(DriverRun, StoredEntriesAreWrittenWithDateAndAttributes) {
    FixtureEntry big;
    big.name = "BIG.DAT";
    big.data = Pattern(1025);  // two chunks: 1024 and 1
    FixtureEntry empty;
    empty.name = "EMPTY";
    FixtureEntry locked;
    locked.name = "READ.ME";
    locked.data = "read me\r\n";
    // In DOS attributes 0x01 is read-only and 0x20 is archive. The read-only bit must end up as a
    // file mode without any write permission.
    locked.attributes = 0x21;
    // A packed DOS date keeps the years since 1980 in the top seven bits, then four bits of month
    // and five of day: 1980 + 14 is 1994.
    locked.date = uint16_t((14 << 9) | (6 << 5) | 23);  // 23 June 1994
    // DOS time has only five bits for the seconds and stores them halved, so 28 stands for 56 and
    // an odd second cannot be expressed.
    locked.time = uint16_t((12 << 11) | (34 << 5) | 28);  // 12:34:56
    ArchiveBuilder archive;
    archive.Stub(std::string(777, 'x')).Marker().Entry(big).Entry(empty).Entry(locked);

    onKey = [](int key) {
        if (key == 0) {
            // Box, shadow and title at the start question.
            EXPECT_EQ(ScriptedCharacter(22, 9), 0xC9);
            EXPECT_EQ(ScriptedCharacter(58, 9), 0xBB);
            EXPECT_EQ(ScriptedCharacter(22, 16), 0xC8);
            EXPECT_EQ(ScriptedCharacter(58, 16), 0xBC);
            EXPECT_EQ(ScriptedAttribute(22, 9), 0x71);
            EXPECT_EQ(ScriptedText(9, 37, 44), " SAMPLE ");
            EXPECT_EQ(ScriptedAttribute(59, 12), 0x08);
            EXPECT_EQ(ScriptedAttribute(30, 17), 0x08);
            EXPECT_EQ(ScriptedAttribute(23, 10), 0x70);
            EXPECT_EQ(ScriptedCursorShape(), 0x0607);
        } else {
            // After the start question the cursor has another shape, and it keeps it up to the
            // summary. Run then checks that 0x0607 is back.
            EXPECT_EQ(ScriptedCursorShape(), 0x2006);
        }
    };
    EXPECT_EQ(Run(archive, "Yx"), ExitAllDone);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0][2], Padded(" OK to start unTROXUing [Y/N] "));
    EXPECT_EQ(screens[1][2], Centred("Decompressed 3 files", 20));
    EXPECT_EQ(screens[1][5], Padded("Any key to exit!"));

    EXPECT_EQ(Listing(), (std::vector<std::string>{"BIG.DAT", "EMPTY", "READ.ME"}));
    EXPECT_SAME_BYTES(Contents("BIG.DAT"), big.data);
    EXPECT_EQ(Contents("EMPTY"), "");
    EXPECT_EQ(Contents("READ.ME"), locked.data);
    struct stat info;
    ASSERT_EQ(stat("READ.ME", &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u);
    EXPECT_EQ(LocalStamp("READ.ME"), "1994-06-23 12:34:56");
    ASSERT_EQ(stat("BIG.DAT", &info), 0);
    // The counterpart to READ.ME: an entry without the read-only attribute stays writable for its
    // owner.
    EXPECT_NE(info.st_mode & 0200, 0u);
}

TEST_F(DriverRun, EachEntrysMessageIsShownBeforeItsDataIsWritten) {
    // No key is read and nothing else is drawn while a big entry is copied:
    // its message must reach the screen before the first byte is written.
    FixtureEntry stored;
    stored.name = "BIG.DAT";
    stored.data = Pattern(5000);
    ArchiveBuilder archive;
    archive.Marker().Entry(stored).Stored("NEXT.TXT", "next");
    std::vector<std::pair<std::string, std::string>> shown;  // message row, what existed
    // Each time the screen is brought up to date, this notes the message row together with the
    // files that exist and their sizes at that moment.
    onPresent = [&] {
        std::string files;
        for (const char* name : {"BIG.DAT", "NEXT.TXT"})
            if (fs::exists(name)) files += std::string(name) + ":" + std::to_string(fs::file_size(name)) + " ";
        shown.emplace_back(Window()[2], files);
    };
    EXPECT_EQ(Run(archive, "Yx"), ExitAllDone);
    auto find = [&](const std::string& row) {
        // The first match is returned, so the sizes are those from when the message first
        // appeared, not from a later redraw with the same row.
        for (const auto& [r, files] : shown)
            if (r == row) return files;
        return std::string("never shown");
    };
    // Size 0 shows that the file had been created but nothing written. By the time of the second
    // message all 5000 bytes of the first entry are there.
    EXPECT_EQ(find(Centred("Writing BIG.DAT", 17)), "BIG.DAT:0 ");
    EXPECT_EQ(find(Centred("Writing NEXT.TXT", 18)), "BIG.DAT:5000 NEXT.TXT:0 ");
}

TEST_F(DriverRun, TitleIsTheProgramsNamePart) {
    // The cases fix how the name is cut: everything up to the last backslash, slash or colon goes,
    // the extension is dropped, and at most eight characters remain.
    struct Case {
        const char* argv0;
        int16_t blank;  // column of the blank before the title
        const char* title;
    } cases[] = {
        {"A:\\X.EXE", 40, "X"},
        {"/usr/local/bin/ABCDE", 38, "ABCDE"},
        {"C:LONGNAME9.EXE", 36, "LONGNAME"},
        {"sub/dir\\my.archive.sfx", 36, "my.archi"},
    };
    for (const Case& c : cases) {
        std::string row;
        // The lambda refers to a row that lives for one pass of the loop, so it is set anew before
        // each Run.
        onKey = [&](int key) {
            if (key == 0) row = ScriptedText(9, 22, 58);
        };
        ArchiveBuilder archive;
        archive.Marker().Stored("A", "a");
        EXPECT_EQ(Run(archive, "n", c.argv0), ExitDeclined);
        std::string title = c.title;
        // The row spans columns 22 to 58. For "X" with the blank at 40, 17 bars fill 23 to 39, the
        // title stands at 41, a blank at 42, and 57 - 42 = 15 bars lead up to the right corner, 37
        // cells in all.
        std::string expected = std::string(1, char(0xC9)) + std::string(size_t(c.blank - 23), char(0xCD)) + " " +
                               title + " ";
        expected += std::string(size_t(57 - (c.blank + 1 + title.size())), char(0xCD)) + char(0xBB);
        EXPECT_EQ(row, expected) << c.argv0;
    }
}

TEST_F(DriverRun, DecliningWritesNothing) {
    ArchiveBuilder archive;
    archive.Marker().Stored("A.TXT", "a");
    // The letter n, Enter, Escape and a script with no key at all must each count as a no. The
    // lowercase y further down counts as a yes.
    for (const char* key : {"n", "\r", "\x1b", ""}) {
        EXPECT_EQ(Run(archive, key), ExitDeclined) << int(key[0]);
        EXPECT_TRUE(Listing().empty());
    }
    EXPECT_EQ(Run(archive, "yx"), ExitAllDone);
    EXPECT_EQ(Contents("A.TXT"), "a");
}

TEST_F(DriverRun, TheMarkerIsFoundWhereverItStands) {
    // The offsets are chosen around 1024-byte blocks that overlap by 10. At 1020 only four marker
    // bytes lie in the first block. The second block would cover 1014 to 2037, so a marker at 2033
    // has five bytes in it and the rest beyond.
    struct Case {
        const char* what;
        size_t offset;
    } cases[] = {
        {"at the start", 0},
        {"odd offset", 333},
        {"cut by the first block boundary", 1020},
        {"first byte in the last 10 of a block", 1014 + 1024 - 5},
        {"right after an overlap", 1014},
        {"several blocks in", 5000},
    };
    for (const Case& c : cases) {
        ArchiveBuilder archive;
        archive.Stub(Pattern(c.offset)).Marker('Z').Stored("FOUND", c.what);
        EXPECT_EQ(Run(archive, "Yx"), ExitAllDone) << c.what;
        EXPECT_EQ(Contents("FOUND"), c.what);
        // A FOUND left behind would bring up the overwrite question in the next pass, for which
        // the script "Yx" has no key.
        fs::remove("FOUND");
    }
    // Two markers: only the first counts, the second is an entry's data.
    ArchiveBuilder twice;
    twice.Stub("stub").Marker().Stored("FIRST", ArchiveMarkerBytes() + "tail");
    EXPECT_EQ(Run(twice, "Yx"), ExitAllDone);
    EXPECT_EQ(Listing(), std::vector<std::string>{"FIRST"});
}

TEST_F(DriverRun, NoArchiveIsNoRun) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"short file without a marker", std::string(600, 'x')},
        {"exactly one block", std::string(1024, 'x')},
        {"several blocks", Pattern(4000)},
        {"empty file", std::string()},
        {"marker cut by the end of the file", std::string(100, 'x') + ArchiveMarkerBytes().substr(0, 10)},
    };
    for (const Case& c : cases) {
        ArchiveBuilder archive;
        archive.Raw(c.bytes);
        EXPECT_EQ(Run(archive, "Yx"), ExitNoArchive) << c.what;
        // The one key is the start question's, so the user is asked before it is known whether
        // there is an archive.
        EXPECT_EQ(ScriptedKeysRead(), 1) << c.what;  // no summary
        EXPECT_TRUE(Listing().empty());
    }
    // The own file cannot be read: no box at all.
    ScriptedConsoleStart("Y", 5, 7);
    // This bypasses Run, which would write an archive and place the cursor itself. The usage text
    // still comes out, while no key is read and the cursor stays at 5, 7.
    EXPECT_EQ(SelfExtractorRun("X", (root + "/missing").c_str()), ExitNoArchive);
    EXPECT_EQ(ScriptedKeysRead(), 0);
    EXPECT_EQ(ScriptedStdout(), ExpectedStdout());
    EXPECT_EQ(ScriptedCursorColumn(), 5);
    EXPECT_EQ(ScriptedCursorRow(), 7);
}

TEST_F(DriverRun, OverwriteIsAskedAndAnsweredBothWays) {
    ArchiveBuilder archive;
    archive.Marker().Stored("OLD.TXT", "new").Stored("NEXT", "next");
    // The temporary stream is closed at the end of this statement, so "old" is on disk before the
    // run starts.
    std::ofstream("OLD.TXT") << "old";

    // The keys are start, no to overwriting, and leave. A skipped entry keeps the old file and is
    // not counted, but the run goes on to the next one.
    EXPECT_EQ(Run(archive, "Ynx"), ExitAllDone);
    EXPECT_EQ(Contents("OLD.TXT"), "old");
    EXPECT_EQ(Contents("NEXT"), "next");
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[1][2], Centred("OLD.TXT already exists", 22));
    EXPECT_EQ(screens[1][3], Padded("           Overwrite [Y/N] "));
    EXPECT_EQ(screens[2][2], Centred("Decompressed 1 files", 20));

    screens.clear();
    // With NEXT gone only OLD.TXT raises the question again, so a single extra Y is enough. The
    // third run finds both files and needs two answers.
    fs::remove("NEXT");
    EXPECT_EQ(Run(archive, "Yyx"), ExitAllDone);
    EXPECT_EQ(Contents("OLD.TXT"), "new");
    EXPECT_EQ(screens.back()[2], Centred("Decompressed 2 files", 20));

    // Every entry skipped: the count is 0.
    screens.clear();
    EXPECT_EQ(Run(archive, "YNNx"), ExitAllDone);
    EXPECT_EQ(screens.back()[2], Centred("Decompressed 0 files", 20));
}

TEST_F(DriverRun, TheSummaryCountsPast16Bits) {
    // 40,000 is negative as a 16-bit count; 65,537 wraps an unsigned one.
    ArchiveBuilder archive;
    archive.Marker();
    // The names alternate between F0 and F1. The first two entries create the files, and the other
    // 65,535 each ask about overwriting, which is the number of Y answers in the script.
    for (int i = 0; i < 65537; ++i) archive.Stored("F" + std::to_string(i % 2), "");
    // The two names come again and again: each overwrite is answered yes.
    EXPECT_EQ(Run(archive, "Y" + std::string(65535, 'Y') + "x"), ExitAllDone);
    EXPECT_EQ(screens.back()[2], Centred("Decompressed 65537 files", 24));
}

TEST_F(DriverRun, WhatCannotBeCreatedEndsTheRun) {
    ArchiveBuilder archive;
    archive.Marker().Stored("FIRST", "1").Stored("TARGET", "data").Stored("LATER", "3");
    // Each prepare puts something at TARGET that must not be replaced, even though the script has
    // a second Y ready in case overwriting is asked about.
    struct Case {
        const char* what;
        std::function<void()> prepare;
    } cases[] = {
        {"read-only file", [] {
             std::ofstream("TARGET") << "keep";
             chmod("TARGET", 0444);
         }},
        {"directory", [] { fs::create_directory("TARGET"); }},
        {"symbolic link", [this] {
             std::ofstream(root + "/outside") << "keep";
             fs::create_symlink(root + "/outside", "TARGET");
         }},
        {"dangling symbolic link", [this] { fs::create_symlink(root + "/nowhere", "TARGET"); }},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        // Removing a symbolic link removes the link and not what it points to. The error code
        // overloads keep the first pass, where nothing exists yet, from throwing.
        fs::remove_all("TARGET", ignored);
        fs::remove("FIRST", ignored);
        c.prepare();
        screens.clear();
        EXPECT_EQ(Run(archive, "YYx"), ExitEntryFailed) << c.what;
        // Only FIRST counts. The failed entry ends the run, yet the summary is still shown because
        // a file was completed before it.
        EXPECT_EQ(screens.back()[2], Centred("Decompressed 1 files", 20)) << c.what;
        EXPECT_FALSE(fs::exists("LATER")) << c.what;
    }
    // Checked after all cases: neither link was followed, so the file outside kept its text and
    // the dangling link's target was not created.
    EXPECT_EQ(Contents(root + "/outside"), "keep");
    EXPECT_FALSE(fs::exists(root + "/nowhere"));
}

TEST_F(DriverRun, AFileMadeAfterTheLookIsNeitherWrittenNorCut) {
    ArchiveBuilder archive;
    archive.Marker().Stored("FIRST", "1").Stored("RACE", "ours").Stored("LATER", "3");
    // Another run in the same directory creates RACE just after this one
    // found it absent.
    afterExists = [](const char* name, bool exists) {
        // The file is made and closed inside the hook, between the driver's look and its attempt
        // to create. The driver must then fail on the existing file instead of opening and
        // truncating it.
        if (!exists && std::string(name) == "RACE") std::ofstream("RACE") << "theirs";
    };
    afterEntryLookHook = AfterEntryLook;
    int status = Run(archive, "Yx");
    // Both are globals that outlive the test, so they are reset before the expectations and cannot
    // affect a later run.
    afterEntryLookHook = nullptr;
    afterExists = nullptr;
    EXPECT_EQ(status, ExitEntryFailed);
    EXPECT_EQ(Contents("RACE"), "theirs");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"FIRST", "RACE"}));
    EXPECT_EQ(screens.back()[2], Centred("Decompressed 1 files", 20));
}

TEST_F(DriverRun, ChecksumMismatchAnsweredBothWays) {
    FixtureEntry bad;
    bad.name = "BAD.BIN";
    bad.data = "damaged";
    // A checksum set by hand, so that the data itself is stored whole and only the comparison at
    // the end fails.
    bad.crc = 0x1234;
    ArchiveBuilder archive;
    archive.Marker().Stored("GOOD", "good").Entry(bad).Stored("LAST", "last");

    // Yes to continuing keeps the file and counts it like the others, hence 3.
    EXPECT_EQ(Run(archive, "YYx"), ExitAllDone);
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[1][2], Centred("Corrupted data in BAD.BIN", 25));
    EXPECT_EQ(screens[1][3], Padded("          Continue [Y/N]"));
    EXPECT_EQ(Contents("BAD.BIN"), "damaged");
    EXPECT_EQ(screens[2][2], Centred("Decompressed 3 files", 20));

    for (const auto& e : Listing()) fs::remove(e);
    screens.clear();
    // No to continuing deletes the file just written and ends the run before LAST. GOOD was
    // already complete, so there is a summary and the x is read.
    EXPECT_EQ(Run(archive, "Ynx"), ExitEntryFailed);
    EXPECT_EQ(Listing(), std::vector<std::string>{"GOOD"});
    EXPECT_EQ(screens.back()[2], Centred("Decompressed 1 files", 20));

    // At the first entry: no summary.
    ArchiveBuilder first;
    first.Marker().Entry(bad);
    EXPECT_EQ(Run(first, "Yn"), ExitEntryFailed);
    // The two keys are the start question and the refusal to continue. With no file completed, no
    // summary waits for a third.
    EXPECT_EQ(ScriptedKeysRead(), 2);
    EXPECT_FALSE(fs::exists("BAD.BIN"));
}

TEST_F(DriverRun, BadHeadersAreRefusedBeforeAnythingIsAskedOrCreated) {
    // Sets the name bytes directly, for names that no proper entry would carry.
    auto named = [](const std::string& raw) {
        FixtureEntry e;
        e.rawName = raw;
        e.data = "x";
        return e;
    };
    FixtureEntry zeroLength;
    zeroLength.name = "LOOP";
    // With length 0 the next entry would begin where this one does, and the run would never get
    // any further.
    zeroLength.length = 0;
    FixtureEntry shortLength = zeroLength;
    shortLength.length = 30;
    FixtureEntry overflow;
    overflow.name = "FAR";
    overflow.data = "x";
    // Added to the entry's position this passes 32 bits. An entry at offset 100 would have its
    // successor at 84, back before itself, if the sum were allowed to wrap.
    overflow.length = 0xFFFFFFF0;
    FixtureEntry cut;
    cut.name = "CUT";
    cut.data = "only a part";
    // The header announces 5000 bytes while only 11 follow before the archive ends.
    cut.size = 5000;
    // Bytes after the last entry are judged by content as well as length: 20 bytes of a real
    // header are a damaged entry, but 20 bytes of fill are a normal end of the archive.
    struct Case {
        const char* what;
        std::string entry;
        int status;
    } cases[] = {
        {"drive", FixtureHeader(named("C:EVIL")) + "x", ExitEntryFailed},
        {"parent directory", FixtureHeader(named("..\\EVIL")) + "x", ExitEntryFailed},
        {"slash", FixtureHeader(named("../../EVIL")) + "x", ExitEntryFailed},
        {"dot", FixtureHeader(named(".")) + "x", ExitEntryFailed},
        {"dot dot", FixtureHeader(named("..")) + "x", ExitEntryFailed},
        {"empty name", FixtureHeader(named(std::string(13, '\0'))) + "x", ExitEntryFailed},
        {"escape sequence", FixtureHeader(named("\x1b[2JX")) + "x", ExitEntryFailed},
        {"length 0", FixtureHeader(zeroLength), ExitEntryFailed},
        {"length inside the header", FixtureHeader(shortLength), ExitEntryFailed},
        {"length past 4 GiB", FixtureHeader(overflow) + "x", ExitEntryFailed},
        {"header cut short", FixtureHeader(named("ABC")).substr(0, 20), ExitEntryFailed},
        {"end-of-file fill", std::string(123, '\x1a'), ExitAllDone},
        {"end-of-file fill shorter than a header", std::string(20, '\x1a'), ExitAllDone},
        {"1 byte after the last entry", std::string(1, '\x1a'), ExitAllDone},
        {"4 bytes after the last entry", std::string(4, '\x7f'), ExitAllDone},
    };
    for (const Case& c : cases) {
        ArchiveBuilder archive;
        // A good entry comes first, so each run has something to count and the summary appears
        // even where the second entry is refused.
        archive.Marker().Stored("BEFORE", "b").Raw(c.entry);
        screens.clear();
        EXPECT_EQ(Run(archive, "Yx"), c.status) << c.what;
        EXPECT_EQ(screens.size(), 2u) << c.what;  // start and summary: nothing asked
        EXPECT_EQ(Listing(), std::vector<std::string>{"BEFORE"}) << c.what;
        fs::remove("BEFORE");
    }
    // Stored data that ends early ends the run; the part written stays.
    ArchiveBuilder early;
    early.Marker().Entry(cut);
    EXPECT_EQ(Run(early, "Yx"), ExitEntryFailed);
    EXPECT_EQ(Contents("CUT"), "only a part");
}

TEST_F(DriverRun, AWriteThatFailsEndsTheRun) {
    // A file size limit stands in for a full disk: the 1024-byte chunk is
    // only partly taken.
    ArchiveBuilder archive;
    archive.Marker().Stored("HUGE", Pattern(3000)).Stored("LATER", "l");
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Exceeding the limit raises SIGXFSZ, which by default kills the process. Once it is ignored,
    // the write reports the failure to the driver instead.
    void (*previousHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    onKey = [&](int key) {
        struct rlimit small = saved;
        small.rlim_cur = 1500;
        // The limit is applied at the first key, when Run has already written the archive, which
        // is itself longer than 1500 bytes. Only the soft limit is lowered, so it can be raised
        // again afterwards.
        if (key == 0) setrlimit(RLIMIT_FSIZE, &small);
    };
    int status = Run(archive, "Yx");
    // Limit and handler are put back before any expectation is evaluated, so the rest of the test
    // process runs under its usual settings.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(status, ExitEntryFailed);
    // The first chunk brings the file to 1024 bytes, and of the second only 476 fit below the
    // limit. The partly written file stays.
    EXPECT_EQ(fs::file_size("HUGE"), 1500u);
    EXPECT_FALSE(fs::exists("LATER"));
}

}  // namespace

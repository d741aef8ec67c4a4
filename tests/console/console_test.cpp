// The console operations over the scripted backend: the window rules the
// dialog relies on, refused rectangles, the bounded formatter, keys, stdout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/glyphs.h"
#include "console/testing.h"

namespace {

// A 5 x 3 window at columns 11-15, rows 6-8, on a screen whose rows each
// hold one repeated digit, so that scrolling and stray writes show.
constexpr int16_t L = 11, T = 6, R = 15, B = 8;

void StartWithPattern() {
    ScriptedConsoleStart("");
    for (int16_t row = 1; row <= ScreenRows; ++row)
        ScriptedPutText(1, row, std::string(ScreenColumns, char('0' + row % 10)), 0x07);
    // ASSERT_TRUE returns from the function it is in, so this helper has to be void; the attribute
    // set next differs from the pattern's 0x07, which makes written cells stand out.
    ASSERT_TRUE(SetWindow(L, T, R, B));
    SetTextAttribute(0x1E);
}

std::vector<std::string> WindowRows() {
    return {ScriptedWindowRow(1), ScriptedWindowRow(2), ScriptedWindowRow(3)};
}

// Everything outside the window still shows the pattern.
void ExpectOutsideUntouched() {
    for (int16_t row = 1; row <= ScreenRows; ++row)
        for (int16_t column = 1; column <= ScreenColumns; ++column) {
            // Window cells are skipped. ASSERT ends the scan at the first wrong cell, so a bad
            // scroll is not reported once for each cell.
            if (column >= L && column <= R && row >= T && row <= B) continue;
            ASSERT_EQ(ScriptedCharacter(column, row), '0' + row % 10) << column << "," << row;
            ASSERT_EQ(ScriptedAttribute(column, row), 0x07) << column << "," << row;
        }
}

struct WriteCase {
    const char* text;
    std::vector<std::string> rows;
    int16_t column, row;  // the cursor afterwards, window coordinates
    int bells;
};

TEST(WriteText, FollowsTheWindowRules) {
    // A line feed keeps the column: after ab the cursor is at column 3, so cd lands on columns 3
    // and 4 of row 2. A full row wraps at once, and at the bottom that scrolls: of the 15 letters
    // the first five leave the window and row 3 ends blank.
    const WriteCase cases[] = {
        {"ab\rX", {"Xb666", "77777", "88888"}, 2, 1, 0},
        {"ab\ncd", {"ab666", "77cd7", "88888"}, 5, 2, 0},
        {"abc\b\bX", {"aXc66", "77777", "88888"}, 3, 1, 0},
        {"\b\bX", {"X6666", "77777", "88888"}, 2, 1, 0},
        {"\aZ\a", {"Z6666", "77777", "88888"}, 2, 1, 2},
        {"abcde", {"abcde", "77777", "88888"}, 1, 2, 0},  // wraps at once
        {"abcdefg", {"abcde", "fg777", "88888"}, 3, 2, 0},
        {"\n\n\nx", {"77777", "88888", "x    "}, 2, 3, 0},
        {"abcdefghijklmno", {"fghij", "klmno", "     "}, 1, 3, 0},
        {"\n\n\n\n\n\n", {"     ", "     ", "     "}, 1, 3, 0},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts from a fresh pattern, with the bell count back at 0: the row after the
        // one with two bells expects none.
        StartWithPattern();
        // The pattern row 6 holds '6'; the window's own rows start as 6, 7, 8.
        WriteText(c.text);
        EXPECT_EQ(WindowRows(), c.rows);
        EXPECT_EQ(CursorColumn(), c.column);
        EXPECT_EQ(CursorRow(), c.row);
        EXPECT_EQ(ScriptedBells(), c.bells);
        ExpectOutsideUntouched();
    }
}

TEST(WriteText, WritesAndScrollsInTheCurrentAttribute) {
    StartWithPattern();
    WriteText("abcdefghijklmno");  // the last cell scrolls: a blank new row
    for (int16_t column = L; column <= R; ++column) {
        // The top row holds fghij, written one row lower and moved up with its attribute; the new
        // bottom row takes the current attribute, not the pattern's.
        EXPECT_EQ(ScriptedAttribute(column, T), 0x1E);
        EXPECT_EQ(ScriptedAttribute(column, B), 0x1E);
        EXPECT_EQ(ScriptedCharacter(column, B), ' ');
    }
    // Any byte but the four control ones is a glyph in a cell.
    StartWithPattern();
    // Five bytes, just the width of the window, so they fill row 1 and nothing scrolls; an escape
    // sequence is not interpreted.
    WriteText("\x1b[2J\x01");
    EXPECT_EQ(ScriptedText(T, L, R), "\x1b[2J\x01");
}

TEST(MoveCursor, IgnoresPositionsOutsideTheWindow) {
    StartWithPattern();
    MoveCursor(4, 2);
    // The window is 5 by 3, so 6 and 4 are the first values past it. Pairs such as {6, 1} have one
    // good half, and neither half may be applied: the row has to stay 2.
    const int16_t outside[][2] = {{0, 1}, {1, 0}, {6, 1}, {1, 4}, {-1, -1}, {6, 4}, {32767, 1}};
    for (const auto& p : outside) {
        MoveCursor(p[0], p[1]);
        EXPECT_EQ(CursorColumn(), 4) << p[0] << "," << p[1];
        EXPECT_EQ(CursorRow(), 2) << p[0] << "," << p[1];
    }
    MoveCursor(5, 3);
    EXPECT_EQ(ScriptedCursorColumn(), R);
    EXPECT_EQ(ScriptedCursorRow(), B);
}

TEST(Rectangles, OffScreenOrInvertedAreRefused) {
    const int16_t refused[][4] = {
        {0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
        {10, 5, 9, 5},  {10, 5, 10, 4}, {-3, -3, -1, -1}, {81, 26, 81, 26},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(::testing::Message() << r[0] << "," << r[1] << "," << r[2] << "," << r[3]);
        StartWithPattern();
        MoveCursor(2, 2);
        // Twice the 4000 bytes an 80 by 25 screen needs, filled with a value that shows if
        // SaveRect writes before it refuses.
        std::vector<uint8_t> cells(8000, 0xAA);
        EXPECT_FALSE(SaveRect(r[0], r[1], r[2], r[3], cells.data()));
        EXPECT_EQ(cells, std::vector<uint8_t>(8000, 0xAA));
        EXPECT_FALSE(RestoreRect(r[0], r[1], r[2], r[3], cells.data()));
        EXPECT_FALSE(SetWindow(r[0], r[1], r[2], r[3]));
        EXPECT_EQ(ScriptedCursorColumn(), L + 1);  // the window and cursor stand
        EXPECT_EQ(ScriptedCursorRow(), T + 1);
        // Clearing tells which window is in force: if a refused SetWindow had taken effect, cells
        // outside the old one could be blanked and found below.
        ClearWindow();
        ExpectOutsideUntouched();
    }
}

TEST(Rectangles, CopyRowByRowCharacterThenAttribute) {
    StartWithPattern();
    ScriptedPutText(79, 24, "xy", 0x4F);
    uint8_t cells[8] = {};
    ASSERT_TRUE(SaveRect(79, 24, 80, 25, cells));
    const uint8_t expected[8] = {'x', 0x4F, 'y', 0x4F, '5', 0x07, '5', 0x07};
    EXPECT_EQ(std::vector<uint8_t>(cells, cells + 8), std::vector<uint8_t>(expected, expected + 8));
    const uint8_t back[4] = {'p', 0x12, 'q', 0x34};
    ASSERT_TRUE(RestoreRect(1, 1, 1, 2, back));
    EXPECT_EQ(ScriptedCharacter(1, 2), 'q');
    EXPECT_EQ(ScriptedAttribute(1, 1), 0x12);
}

TEST(ClearWindow, BlanksOnlyTheWindowAndHomesTheCursor) {
    StartWithPattern();
    WriteText("abcdefg");
    ClearWindow();
    EXPECT_EQ(WindowRows(), std::vector<std::string>(3, "     "));
    EXPECT_EQ(ScriptedAttribute(R, B), 0x1E);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
    ExpectOutsideUntouched();
}

struct FormatCase {
    const char* format;
    FormatArgument argument;
    const char* expected;
};

TEST(FormatText, ConversionsAndBounds) {
    // The lowest 32-bit value is written as a difference because 2147483648 does not fit an int;
    // it also has no positive counterpart to convert. A percent sign at the end and an unknown
    // conversion are copied as they stand.
    const FormatCase cases[] = {
        {"Decompressed %d files", FormatArgument(int32_t(0)), "Decompressed 0 files"},
        {"%d%% complete", FormatArgument(int32_t(100)), "100% complete"},
        {"%d", FormatArgument(int32_t(-2147483647 - 1)), "-2147483648"},
        {"%s already exists", FormatArgument("A.TXT"), "A.TXT already exists"},
        {"[%s]", FormatArgument(static_cast<const char*>(nullptr)), "[]"},
        {"50%", FormatArgument(), "50%"},
        {"%x%", FormatArgument(), "%x%"},
    };
    for (const FormatCase& c : cases) {
        char buffer[80];
        EXPECT_EQ(FormatText(buffer, sizeof buffer, c.format, c.argument), int16_t(strlen(c.expected)));
        EXPECT_STREQ(buffer, c.expected);
    }

    // Nothing past the buffer, whatever the name.
    std::string name(300, 'N');
    char guarded[12];
    memset(guarded, '#', sizeof guarded);
    // A size of 8 leaves room for the 7 letters of Writing and the NUL; the result counts what was
    // stored, and the four # marks behind must survive.
    EXPECT_EQ(FormatText(guarded, 8, "Writing %s\r\n", FormatArgument(name.c_str())), 7);
    EXPECT_EQ(std::string(guarded, 12), std::string("Writing\0####", 12));
    EXPECT_EQ(FormatText(guarded, 1, "%s", FormatArgument("abc")), 0);
    EXPECT_EQ(guarded[0], '\0');
    guarded[0] = '#';
    EXPECT_EQ(FormatText(guarded, 0, "%s", FormatArgument("abc")), 0);
    EXPECT_EQ(guarded[0], '#');
}

TEST(WriteFormatted, WritesLikeWriteTextAndCounts) {
    StartWithPattern();
    SetWindow(23, 10, 57, 15);
    ClearWindow();
    MoveCursor(9, 4);
    // The progress line rewrites the row from column 1 each time.
    auto progressRow = [](const std::string& text) { return text + std::string(35 - text.size(), ' '); };
    // Three carriage returns, 11 blanks, 7% and the 9 characters of complete with its blank make
    // 25: control characters count as well. The row itself gets 22 cells.
    EXPECT_EQ(WriteFormatted("\r\r\r           %d%% complete", FormatArgument(int32_t(7))), 25);
    EXPECT_EQ(ScriptedWindowRow(4), progressRow("           7% complete"));
    EXPECT_EQ(WriteFormatted("\r\r\r           %d%% complete", FormatArgument(int32_t(100))), 27);
    EXPECT_EQ(ScriptedWindowRow(4), progressRow("           100% complete"));
    EXPECT_EQ(CursorColumn(), 25);
}

TEST(Keys, ScriptThenEscapeForEverAndTheHookSeesEachRead) {
    ScriptedConsoleStart("y\x03");
    std::vector<int> seen;
    ScriptedConsoleOnKeyRead([&](int index) { seen.push_back(index); });
    EXPECT_EQ(ReadKey(), 'y');
    EXPECT_EQ(ReadKey(), 3);
    // The script holds two keys; from here on each read gives Escape, and the hook's index goes on
    // counting past the end.
    EXPECT_EQ(ReadKey(), 27);
    EXPECT_EQ(ReadKey(), 27);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));

    EXPECT_EQ(ToUpperAscii('a'), 'A');
    EXPECT_EQ(ToUpperAscii('z'), 'Z');
    EXPECT_EQ(ToUpperAscii('Y'), 'Y');
    EXPECT_EQ(ToUpperAscii('`'), '`');
    EXPECT_EQ(ToUpperAscii('{'), '{');
    EXPECT_EQ(ToUpperAscii(0xE1), 0xE1);
}

TEST(WriteStdoutLine, EveryLineFeedBecomesCrLfPlusAFinalOne) {
    ScriptedConsoleStart("");
    WriteStdoutLine("\n\rab\n\r");
    WriteStdoutLine("");
    WriteStdoutLine(nullptr);
    // A carriage return in the text passes through and is not paired with a line feed; the last
    // two line ends come from the empty text and the null pointer.
    EXPECT_EQ(ScriptedStdout(), "\r\n\rab\r\n\r\r\n\r\n\r\n");
    // Longer than any internal chunk.
    ScriptedConsoleStart("");
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "line\n";
    WriteStdoutLine(lines.c_str());
    std::string expected;
    for (int i = 0; i < 100; ++i) expected += "line\r\n";
    EXPECT_EQ(ScriptedStdout(), expected + "\r\n");
}

TEST(Glyphs, NoCellByteReachesATerminalAsAControlCharacter) {
    // An int counter, since a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int c = 0; c < 256; ++c) {
        char utf8[3];
        uint16_t codePoint = GlyphOf(uint8_t(c));
        EXPECT_FALSE(codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) << c;
        uint8_t n = EncodeUtf8(codePoint, utf8);
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and
        // count as below 0x20.
        for (uint8_t i = 0; i < n; ++i) EXPECT_FALSE(uint8_t(utf8[i]) < 0x20 || utf8[i] == 0x7F) << c;
    }
    EXPECT_EQ(GlyphOf(0xC9), 0x2554);  // the frame: double-line box drawing
    EXPECT_EQ(GlyphOf(0xCD), 0x2550);
    EXPECT_EQ(GlyphOf(0x1B), 0x2190);
    EXPECT_EQ(CharacterOfGlyph(0x00E9), 0x82);
}

}  // namespace

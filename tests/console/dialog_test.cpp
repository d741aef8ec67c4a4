// The ScreenSave, the dialog box and centred messages, on the scripted
// console: the cells a user sees, column by column.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/dialog.h"
#include "console/testing.h"
#include "host/host.h"

namespace {

// A screen full of text in assorted attributes, as a user's might be.
void StartWithUserScreen() {
    // The cursor starts at (7, 12), away from the corner, so the restore test can tell a position
    // put back from one merely reset to (1, 1).
    ScriptedConsoleStart("", 7, 12);
    // Neighbouring cells differ in character, and the attribute cycles through 0x07 to 0x09 by
    // column, so a cell shifted by one place in a row or column shows up in a comparison.
    for (int16_t row = 1; row <= ScreenRows; ++row)
        for (int16_t column = 1; column <= ScreenColumns; ++column)
            ScriptedPutText(column, row, std::string(1, char('A' + (row + column) % 26)),
                            uint8_t(0x07 + column % 3));
}

// These two repeat the formulas of StartWithUserScreen and must change with them; the tests use
// them to ask whether a cell is still the user's.
uint8_t UserCharacter(int16_t column, int16_t row) { return uint8_t('A' + (row + column) % 26); }
uint8_t UserAttribute(int16_t column) { return uint8_t(0x07 + column % 3); }

// The four numbers bound the text area, 35 columns by 6 rows. The frame lies one cell outside it,
// on columns 22 and 58 and rows 9 and 16, and window position (1, 1) is screen position (23, 10).
void DrawSystemBox(const char* title) { DrawDialogBox(23, 10, 57, 15, FrameAttribute, title); }

TEST(DialogBox, FrameCornersEdgesAndAttributes) {
    StartWithUserScreen();
    DrawSystemBox(nullptr);
    // Corners and edges are the double-line characters of code page 437.
    EXPECT_EQ(ScriptedCharacter(22, 9), 0xC9);
    EXPECT_EQ(ScriptedCharacter(58, 9), 0xBB);
    EXPECT_EQ(ScriptedCharacter(22, 16), 0xC8);
    EXPECT_EQ(ScriptedCharacter(58, 16), 0xBC);
    // No title: the top edge is unbroken, 35 cells of 0xCD.
    EXPECT_EQ(ScriptedText(9, 23, 57), std::string(35, '\xCD'));
    EXPECT_EQ(ScriptedText(16, 23, 57), std::string(35, '\xCD'));
    for (int16_t row = 10; row <= 15; ++row) {
        EXPECT_EQ(ScriptedCharacter(22, row), 0xBA);
        EXPECT_EQ(ScriptedCharacter(58, row), 0xBA);
    }
    for (int16_t column = 22; column <= 58; ++column)
        for (int16_t row = 9; row <= 16; ++row)
            if (column == 22 || column == 58 || row == 9 || row == 16)
                ASSERT_EQ(ScriptedAttribute(column, row), 0x71) << column << "," << row;
    // The text area is not touched until the caller clears it; it becomes
    // the window, with the cursor at its top-left.
    for (int16_t column = 23; column <= 57; ++column)
        for (int16_t row = 10; row <= 15; ++row) {
            ASSERT_EQ(ScriptedCharacter(column, row), UserCharacter(column, row));
            ASSERT_EQ(ScriptedAttribute(column, row), UserAttribute(column));
        }
    EXPECT_EQ(ScriptedCursorColumn(), 23);
    EXPECT_EQ(ScriptedCursorRow(), 10);
    SetTextAttribute(0x70);
    ClearWindow();
    // Window row 6 is screen row 15, the last row of the text area. The frame cell checked next,
    // beside that row, shows that clearing stops at the window's edge.
    EXPECT_EQ(ScriptedWindowRow(6), std::string(35, ' '));
    EXPECT_EQ(ScriptedCharacter(22, 15), 0xBA);
}

// The leading blank falls at 23 + (35 - length) / 2, rounded down. For the 8 characters of
// INSTALL8 that is 23 + 13 = 36, which leaves 13 edge cells on the left and 12 on the right.
TEST(DialogBox, TitleStandsInTheTopEdgeBetweenBlanks) {
    struct Case {
        const char* title;
        int16_t blankBefore, first, last, blankAfter;
    } const cases[] = {
        {"A", 40, 41, 41, 42},
        {"SETUP", 38, 39, 43, 44},
        {"INSTALL8", 36, 37, 44, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A fresh screen for each case, so that an earlier title cannot stand in for one that was
        // not drawn.
        StartWithUserScreen();
        DrawSystemBox(c.title);
        EXPECT_EQ(ScriptedCharacter(c.blankBefore, 9), ' ');
        EXPECT_EQ(ScriptedText(9, c.first, c.last), c.title);
        EXPECT_EQ(ScriptedCharacter(c.blankAfter, 9), ' ');
        for (int16_t column = 23; column <= 57; ++column) {
            EXPECT_EQ(ScriptedAttribute(column, 9), 0x71);
            if (column < c.blankBefore || column > c.blankAfter) EXPECT_EQ(ScriptedCharacter(column, 9), 0xCD);
        }
    }
}

TEST(DialogBox, TitleNeverReachesACornerAndAnEmptyOneLeavesTheEdge) {
    StartWithUserScreen();
    DrawSystemBox("");
    EXPECT_EQ(ScriptedText(9, 23, 57), std::string(35, '\xCD'));
    StartWithUserScreen();
    // Of 60 characters 32 remain: 23 + (35 - 32) / 2 = 24 for the blank, the title on 25 to 56,
    // and the second blank on 57, right beside the corner.
    DrawSystemBox(std::string(60, 'T').c_str());
    EXPECT_EQ(ScriptedCharacter(22, 9), 0xC9);
    EXPECT_EQ(ScriptedCharacter(23, 9), 0xCD);
    EXPECT_EQ(ScriptedText(9, 24, 57), " " + std::string(32, 'T') + " ");
    EXPECT_EQ(ScriptedCharacter(58, 9), 0xBB);
}

TEST(DialogBox, ShadowRecoloursAndKeepsTheCharactersUnderIt) {
    StartWithUserScreen();
    DrawSystemBox("SFX");
    // The shadow is the frame's rectangle moved two columns right and one row down, less what the
    // box itself covers: columns 59 and 60 beside it, and row 17 beneath it.
    auto inShadow = [](int16_t column, int16_t row) {
        return ((column == 59 || column == 60) && row >= 10 && row <= 17) ||
               (row == 17 && column >= 24 && column <= 59);
    };
    for (int16_t row = 1; row <= ScreenRows; ++row)
        for (int16_t column = 1; column <= ScreenColumns; ++column) {
            if (column >= 22 && column <= 58 && row >= 9 && row <= 16) continue;  // frame and text
            ASSERT_EQ(ScriptedCharacter(column, row), UserCharacter(column, row)) << column << "," << row;
            ASSERT_EQ(ScriptedAttribute(column, row), inShadow(column, row) ? ShadowAttribute : UserAttribute(column))
                << column << "," << row;
        }
}

TEST(DialogBox, DrawsTheSameWithoutHeap) {
    StartWithUserScreen();
    DrawSystemBox("FULL");
    std::vector<uint8_t> withHeap = ScriptedCells();

    // Take the whole heap, then draw again.
    std::vector<void*> taken;
    // Each size is taken until the allocator returns null, then halved, so the gaps too small for
    // a large block are filled by smaller ones, down to 16 bytes.
    for (uint16_t size = 4096; size >= 16; size /= 2)
        while (void* block = HostHeapAllocate(size)) taken.push_back(block);
    // The shadow keeps the characters beneath it, so both drawings must start from the same screen
    // for the cells to compare equal.
    StartWithUserScreen();
    DrawSystemBox("FULL");
    // A null result confirms that the heap really was exhausted while the box was drawn.
    EXPECT_EQ(SaveScreen(), nullptr);
    // The blocks go back before the comparison, so that later tests find the heap usable whatever
    // its result.
    for (void* block : taken) HostHeapFree(block);
    EXPECT_EQ(ScriptedCells(), withHeap);
}

struct CentredCase {
    const char* format;
    // Null stands for a numeric argument; the test then passes the number 5.
    const char* argument;
    int16_t column, row;       // where the text starts, window coordinates
    int16_t cursorColumn, cursorRow;
};

// The expected columns fit 19 - length / 2, with a line end counted in the length: 26 visible
// characters and "\r\n" make 28, so column 5. For 38 characters that would give 0, and the text is
// expected from (1, 1) instead.
TEST(ShowCentredMessage, PlacesTheTextAtTheComputedColumn) {
    const std::string name38(38 - 15, 'N');  // and " already exists"
    const CentredCase cases[] = {
        {"Decompressed %d files", nullptr, 9, 3, 29, 3},          // 20 characters: 9-28
        {"Decompressing %s\r\n", "ABCDEFGH.TXT", 5, 3, 1, 4},     // 26 visible + "\r\n"
        {"%s already exists", name38.c_str(), 1, 1, 4, 2},        // 38: from (1, 1), wraps at 35
        {"A", nullptr, 19, 3, 20, 3},
    };
    for (const CentredCase& c : cases) {
        SCOPED_TRACE(c.format);
        StartWithUserScreen();
        DrawSystemBox("SFX");
        SetTextAttribute(0x70);
        ClearWindow();
        // The origin is read after ClearWindow, in window coordinates.
        MessageArea area = {CursorColumn(), CursorRow(), {}, 0};
        FormatArgument argument = c.argument ? FormatArgument(c.argument) : FormatArgument(int32_t(5));
        ShowCentredMessage(area, c.format, argument);
        char expected[80];
        int16_t n = FormatText(expected, sizeof expected, c.format, argument);
        EXPECT_EQ(area.messageLength, n);
        EXPECT_STREQ(area.messageBuffer, expected);
        // The line end counts in messageLength but fills no cell, so it is cut off before the
        // screen is compared.
        std::string visible(expected, strcspn(expected, "\r\n"));
        // From the starting column to column 35 there are 36 - column cells. The 38-character
        // message is thus compared over its first 35; its other three wrap, leaving the cursor at
        // (4, 2).
        std::string firstRow = visible.substr(0, size_t(36 - c.column));
        EXPECT_EQ(ScriptedWindowRow(c.row).substr(size_t(c.column - 1), firstRow.size()), firstRow);
        // Nothing but blanks may stand to the left of the text; the search result counts from 0,
        // the column from 1.
        EXPECT_EQ(ScriptedWindowRow(c.row).find_first_not_of(' '), size_t(c.column - 1));
        EXPECT_EQ(CursorColumn(), c.cursorColumn);
        EXPECT_EQ(CursorRow(), c.cursorRow);
    }
}

TEST(ShowCentredMessage, ANameOfAnyLengthStaysInTheBuffer) {
    ScriptedConsoleStart("");
    DrawSystemBox("SFX");
    ClearWindow();
    MessageArea area = {1, 1, {}, 0};
    std::string longName(500, 'L');
    ShowCentredMessage(area, "Corrupted data in %s", FormatArgument(longName.c_str()));
    // The text is cut to 79 characters, which leaves room for the terminating zero in an 80-byte
    // buffer.
    EXPECT_EQ(area.messageLength, 79);
    EXPECT_EQ(strlen(area.messageBuffer), 79u);
    EXPECT_EQ(area.originColumn, 1);  // the fields around the buffer are intact
    EXPECT_EQ(ScriptedCharacter(22, 12), 0xBA);  // and the text stayed in the window
}

TEST(ScreenSave, RestoreGivesBackEveryCellTheCursorAndItsShape) {
    StartWithUserScreen();
    std::vector<uint8_t> before = ScriptedCells();
    // The saved block is compared below as cells alone, so the caller notes the cursor position
    // itself and hands it to RestoreScreen.
    int16_t startColumn = CursorColumn(), startRow = CursorRow();
    uint8_t* save = SaveScreen();
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(save, save + ScreenCellBytes), before);
    EXPECT_TRUE(ScriptedScreenSaved());
    DrawSystemBox("SFX");
    SetTextAttribute(0x70);
    ClearWindow();
    WriteText("\n\r\n OK to start [Y/N] ");
    // Window, text, cursor position and shape have now all been changed, so each check after the
    // restore has something to detect.
    SetCursorShape(CursorHidden);

    RestoreScreen(save, startColumn, startRow);
    EXPECT_EQ(ScriptedCells(), before);
    EXPECT_FALSE(ScriptedScreenSaved());
    EXPECT_EQ(ScriptedCursorShape(), CursorUnderline);
    EXPECT_EQ(ScriptedCursorColumn(), 7);
    EXPECT_EQ(ScriptedCursorRow(), 12);
    int16_t window[4];
    ActiveWindow(&window[0], &window[1], &window[2], &window[3]);
    EXPECT_EQ(std::vector<int16_t>(window, window + 4), (std::vector<int16_t>{1, 1, 80, 25}));

    // Without a copy the cells stay as they are; the rest is reset all the same.
    DrawSystemBox("SFX");
    std::vector<uint8_t> boxed = ScriptedCells();
    // Hidden once more, because the earlier restore already left the underline shape and the check
    // below would otherwise prove nothing.
    SetCursorShape(CursorHidden);
    RestoreScreen(nullptr, 3, 4);
    EXPECT_EQ(ScriptedCells(), boxed);
    EXPECT_EQ(ScriptedCursorShape(), CursorUnderline);
    EXPECT_EQ(ScriptedCursorColumn(), 3);
    EXPECT_EQ(ScriptedCursorRow(), 4);
}

}  // namespace

// The ScreenSave, the framed and shadowed dialog box, centred messages.
// The frame and the shadow are drawn by copying their cells out, changing
// them and copying them back, so that whatever lay under them keeps its
// character: the box never erases the user's text, it only recolours it.
#include "console/dialog.h"

#include "console/console.h"
#include "host/host.h"

namespace {

constexpr uint8_t TopLeft = 0xC9;
constexpr uint8_t TopRight = 0xBB;
constexpr uint8_t BottomLeft = 0xC8;
constexpr uint8_t BottomRight = 0xBC;
constexpr uint8_t Horizontal = 0xCD;
constexpr uint8_t Vertical = 0xBA;

// The widest row of cells: the stand-in buffer when the heap has no room.
constexpr uint16_t RowBytes = ScreenColumns * 2;

bool OnScreen(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    return left >= 1 && top >= 1 && right <= ScreenColumns && bottom <= ScreenRows &&
           left <= right && top <= bottom;
}

uint16_t RectBytes(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    return uint16_t((right - left + 1) * (bottom - top + 1) * 2);
}

int16_t TextLength(const char* text) {
    int16_t n = 0;
    if (text != nullptr)
        while (text[n] != '\0' && n < ScreenColumns) ++n;
    return n;
}

// Give every cell of a run of cells the attribute, keeping its character.
void Recolour(uint8_t* cells, uint16_t count, uint8_t attribute) {
    for (uint16_t i = 0; i < count; ++i) cells[2 * i + 1] = attribute;
}

void SetCell(uint8_t* cells, int16_t index, uint8_t character, uint8_t attribute) {
    cells[2 * index] = character;
    cells[2 * index + 1] = attribute;
}

enum class FrameRow { Top, Middle, Bottom };

// One row of the frame rectangle, width cells: corners and edges, or the two
// sides with the interior carried along.
void DrawFrameRow(uint8_t* cells, int16_t width, FrameRow kind, uint8_t attribute) {
    int16_t last = int16_t(width - 1);
    if (kind == FrameRow::Middle) {
        SetCell(cells, 0, Vertical, attribute);
        SetCell(cells, last, Vertical, attribute);
        return;
    }
    SetCell(cells, 0, kind == FrameRow::Top ? TopLeft : BottomLeft, attribute);
    for (int16_t i = 1; i < last; ++i) SetCell(cells, i, Horizontal, attribute);
    SetCell(cells, last, kind == FrameRow::Top ? TopRight : BottomRight, attribute);
}

// The title in the top row: a blank, the title, a blank, centred on the edge
// cells between the corners. Only characters change: the frame attribute
// stays. A title that would reach a corner is cut to the longest that fits.
void DrawTitle(uint8_t* topRow, int16_t width, const char* title) {
    int16_t edge = int16_t(width - 2);  // cells between the corners
    int16_t length = TextLength(title);
    if (length > edge - 3) length = int16_t(edge - 3);
    if (length <= 0) return;            // an empty title leaves the edge whole
    int16_t p = int16_t((edge - length) / 2 + 1);
    topRow[2 * p] = ' ';
    for (int16_t i = 0; i < length; ++i) topRow[2 * (p + 1 + i)] = uint8_t(title[i]);
    topRow[2 * (p + length + 1)] = ' ';
}

FrameRow KindOf(int16_t row, int16_t top, int16_t bottom) {
    if (row == top) return FrameRow::Top;
    if (row == bottom) return FrameRow::Bottom;
    return FrameRow::Middle;
}

// Recolour one rectangle through buffer (at least its size) or, without one,
// row by row through a stack buffer.
void RecolourRect(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t attribute,
                  uint8_t* buffer) {
    if (!OnScreen(left, top, right, bottom)) return;
    uint16_t width = uint16_t(right - left + 1);
    if (buffer != nullptr) {
        if (!SaveRect(left, top, right, bottom, buffer)) return;
        Recolour(buffer, uint16_t(width * (bottom - top + 1)), attribute);
        RestoreRect(left, top, right, bottom, buffer);
        return;
    }
    uint8_t row[RowBytes];
    for (int16_t y = top; y <= bottom; ++y) {
        if (!SaveRect(left, y, right, y, row)) return;
        Recolour(row, width, attribute);
        RestoreRect(left, y, right, y, row);
    }
}

}  // namespace

uint8_t* SaveScreen() {
    uint8_t* cells = static_cast<uint8_t*>(HostHeapAllocate(ScreenCellBytes));
    if (cells == nullptr) return nullptr;
    if (!SaveRect(1, 1, ScreenColumns, ScreenRows, cells)) {
        HostHeapFree(cells);
        return nullptr;
    }
    return cells;
}

void RestoreScreen(uint8_t* screenSave, int16_t startColumn, int16_t startRow) {
    if (screenSave != nullptr) RestoreRect(1, 1, ScreenColumns, ScreenRows, screenSave);
    SetWindow(1, 1, ScreenColumns, ScreenRows);
    if (screenSave != nullptr) HostHeapFree(screenSave);
    SetCursorShape(CursorUnderline);
    MoveCursor(startColumn, startRow);
}

void DrawDialogBox(int16_t left, int16_t top, int16_t right, int16_t bottom,
                   uint8_t frameAttribute, const char* title) {
    DrawShadow(int16_t(left + 1), top, int16_t(right + 3), int16_t(bottom + 2), ShadowAttribute);
    DrawFrame(int16_t(left - 1), int16_t(top - 1), int16_t(right + 1), int16_t(bottom + 1),
              frameAttribute, title);
    SetWindow(left, top, right, bottom);
}

void DrawShadow(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t attribute) {
    // Right strip (two columns) and bottom strip share one buffer, sized for
    // the larger of the two.
    // Each strip is refused on its own when it leaves the screen.
    if (right - left < 1 || bottom < top) return;
    uint16_t rightBytes = uint16_t(2 * (bottom - top + 1) * 2);
    uint16_t bottomBytes = uint16_t((right - left) * 2);
    uint16_t bytes = rightBytes > bottomBytes ? rightBytes : bottomBytes;
    uint8_t* buffer = static_cast<uint8_t*>(HostHeapAllocate(bytes));
    RecolourRect(int16_t(right - 1), top, right, bottom, attribute, buffer);
    RecolourRect(left, bottom, int16_t(right - 1), bottom, attribute, buffer);
    if (buffer != nullptr) HostHeapFree(buffer);
}

void DrawFrame(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t attribute,
               const char* title) {
    // A frame needs two corners per row and two rows.
    if (!OnScreen(left, top, right, bottom) || right - left < 1 || bottom - top < 1) return;
    int16_t width = int16_t(right - left + 1);
    uint8_t* buffer = static_cast<uint8_t*>(HostHeapAllocate(RectBytes(left, top, right, bottom)));
    if (buffer != nullptr) {
        SaveRect(left, top, right, bottom, buffer);
        for (int16_t y = top; y <= bottom; ++y) {
            uint8_t* row = buffer + (y - top) * width * 2;
            DrawFrameRow(row, width, KindOf(y, top, bottom), attribute);
            if (y == top && title != nullptr) DrawTitle(row, width, title);
        }
        RestoreRect(left, top, right, bottom, buffer);
        HostHeapFree(buffer);
        return;
    }
    // No heap: the same cells, one row at a time.
    uint8_t row[RowBytes];
    for (int16_t y = top; y <= bottom; ++y) {
        SaveRect(left, y, right, y, row);
        DrawFrameRow(row, width, KindOf(y, top, bottom), attribute);
        if (y == top && title != nullptr) DrawTitle(row, width, title);
        RestoreRect(left, y, right, y, row);
    }
}

void ShowCentredMessage(MessageArea& area, const char* format, FormatArgument argument) {
    ClearWindow();
    int16_t n = FormatText(area.messageBuffer, sizeof area.messageBuffer, format, argument);
    area.messageLength = n;
    // A column left of the window is ignored by MoveCursor: a long message
    // then starts at (1, 1), where ClearWindow left the cursor.
    MoveCursor(int16_t(area.originColumn + 18 - n / 2), int16_t(area.originRow + 2));
    WriteText(area.messageBuffer);
    // What follows a message may be long work without a key read or any
    // other output: the message is on the screen before it starts.
    PresentScreen();
}

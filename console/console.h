// Text-console operations: an 80 x 25 screen of (character, attribute)
// cells, one active window, a cursor, the keyboard and standard output.
// Everything the system shows goes through these; they reach the machine
// only through the platform backend (console/backend.h).
//
// Screen coordinates are 1-based (columns 1-80, rows 1-25); window
// coordinates are 1-based from the active window's top-left.
#pragma once

#include <stdint.h>

inline constexpr int16_t ScreenColumns = 80;
inline constexpr int16_t ScreenRows = 25;
inline constexpr uint16_t ScreenCellBytes = ScreenColumns * ScreenRows * 2;  // 4000

// Cursor shapes (start scan line high, end low; bit 0x20 hides).
inline constexpr uint16_t CursorHidden = 0x2006;
inline constexpr uint16_t CursorUnderline = 0x0607;

// The one argument a system format takes: a number or a text.
struct FormatArgument {
    const char* text;
    int32_t number;
    constexpr FormatArgument() : text(nullptr), number(0) {}
    constexpr FormatArgument(const char* t) : text(t), number(0) {}
    constexpr FormatArgument(int32_t n) : text(nullptr), number(n) {}
};

// Copy a rectangle (screen coordinates) row by row, 2 bytes a cell:
// character, then attribute. A rectangle not wholly on the screen, or
// inverted, is refused (false) and nothing is copied.
bool SaveRect(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t* cells);
bool RestoreRect(int16_t left, int16_t top, int16_t right, int16_t bottom, const uint8_t* cells);

// Make the rectangle the active window, cursor at its top-left; refused alike.
bool SetWindow(int16_t left, int16_t top, int16_t right, int16_t bottom);
// Blanks in the current attribute; cursor to (1, 1).
void ClearWindow();
void SetTextAttribute(uint8_t attribute);
// Window coordinates; a position outside the window is ignored.
void MoveCursor(int16_t column, int16_t row);
int16_t CursorColumn();
int16_t CursorRow();

// Write at the cursor in the current attribute: "\r" column 1, "\n" down,
// 7 bell, 8 back one column; any other byte shown as its glyph; wrap past
// the last column; scroll when leaving the last row.
void WriteText(const char* text);
// "%d", "%s" and "%%" with at most one argument, written as WriteText
// writes. Returns the number of characters written.
int16_t WriteFormatted(const char* format, FormatArgument argument = FormatArgument());
// The same formatting into buffer, never more than size - 1 characters and
// a NUL. Returns the number of characters stored.
int16_t FormatText(char* buffer, uint16_t size, const char* format,
                   FormatArgument argument = FormatArgument());

// One byte from the keyboard, no echo, no Ctrl-C handling; an extended key
// gives 0, then its scan code at the next call. The screen is brought up to
// date first.
uint8_t ReadKey();
// Bring the screen up to date now, whatever the backend's throttle says: a
// message shown before long work (a big entry's copy) must be seen during it.
void PresentScreen();
uint8_t ToUpperAscii(uint8_t c);
void SetCursorShape(uint16_t shape);
// text and a final "\n" to standard output, every "\n" as CR LF.
void WriteStdoutLine(const char* text);

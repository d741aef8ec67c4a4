// The platform backend under the console operations: the few primitives a
// machine must offer so that console.cpp and dialog.cpp run on it unchanged.
// One backend is linked into a program: console/posix/ (a terminal, or no
// screen at all), console/dos/ (video memory and the BIOS), or the scripted
// one the tests use.
//
// The portable layer owns the window, the current attribute and every rule of
// console.h; a backend only stores and shows cells, keeps the cursor, reads
// keys and writes standard output. On DOS each primitive is a word of video
// memory at B800h or one BIOS/DOS call.
#pragma once

#include <stdint.h>

// A cell as a 16-bit word: character in the low byte, attribute in the high
// byte (the layout of a word of colour text video memory).
inline constexpr uint16_t MakeCell(uint8_t character, uint8_t attribute) {
    return uint16_t(character | (uint16_t(attribute) << 8));
}
inline constexpr uint8_t CellCharacter(uint16_t cell) { return uint8_t(cell & 0xFF); }
inline constexpr uint8_t CellAttribute(uint16_t cell) { return uint8_t(cell >> 8); }

// Cells are numbered row by row from the top-left corner:
// index = (row - 1) * ScreenColumns + (column - 1), 0 to 1999. The portable
// layer never passes an index outside that range.
uint16_t PlatformReadCell(uint16_t index);
void PlatformWriteCell(uint16_t index, uint16_t cell);

// The hardware cursor in 1-based screen coordinates. PlatformSetCursor also
// ends every WriteText, so a backend that draws may take it as the moment to
// show progress (throttled; the dialog writes its percentage this way).
void PlatformGetCursor(int16_t* column, int16_t* row);
void PlatformSetCursor(int16_t column, int16_t row);
// BIOS shape word: start scan line high (0x20 set: hidden), end line low.
void PlatformSetCursorShape(uint16_t shape);

void PlatformBell();

// Called before every key read and after every centred message: a backend
// that draws the cells elsewhere brings the picture up to date here, at once.
void PlatformPresent();
// One key byte, DOS style: an extended key is 0 and then its scan code at the
// next call. Never waits for ever: a backend whose input has ended answers 27.
uint8_t PlatformReadKey();

// Raw bytes to standard output (the portable layer has already turned every
// "\n" into CR LF).
void PlatformWriteStdout(const char* bytes, uint16_t count);

// The whole screen has just been copied out (SaveRect 1, 1, 80, 25) or back
// (RestoreRect 1, 1, 80, 25). A terminal uses its alternate screen for the
// copy: entered on the first, left on the second, so that the user's own
// screen and cursor come back. Nothing to do where the cells are the screen.
void PlatformScreenSaved();
void PlatformScreenRestored();

// ---- offered by the portable layer to backends and test tools ------------

// Whole-screen window, attribute 0x07: the state of a fresh program.
void ConsoleResetState();
// The active window in screen coordinates.
void ActiveWindow(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom);

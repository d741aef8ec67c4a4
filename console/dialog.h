// The ScreenSave, the framed and shadowed DialogBox, and centred messages.
#pragma once

#include <stdint.h>

#include "console/console.h"

inline constexpr uint8_t FrameAttribute = 0x71;   // blue on light grey: frame and title
inline constexpr uint8_t TextAttribute = 0x70;    // black on light grey: the text inside
inline constexpr uint8_t ShadowAttribute = 0x08;  // dark grey on black

// Where centred messages are formatted and placed. The driver's
// ExtractState holds one.
struct MessageArea {
    int16_t originColumn;     // cursor after the dialog's first ClearWindow (1)
    int16_t originRow;        // (1)
    char messageBuffer[80];
    int16_t messageLength;    // length of the last formatted message
};

// Take a 4000-byte copy of the whole screen; null when no memory.
uint8_t* SaveScreen();
// Put the copy back (when taken), whole-screen window, release the copy,
// cursor shape 0x0607, cursor to (startColumn, startRow).
void RestoreScreen(uint8_t* screenSave, int16_t startColumn, int16_t startRow);

void DrawDialogBox(int16_t left, int16_t top, int16_t right, int16_t bottom,
                   uint8_t frameAttribute, const char* title);
void DrawShadow(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t attribute);
void DrawFrame(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t attribute,
               const char* title);

// Clear the window, format into area.messageBuffer, store the length and
// write it at column originColumn + 18 - length / 2 of row originRow + 2;
// the screen is brought up to date (PresentScreen).
void ShowCentredMessage(MessageArea& area, const char* format, FormatArgument argument);

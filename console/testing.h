// The scripted console: a backend for tests (library troxu_console_test, in
// place of troxu_console_posix). Keys come from a script, the screen is a
// plain cell model the test reads, standard output is collected, and a hook
// runs at every key read so that a test can look at the screen exactly when
// the program waits for the user.
//
//     ScriptedConsoleStart("Yx");
//     ScriptedConsoleOnKeyRead([](int key) {
//         if (key == 0) EXPECT_EQ(ScriptedWindowRow(3), " OK to start ...");
//     });
//     RunTheProgram();
//     EXPECT_EQ(ScriptedStdout().size(), 546u);
//
// ConsolePlatformOpen and ConsolePlatformClose (console/platform.h) do nothing
// here, so a program's main can run unchanged.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"

// A fresh screen: every cell a blank in attribute 0x07, the cursor at
// (cursorColumn, cursorRow), shape 0x0607, whole-screen window, attribute
// 0x07, nothing on standard output, no hook. keys are answered one byte per
// ReadKey; after the last one every read answers Escape (27).
void ScriptedConsoleStart(const std::string& keys, int16_t cursorColumn = 1,
                          int16_t cursorRow = ScreenRows);

// Called at every ReadKey before its key is handed out, with the number of
// keys read before it (0 for the first). Also called for the Escapes after
// the script has ended.
void ScriptedConsoleOnKeyRead(std::function<void(int keyIndex)> hook);
int ScriptedKeysRead();
// Called whenever the screen is brought up to date (before every key read,
// and on PresentScreen), as a backend that draws elsewhere would draw it.
void ScriptedConsoleOnPresent(std::function<void()> hook);

// Screen coordinates, 1-based.
uint8_t ScriptedCharacter(int16_t column, int16_t row);
uint8_t ScriptedAttribute(int16_t column, int16_t row);
// The characters of columns left to right of a row, as bytes.
std::string ScriptedText(int16_t row, int16_t left = 1, int16_t right = ScreenColumns);
// One row of the active window (1-based within it), its whole width.
std::string ScriptedWindowRow(int16_t windowRow);
// Put text on the screen as a user's screen would hold it (no control bytes
// interpreted, no cursor movement).
void ScriptedPutText(int16_t column, int16_t row, const std::string& text, uint8_t attribute);
// All 4000 bytes, as SaveRect(1, 1, 80, 25) would copy them.
std::vector<uint8_t> ScriptedCells();
// The screen as UTF-8 lines, for failure messages.
std::string ScriptedScreenDump();

// The cursor in screen coordinates, and its shape.
int16_t ScriptedCursorColumn();
int16_t ScriptedCursorRow();
uint16_t ScriptedCursorShape();

int ScriptedBells();
// True between a whole-screen SaveRect and the whole-screen RestoreRect.
bool ScriptedScreenSaved();
// Every byte written to standard output.
const std::string& ScriptedStdout();

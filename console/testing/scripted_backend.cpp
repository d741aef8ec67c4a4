// The scripted backend behind console/testing.h.
#include <stdint.h>

#include "console/backend.h"
#include "console/console.h"
#include "console/platform.h"
#include "console/glyphs.h"
#include "console/testing.h"

namespace {

// Cells are stored row by row as one flat array, so valid indexes run from 0 to CellCount - 1.
constexpr uint16_t CellCount = ScreenColumns * ScreenRows;

// Everything a test scripts or observes sits in one value, so that assigning a fresh one resets it
// all.
struct Scripted {
    uint16_t cells[CellCount];
    int16_t column = 1;
    int16_t row = ScreenRows;
    uint16_t shape = CursorUnderline;
    std::string keys;
    size_t nextKey = 0;
    int keysRead = 0;
    int bells = 0;
    bool screenSaved = false;
    std::string stdoutBytes;
    std::function<void(int)> hook;
    std::function<void()> presentHook;
};

// The state is built on first use, so no call depends on the order in which globals are
// initialised.
Scripted& State() {
    static Scripted state;
    return state;
}

// Columns and rows count from 1: column 3 of row 2 is index ScreenColumns + 2. There is no range
// check here, so callers ask OnScreen first.
uint16_t Index(int16_t column, int16_t row) { return uint16_t((row - 1) * ScreenColumns + (column - 1)); }
bool OnScreen(int16_t column, int16_t row) {
    return column >= 1 && column <= ScreenColumns && row >= 1 && row <= ScreenRows;
}

}  // namespace

void ScriptedConsoleStart(const std::string& keys, int16_t cursorColumn, int16_t cursorRow) {
    Scripted& s = State();
    // This also drops both hooks and the collected output, so hooks must be installed after the
    // start, not before.
    s = Scripted();
    for (uint16_t& cell : s.cells) cell = MakeCell(' ', 0x07);
    s.column = cursorColumn;
    s.row = cursorRow;
    s.keys = keys;
    ConsoleResetState();
}

void ScriptedConsoleOnKeyRead(std::function<void(int keyIndex)> hook) { State().hook = std::move(hook); }
// Counts every read, including those answered with Escape after the script ran out.
int ScriptedKeysRead() { return State().keysRead; }
void ScriptedConsoleOnPresent(std::function<void()> hook) { State().presentHook = std::move(hook); }

uint8_t ScriptedCharacter(int16_t column, int16_t row) {
    return OnScreen(column, row) ? CellCharacter(State().cells[Index(column, row)]) : 0;
}

uint8_t ScriptedAttribute(int16_t column, int16_t row) {
    return OnScreen(column, row) ? CellAttribute(State().cells[Index(column, row)]) : 0;
}

// Both ends are included, and left beyond right gives an empty string. An off-screen column adds a
// zero character, so later characters keep their places.
std::string ScriptedText(int16_t row, int16_t left, int16_t right) {
    std::string text;
    for (int16_t column = left; column <= right; ++column) text += char(ScriptedCharacter(column, row));
    return text;
}

std::string ScriptedWindowRow(int16_t windowRow) {
    int16_t left, top, right, bottom;
    ActiveWindow(&left, &top, &right, &bottom);
    // Window rows count from 1: with top 5, window row 3 is screen row 7. A row outside the window
    // gives an empty string.
    if (windowRow < 1 || top + windowRow - 1 > bottom) return std::string();
    return ScriptedText(int16_t(top + windowRow - 1), left, right);
}

void ScriptedPutText(int16_t column, int16_t row, const std::string& text, uint8_t attribute) {
    for (char c : text) {
        if (OnScreen(column, row)) State().cells[Index(column, row)] = MakeCell(uint8_t(c), attribute);
        // The column advances even for a clipped character, and text never wraps: starting at
        // column -1, the third character is the first one shown.
        ++column;
    }
}

std::vector<uint8_t> ScriptedCells() {
    std::vector<uint8_t> bytes;
    for (uint16_t cell : State().cells) {
        bytes.push_back(CellCharacter(cell));
        bytes.push_back(CellAttribute(cell));
    }
    return bytes;
}

std::string ScriptedScreenDump() {
    std::string dump;
    for (int16_t row = 1; row <= ScreenRows; ++row) {
        for (int16_t column = 1; column <= ScreenColumns; ++column) {
            char glyph[3];
            dump.append(glyph, EncodeUtf8(GlyphOf(ScriptedCharacter(column, row)), glyph));
        }
        dump += '\n';
    }
    return dump;
}

int16_t ScriptedCursorColumn() { return State().column; }
int16_t ScriptedCursorRow() { return State().row; }
uint16_t ScriptedCursorShape() { return State().shape; }
int ScriptedBells() { return State().bells; }
bool ScriptedScreenSaved() { return State().screenSaved; }
const std::string& ScriptedStdout() { return State().stdoutBytes; }

// ---- the backend ------------------------------------------------------------

uint16_t PlatformReadCell(uint16_t index) { return index < CellCount ? State().cells[index] : 0; }
void PlatformWriteCell(uint16_t index, uint16_t cell) {
    if (index < CellCount) State().cells[index] = cell;
}
void PlatformGetCursor(int16_t* column, int16_t* row) {
    *column = State().column;
    *row = State().row;
}
void PlatformSetCursor(int16_t column, int16_t row) {
    State().column = column;
    State().row = row;
}
void PlatformSetCursorShape(uint16_t shape) { State().shape = shape; }
void PlatformBell() { ++State().bells; }
void PlatformPresent() {
    if (State().presentHook) State().presentHook();
}

// The read is counted before the hook runs, and the hook runs before the key is taken, so it sees
// the screen as it stands when the key is asked for. With keys "yn", reads 0 and 1 give y and n,
// and each later read gives Escape (27).
uint8_t PlatformReadKey() {
    Scripted& s = State();
    int index = s.keysRead++;
    if (s.hook) s.hook(index);
    if (s.nextKey >= s.keys.size()) return 27;
    return uint8_t(s.keys[s.nextKey++]);
}

// The explicit count keeps zero bytes in the output.
void PlatformWriteStdout(const char* bytes, uint16_t count) { State().stdoutBytes.append(bytes, count); }
void PlatformScreenSaved() { State().screenSaved = true; }
void PlatformScreenRestored() { State().screenSaved = false; }

// Opening must not reset anything, or the keys and cursor set by ScriptedConsoleStart would be
// lost.
void ConsolePlatformOpen() {}
void ConsolePlatformClose() {}

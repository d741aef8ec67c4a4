// The console backend of the Windows build. The cells live in memory; when
// standard input is a console they are shown in a screen buffer of the
// program's own, made active while the box is up (it stands for the
// ScreenSave: the user's buffer, untouched, comes back when it goes), and
// keys are read one press at a time. When standard input is not a console
// nothing is drawn: each of its bytes is one key, and Escape for ever once it
// has ended.
#include <windows.h>

#include "console/backend.h"
#include "console/console.h"
#include "console/platform.h"
#include "console/glyphs.h"
#include "host/host.h"
#include "host/win32/win32.h"

namespace {

constexpr uint16_t CellCount = ScreenColumns * ScreenRows;
constexpr uint16_t BlankCell = MakeCell(' ', 0x07);
constexpr uint8_t EscapeKey = 27;

// ---- the cell model (all modes) ---------------------------------------------

uint16_t cells[CellCount];
int16_t cursorColumn = 1;
int16_t cursorRow = ScreenRows;
uint16_t cursorShape = CursorUnderline;
bool changed = true;

// ---- the console ------------------------------------------------------------

HANDLE input = nullptr;
bool keysFromConsole = false;
DWORD originalInputMode = 0;
bool inputModeSaved = false;
HANDLE userScreen = INVALID_HANDLE_VALUE;  // the buffer that was active
HANDLE boxScreen = INVALID_HANDLE_VALUE;   // ours, while drawing
bool drawing = false;
ULONGLONG lastPresent = 0;

// ---- keys -------------------------------------------------------------------

bool keysEnded = false;
uint8_t pendingKeys[2];
uint8_t pendingCount = 0;

void Draw() {
    if (!drawing) return;
    if (changed) {
        static CHAR_INFO shown[CellCount];
        for (uint16_t i = 0; i < CellCount; ++i) {
            // The attribute byte is the console's own: blue 1, green 2,
            // red 4, bright 8, and the same four bits again for the
            // background. The glyph is the code page 437 one, never a
            // control character.
            shown[i].Char.UnicodeChar = WCHAR(GlyphOf(CellCharacter(cells[i])));
            shown[i].Attributes = CellAttribute(cells[i]);
        }
        COORD size = {ScreenColumns, ScreenRows};
        COORD origin = {0, 0};
        SMALL_RECT region = {0, 0, ScreenColumns - 1, ScreenRows - 1};
        WriteConsoleOutputW(boxScreen, shown, size, origin, &region);
        changed = false;
    }
    // The shape: scan lines start (high byte) to end (low byte) of a cell
    // eight lines high, as the percentage of the cell the console fills.
    uint16_t start = (cursorShape >> 8) & 0x1F;
    uint16_t end = cursorShape & 0x1F;
    CONSOLE_CURSOR_INFO shape;
    shape.bVisible = (cursorShape & 0x2000) == 0 && cursorColumn >= 1 && cursorColumn <= ScreenColumns &&
                     cursorRow >= 1 && cursorRow <= ScreenRows;
    DWORD lines = end >= start ? end - start + 1 : 8;
    shape.dwSize = lines >= 8 ? 100 : lines * 100 / 8;
    if (shape.dwSize < 1) shape.dwSize = 1;
    SetConsoleCursorInfo(boxScreen, &shape);
    if (shape.bVisible) {
        COORD at = {SHORT(cursorColumn - 1), SHORT(cursorRow - 1)};
        SetConsoleCursorPosition(boxScreen, at);
    }
    lastPresent = GetTickCount64();
}

void ShowBox() {
    if (drawing || userScreen == INVALID_HANDLE_VALUE) return;
    boxScreen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (boxScreen == INVALID_HANDLE_VALUE) return;
    // 80 by 25 where the console allows it; a larger window shows the box at
    // its top left.
    SMALL_RECT window = {0, 0, ScreenColumns - 1, ScreenRows - 1};
    SetConsoleWindowInfo(boxScreen, TRUE, &window);
    COORD size = {ScreenColumns, ScreenRows};
    SetConsoleScreenBufferSize(boxScreen, size);
    if (!SetConsoleActiveScreenBuffer(boxScreen)) {
        CloseHandle(boxScreen);
        boxScreen = INVALID_HANDLE_VALUE;
        return;
    }
    drawing = true;
    changed = true;
    Draw();
}

// The user's buffer back; ours is let go.
void HideBox() {
    if (!drawing) return;
    drawing = false;
    SetConsoleActiveScreenBuffer(userScreen);
    CloseHandle(boxScreen);
    boxScreen = INVALID_HANDLE_VALUE;
}

// Every way out comes here at least once: ConsolePlatformClose, HostExit and
// an interruption (through HostAtExit).
void RestoreConsole() {
    HideBox();
    if (inputModeSaved) {
        inputModeSaved = false;
        SetConsoleMode(input, originalInputMode);
    }
}

// A key press of the console: its character, DOS style, or 0 and the scan
// code for a key without one (Windows reports the PC scan codes). -1 for an
// event that is no key: a release, a lone Shift, the mouse.
int KeyOf(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return -1;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    WCHAR character = key.uChar.UnicodeChar;
    if (character != 0) {
        if (character < 0x80) return character;
        int16_t byte = CharacterOfGlyph(character);
        return byte < 0 ? '?' : byte;
    }
    switch (key.wVirtualKeyCode) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
    case VK_LWIN: case VK_RWIN: case VK_APPS:
        return -1;
    default: break;
    }
    if (key.wVirtualScanCode == 0 || key.wVirtualScanCode > 0xFF) return -1;
    pendingKeys[pendingCount++] = uint8_t(key.wVirtualScanCode);
    return 0;
}

uint8_t ReadConsoleKey() {
    // Without processed input while a key is read: Ctrl-C is a key like any
    // other (a "no"), not an interruption.
    SetConsoleMode(input, originalInputMode & ~DWORD(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                     ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT));
    int key = -1;
    while (key < 0) {
        INPUT_RECORD record;
        DWORD n = 0;
        if (!ReadConsoleInputW(input, &record, 1, &n) || n == 0) {
            keysEnded = true;
            key = EscapeKey;
            break;
        }
        key = KeyOf(record);
    }
    SetConsoleMode(input, originalInputMode | ENABLE_PROCESSED_INPUT);
    return uint8_t(key);
}

// One byte of standard input, or -1 at its end.
int ReadByte() {
    uint8_t b;
    DWORD n = 0;
    if (!ReadFile(input, &b, 1, &n, nullptr) || n != 1) return -1;
    return b;
}

// Standard input that is no console: each byte a key. A line end (LF, or
// CR LF as Windows writes lines) answers nothing, so that "y", a line end
// and "y" are two answers; a CR on its own is the Enter key.
uint8_t ReadPipedKey() {
    for (;;) {
        int b = ReadByte();
        if (b == '\n') continue;
        if (b == '\r') {
            int next = ReadByte();
            if (next == '\n') continue;
            if (next < 0) keysEnded = true;
            else pendingKeys[pendingCount++] = uint8_t(next);
            return '\r';
        }
        if (b < 0) {
            keysEnded = true;
            return EscapeKey;
        }
        return uint8_t(b);
    }
}

void WriteAll(HANDLE handle, const char* bytes, DWORD count) {
    while (count > 0) {
        DWORD n = 0;
        if (!WriteFile(handle, bytes, count, &n, nullptr) || n == 0) return;
        bytes += n;
        count -= n;
    }
}

}  // namespace

// ---- the backend ------------------------------------------------------------

uint16_t PlatformReadCell(uint16_t index) { return index < CellCount ? cells[index] : BlankCell; }

void PlatformWriteCell(uint16_t index, uint16_t cell) {
    if (index < CellCount && cells[index] != cell) {
        cells[index] = cell;
        changed = true;
    }
}

void PlatformGetCursor(int16_t* column, int16_t* row) {
    *column = cursorColumn;
    *row = cursorRow;
}

void PlatformSetCursor(int16_t column, int16_t row) {
    cursorColumn = column;
    cursorRow = row;
    InterruptPoint();
    // Progress written between key reads shows at most 20 times a second.
    if (drawing && GetTickCount64() - lastPresent >= 50) Draw();
}

void PlatformSetCursorShape(uint16_t shape) {
    cursorShape = shape;
    if (drawing) Draw();
}

void PlatformBell() {
    // Processed output sounds BEL without writing a cell or moving the cursor.
    if (drawing) {
        DWORD n = 0;
        WriteConsoleW(boxScreen, L"\a", 1, &n, nullptr);
    }
}

void PlatformPresent() { Draw(); }

uint8_t PlatformReadKey() {
    if (pendingCount > 0) {
        uint8_t key = pendingKeys[0];
        for (uint8_t i = 1; i < pendingCount; ++i) pendingKeys[i - 1] = pendingKeys[i];
        --pendingCount;
        return key;
    }
    if (keysEnded) return EscapeKey;
    WaitBegin(keysFromConsole ? input : nullptr);
    uint8_t key = keysFromConsole ? ReadConsoleKey() : ReadPipedKey();
    WaitEnd();
    return key;
}

void PlatformWriteStdout(const char* bytes, uint16_t count) {
    // Bytes as they are: no text-mode translation of "\n" stands between.
    WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes, count);
}

void PlatformScreenSaved() { ShowBox(); }
void PlatformScreenRestored() { HideBox(); }

void ConsolePlatformOpen() {
    for (uint16_t i = 0; i < CellCount; ++i) cells[i] = BlankCell;
    // The model starts on the bottom row, where a prompt usually is; the
    // user's own cursor stays in the user's buffer.
    cursorColumn = 1;
    cursorRow = ScreenRows;
    cursorShape = CursorUnderline;
    changed = true;
    ConsoleResetState();

    static bool cleanupRegistered = false;
    if (!cleanupRegistered) cleanupRegistered = HostAtExit(RestoreConsole);

    input = GetStdHandle(STD_INPUT_HANDLE);
    keysFromConsole = input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &originalInputMode);
    if (!keysFromConsole) return;  // headless: nothing is drawn, nothing to put back
    inputModeSaved = true;
    // Ctrl-C outside the questions stops the run.
    SetConsoleMode(input, originalInputMode | ENABLE_PROCESSED_INPUT);
    // The active buffer, whatever standard output was sent to.
    userScreen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
}

void ConsolePlatformClose() {
    Draw();
    RestoreConsole();
    if (userScreen != INVALID_HANDLE_VALUE) {
        CloseHandle(userScreen);
        userScreen = INVALID_HANDLE_VALUE;
    }
}

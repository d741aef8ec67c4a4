// The console operations over the platform backend: window, cursor movement,
// scrolling and the small formatter. Everything here is plain arithmetic on
// cells, so that DOS and the POSIX builds behave alike to the last column.
#include "console/console.h"

#include "console/backend.h"

namespace {

// Edges are inclusive, 1-based screen coordinates. The active window is only ever the whole screen
// or a rectangle that passed OnScreen, so cell loops over it need no checks of their own.
struct Rect {
    int16_t left, top, right, bottom;
};

// Static data without constructors: a fresh program has the whole screen.
Rect window = {1, 1, ScreenColumns, ScreenRows};
uint8_t textAttribute = 0x07;

// Since left <= right and top <= bottom are also required, all four edges are bounded, and a
// rectangle that passes yields only cell indices 0 to 1999.
bool OnScreen(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    return left >= 1 && top >= 1 && right <= ScreenColumns && bottom <= ScreenRows &&
           left <= right && top <= bottom;
}

bool WholeScreen(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    return left == 1 && top == 1 && right == ScreenColumns && bottom == ScreenRows;
}

// Does no range check, so callers must pass screen coordinates already known to be valid. Column
// 1, row 2 gives 80; column 80, row 25 gives 24 * 80 + 79 = 1999.
uint16_t CellIndex(int16_t column, int16_t row) {
    return uint16_t((row - 1) * ScreenColumns + (column - 1));
}

int16_t WindowWidth() { return int16_t(window.right - window.left + 1); }
int16_t WindowHeight() { return int16_t(window.bottom - window.top + 1); }

// The cursor while text is written: window coordinates, kept in registers
// and handed back to the backend once per call.
struct Pen {
    int16_t column;
    int16_t row;
};

// The backend holds the cursor in screen coordinates; with the window's left edge at 10, screen
// column 12 becomes pen column 3.
Pen LoadPen() {
    int16_t column = 1, row = 1;
    PlatformGetCursor(&column, &row);
    Pen pen = {int16_t(column - window.left + 1), int16_t(row - window.top + 1)};
    // A cursor outside the window (only possible before the first SetWindow
    // of a backend that reports something odd) is brought inside.
    if (pen.column < 1) pen.column = 1;
    if (pen.column > WindowWidth()) pen.column = WindowWidth();
    if (pen.row < 1) pen.row = 1;
    if (pen.row > WindowHeight()) pen.row = WindowHeight();
    return pen;
}

// The inverse of LoadPen. Until this runs the backend still has the old cursor, so every path that
// moves a pen must end here.
void StorePen(const Pen& pen) {
    PlatformSetCursor(int16_t(window.left + pen.column - 1), int16_t(window.top + pen.row - 1));
}

// Rows are copied from the top down so that each source row is read before it is overwritten. In a
// window one row high the copy loop does not run and the row is just blanked.
void ScrollWindowUp() {
    for (int16_t row = window.top; row < window.bottom; ++row)
        for (int16_t column = window.left; column <= window.right; ++column)
            PlatformWriteCell(CellIndex(column, row), PlatformReadCell(CellIndex(column, row + 1)));
    for (int16_t column = window.left; column <= window.right; ++column)
        PlatformWriteCell(CellIndex(column, window.bottom), MakeCell(' ', textAttribute));
}

// The column is kept. On the last row the pen stays put and the text moves up beneath it.
void LineFeed(Pen& pen) {
    if (pen.row < WindowHeight()) {
        ++pen.row;
    } else {
        ScrollWindowUp();
    }
}

void PenPut(Pen& pen, uint8_t byte) {
    switch (byte) {
        case '\r':
            pen.column = 1;
            return;
        case '\n':
            LineFeed(pen);
            return;
        case 7:
            PlatformBell();
            return;
        case 8:
            // Backspace erases nothing and stops at column 1 rather than going back to the
            // previous row.
            if (pen.column > 1) --pen.column;
            return;
        default:
            break;
    }
    PlatformWriteCell(CellIndex(int16_t(window.left + pen.column - 1), int16_t(window.top + pen.row - 1)),
                      MakeCell(byte, textAttribute));
    // The wrap happens at once, not at the next character: filling the bottom right cell scrolls
    // the window immediately, and a "\n" after an exactly full row leaves an empty row.
    if (pen.column < WindowWidth()) {
        ++pen.column;
    } else {
        pen.column = 1;
        LineFeed(pen);
    }
}

// ---- formatting ----------------------------------------------------------

// Where formatted characters go: the screen, or a bounded buffer.
struct Sink {
    Pen* pen;           // non-null: write to the screen
    char* buffer;       // else: store here, at most capacity characters
    uint16_t capacity;
    uint16_t length;    // characters taken so far (stored or written)
};

void SinkPut(Sink& sink, char c) {
    if (sink.pen != nullptr) {
        PenPut(*sink.pen, uint8_t(c));
        // The count stops at 0x7FFF because WriteFormatted returns it as int16_t; the characters
        // themselves are still written.
        if (sink.length < 0x7FFF) ++sink.length;
        return;
    }
    // Once the buffer is full, further characters are dropped and length stays at capacity, which
    // leaves the NUL its place.
    if (sink.length < sink.capacity) sink.buffer[sink.length++] = c;
}

void SinkNumber(Sink& sink, int32_t number) {
    // Magnitude in unsigned arithmetic, so that the most negative value works.
    uint32_t magnitude = number < 0 ? 0u - uint32_t(number) : uint32_t(number);
    // Ten digits hold the largest magnitude, 2147483648. They come out lowest first, so 207 is
    // stored as 7, 0, 2 and emitted backwards.
    char digits[10];
    int16_t count = 0;
    // Testing after the first digit makes zero print as "0" instead of nothing.
    do {
        digits[count++] = char('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    if (number < 0) SinkPut(sink, '-');
    while (count > 0) SinkPut(sink, digits[--count]);
}

// Every conversion reads the same argument, so "%d %d" prints one number twice. A number given to
// "%s" prints nothing, because its text is null, and a text given to "%d" prints 0.
void Format(Sink& sink, const char* format, const FormatArgument& argument) {
    if (format == nullptr) return;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            SinkPut(sink, *p);
            continue;
        }
        // Reading p[1] stays inside the string, as *p is '%' and at worst the NUL follows. Only
        // recognised conversions skip that second character: "%x" shows '%' here and 'x' on the
        // next round.
        char conversion = p[1];
        if (conversion == 'd') {
            SinkNumber(sink, argument.number);
            ++p;
        } else if (conversion == 's') {
            if (argument.text != nullptr)
                for (const char* t = argument.text; *t != '\0'; ++t) SinkPut(sink, *t);
            ++p;
        } else if (conversion == '%') {
            SinkPut(sink, '%');
            ++p;
        } else {
            // Not a conversion this formatter knows (or a lone trailing
            // '%'): shown as it stands.
            SinkPut(sink, '%');
        }
    }
}

}  // namespace

// Resets only this layer's state; the cells and the backend's cursor are left as they are.
void ConsoleResetState() {
    window = Rect{1, 1, ScreenColumns, ScreenRows};
    textAttribute = 0x07;
}

void ActiveWindow(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) {
    if (left != nullptr) *left = window.left;
    if (top != nullptr) *top = window.top;
    if (right != nullptr) *right = window.right;
    if (bottom != nullptr) *bottom = window.bottom;
}

// The caller's buffer must hold width * height * 2 bytes, 4000 for the whole screen, as no size is
// passed to check against.
bool SaveRect(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t* cells) {
    if (cells == nullptr || !OnScreen(left, top, right, bottom)) return false;
    uint8_t* out = cells;
    for (int16_t row = top; row <= bottom; ++row) {
        for (int16_t column = left; column <= right; ++column) {
            uint16_t cell = PlatformReadCell(CellIndex(column, row));
            *out++ = CellCharacter(cell);
            *out++ = CellAttribute(cell);
        }
    }
    // Signalled only after the last cell has been read, so a backend that switches screens here
    // cannot disturb the copy.
    if (WholeScreen(left, top, right, bottom)) PlatformScreenSaved();
    return true;
}

bool RestoreRect(int16_t left, int16_t top, int16_t right, int16_t bottom, const uint8_t* cells) {
    if (cells == nullptr || !OnScreen(left, top, right, bottom)) return false;
    const uint8_t* in = cells;
    for (int16_t row = top; row <= bottom; ++row) {
        for (int16_t column = left; column <= right; ++column) {
            PlatformWriteCell(CellIndex(column, row), MakeCell(in[0], in[1]));
            in += 2;
        }
    }
    if (WholeScreen(left, top, right, bottom)) PlatformScreenRestored();
    return true;
}

// A refused rectangle leaves both the previous window and the cursor unchanged.
bool SetWindow(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    if (!OnScreen(left, top, right, bottom)) return false;
    window = Rect{left, top, right, bottom};
    PlatformSetCursor(left, top);
    return true;
}

void ClearWindow() {
    for (int16_t row = window.top; row <= window.bottom; ++row)
        for (int16_t column = window.left; column <= window.right; ++column)
            PlatformWriteCell(CellIndex(column, row), MakeCell(' ', textAttribute));
    PlatformSetCursor(window.left, window.top);
}

void SetTextAttribute(uint8_t attribute) { textAttribute = attribute; }

void MoveCursor(int16_t column, int16_t row) {
    if (column < 1 || row < 1 || column > WindowWidth() || row > WindowHeight()) return;
    PlatformSetCursor(int16_t(window.left + column - 1), int16_t(window.top + row - 1));
}

int16_t CursorColumn() { return LoadPen().column; }
int16_t CursorRow() { return LoadPen().row; }

// One pen serves the whole string, so the backend's cursor moves once, at the end, however long
// the text is.
void WriteText(const char* text) {
    if (text == nullptr) return;
    Pen pen = LoadPen();
    for (const char* p = text; *p != '\0'; ++p) PenPut(pen, uint8_t(*p));
    StorePen(pen);
}

// The result counts every byte sent to the pen, including control bytes such as "\r" that show no
// glyph.
int16_t WriteFormatted(const char* format, FormatArgument argument) {
    Pen pen = LoadPen();
    Sink sink = {&pen, nullptr, 0, 0};
    Format(sink, format, argument);
    StorePen(pen);
    return int16_t(sink.length);
}

// With size 0 not even the NUL is written; otherwise the buffer always ends in one. A size of 10
// stores at most 9 characters.
int16_t FormatText(char* buffer, uint16_t size, const char* format, FormatArgument argument) {
    if (buffer == nullptr || size == 0) return 0;
    uint16_t capacity = size - 1;
    if (capacity > 0x7FFF) capacity = 0x7FFF;  // the count must fit the result
    Sink sink = {nullptr, buffer, capacity, 0};
    Format(sink, format, argument);
    buffer[sink.length] = '\0';
    return int16_t(sink.length);
}

uint8_t ReadKey() {
    PlatformPresent();
    return PlatformReadKey();
}

void PresentScreen() { PlatformPresent(); }

// Bytes above 0x7F pass through unchanged, whatever the locale.
uint8_t ToUpperAscii(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - ('a' - 'A')) : c; }

void SetCursorShape(uint16_t shape) { PlatformSetCursorShape(shape); }

// Bypasses the window, the cells and the cursor altogether. A null text still produces the final
// CR LF.
void WriteStdoutLine(const char* text) {
    char chunk[128];
    uint16_t used = 0;
    auto put = [&](char c) {
        // Flushing before storing, not after, means the chunk is never empty at the final write.
        // With 127 plain characters, the CR fills the chunk, the LF triggers the flush, and the
        // last write carries one byte.
        if (used == sizeof chunk) {
            PlatformWriteStdout(chunk, used);
            used = 0;
        }
        chunk[used++] = c;
    };
    if (text != nullptr) {
        for (const char* p = text; *p != '\0'; ++p) {
            if (*p == '\n') put('\r');
            put(*p);
        }
    }
    put('\r');
    put('\n');
    PlatformWriteStdout(chunk, used);
}

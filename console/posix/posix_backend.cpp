// The console backend of the POSIX build. The cells live in memory; when the
// controlling terminal can be opened they are shown on its alternate screen
// (which stands for the ScreenSave: leaving it gives the user's screen and
// cursor back), else nothing is drawn (headless). Keys come from standard
// input: raw when it is a terminal, one byte per key when it is not (line
// feeds skipped), and Escape for ever once it has ended.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "console/backend.h"
#include "console/console.h"
#include "console/platform.h"
#include "console/glyphs.h"
#include "host/host.h"

namespace {

constexpr uint16_t CellCount = ScreenColumns * ScreenRows;
constexpr uint16_t BlankCell = MakeCell(' ', 0x07);
constexpr uint8_t Escape = 27;

// ---- the cell model (all modes) ---------------------------------------------

uint16_t cells[CellCount];
int16_t cursorColumn = 1;
int16_t cursorRow = ScreenRows;
uint16_t cursorShape = CursorUnderline;

bool IsHidden(uint16_t shape) { return (shape & 0x2000) != 0; }

// ---- the terminal -----------------------------------------------------------

struct TerminalModes {
    int fd = -1;
    bool saved = false;
    struct termios original;
    struct termios raw;  // what the program runs with
};

int ttyFd = -1;                 // the controlling terminal, when the screen is drawn
bool drawing = false;           // on the alternate screen
bool ttyBroken = false;         // a write failed (hung up): stop drawing
bool cursorHiddenOnTty = false; // what the terminal shows now
TerminalModes ttyModes;
TerminalModes stdinModes;

// What the terminal shows, to draw only what changed.
uint16_t shown[CellCount];
bool redrawAll = true;
int16_t shownColumn = 0, shownRow = 0;  // the terminal's cursor, 0 when unknown
int16_t lastAttribute = -1;
int16_t terminalColumns = ScreenColumns, terminalRows = ScreenRows;
volatile sig_atomic_t resized = 0;
// Stopped (SIGTSTP): the user's screen and modes are back until continued.
volatile sig_atomic_t screenGivenBack = 0;
// Continued: everything is drawn again at the next chance.
volatile sig_atomic_t repaint = 0;
// Output for the terminal is being put together: a signal handler must not
// draw now.
volatile sig_atomic_t busy = 0;
struct timespec lastPresent;

char out[8192];
uint16_t outUsed = 0;

// ---- keys -------------------------------------------------------------------

bool keysFromTerminal = false;  // standard input is a terminal: decode sequences
bool keysEnded = false;
uint8_t pendingKeys[4];
uint8_t pendingCount = 0;

void WriteAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (fd == ttyFd) ttyBroken = true;
            return;
        }
        bytes += n;
        count -= size_t(n);
    }
}

void Flush() {
    if (outUsed > 0 && ttyFd >= 0 && !ttyBroken) WriteAll(ttyFd, out, outUsed);
    outUsed = 0;
}

void Emit(const char* bytes, uint16_t count) {
    if (outUsed + count > sizeof out) Flush();
    for (uint16_t i = 0; i < count; ++i) out[outUsed++] = bytes[i];
}

void Emit(const char* text) {
    uint16_t n = 0;
    while (text[n] != '\0') ++n;
    Emit(text, n);
}

void EmitNumber(int value) {
    char digits[8];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 8);
    while (n > 0) Emit(&digits[--n], 1);
}

void EmitMove(int16_t column, int16_t row) {
    Emit("\x1b[");
    EmitNumber(row);
    Emit(";");
    EmitNumber(column);
    Emit("H");
    shownColumn = column;
    shownRow = row;
}

// CGA colour numbers (blue is 1, red 4) to ECMA-48 ones (red is 1, blue 4).
constexpr uint8_t AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void EmitAttribute(uint8_t attribute) {
    if (lastAttribute == attribute) return;
    lastAttribute = attribute;
    uint8_t foreground = attribute & 0x0F;
    uint8_t background = (attribute >> 4) & 0x07;  // the blink bit is not shown
    Emit("\x1b[0;");
    EmitNumber((foreground & 0x08 ? 90 : 30) + AnsiColour[foreground & 0x07]);
    Emit(";");
    EmitNumber(40 + AnsiColour[background]);
    Emit("m");
}

void EmitCursorVisibility(bool hidden) {
    if (hidden == cursorHiddenOnTty) return;
    Emit(hidden ? "\x1b[?25l" : "\x1b[?25h");
    cursorHiddenOnTty = hidden;
}

void QueryTerminalSize() {
    struct winsize size;
    if (ttyFd >= 0 && ioctl(ttyFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        terminalColumns = size.ws_col > ScreenColumns ? ScreenColumns : int16_t(size.ws_col);
        terminalRows = size.ws_row > ScreenRows ? ScreenRows : int16_t(size.ws_row);
    } else {
        terminalColumns = ScreenColumns;
        terminalRows = ScreenRows;
    }
}

struct BusyScope {
    BusyScope() { busy = busy + 1; }
    ~BusyScope() { busy = busy - 1; }
};

// Bring the alternate screen up to the model: changed cells only, and of
// them only what fits a terminal smaller than the screen.
void Draw() {
    if (!drawing || ttyBroken || screenGivenBack) return;
    BusyScope scope;
    if (repaint) {
        repaint = 0;
        redrawAll = true;
    }
    if (resized) {
        resized = 0;
        QueryTerminalSize();
        redrawAll = true;
    }
    if (redrawAll) {
        lastAttribute = -1;
        Emit("\x1b[0m\x1b[2J");
        shownColumn = shownRow = 0;
    }
    for (int16_t row = 1; row <= terminalRows; ++row) {
        for (int16_t column = 1; column <= terminalColumns; ++column) {
            uint16_t index = uint16_t((row - 1) * ScreenColumns + (column - 1));
            uint16_t cell = cells[index];
            if (!redrawAll && shown[index] == cell) continue;
            if (shownRow != row || shownColumn != column) EmitMove(column, row);
            EmitAttribute(CellAttribute(cell));
            char glyph[3];
            uint8_t character = CellCharacter(cell);
            Emit(glyph, EncodeUtf8(GlyphOf(character), glyph));
            shown[index] = cell;
            // Past the last column (autowrap is off) and after the symbols of
            // the control range, which some fonts draw wide, the terminal's
            // cursor is not trusted.
            bool trusted = column < terminalColumns && character >= 0x20 && character != 0x7F;
            shownColumn = trusted ? int16_t(column + 1) : 0;
        }
    }
    redrawAll = false;
    bool cursorOnTerminal = cursorColumn <= terminalColumns && cursorRow <= terminalRows;
    bool hidden = IsHidden(cursorShape) || !cursorOnTerminal;
    if (!hidden && (shownRow != cursorRow || shownColumn != cursorColumn)) EmitMove(cursorColumn, cursorRow);
    EmitCursorVisibility(hidden);
    Flush();
    clock_gettime(CLOCK_MONOTONIC, &lastPresent);
}

// Save the cursor both ways: terminals that lack the combined mode still
// know the plain one.
const char EnterText[] = "\x1b" "7\x1b[?1049h\x1b[?7l";

void EnterAlternateScreen() {
    if (ttyFd < 0 || drawing || ttyBroken) return;
    BusyScope scope;
    if (screenGivenBack) {
        // Stopped meanwhile: entered when continued.
        drawing = true;
        redrawAll = true;
        return;
    }
    Emit(EnterText);
    drawing = true;
    redrawAll = true;
    QueryTerminalSize();
    Flush();
}

// Async-signal-safe: only write(2) of constant texts and tcsetattr(3). A
// signal may cut a sequence short: CAN ends it before anything else.
const char LeaveText[] = "\x18\x1b[0m\x1b[?7h\x1b[?1049l\x1b" "8";

void LeaveAlternateScreen() {
    if (!drawing) return;
    BusyScope scope;
    Flush();
    drawing = false;
    if (!ttyBroken && !screenGivenBack) WriteAll(ttyFd, LeaveText, sizeof LeaveText - 1);
}

void SetRaw(TerminalModes& modes, int fd) {
    if (fd < 0 || tcgetattr(fd, &modes.original) != 0) return;
    struct termios raw = modes.original;
    // No echo, no line editing, CR stays CR; output processing is left as
    // it was. Signal keys stay: Ctrl-C interrupts the work (inside key reads
    // it is a key, see SetInterruptIsKey), Ctrl-Z stops it.
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ECHONL | IEXTEN));
    raw.c_iflag &= tcflag_t(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) == 0) {
        modes.fd = fd;
        modes.saved = true;
        modes.raw = raw;
    }
}

// While a key is read from the terminal Ctrl-C is that key (a "no", as on
// DOS); between key reads it interrupts the run.
void SetInterruptIsKey(bool isKey) {
    if (!stdinModes.saved) return;
    cc_t wanted = isKey ? cc_t(_POSIX_VDISABLE) : stdinModes.original.c_cc[VINTR];
    if (stdinModes.raw.c_cc[VINTR] == wanted) return;
    stdinModes.raw.c_cc[VINTR] = wanted;
    tcsetattr(0, TCSANOW, &stdinModes.raw);
}

void PutBack(TerminalModes& modes) {
    if (!modes.saved) return;
    modes.saved = false;
    tcsetattr(modes.fd, TCSANOW, &modes.original);
}

// Every way out comes here at least once: ConsolePlatformClose, HostExit and
// the host's signal handlers (through HostAtExit).
void RestoreTerminal() {
    if (drawing) {
        drawing = false;
        if (!ttyBroken && !screenGivenBack) WriteAll(ttyFd, LeaveText, sizeof LeaveText - 1);
    }
    if (cursorHiddenOnTty && ttyFd >= 0 && !ttyBroken) {
        const char show[] = "\x1b[?25h";
        WriteAll(ttyFd, show, sizeof show - 1);
        cursorHiddenOnTty = false;
    }
    // In the reverse order of SetRaw: standard input and /dev/tty are
    // usually one terminal, and the second save holds the first's raw modes.
    PutBack(ttyModes);
    PutBack(stdinModes);
}

void OnResize(int) { resized = 1; }

// ---- stop and continue --------------------------------------------------------
// Async-signal-safe like RestoreTerminal; the redraw on continue runs only
// when no output was being put together when the signal came.

const char ShowCursorText[] = "\x1b[?25h";

void GiveTerminalBack() {
    if (screenGivenBack) return;
    if (drawing && !ttyBroken) WriteAll(ttyFd, LeaveText, sizeof LeaveText - 1);
    if (ttyFd >= 0 && !ttyBroken) WriteAll(ttyFd, ShowCursorText, sizeof ShowCursorText - 1);
    if (ttyModes.saved) tcsetattr(ttyModes.fd, TCSANOW, &ttyModes.original);
    if (stdinModes.saved) tcsetattr(stdinModes.fd, TCSANOW, &stdinModes.original);
    screenGivenBack = 1;
}

bool InForeground() {
    int fd = ttyFd >= 0 ? ttyFd : stdinModes.saved ? stdinModes.fd : -1;
    return fd < 0 || tcgetpgrp(fd) == getpgrp();
}

void TakeTerminalAgain() {
    // Continued in the background (bg): the terminal stays the shell's
    // until the job is brought to the foreground, which continues it again.
    if (!InForeground()) return;
    // Standard input last: it may be the same terminal, and its modes say
    // whether a key is being read.
    if (ttyModes.saved) tcsetattr(ttyModes.fd, TCSANOW, &ttyModes.raw);
    if (stdinModes.saved) tcsetattr(stdinModes.fd, TCSANOW, &stdinModes.raw);
    if (screenGivenBack && drawing && !ttyBroken) WriteAll(ttyFd, EnterText, sizeof EnterText - 1);
    cursorHiddenOnTty = false;
    screenGivenBack = 0;
    repaint = 1;
    if (!busy) Draw();
}

void OnStop(int) {
    int savedErrno = errno;
    GiveTerminalBack();
    struct sigaction plain, mine;
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    plain.sa_flags = 0;
    sigaction(SIGTSTP, &plain, &mine);
    sigset_t stop, previous;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, &previous);
    raise(SIGTSTP);  // stopped here; SIGCONT takes the terminal again
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    sigaction(SIGTSTP, &mine, nullptr);
    // An orphaned process group is not stopped at all.
    if (screenGivenBack) TakeTerminalAgain();
    errno = savedErrno;
}

void OnContinue(int) {
    int savedErrno = errno;
    TakeTerminalAgain();
    errno = savedErrno;
}

void Catch(int signalNumber, void (*handler)(int)) {
    struct sigaction action;
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a key read wakes up to redraw
    sigaction(signalNumber, &action, nullptr);
}

// ---- key decoding -----------------------------------------------------------

// The next byte of a sequence, if it follows within a moment; -1 if not.
int NextByte(int timeoutMs) {
    struct pollfd p = {0, POLLIN, 0};
    for (;;) {
        int r = poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        uint8_t b;
        ssize_t n = read(0, &b, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 1 ? b : -1;
    }
}

constexpr int SequenceWaitMs = 40;

// The DOS scan code of a CSI or SS3 sequence, 0 when it names no key DOS has.
uint8_t ScanOfSequence(uint8_t introducer, int number, uint8_t final) {
    if (introducer == '[' && final == '~') {
        switch (number) {
            case 1: case 7: return 0x47;  // Home
            case 2: return 0x52;          // Insert
            case 3: return 0x53;          // Delete
            case 4: case 8: return 0x4F;  // End
            case 5: return 0x49;          // Page Up
            case 6: return 0x51;          // Page Down
            case 11: return 0x3B; case 12: return 0x3C; case 13: return 0x3D; case 14: return 0x3E;
            case 15: return 0x3F; case 17: return 0x40; case 18: return 0x41; case 19: return 0x42;
            case 20: return 0x43; case 21: return 0x44; case 23: return 0x85; case 24: return 0x86;
            default: return 0;
        }
    }
    switch (final) {
        case 'A': return 0x48;
        case 'B': return 0x50;
        case 'C': return 0x4D;
        case 'D': return 0x4B;
        case 'H': return 0x47;
        case 'F': return 0x4F;
        case 'P': return 0x3B;
        case 'Q': return 0x3C;
        case 'R': return 0x3D;
        case 'S': return 0x3E;
        default: return 0;
    }
}

// After an Escape byte: a lone Escape, or a key's sequence turned into 0 and
// its scan code. A sequence of no DOS key (or Alt with a key) answers as
// Escape, its bytes consumed so that none of them answers a later question.
uint8_t DecodeEscape() {
    int b = NextByte(SequenceWaitMs);
    if (b != '[' && b != 'O') return Escape;
    int number = 0;
    bool firstParameter = true;
    for (int i = 0; i < 16; ++i) {
        int c = NextByte(SequenceWaitMs);
        if (c < 0) return Escape;
        if (c >= 0x40 && c <= 0x7E) {
            // Modifiers (";2" and the like) are dropped: Shift-F1 is F1.
            uint8_t scan = ScanOfSequence(uint8_t(b), number, uint8_t(c));
            if (scan == 0) return Escape;
            pendingKeys[pendingCount++] = scan;
            return 0;
        }
        if (c == ';') firstParameter = false;
        else if (c >= '0' && c <= '9' && firstParameter && number < 1000) number = number * 10 + (c - '0');
        else if (c < 0x20 || c > 0x3F) return Escape;
    }
    return Escape;
}

// A UTF-8 character typed on the terminal: one key, its code page 437 byte
// when it has one.
uint8_t DecodeUtf8(uint8_t lead) {
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    uint32_t codePoint = lead & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        int c = NextByte(SequenceWaitMs);
        if (c < 0 || (c & 0xC0) != 0x80) return '?';
        codePoint = (codePoint << 6) | uint32_t(c & 0x3F);
    }
    int16_t character = codePoint < 0x10000 ? CharacterOfGlyph(uint16_t(codePoint)) : -1;
    return character < 0 ? '?' : uint8_t(character);
}

}  // namespace

// ---- the backend ------------------------------------------------------------

uint16_t PlatformReadCell(uint16_t index) { return index < CellCount ? cells[index] : BlankCell; }

void PlatformWriteCell(uint16_t index, uint16_t cell) {
    if (index < CellCount) cells[index] = cell;
}

void PlatformGetCursor(int16_t* column, int16_t* row) {
    *column = cursorColumn;
    *row = cursorRow;
}

void PlatformSetCursor(int16_t column, int16_t row) {
    cursorColumn = column;
    cursorRow = row;
    if (!drawing) return;
    // Progress written between key reads shows at most 20 times a second.
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsedMs = (now.tv_sec - lastPresent.tv_sec) * 1000 + (now.tv_nsec - lastPresent.tv_nsec) / 1000000;
    if (elapsedMs >= 50) Draw();
}

void PlatformSetCursorShape(uint16_t shape) {
    BusyScope scope;
    cursorShape = shape;
    // Off the alternate screen the shape is the terminal's own cursor.
    if (!drawing && ttyFd >= 0 && !ttyBroken) {
        EmitCursorVisibility(IsHidden(shape));
        Flush();
    }
}

void PlatformBell() {
    BusyScope scope;
    if (drawing) Emit("\a");
}

void PlatformPresent() { Draw(); }

static uint8_t ReadTypedKey();

uint8_t PlatformReadKey() {
    if (pendingCount > 0) {
        uint8_t key = pendingKeys[0];
        for (uint8_t i = 1; i < pendingCount; ++i) pendingKeys[i - 1] = pendingKeys[i];
        --pendingCount;
        return key;
    }
    SetInterruptIsKey(true);
    uint8_t key = ReadTypedKey();
    SetInterruptIsKey(false);
    return key;
}

static uint8_t ReadTypedKey() {
    uint8_t b = 0;
    for (;;) {
        if (keysEnded) return Escape;
        ssize_t n = read(0, &b, 1);
        if (n < 0 && errno == EINTR) {
            if (resized || repaint) Draw();
            continue;
        }
        if (n != 1) {
            // End of input (or a terminal hung up): every later question is
            // answered no and nothing waits.
            keysEnded = true;
            return Escape;
        }
        if (keysFromTerminal) break;
        // Headless keys are often lines ("yes |", a here-document): the
        // line feed that ends each answer is no key of its own.
        if (b != '\n') return b;
    }
    if (b == Escape) return DecodeEscape();
    if (b == 0x7F) return 8;  // the Backspace key
    if (b >= 0xC0) return DecodeUtf8(b);
    return b;
}

void PlatformWriteStdout(const char* bytes, uint16_t count) {
    BusyScope scope;
    Flush();  // anything for the terminal goes first
    WriteAll(1, bytes, count);
}

void PlatformScreenSaved() { EnterAlternateScreen(); }
void PlatformScreenRestored() { LeaveAlternateScreen(); }

namespace {

// Descriptors 0-2 that the caller left closed are opened on /dev/null, so
// that no file opened later (the program's own, an entry) takes their place
// and is read as keys or written as output.
void OpenMissingStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // The lowest free descriptor is this one; anything else is let go.
        if (null >= 0 && null != fd) close(null);
    }
}

}  // namespace

void ConsolePlatformOpen() {
    OpenMissingStandardDescriptors();
    for (uint16_t i = 0; i < CellCount; ++i) cells[i] = BlankCell;
    // The user's cursor is not asked for: the alternate screen keeps it and
    // gives it back. The model starts on the bottom row, where a shell's
    // prompt usually is.
    cursorColumn = 1;
    cursorRow = ScreenRows;
    cursorShape = CursorUnderline;
    ConsoleResetState();

    keysFromTerminal = isatty(0) != 0;
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A job in the background leaves the terminal to the foreground: it
    // would only be stopped the moment it drew.
    if (tty >= 0 && (!isatty(tty) || tcgetpgrp(tty) != getpgrp())) {
        close(tty);
        tty = -1;
    }
    ttyFd = tty;
    if (!keysFromTerminal && ttyFd < 0) return;  // headless: nothing to put back

    static bool cleanupRegistered = false;
    if (!cleanupRegistered) cleanupRegistered = HostAtExit(RestoreTerminal);
    if (keysFromTerminal) SetRaw(stdinModes, 0);
    // Keys typed while a scripted run is watched must not echo into the box.
    if (ttyFd >= 0) SetRaw(ttyModes, ttyFd);
    // A stop gives the user's screen and modes back; continuing takes them
    // again and redraws. A stop the shell ignores stays ignored.
    struct sigaction current;
    sigaction(SIGTSTP, nullptr, &current);
    if (current.sa_handler != SIG_IGN) Catch(SIGTSTP, OnStop);
    Catch(SIGCONT, OnContinue);
    if (ttyFd >= 0) {
        Catch(SIGWINCH, OnResize);
        QueryTerminalSize();
    }
}

void ConsolePlatformClose() {
    Draw();
    RestoreTerminal();
    if (ttyFd >= 0) {
        close(ttyFd);
        ttyFd = -1;
    }
}

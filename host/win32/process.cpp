// The process on Windows: names as UTF-16, the program's own file, the ways
// out (each runs the registered clean-ups once: they put the console back
// and remove a file left half written) and Ctrl-C, Ctrl-Break and the
// console window's closing.
#include "host/host.h"
#include "host/win32/win32.h"

namespace {

// Code page 437: the archive's names are DOS names, and a name reads the
// same here as in the DOS build.
constexpr UINT NameCodePage = 437;

constexpr int MaxCleanups = 8;
void (*cleanups[MaxCleanups])();
int cleanupCount = 0;
volatile LONG cleanupsClaimed = 0;

// Set by the console's handler thread, taken by the program's own thread.
volatile LONG interruptStatus = 0;
volatile LONG waiting = 0;
HANDLE volatile waitingConsole = nullptr;
HANDLE mainThread = nullptr;
bool handlerInstalled = false;

wchar_t ownWide[32768];
char ownNarrow[4 * WideNameUnits];

// The module's path as Windows keeps it, when path is the pointer
// HostOwnPath returned; null for any other path.
const wchar_t* WideOwnPath(const char* path) {
    return path == ownNarrow && ownWide[0] != 0 ? ownWide : nullptr;
}

// Exactly one thread runs the clean-ups, once.
bool ClaimCleanups() { return InterlockedExchange(&cleanupsClaimed, 1) == 0; }

void RunCleanups() {
    for (int i = cleanupCount - 1; i >= 0; --i) cleanups[i]();
}

[[noreturn]] void EndRun(int status) {
    if (ClaimCleanups()) {
        RunCleanups();
        ExitProcess(UINT(status));
    }
    // The other thread has the clean-ups in hand and ends the process.
    for (;;) Sleep(INFINITE);
}

// Ctrl-C as the key press it is at a question.
bool PutCtrlCKey(HANDLE console) {
    INPUT_RECORD press = {};
    press.EventType = KEY_EVENT;
    press.Event.KeyEvent.bKeyDown = TRUE;
    press.Event.KeyEvent.wRepeatCount = 1;
    press.Event.KeyEvent.wVirtualKeyCode = 'C';
    press.Event.KeyEvent.wVirtualScanCode = 0x2E;
    press.Event.KeyEvent.uChar.UnicodeChar = 3;
    press.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    DWORD written = 0;
    return WriteConsoleInputW(console, &press, 1, &written) && written == 1;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT && InterlockedCompareExchange(&waiting, 0, 0) != 0) {
        HANDLE console = waitingConsole;
        if (console != nullptr && PutCtrlCKey(console)) return TRUE;
    }
    // The status a POSIX shell reports for the same interruption.
    LONG status = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 129;
    InterlockedCompareExchange(&interruptStatus, status, 0);
    if (InterlockedCompareExchange(&waiting, 0, 0) != 0) {
        // The program waits for a key with nothing open in hand: it is held
        // where it is and the run ends from here.
        if (mainThread != nullptr) SuspendThread(mainThread);
        if (ClaimCleanups()) {
            RunCleanups();
            ExitProcess(UINT(status));
        }
        if (mainThread != nullptr) ResumeThread(mainThread);
    }
    // The program takes the request at its next file operation. A closing
    // window ends the process once this handler returns: it waits for the
    // program's own ending.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && mainThread != nullptr)
        WaitForSingleObject(mainThread, INFINITE);
    return TRUE;
}

void InstallHandler() {
    if (handlerInstalled) return;
    handlerInstalled = true;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace

bool WideName(const char* name, wchar_t* wide) {
    const wchar_t* own = WideOwnPath(name);
    if (own != nullptr) {
        int i = 0;
        for (; own[i] != 0 && i < WideNameUnits - 1; ++i) wide[i] = own[i];
        wide[i] = 0;
        return own[i] == 0;
    }
    return MultiByteToWideChar(NameCodePage, 0, name, -1, wide, WideNameUnits) > 0;
}

const char* HostOwnPath(const char* argv0) {
    // The module's own path, not what the program was started as: argv[0]
    // may lack the directory or the ".exe".
    DWORD n = GetModuleFileNameW(nullptr, ownWide, sizeof ownWide / sizeof ownWide[0]);
    if (n == 0 || n >= sizeof ownWide / sizeof ownWide[0]) {
        ownWide[0] = 0;
        return argv0;
    }
    // The narrow form is only a token for HostOpenRead, which opens the
    // UTF-16 path itself; characters code page 437 lacks do not matter.
    if (WideCharToMultiByte(NameCodePage, 0, ownWide, -1, ownNarrow, sizeof ownNarrow, nullptr, nullptr) <= 0) {
        ownNarrow[0] = '?';
        ownNarrow[1] = '\0';
    }
    return ownNarrow;
}

[[noreturn]] void HostExit(int status) { EndRun(status); }

bool HostAtExit(void (*cleanup)()) {
    if (cleanup == nullptr || cleanupCount >= MaxCleanups) return false;
    InstallHandler();
    cleanups[cleanupCount] = cleanup;
    cleanupCount = cleanupCount + 1;
    return true;
}

void InterruptPoint() {
    // Once the clean-ups have begun (they may close and delete files) the
    // way out is already taken.
    if (InterlockedCompareExchange(&cleanupsClaimed, 0, 0) != 0) return;
    LONG status = InterlockedCompareExchange(&interruptStatus, 0, 0);
    if (status != 0) EndRun(int(status));
}

void WaitBegin(HANDLE consoleInput) {
    waitingConsole = consoleInput;
    InterlockedExchange(&waiting, 1);
    // A request made just before is taken here, not missed.
    InterruptPoint();
}

void WaitEnd() {
    InterlockedExchange(&waiting, 0);
    waitingConsole = nullptr;
    InterruptPoint();
}

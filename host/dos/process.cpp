// The process on DOS: the start (own block shrunk, argv[0] from the
// environment), and the ways out through INT 21h 4Ch.
#include "host/dos/dos.h"
#include "host/host.h"

namespace {

constexpr uint16_t ProgramBlockParagraphs = 0x10 + 0x1000;  // PSP and the 64 KiB segment
constexpr uint16_t MaxPath = 128;

constexpr int MaxCleanups = 8;
void (*cleanups[MaxCleanups])();
int cleanupCount = 0;
bool cleanupsRun = false;

char ownPath[MaxPath];
char* arguments[2];

// DOS 3.0 and later put the program's full path after the environment's
// strings (ended by an empty one) and a word count. Empty when it is missing.
void CopyProgramPath(uint16_t psp) {
    uint16_t environment = FarPeekWord(psp, 0x2C);
    ownPath[0] = '\0';
    if (environment == 0) return;
    uint16_t at = 0;
    // Cap the walk at 32 KiB, the largest environment DOS makes.
    while (at < 0x8000 && FarPeekByte(environment, at) != 0) {
        while (at < 0x8000 && FarPeekByte(environment, at) != 0) ++at;
        ++at;
    }
    if (at >= 0x8000) return;
    ++at;  // the empty string that ends the environment
    if (FarPeekWord(environment, at) == 0) return;
    at = uint16_t(at + 2);
    uint16_t n = 0;
    for (; n < MaxPath - 1; ++n) {
        uint8_t c = FarPeekByte(environment, uint16_t(at + n));
        if (c == 0) break;
        ownPath[n] = char(c);
    }
    ownPath[n] = '\0';
}

void RunCleanups() {
    if (cleanupsRun) return;
    cleanupsRun = true;
    for (int i = cleanupCount - 1; i >= 0; --i) cleanups[i]();
}

}  // namespace

// Called once by the startup code, before main; returns main's argv.
extern "C" char** TroxuDosStart(uint16_t psp) {
    // DOS gave the program exactly its block (the header fixes the
    // allocation); shrink it all the same, so that a loader that gave more
    // leaves the rest to the WorkArea.
    DosRegisters r{0x4A00, ProgramBlockParagraphs, 0, 0};
    DosCall(r, DataSegment(), psp);
    CopyProgramPath(psp);
    arguments[0] = ownPath;
    arguments[1] = nullptr;
    return arguments;
}

const char* HostOwnPath(const char* argv0) { return argv0; }

[[noreturn]] void HostExit(int status) {
    RunCleanups();
    DosRegisters r{uint16_t(0x4C00 | uint8_t(status)), 0, 0, 0};
    DosCallNear(r);
    __builtin_unreachable();
}

bool HostAtExit(void (*cleanup)()) {
    if (cleanup == nullptr || cleanupCount >= MaxCleanups) return false;
    cleanups[cleanupCount++] = cleanup;
    return true;
}

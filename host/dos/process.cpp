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

// ---- Ctrl-Break and critical errors ---------------------------------------
// DOS calls INT 23h when it sees Ctrl-C or Ctrl-Break during a call (any
// call with BREAK=ON): the run ends as on the other hosts, through the
// cleanups (the entry being written is removed, the screen given back) and
// status 130. DOS allows every INT 21h call from there. INT 24h answers a
// critical error (a drive not ready, a write-protected disk) with "fail"
// (AL = 3, DOS 3.0+): the call fails with a carry and the run reports the
// failed read or write, instead of DOS asking "Abort, Retry, Fail?" over the
// box. DOS puts both vectors back from the PSP when the program ends, so
// they are not restored here.

extern "C" [[noreturn]] __attribute__((used)) void TroxuDosBreak() { HostExit(130); }

// Entered with the registers of the interrupted call: DS and ES may name a
// far buffer, and only SP of the program's stack is known good.
extern "C" __attribute__((naked)) void TroxuBreakEntry() {
    asm volatile(
        "movw %cs, %ax\n\t"
        "movw %ax, %ds\n\t"
        "movw %ax, %es\n\t"
        "movzwl %sp, %esp\n\t"
        "cld\n\t"
        "calll TroxuDosBreak");
}

extern "C" __attribute__((naked)) void TroxuCriticalErrorEntry() {
    asm volatile(
        "movb $3, %al\n\t"
        "iretw");
}

// Called once by the startup code, before main; returns main's argv.
extern "C" char** TroxuDosStart(uint16_t psp) {
    // DOS gave the program exactly its block (the header fixes the
    // allocation); shrink it all the same, so that a loader that gave more
    // leaves the rest to the WorkArea.
    DosRegisters r{0x4A00, ProgramBlockParagraphs, 0, 0};
    DosCall(r, DataSegment(), psp);
    CopyProgramPath(psp);
    DosRegisters breakVector{0x2523, 0, 0, NearOffset(reinterpret_cast<const void*>(&TroxuBreakEntry))};
    DosCallNear(breakVector);
    DosRegisters errorVector{0x2524, 0, 0, NearOffset(reinterpret_cast<const void*>(&TroxuCriticalErrorEntry))};
    DosCallNear(errorVector);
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

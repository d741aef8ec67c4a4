// The host seam: every file, memory and process service the system uses.
// The driver, archive, engine and console code reach the machine only through
// these functions (and the console's platform backend). One implementation
// per platform: host/posix/ and host/dos/.
//
// Results follow DOS: handles are small non-negative numbers, -1 is failure;
// a failed call leaves its DOS error code for HostLastError().
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/far_pointer.h"
#include "host/target.h"

// DOS error codes the hosts report.
enum DosError : uint16_t {
    DosErrorInvalidFunction = 1,
    DosErrorFileNotFound = 2,
    DosErrorPathNotFound = 3,
    DosErrorTooManyOpenFiles = 4,
    DosErrorAccessDenied = 5,
    DosErrorInvalidHandle = 6,
    DosErrorArenaTrashed = 7,
    DosErrorNotEnoughMemory = 8,
    DosErrorInvalidBlock = 9,
    DosErrorInvalidData = 13,
    DosErrorWriteFault = 29,
    DosErrorReadFault = 30,
};

// The DOS error code of the last failed host call.
uint16_t HostLastError();

// ---- files -------------------------------------------------------------

enum HostSeekOrigin : uint8_t { HostSeekStart = 0, HostSeekCurrent = 1, HostSeekEnd = 2 };

// Open an existing file for reading, binary. -1 on failure.
int16_t HostOpenRead(const char* path);
// Create (or cut to length 0) an ordinary file for writing, binary. Never
// writes through a symbolic link and never opens anything but a regular file.
// -1 on failure.
int16_t HostCreate(const char* name);
// Create a file that must not exist yet: -1 when anything (even a dangling
// symbolic link) stands at the name by the time of the call. Nothing is ever
// written through what another process put there after a look.
int16_t HostCreateNew(const char* name);
// Bytes read (0 at end of file) or -1.
int32_t HostRead(int16_t handle, void* buffer, uint16_t count);
int32_t HostReadFar(int16_t handle, FarPointer buffer, uint16_t count);
// Bytes written (fewer on a full disk) or -1. A count of 0 writes nothing.
int32_t HostWrite(int16_t handle, const void* buffer, uint16_t count);
int32_t HostWriteFar(int16_t handle, FarPointer buffer, uint16_t count);
// Move the file position by distance (two's complement, as DOS's CX:DX)
// from origin; the new position goes to *position when it is not null.
bool HostSeek(int16_t handle, uint32_t distance, HostSeekOrigin origin, uint32_t* position);
bool HostTell(int16_t handle, uint32_t* position);
// 1 when the position is at or past the end of the file, 0 before it, -1 on failure.
int16_t HostAtEnd(int16_t handle);
// 0, or -1 on failure.
int16_t HostClose(int16_t handle);
// True when the name's attributes can be read: a file, a directory, or a
// symbolic link (even a dangling one).
bool HostExists(const char* name);
// DOS time and date words; kept when the file is closed.
bool HostSetFileTime(int16_t handle, uint16_t dosTime, uint16_t dosDate);
// DOS attribute word: 0x01 read-only, 0x02 hidden, 0x04 system, 0x20 archive.
bool HostSetAttributes(const char* name, uint16_t attributes);
bool HostDelete(const char* name);

// ---- memory ------------------------------------------------------------

// DOS memory blocks, counted in paragraphs and named by segment.
// HostAllocate returns the block's segment, or 0 on failure.
uint16_t HostAllocate(Paragraphs paragraphs);
bool HostFree(uint16_t segment);

// The one function that turns a far pointer into an address. Code resolves a
// buffer once and works on the result; it never computes host addresses of
// its own. On DOS the slot names the segment register that carries it.
template <FarSlot Slot> struct FarBytesOf { using Type = uint8_t*; };
template <FarSlot Slot> using FarBytes = typename FarBytesOf<Slot>::Type;

uint8_t* HostResolveAddress(FarPointer pointer);

template <FarSlot Slot> inline FarBytes<Slot> HostResolve(FarPointer pointer) {
    return HostResolveAddress(pointer);
}

// A small heap in the program's own data (the 4000-byte ScreenSave, cell
// buffers of the dialog box). Null when there is no room.
void* HostHeapAllocate(uint16_t bytes);
void HostHeapFree(void* block);

// ---- process -----------------------------------------------------------

// The path through which the program's own file is opened. argv0 is what
// the process was started with; a host may know a more reliable path.
const char* HostOwnPath(const char* argv0);

// End the process with a status. Cleanup registered with HostAtExit runs first.
[[noreturn]] void HostExit(int status);
// Register a function to run on every way out (normal end, HostExit, a
// terminating signal on hosts that have them). At most a few.
bool HostAtExit(void (*cleanup)());

#if TROXU_CARRYLESS_MULTIPLY
// Whether the processor has the carry-less multiply (CPUID leaf 1, ECX bit
// 1). Asked once; threads that ask at once all find the same answer.
inline bool HostHasCarrylessMultiply() {
    static uint8_t known = 0;  // 0 not asked yet, 1 absent, 2 present
    uint8_t answer = __atomic_load_n(&known, __ATOMIC_RELAXED);
    if (answer == 0) {
        uint32_t eax = 1, ebx, ecx = 0, edx;
        asm("cpuid" : "+a"(eax), "=b"(ebx), "+c"(ecx), "=d"(edx));
        answer = (ecx & 2u) != 0 ? 2 : 1;
        __atomic_store_n(&known, answer, __ATOMIC_RELAXED);
    }
    return answer == 2;
}
#endif

#if defined(TROXU_DOS)
// Real mode: a resolved buffer is a segment-relative pointer. The code tables
// live in FS and the window in GS (clang's x86 address spaces 257, named in
// target.h, and 256), loaded by the resolve and left alone by everything else
// in the program, so a resolved table or window pointer stays good until the
// same slot is resolved again. The input buffer and every other far buffer go through ES,
// one access at a time (EsBytes). Offsets never cross 64 KiB.
using FsBytes = uint8_t __attribute__((address_space(TROXU_TABLES_ADDRESS_SPACE)))*;
using GsBytes = uint8_t __attribute__((address_space(256)))*;
template <> struct FarBytesOf<FarSlot::Tables> { using Type = FsBytes; };
template <> struct FarBytesOf<FarSlot::Window> { using Type = GsBytes; };
template <> struct FarBytesOf<FarSlot::Input> { using Type = EsBytes; };
template <> struct FarBytesOf<FarSlot::Other> { using Type = EsBytes; };

template <> inline FsBytes HostResolve<FarSlot::Tables>(FarPointer pointer) {
    asm volatile("movw %w0, %%fs" : : "r"(pointer.segment) : "memory");
    return reinterpret_cast<FsBytes>(uintptr_t(pointer.offset));
}
template <> inline GsBytes HostResolve<FarSlot::Window>(FarPointer pointer) {
    asm volatile("movw %w0, %%gs" : : "r"(pointer.segment) : "memory");
    return reinterpret_cast<GsBytes>(uintptr_t(pointer.offset));
}
template <> inline EsBytes HostResolve<FarSlot::Input>(FarPointer pointer) {
    return EsBytes(pointer.segment, pointer.offset);
}
template <> inline EsBytes HostResolve<FarSlot::Other>(FarPointer pointer) {
    return EsBytes(pointer.segment, pointer.offset);
}
#endif

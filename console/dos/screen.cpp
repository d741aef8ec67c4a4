// The console backend for DOS: cells are words of colour text video memory
// at B800h, the cursor and its shape go through the video BIOS (INT 10h),
// keys through DOS (INT 21h 07h: no echo, no Ctrl-C check), standard output
// through handle 1.
#include "console/backend.h"
#include "console/platform.h"
#include "host/far_pointer.h"
#include "host/host.h"

namespace {

// Colour text memory; a monochrome adapter (mode 7) keeps its cells at B000h.
constexpr uint16_t ColourSegment = 0xB800;
constexpr uint16_t MonochromeSegment = 0xB000;
uint16_t videoSegment = ColourSegment;

// INT 10h on page 0. The BIOS keeps BX, CX and DX apart from what it returns,
// but some BIOSes change BP and SI on scrolling calls: name everything.
void Video(uint16_t ax, uint16_t cx, uint16_t dx, uint16_t* cxOut, uint16_t* dxOut) {
    uint16_t bx = 0;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 :
                 : "si", "di", "memory", "cc");
    if (cxOut) *cxOut = cx;
    if (dxOut) *dxOut = dx;
}

}  // namespace

uint16_t PlatformReadCell(uint16_t index) { return FarPeekWord(videoSegment, uint16_t(index * 2)); }

void PlatformWriteCell(uint16_t index, uint16_t cell) {
    FarPokeWord(videoSegment, uint16_t(index * 2), cell);
}

void PlatformGetCursor(int16_t* column, int16_t* row) {
    uint16_t position;
    Video(0x0300, 0, 0, nullptr, &position);  // DH row, DL column, 0-based
    *column = int16_t((position & 0xFF) + 1);
    *row = int16_t((position >> 8) + 1);
}

void PlatformSetCursor(int16_t column, int16_t row) {
    Video(0x0200, 0, uint16_t((row - 1) << 8 | uint8_t(column - 1)), nullptr, nullptr);
}

void PlatformSetCursorShape(uint16_t shape) { Video(0x0100, shape, 0, nullptr, nullptr); }

// Teletype output of the bell beeps without touching the screen or standard
// output (which may be a file).
void PlatformBell() { Video(0x0E07, 0, 0, nullptr, nullptr); }

void PlatformPresent() {}

uint8_t PlatformReadKey() {
    uint16_t ax = 0x0700;
    asm volatile("int $0x21" : "+a"(ax) : : "memory", "cc");
    return uint8_t(ax);
}

void PlatformWriteStdout(const char* bytes, uint16_t count) { HostWrite(1, bytes, count); }

// The cells are the screen: copying them out and back is all it takes.
void PlatformScreenSaved() {}
void PlatformScreenRestored() {}

void ConsolePlatformOpen() {
    uint16_t mode = 0x0F00;  // get video mode: AL mode, BH page
    uint16_t bx = 0;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(mode), "+b"(bx)
                 :
                 : "cx", "dx", "si", "di", "memory", "cc");
    videoSegment = (mode & 0x7F) == 7 ? MonochromeSegment : ColourSegment;
    ConsoleResetState();
}
void ConsolePlatformClose() {}

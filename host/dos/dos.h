// INT 21h from C++: the one gate through which host/dos reaches DOS
// (dos.cpp).
#pragma once

#include <stdint.h>

struct DosRegisters {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
};

// The program's own segment (CS = DS = ES = SS in the tiny model).
inline uint16_t DataSegment() {
    uint16_t segment;
    asm("movw %%ds, %0" : "=r"(segment));
    return segment;
}

// INT 21h with the four registers in and out, DS and ES as given. True when
// DOS reports failure (carry set); AX then holds the DOS error code.
bool DosCall(DosRegisters& registers, uint16_t ds, uint16_t es);

// The same with DS = ES = the program's own segment (near buffers and names).
inline bool DosCallNear(DosRegisters& registers) {
    return DosCall(registers, DataSegment(), DataSegment());
}

// The near address of a name or buffer in the program's own segment.
inline uint16_t NearOffset(const void* pointer) { return uint16_t(uintptr_t(pointer)); }

// Records a DOS error code for HostLastError.
void DosSetLastError(uint16_t code);

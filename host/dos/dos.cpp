// The INT 21h gate and the record of the last DOS error, which every DOS
// service of host/dos goes through.
#include "host/dos/dos.h"
#include "host/host.h"

namespace {

uint16_t lastError = 0;

}  // namespace

bool DosCall(DosRegisters& registers, uint16_t ds, uint16_t es) {
    uint16_t ax = registers.ax, bx = registers.bx, cx = registers.cx, dx = registers.dx;
    bool carry;
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %w[ds], %%ds\n\t"
        "movw %w[es], %%es\n\t"
        "int $0x21\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(carry)
        : [ds] "S"(ds), [es] "D"(es)
        : "memory");
    registers = DosRegisters{ax, bx, cx, dx};
    return carry;
}

void DosSetLastError(uint16_t code) { lastError = code; }

uint16_t HostLastError() { return lastError; }

// The toolchain's proof: a small real-mode program run under DOSBox by the
// DOS tests. It prints through standard output, reads two keys, writes a file
// with date and attributes, and moves bytes through FS, GS and ES in a DOS
// memory block; PROBE.TXT records what it saw, line by line.
#include <stdint.h>

#include "host/host.h"

namespace {

char line[96];
uint16_t used = 0;

void Add(const char* text) {
    while (*text && used < sizeof line - 1) line[used++] = *text++;
}
void AddNumber(uint32_t value) {
    char digits[11];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) line[used < sizeof line - 1 ? used++ : used] = digits[--n];
}
void Flush(int16_t handle) {
    Add("\r\n");
    HostWrite(handle, line, used);
    used = 0;
}

uint8_t ReadKey() {
    uint16_t ax = 0x0700;
    asm volatile("int $0x21" : "+a"(ax) : : "memory");
    return uint8_t(ax);
}

}  // namespace

int main(int argc, char** argv) {
    Add("probe ");
    Add(argc > 0 ? argv[0] : "?");
    Flush(1);

    int16_t out = HostCreate("PROBE.TXT");
    if (out < 0) return 2;
    Add("path ");
    Add(argv[0]);
    Flush(out);

    Add("keys ");
    line[used++] = char(ReadKey());
    line[used++] = char(ReadKey());
    Flush(out);

    // Three 48 KiB buffers, each reached through its own slot, as the engine does.
    uint16_t block = HostAllocate(3 * 3072);
    Add("block ");
    AddNumber(block != 0);
    Flush(out);
    if (block == 0) return 3;
    FarBytes<FarSlot::Tables> tables = HostResolve<FarSlot::Tables>(FarPointer{0, block});
    FarBytes<FarSlot::Window> window = HostResolve<FarSlot::Window>(FarPointer{0, uint16_t(block + 3072)});
    FarBytes<FarSlot::Input> input = HostResolve<FarSlot::Input>(FarPointer{0, uint16_t(block + 6144)});
    for (uint16_t i = 0; i < 49152; ++i) {
        tables[i] = uint8_t(i);
        window[i] = uint8_t(i * 3);
        input[i] = uint8_t(i * 7);
    }
    uint32_t sum = 0;
    for (uint16_t i = 0; i < 49152; ++i) sum += tables[i] + window[i] + input[i];
    // The same bytes again through the ES accessor from the block's start.
    FarBytes<FarSlot::Other> other = HostResolve<FarSlot::Other>(FarPointer{0, uint16_t(block + 3072)});
    uint32_t windowSum = 0;
    for (uint16_t i = 0; i < 49152; ++i) windowSum += other[i];
    Add("sums ");
    AddNumber(sum);
    Add(" ");
    AddNumber(windowSum);
    Flush(out);
    Add("free ");
    AddNumber(HostFree(block));
    AddNumber(HostFree(uint16_t(block + 1)));  // no block starts there
    Add(" error ");
    AddNumber(HostLastError());
    Flush(out);

    HostSetFileTime(out, 0x6000, 0x1CD7);
    HostClose(out);
    HostSetAttributes("PROBE.TXT", 0x21);
    Add("exists ");
    AddNumber(HostExists("PROBE.TXT"));
    AddNumber(HostExists("NOSUCH.TXT"));
    Flush(1);
    void* a = HostHeapAllocate(4000);
    void* b = HostHeapAllocate(4000);
    HostHeapFree(a);
    void* c = HostHeapAllocate(3000);
    Add("heap ");
    AddNumber(a != nullptr && b != nullptr && a == c);
    Flush(1);

    // The run's Ctrl-Break and critical-error handlers: both vectors in the
    // program's segment, a critical error answered "fail" (3), and Ctrl-Break
    // ending the program through the cleanups with status 130.
    uint16_t segments[2];
    for (uint16_t i = 0; i < 2; ++i) {
        uint16_t ax = uint16_t(0x3523 + i), bx = 0, es = 0;
        asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w1\n\tpopw %%es"
                     : "+a"(ax), "=r"(es), "+b"(bx) : : "memory");
        segments[i] = es;
    }
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    Add("vectors ");
    AddNumber(segments[0] == cs);
    AddNumber(segments[1] == cs);
    uint16_t answer = 0x3800;  // fail, retry and ignore allowed; drive A:
    asm volatile("int $0x24" : "+a"(answer) : : "memory");
    Add(" critical ");
    AddNumber(answer & 0xFF);
    Flush(1);
    HostAtExit([] {
        Add("cleanup");
        Flush(1);
    });
    asm volatile("int $0x23" : : : "memory");
    Add("still running");
    Flush(1);
    return 0;
}

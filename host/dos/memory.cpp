// DOS memory blocks (INT 21h 48h/49h) and the small heap that lives in the
// program's own segment between its bss and its stack.
#include "host/dos/dos.h"
#include "host/host.h"

extern "C" uint8_t __bss_end[];  // from the linker script

namespace {

// The stack grows down from FFFCh; the heap stops this far below it.
constexpr uint32_t StackReserve = 0x2000;
constexpr uint32_t HeapLimit = 0x10000 - StackReserve;

// Heap blocks follow each other from the end of the bss to HeapLimit. Each
// starts with a word: its size in bytes with the word (even), bit 0 set while
// the block is in use.
constexpr uint16_t InUse = 1;
bool heapReady = false;

uint16_t HeapStart() { return uint16_t((NearOffset(__bss_end) + 1) & ~1u); }
uint16_t* Word(uint16_t offset) { return reinterpret_cast<uint16_t*>(uintptr_t(offset)); }

void PrepareHeap() {
    if (heapReady) return;
    *Word(HeapStart()) = uint16_t(HeapLimit - HeapStart());
    heapReady = true;
}

}  // namespace

uint16_t HostAllocate(Paragraphs paragraphs) {
    DosRegisters r{0x4800, paragraphs, 0, 0};
    if (DosCallNear(r)) {
        DosSetLastError(r.ax);
        return 0;
    }
    return r.ax;
}

bool HostFree(uint16_t segment) {
    DosRegisters r{0x4900, 0, 0, 0};
    if (DosCall(r, DataSegment(), segment)) {
        DosSetLastError(r.ax);
        return false;
    }
    return true;
}

// Only the program's own segment has a near address.
uint8_t* HostResolveAddress(FarPointer pointer) {
    uint32_t linear = uint32_t(pointer.segment) * ParagraphBytes + pointer.offset;
    uint32_t base = uint32_t(DataSegment()) * ParagraphBytes;
    if (linear < base || linear - base >= 0x10000) return nullptr;
    return reinterpret_cast<uint8_t*>(uintptr_t(linear - base));
}

void* HostHeapAllocate(uint16_t bytes) {
    PrepareHeap();
    if (bytes > HeapLimit) return nullptr;
    const uint16_t need = uint16_t((bytes + 2 + 1) & ~1u);
    uint32_t at = HeapStart();
    while (at < HeapLimit) {
        uint16_t size = uint16_t(*Word(uint16_t(at)) & ~InUse);
        if (!(*Word(uint16_t(at)) & InUse)) {
            // Join the free blocks that follow before judging the size.
            while (at + size < HeapLimit && !(*Word(uint16_t(at + size)) & InUse))
                size = uint16_t(size + *Word(uint16_t(at + size)));
            *Word(uint16_t(at)) = size;
            if (size >= need) {
                if (size - need >= 4) {
                    *Word(uint16_t(at + need)) = uint16_t(size - need);
                    size = need;
                }
                *Word(uint16_t(at)) = uint16_t(size | InUse);
                return Word(uint16_t(at + 2));
            }
        }
        at += size;
    }
    return nullptr;
}

void HostHeapFree(void* block) {
    if (block == nullptr) return;
    uint16_t* header = Word(uint16_t(NearOffset(block) - 2));
    *header = uint16_t(*header & ~InUse);
}

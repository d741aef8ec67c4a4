// Memory on the flat hosts (POSIX, Windows), the DOS way: a fixed arena of
// paragraphs handed out by segment through a chain of 16-byte memory control
// blocks, each in the paragraph before its block, as DOS keeps them; and a
// small first-fit heap in the program's data for the ScreenSave and cell
// buffers. Nothing here asks the operating system for anything.
#include <stddef.h>
#include <stdint.h>

#include "host/host.h"
#include "host/last_error.h"

namespace {

// 640 KiB from segment 0x1000 on. Segment 0 stays invalid, so a segment of
// 0 always means failure.
constexpr uint16_t ArenaBase = 0x1000;
constexpr uint32_t ArenaParagraphs = 40960;
// Room for a full 16-bit offset and a full 16-bit count past the last
// paragraph, so no far pointer into the arena reaches outside the program's
// memory, whatever is read or written through it.
constexpr uint32_t ArenaSlack = 2 * 65536;
static_assert(ArenaBase + ArenaParagraphs <= 0x10000, "the arena's segments fit 16 bits");

alignas(16) uint8_t arena[ArenaParagraphs * ParagraphBytes + ArenaSlack];
bool arenaReady = false;

// A memory control block: 'M' for a block with more after it, 'Z' for the
// last; the owner (0 = free); the block's size in paragraphs.
constexpr uint8_t LinkBlock = 'M';
constexpr uint8_t LastBlock = 'Z';
constexpr uint16_t OwnerFree = 0;
constexpr uint16_t OwnerProgram = 8;

uint8_t* Header(uint16_t segment) {
    return arena + uint32_t(segment - ArenaBase) * ParagraphBytes;
}
uint8_t Kind(uint16_t segment) { return Header(segment)[0]; }
uint16_t Owner(uint16_t segment) { return uint16_t(Header(segment)[1] | Header(segment)[2] << 8); }
uint16_t Size(uint16_t segment) { return uint16_t(Header(segment)[3] | Header(segment)[4] << 8); }

void SetHeader(uint16_t segment, uint8_t kind, uint16_t owner, uint16_t size) {
    uint8_t* h = Header(segment);
    h[0] = kind;
    h[1] = uint8_t(owner);
    h[2] = uint8_t(owner >> 8);
    h[3] = uint8_t(size);
    h[4] = uint8_t(size >> 8);
}

void PrepareArena() {
    if (arenaReady) return;
    SetHeader(ArenaBase, LastBlock, OwnerFree, uint16_t(ArenaParagraphs - 1));
    arenaReady = true;
}

// The chain is sound when every header has its mark and the last one ends
// the arena exactly; a buffer overrun that hit a header shows here.
bool NextBlock(uint16_t segment, uint16_t* next) {
    uint32_t end = uint32_t(segment) + 1 + Size(segment);
    if (end > ArenaBase + ArenaParagraphs) return false;
    if (Kind(segment) == LastBlock) {
        if (end != ArenaBase + ArenaParagraphs) return false;
        *next = 0;
        return true;
    }
    if (Kind(segment) != LinkBlock || end == ArenaBase + ArenaParagraphs) return false;
    *next = uint16_t(end);
    return true;
}

}  // namespace

uint16_t HostAllocate(Paragraphs paragraphs) {
    PrepareArena();
    uint16_t segment = ArenaBase;
    while (segment != 0) {
        uint16_t next;
        if (!NextBlock(segment, &next)) {
            HostSetError(DosErrorArenaTrashed);
            return 0;
        }
        if (Owner(segment) == OwnerFree) {
            // Free neighbours are joined while walking, as DOS does.
            while (next != 0 && Owner(next) == OwnerFree) {
                uint16_t after;
                if (!NextBlock(next, &after)) {
                    HostSetError(DosErrorArenaTrashed);
                    return 0;
                }
                SetHeader(segment, Kind(next), OwnerFree, uint16_t(Size(segment) + 1 + Size(next)));
                next = after;
            }
            uint16_t size = Size(segment);
            if (size >= paragraphs) {
                uint8_t kind = Kind(segment);
                if (size > paragraphs) {
                    // The rest becomes a free block of its own after this one.
                    uint16_t rest = uint16_t(segment + 1 + paragraphs);
                    SetHeader(rest, kind, OwnerFree, uint16_t(size - paragraphs - 1));
                    kind = LinkBlock;
                }
                SetHeader(segment, kind, OwnerProgram, size > paragraphs ? paragraphs : size);
                return uint16_t(segment + 1);
            }
        }
        segment = next;
    }
    HostSetError(DosErrorNotEnoughMemory);
    return 0;
}

bool HostFree(uint16_t segment) {
    PrepareArena();
    uint16_t block = ArenaBase;
    while (block != 0) {
        uint16_t next;
        if (!NextBlock(block, &next)) {
            HostSetError(DosErrorArenaTrashed);
            return false;
        }
        if (uint16_t(block + 1) == segment) {
            if (Owner(block) == OwnerFree) break;
            SetHeader(block, Kind(block), OwnerFree, Size(block));
            return true;
        }
        block = next;
    }
    HostSetError(DosErrorInvalidBlock);
    return false;
}

uint8_t* HostResolveAddress(FarPointer pointer) {
    if (pointer.segment < ArenaBase || pointer.segment >= ArenaBase + ArenaParagraphs) return nullptr;
    return arena + uint32_t(pointer.segment - ArenaBase) * ParagraphBytes + pointer.offset;
}

// ---- the small heap ------------------------------------------------------

namespace {

// Blocks of whole 16-byte units, each led by one unit holding its size in
// units and whether it is in use.
constexpr uint32_t HeapBytes = 32768;
constexpr uint32_t HeapUnit = 16;
alignas(16) uint8_t heap[HeapBytes];
bool heapReady = false;

struct HeapHeader {
    uint32_t units;  // including this header
    uint32_t used;
};
static_assert(sizeof(HeapHeader) <= HeapUnit, "a header fits its unit");

HeapHeader* HeapAt(uint32_t unit) { return reinterpret_cast<HeapHeader*>(heap + unit * HeapUnit); }

}  // namespace

void* HostHeapAllocate(uint16_t bytes) {
    constexpr uint32_t totalUnits = HeapBytes / HeapUnit;
    if (!heapReady) {
        *HeapAt(0) = HeapHeader{totalUnits, 0};
        heapReady = true;
    }
    uint32_t want = 1 + (uint32_t(bytes) + HeapUnit - 1) / HeapUnit;
    for (uint32_t unit = 0; unit < totalUnits; unit += HeapAt(unit)->units) {
        HeapHeader* block = HeapAt(unit);
        if (block->used) continue;
        while (unit + block->units < totalUnits && !HeapAt(unit + block->units)->used)
            block->units += HeapAt(unit + block->units)->units;
        if (block->units < want) continue;
        if (block->units > want) *HeapAt(unit + want) = HeapHeader{block->units - want, 0};
        block->units = want;
        block->used = 1;
        return heap + (unit + 1) * HeapUnit;
    }
    HostSetError(DosErrorNotEnoughMemory);
    return nullptr;
}

void HostHeapFree(void* block) {
    uint8_t* bytes = static_cast<uint8_t*>(block);
    if (bytes == nullptr || bytes < heap + HeapUnit || bytes >= heap + HeapBytes) return;
    uint32_t offset = uint32_t(bytes - heap);
    if (offset % HeapUnit != 0) return;
    // Only a block this heap handed out is released: walk to it.
    constexpr uint32_t totalUnits = HeapBytes / HeapUnit;
    uint32_t target = offset / HeapUnit - 1;
    for (uint32_t unit = 0; unit < totalUnits && heapReady; unit += HeapAt(unit)->units) {
        if (unit == target) {
            HeapAt(unit)->used = 0;
            return;
        }
        if (unit > target) return;
    }
}

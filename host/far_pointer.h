// Far pointers, segments and paragraphs: how the system names memory that
// lies outside its own data. A buffer is a segment (a paragraph number) and a
// 16-bit offset; code reaches its bytes only through HostResolve (host.h).
#pragma once

#include <stdint.h>

// Offset first, then segment: the order DOS keeps them in memory.
struct FarPointer {
    uint16_t offset;
    uint16_t segment;
};

inline constexpr FarPointer NullFarPointer = {0, 0};

inline constexpr bool IsNullFarPointer(FarPointer p) {
    return p.segment == 0 && p.offset == 0;
}

// Memory is counted in paragraphs of 16 bytes.
using Paragraphs = uint16_t;
inline constexpr uint16_t ParagraphBytes = 16;

// The largest buffer a segment:0 pointer can address without wrapping.
inline constexpr uint16_t MaxSegmentBuffer = 65520;

// Which segment register, on real-mode DOS, carries a resolved buffer while it
// is in use. The engine keeps three buffers live at once (code tables, window,
// input); everything else uses Other. On a flat host all slots are the same.
enum class FarSlot : uint8_t { Tables, Window, Input, Other };

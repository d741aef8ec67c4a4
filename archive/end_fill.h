// The end of an archive before the end of its file: copying tools leave fill
// after the last entry, DOS end-of-file bytes (0x1A) to a multiple of 128
// bytes, or zero bytes to the end of a sector. A tail that is only one of
// those two bytes is the end of the archive, not an entry; anything else
// where an entry should start is a broken chain. The self-extractor and the
// packer both decide it here.
#pragma once

#include <stdint.h>

inline constexpr uint8_t DosEndOfFileFill = 0x1A;
inline constexpr uint8_t SectorFill = 0x00;

// The tail is read block by block: EndFillStart, then EndFillNext for every
// block in order. After the last one, the tail is fill unless EndFillBroken
// (an empty tail counts as fill).
inline constexpr uint16_t EndFillStart = 0x100;   // no byte seen yet
inline constexpr uint16_t EndFillBroken = 0x200;  // a byte that is no fill, or two kinds of fill
// Otherwise the state is the fill byte seen so far.

template <typename Bytes>
inline uint16_t EndFillNext(uint16_t state, Bytes bytes, uint32_t count) {
    for (uint32_t i = 0; i < count && state != EndFillBroken; ++i) {
        uint8_t b = bytes[i];
        if (state == EndFillStart) state = (b == DosEndOfFileFill || b == SectorFill) ? b : EndFillBroken;
        else if (b != state) state = EndFillBroken;
    }
    return state;
}

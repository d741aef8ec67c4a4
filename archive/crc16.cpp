// Crc16, byte by byte without a table: the reflected 0x1021 polynomial
// folded into three shifts per byte. Flat hosts, where the checksum is a
// tenth of the decoding time, also have a table form that takes eight bytes
// a step; it gives the same values (the byte-wise form stays the reference
// for it in the tests and is what a segmented target runs: host/target.h).
#include "archive/crc16.h"

#include "host/host.h"
#include "host/target.h"

namespace {

constexpr uint16_t Crc16Byte(uint16_t crc, uint8_t byte) {
    uint16_t t = uint16_t((crc ^ byte) & 0xFF);
    t = uint16_t(t ^ ((t << 4) & 0xFF));
    return uint16_t((crc >> 8) ^ (t << 8) ^ (t << 3) ^ (t >> 4));
}

uint16_t Crc16Bytewise(const uint8_t* bytes, size_t count, uint16_t crc) {
    for (size_t i = 0; i < count; ++i) crc = Crc16Byte(crc, bytes[i]);
    return crc;
}

#if TROXU_FLAT_MEMORY
// slice[k][b]: the checksum of byte b followed by k zero bytes, from 0.
struct SliceTables {
    uint16_t slice[8][256];
};

constexpr SliceTables MakeSliceTables() {
    SliceTables t{};
    for (unsigned b = 0; b < 256; ++b) t.slice[0][b] = Crc16Byte(0, uint8_t(b));
    for (unsigned k = 1; k < 8; ++k)
        for (unsigned b = 0; b < 256; ++b)
            t.slice[k][b] = uint16_t((t.slice[k - 1][b] >> 8) ^ t.slice[0][t.slice[k - 1][b] & 0xFF]);
    return t;
}

constexpr SliceTables sliceTables = MakeSliceTables();

uint16_t Crc16Sliced(const uint8_t* p, size_t count, uint16_t crc) {
    const auto& s = sliceTables.slice;
    while (count >= 8) {
        // The running value folds into the first two bytes; the other six
        // are independent, so the eight lookups overlap.
        uint16_t x = uint16_t(crc ^ (p[0] | (p[1] << 8)));
        crc = uint16_t(s[7][x & 0xFF] ^ s[6][x >> 8] ^ s[5][p[2]] ^ s[4][p[3]] ^
                       s[3][p[4]] ^ s[2][p[5]] ^ s[1][p[6]] ^ s[0][p[7]]);
        p += 8;
        count -= 8;
    }
    return Crc16Bytewise(p, count, crc);
}
#endif

}  // namespace

uint16_t Crc16UpdateBytes(const uint8_t* bytes, size_t count, uint16_t crc) {
#if TROXU_FLAT_MEMORY
    return Crc16Sliced(bytes, count, crc);
#else
    return Crc16Bytewise(bytes, count, crc);
#endif
}

uint16_t Crc16UpdateBytewise(const uint8_t* bytes, size_t count, uint16_t crc) {
    return Crc16Bytewise(bytes, count, crc);
}

uint16_t Crc16Update(FarPointer buffer, uint16_t count, uint16_t crc) {
    if (count == 0) return crc;
    // The walk stays inside the segment: offsets wrap at 64 KiB as on DOS.
    FarBytes<FarSlot::Other> bytes = HostResolve<FarSlot::Other>(FarPointer{0, buffer.segment});
    uint16_t offset = buffer.offset;
#if TROXU_FLAT_MEMORY
    if (uint32_t(offset) + count <= 0x10000u) return Crc16Sliced(bytes + offset, count, crc);
#endif
    for (uint16_t i = 0; i < count; ++i, ++offset) crc = Crc16Byte(crc, bytes[offset]);
    return crc;
}

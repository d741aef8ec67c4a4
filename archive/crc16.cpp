// Crc16, byte by byte without a table: the reflected 0x1021 polynomial
// folded into three shifts per byte. Flat hosts also have a table form that
// takes eight bytes a step (1.4 GB/s in troxu_bench, where it was still 5 to
// 8 % of decoding text and headers), and x86-64 processors with the
// carry-less multiply fold 64 bytes a step with it (9.9 GB/s). All give the
// same values (the byte-wise form stays the reference for them in the tests
// and is what a segmented target runs: host/target.h).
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

#if TROXU_CARRYLESS_MULTIPLY
// The folding form. A 16-byte block loaded little-endian holds the message
// polynomial reflected: bit j is the coefficient of x^(127 - j) within the
// block. Four accumulators take the blocks in turn; each moves ahead over
// 512 bits, multiplied by x^512 modulo the polynomial P, in two carry-less
// products of its halves (the first half in the message, the low word, and
// the second): A x^512 = A_first x^576 + A_second x^512. The product of two reflected
// 64-bit values comes out multiplied by x once more, so each constant is
// x^(n - 1) mod P, reflected into the top of a 64-bit word. At the end the
// four accumulators fold into one, which is congruent to the message so far:
// its 16 bytes through the table form give the Crc16, and the table form
// takes the last bytes after it.
using Lanes = long long __attribute__((vector_size(16)));

constexpr uint16_t PowerModP(unsigned n) {
    uint32_t r = 1;  // x^0, not reflected: bit d is x^d
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000u) r ^= 0x11021u;
    }
    return uint16_t(r);
}

constexpr long long FoldConstant(unsigned n) {
    uint16_t k = PowerModP(n - 1);
    uint64_t reflected = 0;
    for (unsigned d = 0; d < 16; ++d)
        if (k & (1u << d)) reflected |= uint64_t(1) << (63 - d);
    return (long long)reflected;
}
static_assert(FoldConstant(128) == (long long)0x7EEA000000000000ull, "x^127 mod P, reflected");

[[gnu::target("pclmul")]] inline Lanes Load16(const uint8_t* p) {
    Lanes v;
    __builtin_memcpy(&v, p, 16);
    return v;
}

[[gnu::target("pclmul")]] inline Lanes Fold(Lanes a, Lanes k, Lanes next) {
    return __builtin_ia32_pclmulqdq128(a, k, 0x00) ^ __builtin_ia32_pclmulqdq128(a, k, 0x11) ^ next;
}

// count >= 64.
[[gnu::target("pclmul")]] uint16_t Crc16Folded(const uint8_t* p, size_t count, uint16_t crc) {
    const Lanes by512 = {FoldConstant(512 + 64), FoldConstant(512)};
    const Lanes by128 = {FoldConstant(128 + 64), FoldConstant(128)};
    // The running value joins the first two bytes, as in the table form.
    Lanes a0 = Load16(p) ^ Lanes{crc, 0};
    Lanes a1 = Load16(p + 16);
    Lanes a2 = Load16(p + 32);
    Lanes a3 = Load16(p + 48);
    p += 64;
    count -= 64;
    for (; count >= 64; p += 64, count -= 64) {
        a0 = Fold(a0, by512, Load16(p));
        a1 = Fold(a1, by512, Load16(p + 16));
        a2 = Fold(a2, by512, Load16(p + 32));
        a3 = Fold(a3, by512, Load16(p + 48));
    }
    Lanes a = Fold(Fold(Fold(a0, by128, a1), by128, a2), by128, a3);
    uint8_t folded[16];
    __builtin_memcpy(folded, &a, 16);
    return Crc16Sliced(p, count, Crc16Sliced(folded, 16, 0));
}
#endif

// The fastest form the host has.
uint16_t Crc16Fast(const uint8_t* p, size_t count, uint16_t crc) {
#if TROXU_CARRYLESS_MULTIPLY
    if (count >= 64 && HostHasCarrylessMultiply()) return Crc16Folded(p, count, crc);
#endif
#if TROXU_FLAT_MEMORY
    return Crc16Sliced(p, count, crc);
#else
    return Crc16Bytewise(p, count, crc);
#endif
}

}  // namespace

uint16_t Crc16UpdateBytes(const uint8_t* bytes, size_t count, uint16_t crc) { return Crc16Fast(bytes, count, crc); }

#if TROXU_FLAT_MEMORY
uint16_t Crc16UpdateTable(const uint8_t* bytes, size_t count, uint16_t crc) { return Crc16Sliced(bytes, count, crc); }
#endif

uint16_t Crc16UpdateBytewise(const uint8_t* bytes, size_t count, uint16_t crc) {
    return Crc16Bytewise(bytes, count, crc);
}

uint16_t Crc16Update(FarPointer buffer, uint16_t count, uint16_t crc) {
    if (count == 0) return crc;
    // The walk stays inside the segment: offsets wrap at 64 KiB as on DOS.
    FarBytes<FarSlot::Other> bytes = HostResolve<FarSlot::Other>(FarPointer{0, buffer.segment});
    uint16_t offset = buffer.offset;
#if TROXU_FLAT_MEMORY
    if (uint32_t(offset) + count <= 0x10000u) return Crc16Fast(bytes + offset, count, crc);
#endif
    for (uint16_t i = 0; i < count; ++i, ++offset) crc = Crc16Byte(crc, bytes[offset]);
    return crc;
}

// The decode step's bit reader: bits come least significant first within
// each byte, fetched 16 at a time as little-endian words into a 32-bit
// accumulator. It never reads at or past the input's fill; bits beyond it
// read as 0 and the symbol that used them is found out by its position.
#pragma once

#include <stdint.h>

// n bits (n <= 16) as read, the first one the most significant, below a
// leading 1 bit: the distance and length values. The bits are reversed by
// swapping halves, quarters, ... of 16 bits.
inline uint16_t BelowLeadingOne(uint32_t taken, uint16_t n) {
    taken = (taken & 0x5555u) << 1 | (taken >> 1 & 0x5555u);
    taken = (taken & 0x3333u) << 2 | (taken >> 2 & 0x3333u);
    taken = (taken & 0x0F0Fu) << 4 | (taken >> 4 & 0x0F0Fu);
    taken = (taken & 0x00FFu) << 8 | (taken >> 8 & 0x00FFu);
    return uint16_t((uint32_t(1) << n) | taken >> (16 - n));
}

template <typename Bytes>
struct BitReader {
    // Bits a caller may take after one Refill before it refills again.
    static constexpr uint16_t RefillBits = 16;

    Bytes input;
    uint16_t fill;    // valid bytes of input
    uint32_t next;    // next byte to fetch; may run past fill
    uint32_t bits;    // accumulator, next bit at bit 0
    uint16_t count;   // valid bits in the accumulator

    // Starts at bit `bit` (0..7) of byte `position`.
    void Start(Bytes in, uint16_t inputFill, uint16_t position, uint8_t bit) {
        input = in;
        fill = inputFill;
        next = position;
        bits = 0;
        count = 0;
        Refill();
        Drop(bit);
    }

    // At least 16 bits in the accumulator afterwards.
    void Refill() {
        while (count < 16) {
            uint32_t word;
            if (next + 1 < fill) {
                word = uint32_t(uint8_t(input[uint16_t(next)])) | uint32_t(uint8_t(input[uint16_t(next + 1)])) << 8;
            } else if (next < fill) {
                word = uint8_t(input[uint16_t(next)]);
            } else {
                word = 0;
            }
            bits |= word << count;
            count = uint16_t(count + 16);
            next += 2;
        }
    }

    void Drop(uint16_t n) {
        bits >>= n;
        count = uint16_t(count - n);
    }

    // n bits (n <= 16), the first one read as the most significant, below a
    // leading 1 bit: the distance and length values.
    uint16_t ReadLeadingOne(uint16_t n) {
        if (count < n) Refill();
        uint32_t taken = bits & ((uint32_t(1) << n) - 1);
        bits >>= n;
        count = uint16_t(count - n);
        return BelowLeadingOne(taken, n);
    }

    // Position of the next bit, counted in bits from the input's start.
    uint32_t BitPosition() const { return next * 8 - count; }
};

#if !defined(TROXU_DOS)
// On a flat host: a 64-bit accumulator filled eight bytes at a time by one
// unaligned load while eight input bytes remain, byte by byte near the
// fill. Refill leaves 56 to 63 bits, of which callers take up to 56. The
// position and the bits are the same as the word reader's at every step.
template <>
struct BitReader<uint8_t*> {
    static constexpr uint16_t RefillBits = 56;

    const uint8_t* input;
    uint16_t fill;
    uint32_t next;
    uint64_t bits;
    uint16_t count;

    void Start(const uint8_t* in, uint16_t inputFill, uint16_t position, uint8_t bit) {
        input = in;
        fill = inputFill;
        next = position;
        bits = 0;
        count = 0;
        Refill();
        Drop(bit);
    }

    void Refill() {
        if (count >= RefillBits) return;
        if (next + 8 <= fill) {
            uint64_t word;
            __builtin_memcpy(&word, input + next, 8);
            bits |= word << count;  // little-endian hosts
            next += (63u - count) >> 3;
            count |= 56;
            return;
        }
        while (count <= 56) {
            uint64_t byte = next < fill ? input[next] : 0;
            bits |= byte << count;
            count = uint16_t(count + 8);
            ++next;
        }
    }

    void Drop(uint16_t n) {
        bits >>= n;
        count = uint16_t(count - n);
    }

    uint16_t ReadLeadingOne(uint16_t n) {
        if (count < n) Refill();
        uint32_t taken = uint32_t(bits & ((uint64_t(1) << n) - 1));
        bits >>= n;
        count = uint16_t(count - n);
        return BelowLeadingOne(taken, n);
    }

    uint32_t BitPosition() const { return next * 8 - count; }
};
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the eight-byte refill loads little-endian words");
#endif

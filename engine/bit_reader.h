// The decode step's bit reader: bits come least significant first within
// each byte, fetched 16 at a time as little-endian words into a 32-bit
// accumulator. It never reads at or past the input's fill; bits beyond it
// read as 0 and the symbol that used them is found out by its position.
#pragma once

#include <stdint.h>

template <typename Bytes>
struct BitReader {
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

    unsigned Peek() const { return bits & 1u; }
    void Drop(uint16_t n) {
        bits >>= n;
        count = uint16_t(count - n);
    }

    // n bits (n <= 16), the first one read as the most significant, on top
    // of the value `lead`.
    uint16_t ReadMostSignificantFirst(uint16_t lead, uint16_t n) {
        if (count < n) Refill();
        uint16_t value = lead;
        for (uint16_t i = 0; i < n; ++i) {
            value = uint16_t(value << 1 | (bits & 1u));
            bits >>= 1;
        }
        count = uint16_t(count - n);
        return value;
    }

    // Position of the next bit, counted in bits from the input's start.
    uint32_t BitPosition() const { return next * 8 - count; }
};

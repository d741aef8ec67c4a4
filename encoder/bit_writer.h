// The compressed bit stream's writer: bits go out least significant first
// within each byte, which is the order the decoder reads them in. Bytes
// collect in a fixed block that is handed to the sink only when it is full,
// so the hot loop never calls through the sink.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <functional>

namespace encoder {

// Receives finished output bytes; false stops the encoder (a write failed).
using OutputSink = std::function<bool(const uint8_t* data, size_t count)>;

class BitWriter {
public:
    explicit BitWriter(OutputSink sink) : sink_(std::move(sink)) {}

    // Appends the low count bits of bits (count <= 32), bit 0 first.
    void Put(uint64_t bits, unsigned count) {
        accumulator_ |= bits << pending_;
        pending_ += count;
        if (pending_ >= 32) {
            uint32_t word = uint32_t(accumulator_);
            // Little-endian store keeps the least significant bits first.
            uint8_t* out = block_ + fill_;
            out[0] = uint8_t(word);
            out[1] = uint8_t(word >> 8);
            out[2] = uint8_t(word >> 16);
            out[3] = uint8_t(word >> 24);
            fill_ += 4;
            accumulator_ >>= 32;
            pending_ -= 32;
            if (fill_ >= BlockSize) Drain();
        }
    }

    // Appends count bits (any count), bits[0] bit 0 first.
    void PutLong(const uint64_t* words, unsigned count) {
        for (unsigned i = 0; count > 0; ++i) {
            uint64_t word = words[i];
            unsigned take = count < 64 ? count : 64;
            unsigned low = take < 32 ? take : 32;
            Put(word & ((uint64_t(1) << low) - 1), low);
            if (take > 32) Put((word >> 32) & ((uint64_t(1) << (take - 32)) - 1), take - 32);
            count -= take;
        }
    }

    // Appends the value's low count bits so that the reader meets the most
    // significant of them first (the raw distance and length bits).
    void PutMostSignificantFirst(uint32_t value, unsigned count) {
        Put(Reverse(value, count), count);
    }

    // Whole bytes outside the bit stream (the StreamHeader, the startMark);
    // only on a byte boundary.
    void PutByte(uint8_t byte) { Put(byte, 8); }

    // Pads the last byte with zero bits and hands everything to the sink.
    bool Finish() {
        while (pending_ > 0) {
            block_[fill_++] = uint8_t(accumulator_);
            accumulator_ >>= 8;
            pending_ = pending_ > 8 ? pending_ - 8 : 0;
        }
        accumulator_ = 0;
        Drain();
        return ok_;
    }

    // Bytes handed to the sink or waiting for it, counting a partial byte.
    uint64_t ByteCount() const { return written_ + fill_ + (pending_ + 7) / 8; }
    uint64_t BitCount() const { return (written_ + fill_) * 8 + pending_; }
    bool Ok() const { return ok_; }

    static uint32_t Reverse(uint32_t value, unsigned count) {
        uint32_t result = 0;
        for (unsigned i = 0; i < count; ++i) {
            result = result << 1 | (value & 1);
            value >>= 1;
        }
        return result;
    }

private:
    static constexpr size_t BlockSize = 65536;

    void Drain() {
        if (fill_ > 0 && ok_) ok_ = sink_(block_, fill_);
        written_ += fill_;
        fill_ = 0;
    }

    OutputSink sink_;
    uint64_t accumulator_ = 0;
    unsigned pending_ = 0;
    size_t fill_ = 0;
    uint64_t written_ = 0;
    bool ok_ = true;
    // Room for one more word past BlockSize, and for Finish's tail bytes.
    uint8_t block_[BlockSize + 16];
};

}  // namespace encoder

// Test helpers: a small stream builder on the shared code tree (literals,
// matches given by the caller, the EndSymbol) and a decode loop that feeds
// the engine in chosen pieces and collects its blocks.
#pragma once

#include <stdint.h>

#include <vector>

#include "decode/decode_pieces.h"
#include "engine/code_tree.h"
#include "engine/engine.h"
#include "host/host.h"

namespace enginetest {

inline uint16_t BitLength(uint32_t v) {
    uint16_t n = 0;
    while (v) { ++n; v >>= 1; }
    return n;
}

inline std::vector<uint8_t> Header(uint16_t w, uint16_t l, uint16_t t, uint8_t headerLength = 9) {
    return {headerLength, 0xFF, 0xFE, uint8_t(w), uint8_t(w >> 8), uint8_t(l), uint8_t(l >> 8),
            uint8_t(t), uint8_t(t >> 8)};
}

class StreamBuilder {
public:
    StreamBuilder(uint16_t w = 32768, uint16_t l = 1024, uint16_t t = 8192)
        : tables_(TreeTableBytes / 2), w_(w) {
        header_ = Header(w, l, t);
        CodeTreeSetParameters(tree_, t, LengthClassesFor(l), w);
        BuildInitialTree(tree_, tables_.data());
        PutByte(0xFF);
    }

    void Literal(uint8_t byte) {
        Symbol(byte);
        ++total_;
    }
    void Match(uint16_t distance, uint16_t length) {
        uint16_t q = uint16_t(BitLength(distance) - 1);
        uint16_t r = uint16_t(BitLength(uint32_t(length - 1)) - 1);
        Symbol(uint16_t(FirstMatchSymbol + q * tree_.lengthClasses + r));
        PutMostSignificantFirst(distance, q);
        PutMostSignificantFirst(uint16_t(length - 1), r);
        total_ += length;
    }
    void End() { Symbol(EndSymbol); }

    // The data after the StreamHeader: startMark and bit stream.
    const std::vector<uint8_t>& Data() const { return data_; }
    const std::vector<uint8_t>& StreamHeader() const { return header_; }
    uint32_t Produced() const { return total_; }
    uint16_t Dictionary() const { return w_; }

    // Literals and greedy matches (a plain search back over the last
    // `reach` bytes) for the whole input, then the EndSymbol.
    void Encode(const std::vector<uint8_t>& input, uint16_t lengthLimit, uint32_t reach = 256) {
        size_t i = 0;
        while (i < input.size()) {
            uint32_t bestLength = 0, bestDistance = 0;
            uint32_t history = uint32_t(i < w_ - 1u ? i : w_ - 1u);
            uint32_t limit = reach < history ? reach : history;
            for (uint32_t d = 1; d <= limit; ++d) {
                uint32_t n = 0;
                while (n < lengthLimit && i + n < input.size() && input[i + n] == input[i + n - d]) ++n;
                if (n > bestLength) { bestLength = n; bestDistance = d; }
            }
            // Far distances too, to reach the top classes.
            for (uint32_t d = history; d > limit && d + 64 > history; --d) {
                uint32_t n = 0;
                while (n < lengthLimit && i + n < input.size() && input[i + n] == input[i + n - d]) ++n;
                if (n > bestLength) { bestLength = n; bestDistance = d; }
            }
            if (bestLength >= 2) {
                Match(uint16_t(bestDistance), uint16_t(bestLength));
                i += bestLength;
            } else {
                Literal(input[i++]);
            }
        }
        End();
    }

private:
    void Symbol(uint16_t s) {
        GrowAlphabet(tree_, tables_.data(), total_);
        TreeCode code;
        TreeCodeOf(tables_.data(), s, &code);
        for (uint16_t i = 0; i < code.length; ++i) PutBit(unsigned(code.bits[i >> 6] >> (i & 63)) & 1u);
        UpdateSymbol(tree_, tables_.data(), s);
    }
    void PutMostSignificantFirst(uint16_t value, uint16_t n) {
        for (uint16_t i = n; i > 0; --i) PutBit((value >> (i - 1)) & 1u);
    }
    void PutBit(unsigned bit) {
        if (bits_ % 8 == 0) data_.push_back(0);
        data_.back() |= uint8_t(bit << (bits_ % 8));
        ++bits_;
    }
    void PutByte(uint8_t byte) {
        data_.push_back(byte);
        bits_ += 8;
    }

    std::vector<uint16_t> tables_;
    CodeTree tree_{};
    uint16_t w_;
    std::vector<uint8_t> header_;
    std::vector<uint8_t> data_;
    uint64_t bits_ = 0;
    uint32_t total_ = 0;
};

struct Decoded {
    bool initialised = false;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> blocks;   // OutputReady counts
    std::vector<uint16_t> offers;   // NeedInput (and EngineInit) capacities
    std::vector<uint16_t> offsets;  // and where they start in the input buffer
    bool ended = false;             // reached StreamEnded
    uint8_t endReason = 0;          // EngineEndReason() at the end
    bool hung = false;              // gave up after too many steps
    bool guardIntact = true;        // the paragraph after the WorkArea untouched
};

// A WorkArea from the host's arena, freed again at the end.
class WorkArea {
public:
    explicit WorkArea(uint16_t paragraphs) : segment_(EngineAllocate(paragraphs)) {}
    ~WorkArea() { if (segment_) EngineFree(segment_); }
    uint16_t Segment() const { return segment_; }

private:
    uint16_t segment_;
};

inline void Run(const std::vector<uint8_t>& header, const std::vector<uint8_t>& data, uint16_t segment,
                uint16_t paragraphs, uint16_t piece, Decoded& result);

// Runs one stream: `data` is what follows the StreamHeader (or the whole
// entry data when fed from the header's first byte); pieces of at most
// `piece` bytes answer every NeedInput.
inline Decoded Decode(const std::vector<uint8_t>& header, const std::vector<uint8_t>& data,
                      uint16_t paragraphs, uint16_t piece = 0xFFFF) {
    Decoded result;
    WorkArea area(uint16_t(paragraphs + 1));
    if (area.Segment() == 0) return result;
    uint8_t* guard = HostResolveAddress(FarPointer{0, uint16_t(area.Segment() + paragraphs)});
    for (int i = 0; i < 16; ++i) guard[i] = 0xA5;
    Run(header, data, area.Segment(), paragraphs, piece, result);
    for (int i = 0; i < 16; ++i) result.guardIntact = result.guardIntact && guard[i] == 0xA5;
    return result;
}

inline void Run(const std::vector<uint8_t>& header, const std::vector<uint8_t>& data, uint16_t segment,
                uint16_t paragraphs, uint16_t piece, Decoded& result) {
    decode::PieceOptions options;
    options.pieces = {piece};
    options.onOffer = [&result](FarPointer place, uint16_t capacity) {
        result.offers.push_back(capacity);
        result.offsets.push_back(place.offset);
    };
    options.sink = [&result](const uint8_t* block, size_t count) {
        result.blocks.push_back(uint16_t(count));
        result.bytes.insert(result.bytes.end(), block, block + count);
        return true;
    };
    decode::DecodeResult run =
        decode::DecodeInPieces(header.data(), segment, paragraphs, decode::FromMemory(data.data(), data.size()), options);
    result.initialised = run.end != decode::DecodeEnd::Refused;
    result.ended = run.end == decode::DecodeEnd::Ended;
    result.hung = run.end == decode::DecodeEnd::Hung;
    result.endReason = run.endReason;
}

}  // namespace enginetest

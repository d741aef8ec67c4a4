// Test helpers: a decode loop that feeds the engine in chosen pieces and
// collects its blocks (streams come from tests/support/stream_writer.h).
#pragma once

#include <stdint.h>

#include <vector>

#include "decode/decode_pieces.h"
#include "engine/engine.h"
#include "host/host.h"
#include "tests/support/stream_writer.h"

namespace enginetest {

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

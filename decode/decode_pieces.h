// Decoding one stream in pieces on the host: the NeedInput / OutputReady
// loop around EngineInit and EngineStep, for the packer, the tests, the fuzz
// targets and the benchmark. Input comes from a source in pieces of chosen
// sizes, every block goes to a sink, the Crc16 of the output is kept, and
// the step protocol is checked as it runs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "host/far_pointer.h"

namespace decode {

// Puts up to `want` bytes of input at `to`; returns how many (0 at the end
// of the input), or -1 when reading failed.
using InputSource = std::function<long(uint8_t* to, size_t want)>;

// An input source over bytes in memory.
InputSource FromMemory(const uint8_t* data, size_t size);

struct PieceOptions {
    // The engine instance to decode with; null: the self-extractor's one.
    // Threads that decode at once pass one each.
    EngineState* engine = nullptr;
    // The largest answers to successive NeedInput requests, used in turn
    // and then again from the first; empty: as much as the engine offers.
    std::vector<size_t> pieces;
    // Takes each OutputReady block; false stops the decode (SinkStopped).
    std::function<bool(const uint8_t*, size_t)> sink;
    // Sees each NeedInput offer (the place and its capacity) before the
    // source fills it, and the first one from EngineInit.
    std::function<void(FarPointer, uint16_t)> onOffer;
    // Runs after every EngineStep (the driver shows progress there).
    std::function<void()> afterStep;
};

enum class DecodeEnd {
    Ended,           // StreamEnded; EngineEndReason() tells how
    Refused,         // EngineInit refused the header or the WorkArea
    InputFailed,     // the source returned -1
    SinkStopped,     // the sink returned false
    Hung,            // more steps than any stream needs for its input and output
    ProtocolBroken,  // the engine broke the step protocol (see `problem`)
};

struct DecodeResult {
    DecodeEnd end = DecodeEnd::Refused;
    uint8_t endReason = 0;  // EngineEndReason() when the decode stopped
    uint64_t produced = 0;  // bytes handed to the sink
    uint16_t crc = 0;       // Crc16 of those bytes
    uint64_t fed = 0;       // input bytes given to the engine
    uint64_t steps = 0;
    std::string problem;    // for ProtocolBroken
};

// Decodes the stream whose 9-byte StreamHeader is `streamHeader` in the
// WorkArea (segment, paragraphs); the source supplies what follows the
// header, from the startMark (or the header's skipped bytes) on.
DecodeResult DecodeInPieces(const uint8_t* streamHeader, uint16_t segment, uint16_t paragraphs,
                            const InputSource& source, const PieceOptions& options);

// A few words on an EngineEndReason value, e.g. "match reaches before the
// decoded history".
const char* EndReasonText(uint8_t reason);

}  // namespace decode

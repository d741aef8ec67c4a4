// The engine's state record: the progress of the current stream between
// steps. The self-extractor uses one static instance (engineState); tools
// that decode several streams at once keep one record per stream.
// Everything bulky lies in the WorkArea.
#pragma once

#include <stdint.h>

#include "engine/code_tree.h"
#include "host/far_pointer.h"
#include "host/host.h"

// stepState values besides the bit position 0..7.
inline constexpr uint8_t StepStarting = 0xFE;  // initialised, first step pending
inline constexpr uint8_t StepEnded = 0xFF;     // no stream (also before any EngineInit)

// The WorkArea's fixed regions, in paragraphs and bytes.
inline constexpr uint16_t TableParagraphs = TreeTableBytes / ParagraphBytes;
static_assert(TableParagraphs == 448, "the code tables fill 448 paragraphs");
inline constexpr uint16_t LeastBufferBytes = 512;
inline constexpr uint16_t GoalBufferBytes = 8192;
inline constexpr uint16_t LargestBufferParagraphs = MaxSegmentBuffer / ParagraphBytes;
static_assert(LargestBufferParagraphs == 4095, "a segment:0 buffer holds 4095 paragraphs");

// The longest symbol with its extra bits: a code of at most 511 bits (no
// tree of 1024 nodes is deeper), 14 distance bits (class 14 at W = 32768)
// and 14 length bits (K = 15), starting at bit 7 of its first byte:
// 7 + 511 + 14 + 14 = 546 bits, which 69 bytes (552 bits) cover. So a symbol
// never runs past the input while 69 unread bytes are held.
inline constexpr uint16_t InputReserve = 69;
static_assert(7 + 511 + 14 + 14 <= InputReserve * 8, "69 bytes hold any symbol");

// The progress meter: the total the percentage is computed against and the
// bytesProduced it counts from. It outlives EngineInit (the total is set
// before the stream is laid out).
struct ProgressMeter {
    uint32_t total;            // bytes expected; 0 reads as 100 %
    uint32_t base;             // bytesProduced when the total was set
};

struct EngineState {
    uint16_t lastInputCount;   // the caller's last answer to NeedInput (or the first step); 0 = input exhausted
    uint8_t stepState;         // StepStarting, StepEnded, or the next bit's position in its byte
    uint16_t tableSegment;     // WorkArea segment: the code tables start there
    CodeTree tree;             // symbolCount, nodeCount, totalCount, frontier, T, K, W
    uint16_t inputFill;        // valid bytes in the input buffer, from its start
    uint16_t inputCapacity;    // bytes
    FarPointer inputBuffer;    // offset 0
    uint16_t blockHandedOver;  // 1 while a full-window block still has to be moved out
    uint16_t matchLengthLimit; // L
    uint16_t inputPosition;    // byte holding the next bit
    uint32_t bytesProduced;    // decoded bytes of the stream (the progress meter reads them)
    uint16_t windowPosition;   // decoded bytes held in the window = where the next one goes
    uint16_t windowCapacity;   // bytes; 0 when no stream was laid out
    FarPointer windowBuffer;   // offset 0
    ProgressMeter progress;
    uint8_t endReason;         // EndReason: why StepEnded was reached
};


// The code tables of the WorkArea at `segment`, resolved once per call.
inline TreeWords ResolveTables(uint16_t segment) {
    return reinterpret_cast<TreeWords>(HostResolve<FarSlot::Tables>(FarPointer{0, segment}));
}

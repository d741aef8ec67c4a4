// The decompression engine's interface: sizing, decoding, progress and the
// thin file and memory services. The driver uses nothing else of the engine.
//
// The self-extractor runs a single instance whose state is static (the forms
// without an EngineState argument); a tool that decodes several streams at
// once keeps one EngineState per stream and passes it. All of a stream's bulk
// memory (code tables, window buffer, input buffer) lies in one WorkArea that
// the caller allocates (EngineAllocate) and hands to EngineInit per stream.
// The engine never allocates memory and never touches a file by itself; two
// instances share nothing but lastDosError, which only the services write.
#pragma once

#include <stdint.h>

#include "host/far_pointer.h"

struct EngineState;  // engine/engine_state.h

// The self-extractor's one instance.
extern EngineState engineState;

// Result of EngineStep, and what the caller does before it calls again.
enum StepStatus : int16_t {
    // The stream is finished (or was refused at its first step); nothing was
    // handed over and both slots are unchanged. Every further call returns
    // StreamEnded until the next EngineInit.
    StreamEnded = 0,
    // Put up to *count bytes of the stream's next input at *buffer, set
    // *count to the number put there (0 when the input is exhausted), call
    // again.
    NeedInput = 1,
    // *count decoded bytes start at *buffer: consume them before calling
    // again, since the next call reuses that memory.
    OutputReady = -1,
};

// The parameter block the WorkArea is sized from. Constant for the run.
struct EngineParameters {
    uint32_t firstBufferReserved;  // not interpreted
    uint16_t firstBufferSize;      // bytes of a buffer available outside the WorkArea; 0 = none
    uint32_t secondBufferReserved; // not interpreted
    uint16_t secondBufferSize;     // the same for a second buffer
    uint16_t dictionarySize;       // W; 0 = DictionaryFromLevel(SizingParameter); else 512..32768
    uint16_t matchLengthLimit;     // L; 0 = 1024; else 256..16384
    uint16_t rescaleThreshold;     // T; 0 = 8192; else 512..32768 (validated only)
    uint8_t hashBits;              // H; 0 = 9; else 9..15
};

extern const EngineParameters engineParameters;

// The DOS error code of the last failed engine service; 0xFFFF at start.
extern uint16_t lastDosError;

// Dictionary size for a sizing parameter 0..255: 32768 at 0 down to 512 at 255.
uint16_t DictionaryFromLevel(uint8_t sizingParameter);

// WorkArea sizes in paragraphs: the preferred one as the result, the minimum
// and maximum through the pointers. 0 (and nothing stored) for a parameter
// block with a field outside its accepted values.
uint16_t EngineSizeForParameters(uint8_t sizingParameter, uint16_t* minimum, uint16_t* maximum);
// The same for an explicit parameter block (the packer, tests).
uint16_t EngineSizeForBlock(const EngineParameters& block, uint8_t sizingParameter,
                            uint16_t* minimum, uint16_t* maximum);

// The most paragraphs EngineSizeForStream prefers for any header it
// accepts: W + L of 32768 + 16384 bytes, 3072 paragraphs, and 1472 for the
// tables and the two buffers' goals.
inline constexpr uint16_t LargestStreamPreferred = 4544;

// Sizes a 9-byte StreamHeader needs; 0 (and nothing stored) when rejected.
uint16_t EngineSizeForStream(const uint8_t* streamHeader, uint16_t* minimum, uint16_t* maximum);

// Lays out the WorkArea (segment, size in paragraphs) for the stream and
// builds the initial code tree. Returns the input buffer and stores its
// capacity; NullFarPointer (nothing stored) when the header is rejected or
// the size is too small.
FarPointer EngineInit(EngineState& engine, const uint8_t* streamHeader, uint16_t workAreaSegment,
                      uint16_t workAreaParagraphs, uint16_t* capacity);

// One decode step; see StepStatus for the hand-over protocol.
int16_t EngineStep(EngineState& engine, FarPointer* buffer, uint16_t* count);

// Why the current stream ended, for a caller that reports damage. Set when
// EngineInit refuses and when EngineStep ends a stream; EndNotYet while it
// runs (and before any stream).
enum EndReason : uint8_t {
    EndNotYet = 0,
    EndNormal = 1,              // the end symbol
    EndRefused = 2,             // the header or the WorkArea refused, or no startMark where the header puts it
    EndMatchBeforeHistory = 3,  // a match reaches before the first decoded byte
    EndMatchTooLong = 4,        // a match longer than L
    EndInputEnded = 5,          // the input ended without the end symbol
};
uint8_t EngineEndReason(const EngineState& engine);
uint8_t EngineEndReason();  // the self-extractor's one instance

// Progress of the current stream against a total, 0..100.
void EngineSetTotal(EngineState& engine, uint32_t total);
uint8_t EnginePercent(const EngineState& engine);

// The same on the self-extractor's one instance.
FarPointer EngineInit(const uint8_t* streamHeader, uint16_t workAreaSegment, uint16_t workAreaParagraphs,
                      uint16_t* capacity);
int16_t EngineStep(FarPointer* buffer, uint16_t* count);
void EngineSetTotal(uint32_t total);
uint8_t EnginePercent();

// Services: thin wrappers of the host's calls that record failures in
// lastDosError. A count of 0 returns 0 without calling the host.
int32_t EngineRead(int16_t handle, FarPointer buffer, uint16_t count);
int32_t EngineWrite(int16_t handle, FarPointer buffer, uint16_t count);
int16_t EngineClose(int16_t handle);
uint16_t EngineAllocate(uint16_t paragraphs);
int16_t EngineFree(uint16_t segment);

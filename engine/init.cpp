// EngineInit: the WorkArea divided into code tables, window buffer and input
// buffer for one stream, and the state at a stream's start.
#include "archive/stream_header.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "host/host.h"

EngineState engineState = {0, StepEnded, 0, {}, 0, 0, {0, 0}, 0, 0, 0, 0, 0, 0, {0, 0}, {0, 0}, EndNotYet};

uint8_t EngineEndReason(const EngineState& engine) { return engine.endReason; }
uint8_t EngineEndReason() { return engineState.endReason; }

namespace {

uint16_t ParagraphsFor(uint32_t bytes) { return uint16_t((bytes + 15) / 16); }

// Gives a buffer up to `goal` bytes out of what is free; it never shrinks.
void GrowBuffer(uint16_t* buffer, uint32_t goal, uint16_t* free) {
    *free = uint16_t(*free + *buffer);
    uint16_t want = ParagraphsFor(goal);
    *buffer = want < *free ? want : *free;
    *free = uint16_t(*free - *buffer);
}

}  // namespace

namespace {

// Inlined into both public forms, as EngineStep's body is.
[[gnu::always_inline]] inline FarPointer Init(EngineState& s, const uint8_t* streamHeader, uint16_t workAreaSegment,
                                              uint16_t workAreaParagraphs, uint16_t* capacity) {
    uint16_t lastInputCount = s.lastInputCount;
    ProgressMeter progress = s.progress;
    s = EngineState{};
    s.lastInputCount = lastInputCount;
    s.progress = progress;
    s.stepState = StepStarting;
    s.endReason = EndRefused;  // until the layout below succeeds

    StreamParameters stream;
    if (!ReadStreamHeader(streamHeader, MinMatchLengthLimit, &stream)) return NullFarPointer;
    uint32_t w = stream.dictionarySize;
    uint32_t l = stream.matchLengthLimit;

    // A WorkArea that would reach past the last segment is refused: none of
    // its buffers could be named.
    if (uint32_t(workAreaSegment) + workAreaParagraphs > 0x10000u) return NullFarPointer;
    if (workAreaParagraphs < TableParagraphs) return NullFarPointer;
    uint16_t free = uint16_t(workAreaParagraphs - TableParagraphs);
    uint16_t window = ParagraphsFor(LeastBufferBytes + w + l);
    if (free < window) return NullFarPointer;
    free = uint16_t(free - window);
    uint16_t input = LeastBufferBytes / 16;
    if (free < input) return NullFarPointer;
    free = uint16_t(free - input);
    GrowBuffer(&window, GoalBufferBytes + w + l, &free);
    GrowBuffer(&input, GoalBufferBytes, &free);
    GrowBuffer(&window, MaxSegmentBuffer, &free);
    GrowBuffer(&input, MaxSegmentBuffer, &free);

    s.matchLengthLimit = stream.matchLengthLimit;
    CodeTreeSetParameters(s.tree, stream.rescaleThreshold, LengthClassesFor(stream.matchLengthLimit),
                          stream.dictionarySize);
    s.tableSegment = workAreaSegment;
    BuildInitialTree(s.tree, ResolveTables(workAreaSegment));

    s.windowBuffer = FarPointer{0, uint16_t(workAreaSegment + TableParagraphs)};
    s.windowCapacity = uint16_t(window * ParagraphBytes);
    s.inputBuffer = FarPointer{0, uint16_t(workAreaSegment + TableParagraphs + window)};
    s.inputCapacity = uint16_t(input * ParagraphBytes);
    s.inputPosition = 0;
    s.endReason = EndNotYet;
    *capacity = s.inputCapacity;
    return s.inputBuffer;
}

}  // namespace

FarPointer EngineInit(EngineState& engine, const uint8_t* streamHeader, uint16_t workAreaSegment,
                      uint16_t workAreaParagraphs, uint16_t* capacity) {
    return Init(engine, streamHeader, workAreaSegment, workAreaParagraphs, capacity);
}
FarPointer EngineInit(const uint8_t* streamHeader, uint16_t workAreaSegment, uint16_t workAreaParagraphs,
                      uint16_t* capacity) {
    return Init(engineState, streamHeader, workAreaSegment, workAreaParagraphs, capacity);
}

// The caller's side of the stepping protocol, written as strictly as the
// engine's contract reads, so that every breach shows as an abort with a
// reason rather than as quietly wrong output.
#include "fuzz/engine_harness.h"

#include <sanitizer/asan_interface.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "decode/decode_pieces.h"
#include "engine/engine.h"
#include "host/host.h"

namespace {

// One block of the arena holds a guard, the WorkArea and a guard: the engine
// is given a segment inside it, and everything around the WorkArea it was
// told about is poisoned. 64 KiB on each side covers any 16-bit offset.
constexpr uint16_t GuardParagraphs = 4096;
constexpr uint16_t LargestWorkArea = 12288;
uint16_t regionSegment = 0;
uint8_t* regionBytes = nullptr;

[[noreturn]] void Breach(const char* what, unsigned long a = 0, unsigned long b = 0) {
    fprintf(stderr, "engine protocol breach: %s (%lu, %lu)\n", what, a, b);
    abort();
}

void PrepareRegion() {
    if (regionSegment != 0) return;
    regionSegment = HostAllocate(uint16_t(2 * GuardParagraphs + LargestWorkArea));
    if (regionSegment == 0) Breach("no room in the arena for the WorkArea");
    regionBytes = HostResolveAddress(FarPointer{0, regionSegment});
}

uint8_t* Address(FarPointer p) { return HostResolveAddress(p); }

}  // namespace

size_t PieceScript::Take(size_t offered, size_t remaining) {
    size_t want = sizes[next++ % sizeof(sizes)];
    if (want == 0 || want > offered) want = offered;
    return want < remaining ? want : remaining;
}

uint16_t ChooseWorkArea(uint8_t choice, uint16_t minimum, uint16_t preferred, uint16_t maximum) {
    switch (choice & 7) {
        case 0: return minimum;
        case 1: return preferred;
        case 2: return maximum;
        case 3: return uint16_t(minimum - 1);
        case 4: return uint16_t(maximum + (choice >> 3));
        case 5: return uint16_t(minimum + (choice >> 3));
        default: {
            // Anywhere from the minimum to the maximum, odd sizes included.
            uint32_t span = uint32_t(maximum - minimum) + 1;
            return uint16_t(minimum + (uint32_t(choice >> 3) * 2654435761u) % span);
        }
    }
}

StreamRun RunStream(const uint8_t* header, const uint8_t* data, size_t size,
                    uint16_t workAreaParagraphs, PieceScript pieces) {
    PrepareRegion();
    StreamRun run;
    if (workAreaParagraphs > LargestWorkArea) workAreaParagraphs = LargestWorkArea;
    uint16_t workSegment = uint16_t(regionSegment + GuardParagraphs);
    uint8_t* work = regionBytes + size_t(GuardParagraphs) * ParagraphBytes;
    size_t workBytes = size_t(workAreaParagraphs) * ParagraphBytes;
    size_t regionTotal = size_t(2 * GuardParagraphs + LargestWorkArea) * ParagraphBytes;
    ASAN_UNPOISON_MEMORY_REGION(regionBytes, regionTotal);
    // Stale bytes from an earlier stream must not decide anything.
    memset(work, 0xA5, workBytes);
    ASAN_POISON_MEMORY_REGION(regionBytes, size_t(GuardParagraphs) * ParagraphBytes);
    ASAN_POISON_MEMORY_REGION(work + workBytes, regionTotal - size_t(GuardParagraphs) * ParagraphBytes - workBytes);

    uint16_t capacity = 0xBEEF;
    FarPointer buffer = EngineInit(header, workSegment, workAreaParagraphs, &capacity);
    if (IsNullFarPointer(buffer)) {
        if (capacity != 0xBEEF) Breach("a refused EngineInit stored a capacity");
        ASAN_UNPOISON_MEMORY_REGION(regionBytes, regionTotal);
        return run;
    }
    run.initialised = true;
    if (capacity < 512) Breach("input buffer below 512 bytes", capacity);

    // However damaged, a stream ends: every symbol takes at least one bit
    // and yields at most the match length limit, and every full window
    // hands out at least 512 bytes. The decode loop bounds the steps.
    const uint64_t outputBound = (uint64_t(size) * 8 + 64) * 16384;
    const uint8_t* arenaEnd = regionBytes + regionTotal;
    size_t fed = 0;
    bool inputClosed = false;
    decode::PieceOptions options;
    options.onOffer = [&](FarPointer place, uint16_t offered) {
        if (inputClosed) Breach("NeedInput after the input was reported exhausted");
        uint8_t* at = Address(place);
        if (at == nullptr) Breach("NeedInput place outside the arena", place.segment, place.offset);
        // Touch the whole place offered: it must all lie in the WorkArea.
        if (offered > 0) {
            volatile uint8_t last = at[offered - 1];
            (void)last;
        } else {
            inputClosed = true;
        }
    };
    decode::InputSource source = [&](uint8_t* to, size_t offered) -> long {
        size_t n = pieces.Take(offered, size - fed);
        memcpy(to, data + fed, n);
        fed += n;
        if (n == 0) inputClosed = true;
        return long(n);
    };
    options.sink = [&](const uint8_t* block, size_t count) {
        if (count != 0 && (block < regionBytes || block + count > arenaEnd)) Breach("OutputReady block outside the arena");
        run.output.insert(run.output.end(), block, block + count);
        if (run.output.size() > outputBound) Breach("output beyond any bound for the input", run.output.size());
        return true;
    };
    // The loop lays the WorkArea out again: the call above only proved the
    // refusal and the capacity.
    decode::DecodeResult result = decode::DecodeInPieces(header, workSegment, workAreaParagraphs, source, options);
    if (result.end == decode::DecodeEnd::ProtocolBroken) Breach(result.problem.c_str());
    if (result.end == decode::DecodeEnd::Hung) Breach("too many steps", result.steps);
    if (result.end != decode::DecodeEnd::Ended) Breach("the decode stopped without an end");
    run.ended = true;
    run.endSymbol = result.endReason == EndNormal;
    ASAN_UNPOISON_MEMORY_REGION(regionBytes, regionTotal);
    return run;
}

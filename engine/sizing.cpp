// Sizing: the dictionary for a sizing level, and the WorkArea sizes for the
// run's parameter block and for a stream's header.
#include "archive/stream_header.h"
#include "engine/engine.h"
#include "engine/engine_state.h"

namespace {

bool Within(uint16_t value, uint16_t least, uint16_t most) { return value >= least && value <= most; }

// Paragraphs every WorkArea of the run carries besides its buffers: the code
// tables, and room for a match finder (two links per dictionary position and
// 2^h hash heads) that decoding leaves unused.
uint16_t CommonParagraphs(uint16_t w, uint8_t h) {
    return uint16_t(4u * ((w + 15u) / 16u) + TableParagraphs + (1u << (h - 3)));
}

}  // namespace

const EngineParameters engineParameters = {0, 0, 0, 0, 0, DefaultMatchLengthLimit, DefaultRescaleThreshold, 0};

uint16_t DictionaryFromLevel(uint8_t sizingParameter) {
    uint16_t v = uint16_t((255u - sizingParameter) * 256u);
    uint16_t q = uint16_t(v / 10880u);
    uint16_t r = uint16_t(v % 10880u);
    uint32_t base = uint32_t(1) << (q + 9);
    return uint16_t(base + uint32_t(r) * base / 10880u);
}

uint16_t EngineSizeForBlock(const EngineParameters& block, uint8_t sizingParameter,
                            uint16_t* minimum, uint16_t* maximum) {
    uint16_t w = block.dictionarySize;
    if (w == 0) {
        w = DictionaryFromLevel(sizingParameter);
    } else if (!Within(w, MinDictionarySize, MaxDictionarySize)) {
        return 0;
    }
    if (block.rescaleThreshold != 0 && !Within(block.rescaleThreshold, MinRescaleThreshold, MaxRescaleThreshold))
        return 0;
    if (block.matchLengthLimit != 0 && !Within(block.matchLengthLimit, MinMatchLengthLimit, MaxMatchLengthLimit))
        return 0;
    if (block.hashBits != 0 && !(block.hashBits >= 9 && block.hashBits <= 15)) return 0;

    uint32_t l = block.matchLengthLimit != 0 ? block.matchLengthLimit : DefaultMatchLengthLimit;
    uint8_t h = block.hashBits != 0 ? block.hashBits : 9;
    uint16_t big = block.firstBufferSize > block.secondBufferSize ? block.firstBufferSize : block.secondBufferSize;
    uint16_t small = block.firstBufferSize > block.secondBufferSize ? block.secondBufferSize : block.firstBufferSize;

    // Minimum, in bytes: a window of W + L + 512 and an input buffer of 512,
    // each with 16 bytes of alignment slack, unless an outside buffer holds it.
    uint32_t n = 0;
    uint32_t spare = small;
    if (w + l + LeastBufferBytes > big) {
        n += w + l + LeastBufferBytes + 16;
        spare = big;
    }
    if (spare < LeastBufferBytes) n += LeastBufferBytes + 16;
    uint16_t least = uint16_t(n / 16 + CommonParagraphs(w, h));

    // Preferred, in paragraphs: 8192 bytes beyond W + L and 8192 of input,
    // each with 16 paragraphs of slack.
    uint32_t p = 0;
    spare = small;
    if (w + l + GoalBufferBytes > big) {
        p += (w + l + GoalBufferBytes) / 16 + 16;
        spare = big;
    }
    if (spare < GoalBufferBytes) p += GoalBufferBytes / 16 + 16;
    uint16_t preferred = uint16_t(p + CommonParagraphs(w, h));

    // Maximum: two buffers of 65520 bytes and a 15-bit hash.
    uint32_t m = big < MaxSegmentBuffer ? 2u * LargestBufferParagraphs
               : small < MaxSegmentBuffer ? LargestBufferParagraphs : 0;
    *minimum = least;
    *maximum = uint16_t(m + CommonParagraphs(w, 15));
    return preferred;
}

uint16_t EngineSizeForParameters(uint8_t sizingParameter, uint16_t* minimum, uint16_t* maximum) {
    return EngineSizeForBlock(engineParameters, sizingParameter, minimum, maximum);
}

static_assert(LargestStreamPreferred ==
                  (MaxDictionarySize + MaxMatchLengthLimit + 15) / 16 + TableParagraphs + 2 * (GoalBufferBytes / 16),
              "the preferred size of the largest stream");

uint16_t EngineSizeForStream(const uint8_t* streamHeader, uint16_t* minimum, uint16_t* maximum) {
    StreamParameters stream;
    if (!ReadStreamHeader(streamHeader, MinSizingMatchLengthLimit, &stream)) return 0;
    uint16_t n = uint16_t((uint32_t(stream.dictionarySize) + stream.matchLengthLimit + 15) / 16);
    *minimum = uint16_t(n + TableParagraphs + 2 * (LeastBufferBytes / 16));
    *maximum = uint16_t(TableParagraphs + 2 * LargestBufferParagraphs);
    return uint16_t(n + TableParagraphs + 2 * (GoalBufferBytes / 16));
}

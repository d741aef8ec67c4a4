// EngineStep: decodes symbols into the window until the caller has to act:
// more input (NeedInput), a block to take (OutputReady), or the end.
//
// The state is loaded into locals at entry and stored at the one exit, where
// the bit position is saved at a symbol boundary.
//
// Damaged streams: the engine stays inside its buffers and ends the stream
// when a symbol would break what a well-formed stream never breaks: a match
// reaching before the first byte held in the window, a match longer than L
// (so it could pass the window's end), or a symbol that runs past the last
// input byte once the caller has said its input is exhausted. The bytes
// decoded before that symbol are handed over as the stream's last block
// (OutputReady), then StreamEnded follows: the caller's Crc16 tells the
// damage, and a user who keeps the file keeps everything that decoded.
#include "archive/stream_header.h"
#include "engine/bit_reader.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "host/host.h"
#include "host/target.h"

namespace {

// Bytes move in increasing order: a move to a lower place and a match copy
// whose distance is shorter than its length both rely on that.
template <typename Bytes>
inline void CopyForward(Bytes to, Bytes from, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) to[i] = from[i];
}

#if TROXU_FLAT_MEMORY
// A move to a lower place gives the same bytes as the forward copy.
inline void MoveDown(uint8_t* to, const uint8_t* from, uint16_t count) { __builtin_memmove(to, from, count); }
#else
template <typename Bytes>
inline void MoveDown(Bytes to, Bytes from, uint16_t count) { CopyForward(to, from, count); }
#endif

// A match's bytes: from `distance` back, in increasing order, so a distance
// shorter than the length repeats the last `distance` bytes.
template <typename Bytes>
inline void CopyMatch(Bytes window, uint16_t at, uint16_t distance, uint16_t length, uint16_t) {
    CopyForward(window + at, window + (at - distance), length);
}

#if TROXU_FLAT_MEMORY
// On a flat host, eight bytes at a time when the source runs at least eight
// bytes ahead, allowing up to seven bytes past the match that the window
// still holds (they lie beyond windowPosition and are written again later).
inline void CopyMatch(uint8_t* window, uint16_t at, uint16_t distance, uint16_t length, uint16_t capacity) {
    uint8_t* to = window + at;
    const uint8_t* from = to - distance;
    if (uint32_t(at) + length + 7 <= capacity) {
        if (distance >= 8) {
            for (uint16_t i = 0; i < length; i = uint16_t(i + 8)) __builtin_memcpy(to + i, from + i, 8);
            return;
        }
        if (distance == 1) {
            uint64_t run = uint64_t(*from) * 0x0101010101010101u;
            for (uint16_t i = 0; i < length; i = uint16_t(i + 8)) __builtin_memcpy(to + i, &run, 8);
            return;
        }
    }
    for (uint16_t i = 0; i < length; ++i) to[i] = from[i];
}
#endif

uint16_t ClassesPresent(const CodeTree& tree) {
    uint16_t have = 0;
    for (uint16_t present = uint16_t(tree.symbolCount - FirstMatchSymbol); present >= tree.lengthClasses;
         present = uint16_t(present - tree.lengthClasses))
        ++have;
    return have;
}

// The smallest min(windowPosition, W - 1) at which GrowAlphabet adds a class.
uint16_t GrowthPoint(const CodeTree& tree) {
    uint16_t have = ClassesPresent(tree);
    return have >= 16 ? 0xFFFF : uint16_t(1u << have);
}

// m div K as (m * ceil(65536 / K)) >> 16: exact for every match symbol
// (m < 15 * K) since the rounding adds less than m * K / 65536 < 1 / K.
constexpr uint32_t ClassReciprocal(uint16_t k) { return (65536u + k - 1) / k; }

constexpr bool ClassDivisionExact() {
    for (uint16_t k = 9; k <= 15; ++k)
        for (uint32_t m = 0; m < 15u * k; ++m)
            if (((m * ClassReciprocal(k)) >> 16) != m / k) return false;
    return true;
}
static_assert(ClassDivisionExact(), "the distance class of every match symbol");

}  // namespace

namespace {

// The step's body, inlined into both public forms: the self-extractor's
// calls then reach its one static instance by address, as the single-instance
// engine always did, and the linker drops the form a program does not use.
[[gnu::always_inline]] inline int16_t Step(EngineState& s, FarPointer* buffer, uint16_t* count) {
    if (s.stepState == StepEnded) return StreamEnded;
    // After a failed EngineInit the state names no buffers.
    if (s.windowCapacity == 0) return StreamEnded;

    using InputBytes = FarBytes<FarSlot::Input>;
    InputBytes input = HostResolve<FarSlot::Input>(s.inputBuffer);
    FarBytes<FarSlot::Window> window = HostResolve<FarSlot::Window>(s.windowBuffer);
    TreeWords tables = ResolveTables(s.tableSegment);

    // The caller never reports more than it was offered.
    uint16_t incoming = *count;
    bool inputCheck = false;
    if (s.stepState == StepStarting) {
        uint16_t room = uint16_t(s.inputCapacity - s.inputFill);
        if (incoming > room) incoming = room;
        s.stepState = 0;
        s.inputFill = uint16_t(s.inputFill + incoming);
        s.lastInputCount = incoming;
        // The bit stream follows the startMark, or a headerLength's bytes
        // whose last one is the startMark.
        uint16_t mark = s.inputFill == 0 ? 0xFFFF : input[0];
        if (mark != StartMark && mark >= s.inputFill && incoming != 0) {
            // Not all of the skipped bytes are here yet: ask for the rest, so
            // that the outcome never depends on how the input is cut.
            s.stepState = StepStarting;
            *buffer = FarPointer{s.inputFill, s.inputBuffer.segment};
            *count = uint16_t(s.inputCapacity - s.inputFill);
            return NeedInput;
        }
        if (mark != StartMark && (mark >= s.inputFill || input[mark] != StartMark)) {
            s.stepState = StepEnded;
            s.endReason = EndRefused;
            return StreamEnded;
        }
        s.inputPosition = mark == StartMark ? 1 : uint16_t(mark + 1);
    } else if (s.blockHandedOver) {
        uint16_t block = uint16_t(s.windowCapacity - s.matchLengthLimit - s.tree.dictionarySize);
        MoveDown(window, window + block, uint16_t(s.windowPosition - block));
        s.windowPosition = uint16_t(s.windowPosition - block);
        // A block shorter than L (L > 8192 with the preferred WorkArea, or
        // L > 512 with the least one) can leave the window still at or past
        // windowCapacity - L, where a match of L bytes would run past its
        // end: then the next block goes out first. At least W bytes stay.
        if (s.windowPosition >= uint16_t(s.windowCapacity - s.matchLengthLimit)) {
            *buffer = s.windowBuffer;
            *count = block;
            return OutputReady;
        }
        inputCheck = true;
    } else {
        uint16_t room = uint16_t(s.inputCapacity - s.inputFill);
        if (incoming > room) incoming = room;
        s.inputPosition = 0;
        s.inputFill = uint16_t(s.inputFill + incoming);
        s.lastInputCount = incoming;
    }

    // LOAD
    CodeTree tree = s.tree;
    uint16_t windowPosition = s.windowPosition;
    uint32_t bytesProduced = s.bytesProduced;
    const uint16_t windowCapacity = s.windowCapacity;
    const uint16_t lengthLimit = s.matchLengthLimit;
    const uint16_t fullAt = uint16_t(windowCapacity - lengthLimit);
    const uint16_t historyLimit = uint16_t(tree.dictionarySize - 1);
    const uint32_t inputBits = uint32_t(s.inputFill) * 8;
    const bool moreInput = s.lastInputCount != 0;
    uint16_t growthPoint = GrowthPoint(tree);
    const uint32_t classReciprocal = ClassReciprocal(tree.lengthClasses);
    BitReader<InputBytes> reader;
    reader.Start(input, s.inputFill, s.inputPosition, s.stepState);

    int16_t status;
    uint32_t resumeAt = 0xFFFFFFFFu;  // a symbol left whole for the next step starts here
    uint16_t outCount = 0;
    FarPointer outBuffer = s.windowBuffer;
    for (;;) {
        if (inputCheck && moreInput && s.inputFill - (reader.BitPosition() >> 3) < InputReserve) {
            status = NeedInput;
            break;
        }
        inputCheck = true;

        uint16_t held = windowPosition < historyLimit ? windowPosition : historyLimit;
        if (held >= growthPoint) {
            GrowAlphabet(tree, tables, windowPosition);
            growthPoint = GrowthPoint(tree);
        }

        // The walk from the root, up to RefillBits bits per refill; the next node's
        // child field also says whether it is a leaf. The bit picks the
        // array (child fields, or the same shifted by one) before the load
        // that needs the child, so each level waits on one load alone. An
        // internal node's child field is a position below 1024.
        uint32_t start = reader.BitPosition();
        uint16_t child = TreeChildField(tables, 0);
        for (;;) {
            reader.Refill();
            auto bits = reader.bits;
            uint16_t used = 0;
            do {
                ConstTreeWords row = tables + ChildBase + (bits & 1u);
#if TROXU_FLAT_MEMORY
                __asm__("" : "+r"(row));  // keeps the compiler from folding the bit back into the load's chain
#endif
                child = row[child];
                bits >>= 1;
                ++used;
            } while (!(child & LeafFlag) && used < reader.RefillBits);
            reader.bits = bits;
            reader.count = uint16_t(reader.count - used);
            if (child & LeafFlag) break;
        }
        uint16_t symbol = uint16_t(child & ~LeafFlag);

        // The symbol's extra bits are known before it counts, so one that
        // the input does not hold yet is left whole for the next step.
        uint16_t distanceBits = 0;
        uint16_t lengthBits = 0;
        if (symbol > EndSymbol) {
            uint16_t m = uint16_t(symbol - FirstMatchSymbol);
            distanceBits = uint16_t((uint32_t(m) * classReciprocal) >> 16);
            lengthBits = uint16_t(m - distanceBits * tree.lengthClasses);
        }
        if (reader.BitPosition() + distanceBits + lengthBits > inputBits) {
            if (moreInput) {
                resumeAt = start;
                status = NeedInput;
                break;
            }
            status = OutputReady;  // damaged: runs past the input's end
            outCount = windowPosition;
            s.stepState = StepEnded;
            s.endReason = EndInputEnded;
            break;
        }

        UpdateSymbol(tree, tables, symbol);

        if (symbol < EndSymbol) {
            window[windowPosition++] = uint8_t(symbol);
            ++bytesProduced;
        } else if (symbol == EndSymbol) {
            status = OutputReady;
            outCount = windowPosition;
            s.stepState = StepEnded;
            s.endReason = EndNormal;
            break;
        } else {
            uint16_t distance = reader.ReadLeadingOne(distanceBits);
            uint16_t length = uint16_t(reader.ReadLeadingOne(lengthBits) + 1);
            if (distance > windowPosition || length > lengthLimit) {
                status = OutputReady;  // damaged: outside the history or too long
                outCount = windowPosition;
                s.stepState = StepEnded;
                s.endReason = distance > windowPosition ? EndMatchBeforeHistory : EndMatchTooLong;
                break;
            }
            CopyMatch(window, windowPosition, distance, length, windowCapacity);
            windowPosition = uint16_t(windowPosition + length);
            bytesProduced += length;
        }

        if (windowPosition >= fullAt) {
            s.blockHandedOver = 1;
            status = OutputReady;
            outCount = uint16_t(fullAt - tree.dictionarySize);
            break;
        }
    }

    // RESTORE
    s.tree = tree;
    s.windowPosition = windowPosition;
    s.bytesProduced = bytesProduced;
    if (s.stepState != StepEnded) {
        uint32_t position = resumeAt != 0xFFFFFFFFu ? resumeAt : reader.BitPosition();
        s.inputPosition = uint16_t(position >> 3);
        s.stepState = uint8_t(position & 7);
    }
    if (status == NeedInput) {
        uint16_t unread = uint16_t(s.inputFill - s.inputPosition);
        MoveDown(input, input + s.inputPosition, unread);
        s.inputFill = unread;
        s.blockHandedOver = 0;
        *buffer = FarPointer{unread, s.inputBuffer.segment};
        *count = uint16_t(s.inputCapacity - unread);
    } else {
        *buffer = outBuffer;
        *count = outCount;
    }
    return status;
}

}  // namespace

int16_t EngineStep(EngineState& engine, FarPointer* buffer, uint16_t* count) { return Step(engine, buffer, count); }
int16_t EngineStep(FarPointer* buffer, uint16_t* count) { return Step(engineState, buffer, count); }

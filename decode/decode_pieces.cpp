/*
 * Drives a decoding engine from start to end, answering its requests for input from a callback and
 * passing its output blocks to another. One buffer and count pair carries data both ways: the
 * engine sets it to an input place with its capacity or to a finished block, and the loop writes
 * back the number of bytes supplied. The loop ends through a single exit that records the engine's
 * own end reason, whichever side stopped it.
 */
#include "decode/decode_pieces.h"

#include <string.h>

#include "archive/crc16.h"
#include "engine/engine.h"
#include "host/host.h"

namespace decode {

// The bytes are not copied, so they must outlive the source. The read position lives inside the
// callable, and a copy of it continues on its own.
InputSource FromMemory(const uint8_t* data, size_t size) {
    size_t at = 0;
    return [data, size, at](uint8_t* to, size_t want) mutable -> long {
        // The position never passes size, so the subtraction cannot wrap: with size 10 and 8 bytes
        // read, a request for 5 gets 2, and the next gets 0.
        size_t n = size - at < want ? size - at : want;
        if (n > 0) memcpy(to, data + at, n);
        at += n;
        return long(n);
    };
}

DecodeResult DecodeInPieces(const uint8_t* streamHeader, uint16_t segment, uint16_t paragraphs,
                            const InputSource& source, const PieceOptions& options) {
    DecodeResult result;
    EngineState& engine = options.engine != nullptr ? *options.engine : engineState;
    uint16_t count = 0;
    FarPointer buffer = EngineInit(engine, streamHeader, segment, paragraphs, &count);
    if (IsNullFarPointer(buffer)) {
        result.endReason = EngineEndReason(engine);
        return result;
    }
    size_t nextPiece = 0;
    // EngineInit has already set buffer and count to the first input offer, so the loop begins by
    // answering it.
    int16_t status = NeedInput;
    for (;;) {
        if (status == NeedInput) {
            if (options.onOffer) options.onOffer(buffer, count);
            size_t want = count;
            if (!options.pieces.empty()) {
                size_t piece = options.pieces[nextPiece];
                nextPiece = (nextPiece + 1) % options.pieces.size();
                if (piece < want) want = piece;
            }
            long n = want > 0 ? source(HostResolve<FarSlot::Other>(buffer), want) : 0;
            // A source claiming more than it was asked for counts as failed, since its number
            // cannot be passed on as a valid count.
            if (n < 0 || size_t(n) > want) {
                result.end = DecodeEnd::InputFailed;
                break;
            }
            result.fed += uint64_t(n);
            count = uint16_t(n);
        } else {
            const uint8_t* block = HostResolve<FarSlot::Other>(buffer);
            // Checksum and total are updated before the sink is asked, so they include a block
            // that the sink rejects.
            result.crc = Crc16UpdateBytes(block, count, result.crc);
            result.produced += count;
            if (options.sink && !options.sink(block, count)) {
                result.end = DecodeEnd::SinkStopped;
                break;
            }
        }
        // Kept to verify below that a step returning StreamEnded leaves both slots as they were.
        FarPointer before = buffer;
        uint16_t countBefore = count;
        status = EngineStep(engine, &buffer, &count);
        ++result.steps;
        if (options.afterStep) options.afterStep();
        if (status == StreamEnded) {
            result.end = DecodeEnd::Ended;
            if (buffer.segment != before.segment || buffer.offset != before.offset || count != countBefore)
                result.end = DecodeEnd::ProtocolBroken, result.problem = "StreamEnded changed the slots";
            // The end must be repeatable. The extra step works on copies and is not counted in
            // steps.
            FarPointer again = buffer;
            uint16_t againCount = count;
            if (EngineStep(engine, &again, &againCount) != StreamEnded)
                result.end = DecodeEnd::ProtocolBroken, result.problem = "a step after StreamEnded did not end";
            break;
        }
        if (status != NeedInput && status != OutputReady) {
            result.end = DecodeEnd::ProtocolBroken;
            result.problem = "unknown step status " + std::to_string(status);
            break;
        }
        // Every step takes input, hands out a block of 512 bytes or more
        // (or the last one), or ends.
        if (result.steps > result.fed + result.produced / 256 + 1024) {
            // With 1000 bytes fed and 51200 produced, the limit is 1000 + 200 + 1024 = 2224 steps;
            // the constant gives short streams room.
            result.end = DecodeEnd::Hung;
            break;
        }
    }
    result.endReason = EngineEndReason(engine);
    return result;
}

const char* EndReasonText(uint8_t reason) {
    switch (reason) {
    case EndNotYet: return "the stream has not ended";
    case EndNormal: return "ended normally";
    case EndRefused: return "stream header refused";
    case EndMatchBeforeHistory: return "damaged stream: match reaches before the decoded history";
    case EndMatchTooLong: return "damaged stream: match longer than the stream's length limit";
    case EndInputEnded: return "damaged stream: input ended without the end symbol";
    }
    return "unknown end";
}

}  // namespace decode

/*
 * Reads one archive entry and hands its bytes to a sink block by block, copying stored data
 * directly and sending compressed data through the decoder. Both ways end in the same comparison
 * of byte count and Crc16 with the header. The sink has received the data by then, so a caller
 * must not keep it unless the result is Ok. Readers on several threads share the decoder memory,
 * guarded by one mutex and waited for on one condition variable.
 */
#include "packer/entry_data.h"

#include <stdio.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "archive/crc16.h"
#include "decode/decode_pieces.h"
#include "engine/engine.h"
#include "host/host.h"

namespace {

constexpr size_t FileChunkBytes = 64 * 1024;  // one read and one write of entry data

// The host's memory blocks are handed out one caller at a time; a reader
// that finds no room waits until another gives its block back, and fails
// only when no other reader holds one.
std::mutex workAreaLock;
std::condition_variable workAreaFreed;
unsigned workAreasHeld = 0;

uint16_t TakeWorkArea(uint16_t preferred, uint16_t least, uint16_t* paragraphs) {
    std::unique_lock<std::mutex> guard(workAreaLock);
    for (;;) {
        // The smaller size is tried before waiting, so a reader decodes with less memory rather
        // than stand idle.
        for (uint16_t size : {preferred, least}) {
            uint16_t segment = EngineAllocate(size);
            if (segment != 0) {
                ++workAreasHeld;
                *paragraphs = size;
                return segment;
            }
        }
        // With no block out, nobody would signal workAreaFreed, so the wait could not be relied on
        // to end.
        if (workAreasHeld == 0) return 0;
        // Releases the lock while asleep. On waking both sizes are tried afresh, since another
        // reader may have taken the memory first.
        workAreaFreed.wait(guard);
    }
}

void GiveBackWorkArea(uint16_t segment) {
    {
        std::lock_guard<std::mutex> guard(workAreaLock);
        EngineFree(segment);
        --workAreasHeld;
    }
    // Wakes all waiters, since they may want different sizes and the freed room may suit only
    // some.
    workAreaFreed.notify_all();
}

EntryResult Bad(std::string reason) { return {EntryOutcome::BadEntry, std::move(reason), false}; }
EntryResult ReadFailed() { return {EntryOutcome::IoFailed, "cannot read the entry's data", false}; }

}  // namespace

// A WorkArea held for one stream's decode only: a reader that kept its
// block between entries could leave another waiting for memory for ever.
class HeldWorkArea {
public:
    HeldWorkArea(uint16_t preferred, uint16_t least) : segment_(TakeWorkArea(preferred, least, &paragraphs_)) {}
    ~HeldWorkArea() {
        if (segment_ != 0) GiveBackWorkArea(segment_);
    }
    // A copy would give the same block back twice.
    HeldWorkArea(const HeldWorkArea&) = delete;
    HeldWorkArea& operator=(const HeldWorkArea&) = delete;
    uint16_t Segment() const { return segment_; }
    uint16_t Paragraphs() const { return paragraphs_; }

private:
    // Must stay declared before segment_: members are initialised in this order, and TakeWorkArea
    // fills paragraphs_ while segment_ is being initialised. The other way round, the = 0 would
    // wipe the size out.
    uint16_t paragraphs_ = 0;
    uint16_t segment_;
};

EntryResult EntryReader::Read(int fd, const ArchiveEntry& entry, const BlockSink& sink) {
    const EntryHeader& h = entry.header;
    uint64_t data = entry.offset + EntryHeaderBytes;
    uint32_t dataLength = h.entryLength - EntryHeaderBytes;
    uint64_t produced = 0;
    uint16_t crc = 0;
    auto deliver = [&](const uint8_t* bytes, size_t count) {
        produced += count;
        return sink(bytes, count);
    };
    const EntryResult sinkStopped{EntryOutcome::IoFailed, "", true};

    if (h.entryMethod == MethodStored) {
        if (h.uncompressedSize != dataLength)
            return Bad("stored size " + std::to_string(h.uncompressedSize) + " disagrees with the entry length");
        std::vector<uint8_t> chunk(FileChunkBytes);
        uint64_t left = dataLength;
        while (left > 0) {
            size_t want = left < chunk.size() ? size_t(left) : chunk.size();
            size_t got = 0;
            // A short read counts as a failure here. For 100000 bytes, the first read takes 65536
            // at offset 0 and the second 34464 at offset 65536.
            if (!ReadAt(fd, data + (dataLength - left), chunk.data(), want, &got) || got != want) return ReadFailed();
            crc = Crc16UpdateBytes(chunk.data(), got, crc);
            if (!deliver(chunk.data(), got)) return sinkStopped;
            left -= got;
        }
    } else {
        uint8_t streamHeader[StreamHeaderBytes];
        size_t got = 0;
        if (dataLength < StreamHeaderBytes + 1) return Bad("too short for a compressed stream");
        if (!ReadAt(fd, data, streamHeader, sizeof streamHeader, &got)) return ReadFailed();
        if (got != sizeof streamHeader) return Bad("too short for a compressed stream");
        uint16_t minimum = 0, maximum = 0;
        uint16_t needed = EngineSizeForStream(streamHeader, &minimum, &maximum);
        if (needed == 0) return Bad("stream header refused");
        // The stream's preferred WorkArea, or its least one when memory is short.
        HeldWorkArea work(needed, minimum);
        if (work.Segment() == 0) return {EntryOutcome::IoFailed, "no memory for the decoder", false};
        EngineSetTotal(engine_, h.uncompressedSize);
        uint64_t position = data + StreamHeaderBytes;
        uint64_t end = data + dataLength;
        // Input stops at the entry's end, so a damaged stream cannot run on into the next entry. A
        // return of 0 then tells of the end, and -1 of a failed read.
        decode::InputSource source = [&](uint8_t* to, size_t want) -> long {
            uint64_t left = end - position;
            if (left < want) want = size_t(left);
            size_t n = 0;
            if (want > 0 && !ReadAt(fd, position, to, want, &n)) return -1;
            position += n;
            return long(n);
        };
        bool overrun = false;
        decode::PieceOptions pieces;
        pieces.engine = &engine_;
        pieces.sink = [&](const uint8_t* bytes, size_t count) {
            // Tested before delivery, so the sink gets no more than the header promises: with 1000
            // promised and 900 delivered, a block of 200 is dropped whole.
            if (produced + count > h.uncompressedSize) {
                overrun = true;
                return false;
            }
            return deliver(bytes, count);
        };
        decode::DecodeResult result = decode::DecodeInPieces(streamHeader, work.Segment(), work.Paragraphs(), source, pieces);
        switch (result.end) {
        case decode::DecodeEnd::Ended: break;
        case decode::DecodeEnd::Refused: return Bad("stream header refused");
        case decode::DecodeEnd::InputFailed: return ReadFailed();
        case decode::DecodeEnd::SinkStopped:
            // Both stops arrive as SinkStopped; only overrun tells a damaged entry from a sink
            // that gave up.
            if (overrun) return Bad("decodes to more bytes than the header says");
            return sinkStopped;
        case decode::DecodeEnd::Hung: return Bad("the stream does not end within the entry");
        case decode::DecodeEnd::ProtocolBroken: return Bad("decoder fault: " + result.problem);
        }
        if (result.endReason != EndNormal) return Bad(decode::EndReasonText(result.endReason));
        // The decode loop has kept the Crc16 of every block it handed over.
        crc = result.crc;
    }
    // Too many bytes were caught above, so for a compressed entry this finds a stream that ended
    // early.
    if (produced != h.uncompressedSize)
        return Bad("yields " + std::to_string(produced) + " bytes, the header says " +
                   std::to_string(h.uncompressedSize));
    if (crc != h.entryCrc) {
        char text[64];
        snprintf(text, sizeof text, "Crc16 %04X, the header says %04X", crc, h.entryCrc);
        return Bad(text);
    }
    return {};
}

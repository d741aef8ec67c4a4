// The entry extractor: one EntryHeader at readPosition, the overwrite
// question, the file written (stored copy or engine), Crc16, date, time and
// attributes.
#include "archive/crc16.h"
#include "archive/end_fill.h"
#include "archive/entry_header.h"
#include "archive/entry_name.h"
#include "console/console.h"
#include "console/dialog.h"
#include "driver/driver.h"
#include "driver/exit_status.h"
#include "driver/extract_state.h"
#include "engine/engine.h"
#include "host/host.h"
#include "host/target.h"

void (*beforeEngineStepHook)() = nullptr;
void (*afterEntryLookHook)(const char* name, bool exists) = nullptr;

namespace {

// True when the name is the name part of the program's own path, letters
// compared without case.
bool NamesOwnFile(const char* name) {
    const char* own = extractState.ownPath;
    if (own == nullptr) return false;
    for (const char* p = own; *p != '\0'; ++p)
        if (*p == ':' || *p == '\\' || *p == '/') own = p + 1;
    while (*own != '\0' && ToUpperAscii(uint8_t(*own)) == ToUpperAscii(uint8_t(*name))) {
        ++own;
        ++name;
    }
    return *own == '\0' && *name == '\0';
}

// One header field with its own read; false unless all its bytes came.
bool ReadField(uint8_t* field, uint16_t count) {
    return HostRead(extractState.archiveHandle, field, count) == int32_t(count);
}

// True when everything from the entry's first byte to the end of the file is
// fill (archive/end_fill.h): that is the end of the archive, not an entry.
bool OnlyFillRemains() {
    ExtractState& s = extractState;
    if (!HostSeek(s.archiveHandle, s.readPosition, HostSeekStart, nullptr)) return false;
    uint16_t fill = EndFillStart;
    for (;;) {
        int32_t got = HostRead(s.archiveHandle, s.copyBuffer, StoredChunkBytes);
        if (got < 0) return false;
        if (got == 0) return true;
        fill = EndFillNext(fill, s.copyBuffer, uint32_t(got));
        if (fill == EndFillBroken) return false;
    }
}

// The output is no longer the entry being written before it is closed, so
// that a signal in between never removes a finished file.
void CloseOutput() {
    ExtractState& s = extractState;
    int16_t handle = s.outputHandle;
    s.outputHandle = -1;
    if (handle >= 0) HostClose(handle);
}

// The entry ends the run: the output (if open) is closed as far as written.
int16_t Fail() {
    CloseOutput();
    extractState.exitStatus = ExitEntryFailed;
    return 0;
}

bool Confirmed() { return ToUpperAscii(ReadKey()) == 'Y'; }

// Stored data in 1024-byte chunks. Data that ends early, a failed read or a
// write that does not take every byte ends the run: the copy never spins on
// a read that yields nothing, and a cut file is never reported as whole.
bool CopyStored(uint16_t* crcRunning) {
    ExtractState& s = extractState;
    uint32_t remainingBytes = s.uncompressedSize;
    do {
        uint16_t chunk = remainingBytes > StoredChunkBytes ? StoredChunkBytes : uint16_t(remainingBytes);
        int32_t n = HostRead(s.archiveHandle, s.copyBuffer, chunk);
        if (n < 0) return false;
        // What was read is kept, even when it is less than the entry holds.
        if (HostWrite(s.outputHandle, s.copyBuffer, uint16_t(n)) != n) return false;
        if (n != int32_t(chunk)) return false;
        *crcRunning = Crc16UpdateBytes(s.copyBuffer, chunk, *crcRunning);
        remainingBytes -= chunk;
    } while (remainingBytes != 0);
    return true;
}

// The engine's protocol: serve NeedInput and OutputReady until StreamEnded,
// the percentage after every step.
bool Decode(uint16_t* crcRunning) {
    ExtractState& s = extractState;
    // A header cut by the end of the file would leave the previous entry's
    // bytes in place, which the engine could accept.
    if (HostRead(s.archiveHandle, s.streamHeader, StreamHeaderBytes) != StreamHeaderBytes) return false;
    EngineSetTotal(s.uncompressedSize);
    uint16_t minimum = 0;
    uint16_t maximum = 0;
    s.workAreaSize = EngineSizeForStream(s.streamHeader, &minimum, &maximum);
    if (s.workAreaSize == 0) return false;
    // The stream is laid out at the size it prefers in the run's WorkArea,
    // whose real size EngineInit cannot check: that size must cover every
    // stream a header can ask for.
    static_assert(LargestStreamPreferred <= RunWorkAreaParagraphs, "the run's WorkArea holds any stream");
    s.engineBuffer = EngineInit(s.streamHeader, s.workAreaSegment, s.workAreaSize, &s.engineCount);
    if (IsNullFarPointer(s.engineBuffer)) return false;

    bool inputExhausted = false;
    s.decodeStatus = NeedInput;
    do {
        if (s.decodeStatus == OutputReady) {
            int32_t written = EngineWrite(s.outputHandle, s.engineBuffer, s.engineCount);
            if (written < 0) return false;
            // A short write (a full disk) is no failure here: the checksum
            // covers what was stored and tells.
            s.engineCount = uint16_t(written);
            *crcRunning = Crc16Update(s.engineBuffer, s.engineCount, *crcRunning);
        } else if (s.decodeStatus == NeedInput) {
            // The engine asks no more once told the input is exhausted; a
            // request after that would never end.
            if (inputExhausted) return false;
            int32_t got = EngineRead(s.archiveHandle, s.engineBuffer, s.engineCount);
            if (got < 0) {
                EngineClose(s.archiveHandle);
                s.archiveHandle = -1;
                return false;
            }
            s.engineCount = uint16_t(got);
            inputExhausted = got == 0;
        }
        if (beforeEngineStepHook != nullptr) beforeEngineStepHook();
        s.decodeStatus = EngineStep(&s.engineBuffer, &s.engineCount);
        WriteFormatted("\r\r\r           %d%% complete", FormatArgument(int32_t(int8_t(EnginePercent()))));
    } while (s.decodeStatus != StreamEnded);
    return true;
}

}  // namespace

int16_t ExtractEntry() {
    ExtractState& s = extractState;
    uint16_t crcRunning = 0;
    if (!HostSeek(s.archiveHandle, s.readPosition, HostSeekStart, nullptr)) return Fail();

    // The header's fields come in by separate reads, in the order they lie,
    // each into its place in the 31 header bytes; the size last, once the
    // file is created. A field cut by the end of the file leaves zeros.
    static_assert(EntryCrcOffset == EntryLengthOffset + 4 && EntryTimeOffset == EntryCrcOffset + 2 &&
                      EntryDateOffset == EntryTimeOffset + 2 && EntryAttributesOffset == EntryDateOffset + 2 &&
                      EntryMethodOffset == EntryAttributesOffset + 2 && EntryNameOffset == EntryMethodOffset + 2 &&
                      EntrySizeOffset == EntryNameOffset + EntryNameBytes && EntryHeaderBytes == EntrySizeOffset + 4,
                  "the fields lie back to back in the order they are read");
    uint8_t raw[EntryHeaderBytes];
    for (uint16_t i = 0; i < EntryHeaderBytes; ++i) raw[i] = 0;
    // Fewer than the 4 length bytes, or exactly them, and the file is over.
    int32_t got = HostRead(s.archiveHandle, raw + EntryLengthOffset, 4);
    if (got < 0) return Fail();
    s.entryLength = got == 4 ? LoadLittle32(raw + EntryLengthOffset) : 0;
    if (got < 4 || HostAtEnd(s.archiveHandle) == 1) return 0;

    bool whole = true;
    whole = ReadField(raw + EntryCrcOffset, 2) && whole;
    whole = ReadField(raw + EntryTimeOffset, 4) && whole;  // time and date together
    whole = ReadField(raw + EntryAttributesOffset, 2) && whole;
    whole = ReadField(raw + EntryMethodOffset, 2) && whole;
    whole = ReadField(raw + EntryNameOffset, EntryNameBytes) && whole;
    EntryHeader entry;
    ParseEntryHeader(raw, &entry);
    s.entryCrc = entry.entryCrc;
    for (uint16_t i = 0; i <= EntryNameBytes; ++i) s.entryName[i] = entry.entryName[i];

    // Refused before anything is asked or created: a header cut by the end
    // of the file, a name that is not a bare file name, and a length that
    // would not move past this header (the same bytes again and again) or
    // past 4 GiB.
    bool refused = !whole || CheckEntryName(s.entryName, TargetDeviceNames) != NameVerdict::Accepted ||
                   s.entryLength < EntryHeaderBytes ||
                   s.readPosition + s.entryLength < s.readPosition;
    if (refused) {
        if (OnlyFillRemains()) return 0;
        return Fail();
    }

    // A name that was absent is created only while it still is: a file that
    // another process puts there meanwhile fails the entry, untouched.
    bool present = HostExists(s.entryName);
    if (afterEntryLookHook != nullptr) afterEntryLookHook(s.entryName, present);
    if (present) {
        ShowCentredMessage(s.messages, "%s already exists", FormatArgument(s.entryName));
        WriteFormatted("\n\r           Overwrite [Y/N] ");
        if (!Confirmed()) return 1;
        // A target whose file system lets the running program's own file be
        // cut would lose the archive being read.
        if (!TargetGuardsRunningProgram && NamesOwnFile(s.entryName)) return Fail();
    }

    s.outputHandle = present ? HostCreate(s.entryName) : HostCreateNew(s.entryName);
    if (s.outputHandle < 0) return Fail();

    if (!ReadField(raw + EntrySizeOffset, 4)) return Fail();
    ParseEntryHeader(raw, &entry);
    s.uncompressedSize = entry.uncompressedSize;

    ShowCentredMessage(s.messages, entry.entryMethod == MethodCompressed ? "Decompressing %s\r\n" : "Writing %s\r\n",
                       FormatArgument(s.entryName));
    bool written = entry.entryMethod == MethodStored ? CopyStored(&crcRunning) : Decode(&crcRunning);
    if (!written) return Fail();

    if (crcRunning != s.entryCrc) {
        ShowCentredMessage(s.messages, "Corrupted data in %s", FormatArgument(s.entryName));
        WriteFormatted("\n\r          Continue [Y/N]");
        if (!Confirmed()) {
            CloseOutput();
            HostDelete(s.entryName);
            s.exitStatus = ExitEntryFailed;
            return 0;
        }
    }

    s.filesDone += 1;
    HostSetFileTime(s.outputHandle, entry.entryTime, entry.entryDate);
    CloseOutput();
    HostSetAttributes(s.entryName, entry.entryAttributes);
    return 1;
}

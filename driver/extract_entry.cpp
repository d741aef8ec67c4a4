// The entry extractor: one EntryHeader at readPosition, the overwrite
// question, the file written (stored copy or engine), Crc16, date, time and
// attributes.
#include "archive/crc16.h"
#include "archive/entry_header.h"
#include "archive/entry_name.h"
#include "console/console.h"
#include "console/dialog.h"
#include "driver/driver.h"
#include "driver/exit_status.h"
#include "driver/extract_state.h"
#include "engine/engine.h"
#include "host/host.h"

namespace {

// On DOS a device name (CON, PRN, ...) opens the device, not a file.
#if defined(TROXU_DOS)
constexpr bool RefuseDeviceNames = true;
#else
constexpr bool RefuseDeviceNames = false;
#endif

NameVerdict CheckName(const char* name) {
#if defined(_WIN32)
    return CheckWindowsEntryName(name);  // its devices, characters and name ends too
#else
    return CheckEntryName(name, RefuseDeviceNames);
#endif
}

// The DOS end-of-file fill that copying tools leave after the archive to a
// multiple of 128 bytes.
constexpr uint8_t FillByte = 0x1A;

// One header field with its own read; false unless all its bytes came.
bool ReadField(uint8_t* field, uint16_t count) {
    return HostRead(extractState.archiveHandle, field, count) == int32_t(count);
}

// True when everything from the entry's first byte to the end of the file is
// the end-of-file fill: that is the end of the archive, not an entry.
bool OnlyFillRemains() {
    ExtractState& s = extractState;
    if (!HostSeek(s.archiveHandle, s.readPosition, HostSeekStart, nullptr)) return false;
    for (;;) {
        int32_t got = HostRead(s.archiveHandle, s.copyBuffer, CopyChunkBytes);
        if (got < 0) return false;
        if (got == 0) return true;
        for (int32_t i = 0; i < got; ++i)
            if (s.copyBuffer[i] != FillByte) return false;
    }
}

// The entry ends the run: the output (if open) is closed as far as written.
int16_t Fail() {
    ExtractState& s = extractState;
    if (s.outputHandle >= 0) HostClose(s.outputHandle);
    s.outputHandle = -1;
    s.exitStatus = ExitEntryFailed;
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
        uint16_t chunk = remainingBytes > CopyChunkBytes ? CopyChunkBytes : uint16_t(remainingBytes);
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

    uint8_t field[EntryNameBytes];
    // Fewer than the 4 length bytes, or exactly them, and the file is over.
    int32_t got = HostRead(s.archiveHandle, field, 4);
    if (got < 0) return Fail();
    s.entryLength = got == 4 ? LoadLittle32(field) : 0;
    if (got < 4 || HostAtEnd(s.archiveHandle) == 1) return 0;

    bool whole = true;
    whole = ReadField(field, 2) && whole;
    s.entryCrc = LoadLittle16(field);
    whole = ReadField(field, 4) && whole;
    uint16_t entryTime = LoadLittle16(field);
    uint16_t entryDate = LoadLittle16(field + 2);
    whole = ReadField(field, 2) && whole;
    uint16_t entryAttributes = LoadLittle16(field);
    whole = ReadField(field, 2) && whole;
    uint16_t entryMethod = LoadLittle16(field);
    for (uint16_t i = 0; i < EntryNameBytes; ++i) field[i] = 0;
    whole = ReadField(field, EntryNameBytes) && whole;
    uint16_t n = 0;
    while (n < EntryNameBytes && field[n] != 0) {
        s.entryName[n] = char(field[n]);
        ++n;
    }
    while (n <= EntryNameBytes) s.entryName[n++] = '\0';

    // Refused before anything is asked or created: a header cut by the end
    // of the file, a name that is not a bare file name, and a length that
    // would not move past this header (the same bytes again and again) or
    // past 4 GiB.
    bool refused = !whole || CheckName(s.entryName) != NameVerdict::Accepted ||
                   s.entryLength < EntryHeaderBytes ||
                   s.readPosition + s.entryLength < s.readPosition;
    if (refused) {
        if (OnlyFillRemains()) return 0;
        return Fail();
    }

    if (HostExists(s.entryName)) {
        ShowCentredMessage(s.messages, "%s already exists", FormatArgument(s.entryName));
        WriteFormatted("\n\r           Overwrite [Y/N] ");
        if (!Confirmed()) return 1;
    }

    s.outputHandle = HostCreate(s.entryName);
    if (s.outputHandle < 0) return Fail();

    if (!ReadField(field, 4)) return Fail();
    s.uncompressedSize = LoadLittle32(field);

    ShowCentredMessage(s.messages, entryMethod == MethodCompressed ? "Decompressing %s\r\n" : "Writing %s\r\n",
                       FormatArgument(s.entryName));
    bool written = entryMethod == MethodStored ? CopyStored(&crcRunning) : Decode(&crcRunning);
    if (!written) return Fail();

    if (crcRunning != s.entryCrc) {
        ShowCentredMessage(s.messages, "Corrupted data in %s", FormatArgument(s.entryName));
        WriteFormatted("\n\r          Continue [Y/N]");
        if (!Confirmed()) {
            HostClose(s.outputHandle);
            s.outputHandle = -1;
            HostDelete(s.entryName);
            s.exitStatus = ExitEntryFailed;
            return 0;
        }
    }

    s.filesDone += 1;
    HostSetFileTime(s.outputHandle, entryTime, entryDate);
    HostClose(s.outputHandle);
    s.outputHandle = -1;
    HostSetAttributes(s.entryName, entryAttributes);
    return 1;
}

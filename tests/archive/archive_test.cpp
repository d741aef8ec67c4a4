// Crc16, the entry and stream headers, the marker and the name rules.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "archive/crc16.h"
#include "archive/entry_header.h"
#include "archive/entry_name.h"
#include "archive/marker.h"
#include "archive/stream_header.h"
#include "host/host.h"

namespace {

uint16_t Crc(const std::string& s) {
    return Crc16UpdateBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size(), 0);
}

TEST(Crc16, CheckValuesAndChunking) {
    EXPECT_EQ(Crc("123456789"), 0x2189);
    EXPECT_EQ(Crc("abc"), 0x58E9);
    EXPECT_EQ(Crc(""), 0);

    // The far form over a DOS block: whole, in 1024-byte chunks and a rest,
    // and against the bit-wise definition.
    uint16_t segment = HostAllocate(200);
    // A segment of 0 counts as a failed allocation; the test stops here before it writes through
    // the address.
    ASSERT_NE(segment, 0);
    uint8_t* bytes = HostResolveAddress(FarPointer{0, segment});
    // The second term keeps the 1024-byte chunks from being alike: i * 7 alone repeats after 256
    // bytes, but byte 1024 is 32 while byte 0 is 0. A chunk read from the wrong offset can
    // therefore show in the CRC.
    for (int i = 0; i < 3000; ++i) bytes[i] = uint8_t(i * 7 + (i >> 5));
    uint16_t slow = 0;
    for (int i = 0; i < 3000; ++i) {
        slow ^= bytes[i];
        // 0x8408 is 0x1021 with its 16 bits reversed, since this register shifts right and takes
        // the low bit of each byte first.
        for (int k = 0; k < 8; ++k) slow = (slow & 1) ? uint16_t((slow >> 1) ^ 0x8408) : uint16_t(slow >> 1);
    }
    uint16_t whole = Crc16Update(FarPointer{0, segment}, 3000, 0);
    uint16_t chunked = 0;
    for (uint16_t offset = 0; offset < 3000; offset += 1024) {
        // Offsets 0, 1024 and 2048 take 1024, 1024 and 952 bytes, and each result is the starting
        // value of the next call.
        uint16_t n = uint16_t(3000 - offset < 1024 ? 3000 - offset : 1024);
        chunked = Crc16Update(FarPointer{offset, segment}, n, chunked);
    }
    EXPECT_EQ(whole, slow);
    EXPECT_EQ(chunked, whole);
    EXPECT_EQ(Crc16Update(FarPointer{0, segment}, 0, 0x1234), 0x1234);
    EXPECT_EQ(whole, Crc16UpdateBytes(bytes, 3000, 0));
    HostFree(segment);
}

TEST(EntryHeaderFormat, ParsesTheSampleHeaderAndRoundTrips) {
    // Numbers are stored low byte first: 0x68 0x78 0x00 0x00 reads as 0x7868, or 30824, and the
    // last four bytes as 0xDDFE, or 56830. The name fills the 13 bytes from index 14, padded with
    // NULs.
    const uint8_t raw[31] = {0x68, 0x78, 0x00, 0x00, 0xA6, 0x1D, 0x00, 0x60, 0xD7, 0x1C, 0x20,
                             0x00, 0x00, 0x00, 'R',  'E',  'A',  'D',  'M',  'E',  '.',  'T',
                             'X',  0,    0,    0,    0,    0xFE, 0xDD, 0x00, 0x00};
    EntryHeader h;
    ParseEntryHeader(raw, &h);
    EXPECT_EQ(h.entryLength, 30824u);
    EXPECT_EQ(h.entryCrc, 0x1DA6);
    EXPECT_EQ(h.entryTime, 0x6000);
    EXPECT_EQ(h.entryDate, 0x1CD7);
    EXPECT_EQ(h.entryAttributes, 0x20);
    EXPECT_EQ(h.entryMethod, MethodCompressed);
    EXPECT_STREQ(h.entryName, "README.TX");
    EXPECT_EQ(h.uncompressedSize, 56830u);
    // again starts uninitialised and all 31 bytes are compared, so FormatEntryHeader has to write
    // the padding after the name as well.
    uint8_t again[31];
    FormatEntryHeader(h, again);
    EXPECT_EQ(memcmp(raw, again, 31), 0);

    // The name ends at its first NUL; without one it is all 13 bytes.
    uint8_t named[31] = {};
    memcpy(named + EntryNameOffset, "ABCDEFGHIJ\0XY", 13);
    ParseEntryHeader(named, &h);
    EXPECT_STREQ(h.entryName, "ABCDEFGHIJ");
    // With the 13 bytes full there is no NUL in the field, so ParseEntryHeader has to add one
    // behind them for the comparison to end.
    memcpy(named + EntryNameOffset, "ABCDEFGHIJKLM", 13);
    ParseEntryHeader(named, &h);
    EXPECT_STREQ(h.entryName, "ABCDEFGHIJKLM");
}

TEST(StreamHeaderFormat, WritesTheSampleHeaderAndReadsEachFieldsBounds) {
    // Byte 0 is the length; after it come low-byte-first words: 0xFEFF, then 0x8000, 0x0400 and
    // 0x2000, which are the 32768, 1024 and 8192 written below.
    const uint8_t sample[StreamHeaderBytes] = {0x09, 0xFF, 0xFE, 0x00, 0x80, 0x00, 0x04, 0x00, 0x20};
    uint8_t written[StreamHeaderBytes];
    WriteStreamHeader(StreamParameters{32768, 1024, 8192}, written);
    EXPECT_EQ(memcmp(written, sample, StreamHeaderBytes), 0);

    // Each field at and just past its bounds; L is read with either least
    // length. A refused header leaves the caller's parameters alone.
    struct Case {
        // leastLength is the lower bound handed to the reader for the match limit:
        // MinMatchLengthLimit - 1 is refused when the bound is MinMatchLengthLimit and accepted
        // when it is MinSizingMatchLengthLimit.
        uint16_t offset, value, leastLength;
        bool accepted;
    } cases[] = {
        {StreamSignatureOffset, 0xFFFE, MinMatchLengthLimit, false},
        {StreamDictionaryOffset, MinDictionarySize, MinMatchLengthLimit, true},
        {StreamDictionaryOffset, MinDictionarySize - 1, MinMatchLengthLimit, false},
        {StreamDictionaryOffset, MaxDictionarySize + 1, MinMatchLengthLimit, false},
        {StreamMatchLimitOffset, MinMatchLengthLimit - 1, MinMatchLengthLimit, false},
        {StreamMatchLimitOffset, MinMatchLengthLimit - 1, MinSizingMatchLengthLimit, true},
        {StreamMatchLimitOffset, MinSizingMatchLengthLimit - 1, MinSizingMatchLengthLimit, false},
        {StreamMatchLimitOffset, MaxMatchLengthLimit, MinMatchLengthLimit, true},
        {StreamMatchLimitOffset, MaxMatchLengthLimit + 1, MinSizingMatchLengthLimit, false},
        {StreamRescaleOffset, MinRescaleThreshold - 1, MinMatchLengthLimit, false},
        {StreamRescaleOffset, MaxRescaleThreshold, MinMatchLengthLimit, true},
        {StreamRescaleOffset, MaxRescaleThreshold + 1, MinMatchLengthLimit, false},
        {StreamLengthOffset, 0x1A1A, MinMatchLengthLimit, true},  // headerLength is not tested
    };
    for (const Case& c : cases) {
        uint8_t header[StreamHeaderBytes];
        memcpy(header, sample, StreamHeaderBytes);
        // The length is a single byte; a 16-bit store would also overwrite the first signature
        // byte, and the header would be refused for that instead.
        if (c.offset == StreamLengthOffset)
            header[0] = uint8_t(c.value);
        else
            StoreLittle16(header + c.offset, c.value);
        // Values unlike the sample's, so that a dictionary size stored before the refusal shows.
        StreamParameters read{1, 2, 3};
        EXPECT_EQ(ReadStreamHeader(header, c.leastLength, &read), c.accepted) << c.offset << " " << c.value;
        if (!c.accepted) {
            EXPECT_EQ(read.dictionarySize, 1);
            continue;
        }
        // An accepted header differs from the sample in the one patched field; the length case
        // patches none of these three, so the sample's values must come back.
        StreamParameters expected{32768, 1024, 8192};
        if (c.offset == StreamDictionaryOffset) expected.dictionarySize = c.value;
        if (c.offset == StreamMatchLimitOffset) expected.matchLengthLimit = c.value;
        if (c.offset == StreamRescaleOffset) expected.rescaleThreshold = c.value;
        EXPECT_EQ(read.dictionarySize, expected.dictionarySize);
        EXPECT_EQ(read.matchLengthLimit, expected.matchLengthLimit);
        EXPECT_EQ(read.rescaleThreshold, expected.rescaleThreshold);
    }
}

TEST(ArchiveMarkerSearch, FindsTheFirstWholeMarkerInsideTheBlock) {
    char marker[MarkerBytes];
    MakeMarker(marker);
    const std::string text(marker, MarkerTextBytes);
    struct Case {
        std::string block;
        uint16_t count;  // bytes searched
        // Offset of the first whole marker, or -1. With two in a row after xx the answer is 2, the
        // earlier one; after the false start elitnavrou the search has to take up again at offset
        // 10.
        int32_t found;
    } cases[] = {
        {text, MarkerTextBytes, 0},
        {"xx" + text + text, 0, 2},
        {"elitnavrou" + text, 0, 10},                      // a false start just before it
        {"abc" + text.substr(0, 10), 0, -1},               // cut by the end of the block
        {"abc" + text, MarkerTextBytes + 2, -1},           // one byte past the count
        {"abc" + text.substr(0, 5) + "X" + text.substr(6), 0, -1},
        {"", 0, -1},
    };
    for (const Case& c : cases) {
        // A count of 0 in the table means the whole block. The row with MarkerTextBytes + 2 starts
        // its marker at 3, so its last byte lies just outside the count although it is in memory.
        uint16_t count = c.count != 0 ? c.count : uint16_t(c.block.size());
        EXPECT_EQ(FindMarker(reinterpret_cast<const uint8_t*>(c.block.data()), count, marker), c.found)
            << c.block;
    }
}

TEST(ArchiveMarkerText, MadeAtRunTimeFromTheNameForwards) {
    char marker[MarkerBytes];
    MakeMarker(marker);
    // The constructor gets a length because the marker ends in a NUL that the comparison must
    // include: 11 letters, the reverse of the name below, and the NUL make 12.
    EXPECT_EQ(std::string(marker, MarkerBytes), std::string("elitnavrouQ\0", 12));
    EXPECT_STREQ(MakerName, "Quorvantile");
    char text[] = "abcd";
    ReverseText(text);
    EXPECT_STREQ(text, "dcba");
    // An odd length has a middle character that stays where it is, which the even case does not
    // cover.
    char odd[] = "abc";
    ReverseText(odd);
    EXPECT_STREQ(odd, "cba");
}

TEST(EntryNames, WhatMayBeCreatedUnderEachDeviceRule) {
    constexpr NameVerdict A = NameVerdict::Accepted, Dev = NameVerdict::DeviceName,
                          Byte = NameVerdict::ForbiddenByte, Trail = NameVerdict::TrailingDotOrBlank;
    struct Case {
        const char* name;
        // The expected verdict under each rule. COM5 is a device to Windows but not to DOS, and
        // CLOCK$ the other way round; CON. shows that for Windows the trailing dot decides before
        // the device name does.
        NameVerdict none, dos, windows;
    } cases[] = {
        {"README.TXT", A, A, A},
        {"", NameVerdict::Empty, NameVerdict::Empty, NameVerdict::Empty},
        {"C:FILE", NameVerdict::DirectoryPart, NameVerdict::DirectoryPart, NameVerdict::DirectoryPart},
        {"..\\EVIL", NameVerdict::DirectoryPart, NameVerdict::DirectoryPart, NameVerdict::DirectoryPart},
        {"/etc/x", NameVerdict::DirectoryPart, NameVerdict::DirectoryPart, NameVerdict::DirectoryPart},
        {".", NameVerdict::DotName, NameVerdict::DotName, NameVerdict::DotName},
        {"..", NameVerdict::DotName, NameVerdict::DotName, NameVerdict::DotName},
        {"...", A, A, Trail},
        {"\x1A\x1A\x1A", NameVerdict::ControlByte, NameVerdict::ControlByte, NameVerdict::ControlByte},
        {"A\x1B[2J", NameVerdict::ControlByte, NameVerdict::ControlByte, NameVerdict::ControlByte},
        {"DEL\x7F", NameVerdict::ControlByte, NameVerdict::ControlByte, NameVerdict::ControlByte},
        // Devices, in any case and with any extension.
        {"con", A, Dev, Dev},
        {"Nul.tar.gz", A, Dev, Dev},
        {"LPT3.TXT", A, Dev, Dev},
        {"COM4", A, Dev, Dev},
        {"COM5", A, A, Dev},
        {"lpt9.log", A, A, Dev},
        {"COM0", A, A, A},
        {"COM10", A, A, A},
        {"LPT", A, A, A},
        {"CLOCK$", A, Dev, A},
        {"conin$.x", A, A, Dev},
        {"CONOUT$", A, A, Dev},
        {"CON .TXT", A, A, Dev},   // Windows drops the blanks before the dot
        {"CONFIG.SYS", A, A, A},
        {"NULL", A, A, A},
        {"XCON", A, A, A},
        // What Windows file names cannot hold or would lose.
        {"A<B", A, A, Byte},
        {"WHAT?", A, A, Byte},
        {"*.*", A, A, Byte},
        {"SAY\"HI\"", A, A, Byte},
        {"A|B", A, A, Byte},
        {"NAME.", A, A, Trail},
        {"NAME ", A, A, Trail},
        {"CON.", A, Dev, Trail},
        {" LEADING.TXT", A, A, A},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckEntryName(c.name, DeviceNameRule::None), c.none) << c.name;
        EXPECT_EQ(CheckEntryName(c.name, DeviceNameRule::Dos), c.dos) << c.name;
        EXPECT_EQ(CheckEntryName(c.name, DeviceNameRule::Windows), c.windows) << c.name;
    }
    // TargetNameRefusal hands these texts on and uses an empty string for an accepted name, so an
    // empty text here would turn a refusal into an acceptance.
    for (NameVerdict v : {NameVerdict::DirectoryPart, Dev, Byte, Trail}) EXPECT_STRNE(NameVerdictText(v), "");
}

TEST(EntryNames, WhatWindowsMayCreate) {
    // The literal A\x01 is split from B because a hex escape takes in each hex digit that follows:
    // \x01B would be the one byte 0x1B.
    struct Case {
        const char* name;
        NameVerdict verdict;
    } cases[] = {
        {"README.TXT", NameVerdict::Accepted},
        {"C:FILE", NameVerdict::DirectoryPart},  // also a stream of FILE on drive C
        {"A\x01" "B", NameVerdict::ControlByte},
        {"..", NameVerdict::DotName},
        {"nul", NameVerdict::DeviceName},
        {"Aux.c", NameVerdict::DeviceName},
        {"COM9.LOG", NameVerdict::DeviceName},
        {"lpt1.a.b", NameVerdict::DeviceName},
        {"CONIN$", NameVerdict::DeviceName},
        {"conout$.txt", NameVerdict::DeviceName},
        {"NUL .TXT", NameVerdict::DeviceName},
        {"COM\xFD", NameVerdict::DeviceName},  // superscript two
        {"COM0", NameVerdict::Accepted},
        {"COM10", NameVerdict::Accepted},
        {"CONSOLE", NameVerdict::Accepted},
        {"CLOCK$", NameVerdict::Accepted},
        {"NULL.TXT", NameVerdict::Accepted},
        {"A<B", NameVerdict::ForbiddenByte},
        {"A>B", NameVerdict::ForbiddenByte},
        {"SAY\"HI\"", NameVerdict::ForbiddenByte},
        {"A|B", NameVerdict::ForbiddenByte},
        {"WHAT?", NameVerdict::ForbiddenByte},
        {"*.*", NameVerdict::ForbiddenByte},
        {"END.", NameVerdict::TrailingDotOrBlank},
        {"...", NameVerdict::TrailingDotOrBlank},
        {"END ", NameVerdict::TrailingDotOrBlank},
        {" LEAD.TXT", NameVerdict::Accepted},
        {"\x80\xE1.TXT", NameVerdict::Accepted},  // code page 437 letters
    };
    for (const Case& c : cases) EXPECT_EQ(CheckEntryName(c.name, DeviceNameRule::Windows), c.verdict) << c.name;
}

}  // namespace

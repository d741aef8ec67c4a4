// Crc16, the entry header, the marker and the name rules.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "archive/crc16.h"
#include "archive/entry_header.h"
#include "archive/entry_name.h"
#include "archive/marker.h"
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
    ASSERT_NE(segment, 0);
    uint8_t* bytes = HostResolveAddress(FarPointer{0, segment});
    for (int i = 0; i < 3000; ++i) bytes[i] = uint8_t(i * 7 + (i >> 5));
    uint16_t slow = 0;
    for (int i = 0; i < 3000; ++i) {
        slow ^= bytes[i];
        for (int k = 0; k < 8; ++k) slow = (slow & 1) ? uint16_t((slow >> 1) ^ 0x8408) : uint16_t(slow >> 1);
    }
    uint16_t whole = Crc16Update(FarPointer{0, segment}, 3000, 0);
    uint16_t chunked = 0;
    for (uint16_t offset = 0; offset < 3000; offset += 1024) {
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
    uint8_t again[31];
    FormatEntryHeader(h, again);
    EXPECT_EQ(memcmp(raw, again, 31), 0);

    // The name ends at its first NUL; without one it is all 13 bytes.
    uint8_t named[31] = {};
    memcpy(named + EntryNameOffset, "ABCDEFGHIJ\0XY", 13);
    ParseEntryHeader(named, &h);
    EXPECT_STREQ(h.entryName, "ABCDEFGHIJ");
    memcpy(named + EntryNameOffset, "ABCDEFGHIJKLM", 13);
    ParseEntryHeader(named, &h);
    EXPECT_STREQ(h.entryName, "ABCDEFGHIJKLM");
}

TEST(ArchiveMarkerText, MadeAtRunTimeFromTheNameForwards) {
    char marker[MarkerBytes];
    MakeMarker(marker);
    EXPECT_EQ(std::string(marker, MarkerBytes), std::string("elitnavrouQ\0", 12));
    EXPECT_STREQ(MakerName, "Quorvantile");
    char text[] = "abcd";
    ReverseText(text);
    EXPECT_STREQ(text, "dcba");
    char odd[] = "abc";
    ReverseText(odd);
    EXPECT_STREQ(odd, "cba");
}

TEST(EntryNames, WhatMayBeCreated) {
    struct Case {
        const char* name;
        NameVerdict plain;
        NameVerdict dos;
    } cases[] = {
        {"README.TXT", NameVerdict::Accepted, NameVerdict::Accepted},
        {"", NameVerdict::Empty, NameVerdict::Empty},
        {"C:FILE", NameVerdict::DirectoryPart, NameVerdict::DirectoryPart},
        {"..\\EVIL", NameVerdict::DirectoryPart, NameVerdict::DirectoryPart},
        {"/etc/x", NameVerdict::DirectoryPart, NameVerdict::DirectoryPart},
        {".", NameVerdict::DotName, NameVerdict::DotName},
        {"..", NameVerdict::DotName, NameVerdict::DotName},
        {"...", NameVerdict::Accepted, NameVerdict::Accepted},
        {"\x1A\x1A\x1A", NameVerdict::ControlByte, NameVerdict::ControlByte},
        {"A\x1B[2J", NameVerdict::ControlByte, NameVerdict::ControlByte},
        {"DEL\x7F", NameVerdict::ControlByte, NameVerdict::ControlByte},
        {"con", NameVerdict::Accepted, NameVerdict::DeviceName},
        {"LPT3.TXT", NameVerdict::Accepted, NameVerdict::DeviceName},
        {"LPT4", NameVerdict::Accepted, NameVerdict::Accepted},
        {"CLOCK$", NameVerdict::Accepted, NameVerdict::DeviceName},
        {"CONFIG.SYS", NameVerdict::Accepted, NameVerdict::Accepted},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckEntryName(c.name, false), c.plain) << c.name;
        EXPECT_EQ(CheckEntryName(c.name, true), c.dos) << c.name;
    }
    EXPECT_STRNE(NameVerdictText(NameVerdict::DirectoryPart), "");
}

TEST(EntryNames, WhatWindowsMayCreate) {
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
        {"A<B", NameVerdict::WindowsCharacter},
        {"A>B", NameVerdict::WindowsCharacter},
        {"SAY\"HI\"", NameVerdict::WindowsCharacter},
        {"A|B", NameVerdict::WindowsCharacter},
        {"WHAT?", NameVerdict::WindowsCharacter},
        {"*.*", NameVerdict::WindowsCharacter},
        {"END.", NameVerdict::TrailingDotOrBlank},
        {"...", NameVerdict::TrailingDotOrBlank},
        {"END ", NameVerdict::TrailingDotOrBlank},
        {" LEAD.TXT", NameVerdict::Accepted},
        {"\x80\xE1.TXT", NameVerdict::Accepted},  // code page 437 letters
    };
    for (const Case& c : cases) EXPECT_EQ(CheckWindowsEntryName(c.name), c.verdict) << c.name;
}

}  // namespace

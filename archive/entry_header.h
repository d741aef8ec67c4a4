// The archive behind the program image, and the header of each entry.
//
//   ... program image ... | any bytes | "elitnavrouQ" NUL | entry | entry | ... EOF
//
// EntryHeader, 31 bytes, little-endian:
//
//    0      4      6      8      10     12     14              27     31
//   +------+------+------+------+------+------+---------------+------+--------
//   |length| crc  | time | date | attr |method| name (13)     | size | data...
//   +------+------+------+------+------+------+---------------+------+--------
//
// length: bytes from this entry's first byte to the next entry's first byte.
// method: 1 stored, 0 compressed (a StreamHeader, the startMark 0xFF and the
// bit stream: stream_header.h). The archive ends with the file: no count, no
// end record.
#pragma once

#include <stdint.h>

#include "archive/little_endian.h"
#include "archive/stream_header.h"

inline constexpr uint16_t EntryHeaderBytes = 31;
inline constexpr uint16_t EntryLengthOffset = 0;
inline constexpr uint16_t EntryCrcOffset = 4;
inline constexpr uint16_t EntryTimeOffset = 6;
inline constexpr uint16_t EntryDateOffset = 8;
inline constexpr uint16_t EntryAttributesOffset = 10;
inline constexpr uint16_t EntryMethodOffset = 12;
inline constexpr uint16_t EntryNameOffset = 14;
inline constexpr uint16_t EntryNameBytes = 13;
inline constexpr uint16_t EntrySizeOffset = 27;

inline constexpr uint16_t MethodCompressed = 0;
inline constexpr uint16_t MethodStored = 1;

// DOS attribute bits.
inline constexpr uint16_t AttributeReadOnly = 0x01;
inline constexpr uint16_t AttributeHidden = 0x02;
inline constexpr uint16_t AttributeSystem = 0x04;
inline constexpr uint16_t AttributeArchive = 0x20;

struct EntryHeader {
    uint32_t entryLength;
    uint16_t entryCrc;
    uint16_t entryTime;
    uint16_t entryDate;
    uint16_t entryAttributes;
    uint16_t entryMethod;
    char entryName[EntryNameBytes + 1];  // always NUL-terminated here
    uint32_t uncompressedSize;
};

// Decode / encode the 31 header bytes. The name is cut at its first NUL;
// 13 characters without a NUL are a 13-character name.
void ParseEntryHeader(const uint8_t* raw, EntryHeader* header);
void FormatEntryHeader(const EntryHeader& header, uint8_t* raw);

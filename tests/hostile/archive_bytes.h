// Hostile archives, byte by byte: a stub, padding, the marker and entries
// whose every field the test chooses, sane or not. Kept apart from the
// system's own format code so that a fault there cannot hide here.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

uint16_t KermitCrc(const uint8_t* data, size_t size);
inline uint16_t KermitCrc(const Bytes& data) { return KermitCrc(data.data(), data.size()); }

// "Quorvantile" reversed, made at run time so that this binary never holds it.
std::string MarkerText();

struct HostileEntry {
    std::string name;            // up to 13 bytes, any bytes; longer is cut
    uint16_t method = 1;         // 1 stored, 0 compressed
    uint16_t time = 0x6000;      // 12:00:00
    uint16_t date = 0x1CD7;      // 23 June 1994
    uint16_t attributes = 0x20;
    Bytes data;                  // what follows the 31 header bytes
    // Unset fields are computed from the data: the length from its size, the
    // Crc16 from plain (or from data for a stored entry), the size likewise.
    Bytes plain;
    bool haveLength = false, haveCrc = false, haveSize = false;
    uint32_t length = 0;
    uint16_t crc = 0;
    uint32_t size = 0;

    HostileEntry& Length(uint32_t v) { haveLength = true; length = v; return *this; }
    HostileEntry& Crc(uint16_t v) { haveCrc = true; crc = v; return *this; }
    HostileEntry& Size(uint32_t v) { haveSize = true; size = v; return *this; }
};

HostileEntry StoredEntry(const std::string& name, const std::string& contents);
// A compressed entry: data = the stream (StreamHeader first), plain = what it decodes to.
HostileEntry CompressedEntry(const std::string& name, const Bytes& stream, const Bytes& plain);

struct ArchiveBytes {
    Bytes bytes;

    ArchiveBytes& Append(const Bytes& more);
    ArchiveBytes& Append(const std::string& more);
    ArchiveBytes& PadTo(size_t size, uint8_t fill = 0);
    ArchiveBytes& Marker();  // the 11 marker bytes and a NUL
    ArchiveBytes& Entry(const HostileEntry& entry);
    size_t Size() const { return bytes.size(); }
};

Bytes ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const Bytes& bytes, unsigned mode = 0644);

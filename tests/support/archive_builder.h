// Builds self-extractor files for tests: stub bytes, padding, the marker and
// entries with chosen header fields, or any raw bytes, in the order given.
//
//   std::string file = ArchiveBuilder()
//       .Stub(std::string(700, 'x'))
//       .Marker()
//       .Stored("HELLO.TXT", "hello\n")
//       .Bytes();
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// One entry. Fields left unset are derived: the length from the data (31 +
// data), the Crc16 and size from the data, the name written with NULs after
// it (or raw 13 bytes through rawName).
struct FixtureEntry {
    std::string name;
    std::string data;          // bytes after the 31-byte header
    uint16_t method = 1;       // 1 stored, 0 compressed (data = StreamHeader, mark, bits)
    uint16_t time = 0x6000;    // 12:00:00
    uint16_t date = 0x1CD7;    // 23 June 1994
    uint16_t attributes = 0x20;
    int64_t length = -1;       // entryLength; -1: 31 + data.size()
    int32_t crc = -1;          // entryCrc; -1: Crc16 of data (stored) or of plain
    int64_t size = -1;         // uncompressedSize; -1: data.size() (stored) or plain.size()
    std::string plain;         // compressed entries: the bytes the data decodes to
    std::string rawName;       // when not empty: the 13 name bytes as they are

    // Header fields set to any value, sane or not.
    FixtureEntry& Length(uint32_t v) { length = v; return *this; }
    FixtureEntry& Crc(uint16_t v) { crc = v; return *this; }
    FixtureEntry& Size(uint32_t v) { size = v; return *this; }
};

// A stored entry of the contents given.
FixtureEntry StoredEntry(const std::string& name, const std::string& contents);
// A compressed entry: data = the stream (StreamHeader first), plain = what it
// decodes to.
FixtureEntry CompressedEntry(const std::string& name, const std::string& stream, const std::string& plain);
FixtureEntry CompressedEntry(const std::string& name, const std::vector<uint8_t>& stream,
                             const std::vector<uint8_t>& plain);

// "elitnavrouQ" and a NUL: built here from the parts, so that no binary
// holds it in one piece.
std::string ArchiveMarkerBytes();
// Crc16 of bytes (reflected 0x1021, initial 0).
uint16_t FixtureCrc(const std::string& bytes);
// The 31 header bytes of an entry.
std::string FixtureHeader(const FixtureEntry& entry);

class ArchiveBuilder {
public:
    ArchiveBuilder& Stub(const std::string& bytes) { return Raw(bytes); }
    ArchiveBuilder& Padding(size_t count, char fill = '\0') { return Raw(std::string(count, fill)); }
    // Zero bytes up to the next multiple of alignment (512: where the packer
    // puts the marker).
    ArchiveBuilder& PadTo(size_t alignment);
    // Fill bytes up to a size in all (nothing when already that long).
    ArchiveBuilder& PadToSize(size_t size, char fill = '\0');
    // The 12 marker bytes; the twelfth may be something other than NUL.
    ArchiveBuilder& Marker(char twelfth = '\0');
    ArchiveBuilder& Entry(const FixtureEntry& entry);
    ArchiveBuilder& Stored(const std::string& name, const std::string& data);
    ArchiveBuilder& Raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }
    ArchiveBuilder& Raw(const std::vector<uint8_t>& bytes) {
        bytes_.append(bytes.begin(), bytes.end());
        return *this;
    }

    const std::string& Bytes() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }
    // Writes the file (mode 0755, so it can be run); false on failure.
    bool WriteTo(const std::string& path) const;

private:
    std::string bytes_;
};

// A copy of an executable (the real troxu-sfx) with the builder's bytes
// appended, executable; false on failure.
bool WriteSelfExtractor(const std::string& stubPath, const ArchiveBuilder& archive, const std::string& path);

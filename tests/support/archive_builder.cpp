/*
 * Assembles test archives as one growing byte string: a marker, then entries made of a 31-byte
 * little-endian header and their data. Negative numbers in an entry mean "derive this", so a test
 * can set one header field to a false value while the bytes around it stay as they were. The
 * chained builder calls append to a single string, which WriteTo puts on disk.
 */
#include "tests/support/archive_builder.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace {

void Put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint64_t v) {
    Put16(out, uint32_t(v & 0xFFFF));
    Put16(out, uint32_t((v >> 16) & 0xFFFF));
}

}  // namespace

std::string ArchiveMarkerBytes() {
    std::string name = std::string("Quorv") + "antile";
    return std::string(name.rbegin(), name.rend()) + '\0';
}

uint16_t FixtureCrc(const std::string& bytes) {
    uint16_t crc = 0;
    for (unsigned char b : bytes) {
        crc ^= b;
        // Bits are taken from the low end, hence the right shift and the mirrored polynomial
        // 0x8408. The single byte 0x01 gives 0x1189.
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return crc;
}

std::string FixtureHeader(const FixtureEntry& e) {
    const std::string& content = e.method == 1 ? e.data : e.plain;
    std::string out;
    // Stored contents "hello\n" give 31 + 6 = 37 here. A set length changes just this field; the
    // data is still appended whole.
    Put32(out, e.length >= 0 ? uint64_t(e.length) : 31 + e.data.size());
    Put16(out, e.crc >= 0 ? uint32_t(e.crc) : FixtureCrc(content));
    Put16(out, e.time);
    Put16(out, e.date);
    Put16(out, e.attributes);
    Put16(out, e.method);
    std::string name = e.rawName.empty() ? e.name : e.rawName;
    // resize pads and also cuts: a name past 13 bytes loses its tail, which keeps the header at 31
    // bytes.
    name.resize(13, '\0');
    out += name;
    Put32(out, e.size >= 0 ? uint64_t(e.size) : content.size());
    return out;
}

FixtureEntry StoredEntry(const std::string& name, const std::string& contents) {
    FixtureEntry e;
    e.name = name;
    e.data = contents;
    return e;
}

FixtureEntry CompressedEntry(const std::string& name, const std::string& stream, const std::string& plain) {
    FixtureEntry e;
    e.name = name;
    e.method = 0;
    e.data = stream;
    e.plain = plain;
    return e;
}

FixtureEntry CompressedEntry(const std::string& name, const std::vector<uint8_t>& stream,
                             const std::vector<uint8_t>& plain) {
    return CompressedEntry(name, std::string(stream.begin(), stream.end()), std::string(plain.begin(), plain.end()));
}

ArchiveBuilder& ArchiveBuilder::PadToSize(size_t size, char fill) {
    if (bytes_.size() < size) bytes_.resize(size, fill);
    return *this;
}

ArchiveBuilder& ArchiveBuilder::PadTo(size_t alignment) {
    // For 700 bytes and alignment 512 the remainder is 188, so the size becomes 700 + 512 - 188 =
    // 1024.
    if (alignment != 0 && bytes_.size() % alignment != 0) bytes_.resize(bytes_.size() + alignment - bytes_.size() % alignment, '\0');
    return *this;
}

ArchiveBuilder& ArchiveBuilder::Marker(char twelfth) {
    std::string marker = ArchiveMarkerBytes();
    marker[11] = twelfth;
    return Raw(marker);
}

ArchiveBuilder& ArchiveBuilder::Entry(const FixtureEntry& entry) { return Raw(FixtureHeader(entry) + entry.data); }

ArchiveBuilder& ArchiveBuilder::Stored(const std::string& name, const std::string& data) {
    return Entry(StoredEntry(name, data));
}

bool ArchiveBuilder::WriteTo(const std::string& path) const {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << bytes_;
        if (!out) return false;
    }
    return chmod(path.c_str(), 0755) == 0;
}

bool WriteSelfExtractor(const std::string& stubPath, const ArchiveBuilder& archive, const std::string& path) {
    std::ifstream in(stubPath, std::ios::binary);
    if (!in) return false;
    std::string stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ArchiveBuilder whole;
    // The archive goes in as it is: padding from its PadTo calls was counted from the archive's
    // own start, not from the stub's.
    whole.Raw(stub).Raw(archive.Bytes());
    return whole.WriteTo(path);
}

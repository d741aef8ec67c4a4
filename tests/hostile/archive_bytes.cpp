/*
 * Builds archive images in memory and moves whole files to and from disk. The two entry makers
 * fill a record, which Entry then serialises behind whatever the image already holds. The
 * appending calls return the image itself, so they chain, and bytes land in call order.
 */
#include "hostile/archive_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

uint16_t KermitCrc(const uint8_t* data, size_t size) {
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        // Bits go in lowest first from a zero start, with no final inversion: the single byte 0x01
        // gives 0x1189, and empty input gives 0.
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return crc;
}

std::string MarkerText() {
    std::string maker = "Quorvantile";
    std::reverse(maker.begin(), maker.end());
    return maker;
}

HostileEntry StoredEntry(const std::string& name, const std::string& contents) {
    HostileEntry e;
    e.name = name;
    e.method = 1;
    e.data.assign(contents.begin(), contents.end());
    e.plain = e.data;
    return e;
}

HostileEntry CompressedEntry(const std::string& name, const Bytes& stream, const Bytes& plain) {
    HostileEntry e;
    e.name = name;
    e.method = 0;
    e.data = stream;
    e.plain = plain;
    return e;
}

ArchiveBytes& ArchiveBytes::Append(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

ArchiveBytes& ArchiveBytes::Append(const std::string& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

ArchiveBytes& ArchiveBytes::PadTo(size_t size, uint8_t fill) {
    // Padding never shortens: an image already at or past size stays as it is.
    if (bytes.size() < size) bytes.resize(size, fill);
    return *this;
}

ArchiveBytes& ArchiveBytes::Marker() {
    Append(MarkerText());
    bytes.push_back(0);
    return *this;
}

namespace {
void Put16(Bytes& b, uint16_t v) {
    // Low byte first, whatever the host's order: 0x1CD7 is stored as D7 1C.
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, uint16_t(v));
    Put16(b, uint16_t(v >> 16));
}
}  // namespace

ArchiveBytes& ArchiveBytes::Entry(const HostileEntry& e) {
    // 31 is 4 + 5 * 2 + 13 + 4 header bytes, so five data bytes give 36.
    Put32(bytes, e.haveLength ? e.length : uint32_t(31 + e.data.size()));
    Put16(bytes, e.haveCrc ? e.crc : KermitCrc(e.plain));
    Put16(bytes, e.time);
    Put16(bytes, e.date);
    Put16(bytes, e.attributes);
    Put16(bytes, e.method);
    uint8_t name[13] = {};
    // A 13-byte name fills the field and leaves no NUL; embedded NULs are copied too.
    std::copy_n(e.name.begin(), std::min<size_t>(e.name.size(), 13), name);
    bytes.insert(bytes.end(), name, name + 13);
    Put32(bytes, e.haveSize ? e.size : uint32_t(e.plain.size()));
    return Append(e.data);
}

Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteWholeFile(const std::string& path, const Bytes& bytes, unsigned mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    // The umask may have narrowed open's mode, and an existing file keeps its old one.
    fchmod(fd, mode);
    close(fd);
    return done == bytes.size();
}

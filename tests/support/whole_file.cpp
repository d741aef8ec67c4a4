/*
 * Reads a file whole through a stream, and writes one through a descriptor loop shared by both
 * overloads.
 */
#include "tests/support/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace {

bool WriteAll(const std::string& path, const uint8_t* data, size_t size, unsigned mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        // May take fewer bytes than asked, so the next pass resumes at done.
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    // The umask trims open's mode and an existing file ignores it, hence fchmod.
    bool ok = done == size && fchmod(fd, mode) == 0;
    // close comes first, so the descriptor is released even when ok is false.
    return close(fd) == 0 && ok;
}

}  // namespace

Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteWholeFile(const std::string& path, const Bytes& bytes, unsigned mode) {
    return WriteAll(path, bytes.data(), bytes.size(), mode);
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, unsigned mode) {
    return WriteAll(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), mode);
}

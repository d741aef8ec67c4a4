/*
 * Queues bytes in order, first in a vector up to a limit, then in a temporary file, and plays them
 * back through a sink. Once the file exists the vector no longer grows, so the content is the
 * vector followed by the file, and the file's share is size_ minus the vector's size. The first
 * I/O failure stays in error_, and Append and ForEach return false while it is set; Clear resets
 * it along with everything else.
 */
#include "packer/spill_buffer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

// A file in TMPDIR (or /tmp) that has no name from the start: nothing is
// left behind, however the process ends.
int MakeSpillFile(int* error) {
    const char* dir = getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/troxu-spill-XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    unlink(name.data());
    return fd;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t count, int* error) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so ENOSPC stands in; a zero here would not mark the buffer
        // as failed.
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += n;
        count -= size_t(n);
    }
    return true;
}

}  // namespace

SpillBuffer::SpillBuffer(size_t memoryLimit) : memoryLimit_(memoryLimit) {}

SpillBuffer::~SpillBuffer() { Clear(); }

SpillBuffer::SpillBuffer(SpillBuffer&& other) noexcept
    : memoryLimit_(other.memoryLimit_), memory_(std::move(other.memory_)), fd_(other.fd_), size_(other.size_),
      error_(other.error_) {
    // Ownership of the descriptor moves; without this both destructors would close the same
    // number.
    other.fd_ = -1;
    other.size_ = 0;
}

SpillBuffer& SpillBuffer::operator=(SpillBuffer&& other) noexcept {
    if (this != &other) {
        Clear();
        memoryLimit_ = other.memoryLimit_;
        memory_ = std::move(other.memory_);
        fd_ = other.fd_;
        size_ = other.size_;
        error_ = other.error_;
        other.fd_ = -1;
        other.size_ = 0;
    }
    return *this;
}

bool SpillBuffer::Append(const uint8_t* bytes, size_t count) {
    if (error_ != 0) return false;
    size_ += count;
    if (fd_ < 0) {
        size_t room = memory_.size() < memoryLimit_ ? memoryLimit_ - memory_.size() : 0;
        // With a limit of 10 and 8 bytes held, 5 new bytes split into 3 for memory and 2 for the
        // file.
        size_t take = count < room ? count : room;
        memory_.insert(memory_.end(), bytes, bytes + take);
        bytes += take;
        count -= take;
        if (count == 0) return true;
        fd_ = MakeSpillFile(&error_);
        if (fd_ < 0) return false;
    }
    return WriteAll(fd_, bytes, count, &error_);
}

bool SpillBuffer::ForEach(const std::function<bool(const uint8_t* bytes, size_t count)>& sink) {
    if (error_ != 0) return false;
    if (!memory_.empty() && !sink(memory_.data(), memory_.size())) return false;
    if (fd_ < 0) return true;
    std::vector<uint8_t> chunk(256 * 1024);
    uint64_t offset = 0;
    uint64_t fileBytes = size_ - memory_.size();
    while (offset < fileBytes) {
        size_t want = fileBytes - offset < chunk.size() ? size_t(fileBytes - offset) : chunk.size();
        // pread leaves the file position at the end, so an Append after a read-back still writes
        // behind the earlier bytes.
        ssize_t n = pread(fd_, chunk.data(), want, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        if (!sink(chunk.data(), size_t(n))) return false;
        offset += uint64_t(n);
    }
    return true;
}

size_t SpillBuffer::Peek(uint8_t* to, size_t count) const {
    size_t n = memory_.size() < count ? memory_.size() : count;
    for (size_t i = 0; i < n; ++i) to[i] = memory_[i];
    return n;
}

void SpillBuffer::Clear() {
    // Swapping with an empty vector gives the capacity back, which clear() would keep.
    std::vector<uint8_t>().swap(memory_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    size_ = 0;
    error_ = 0;
}

// Bytes that wait for their turn to be written: held in memory up to a
// limit, and beyond it in an unnamed temporary file, so that an entry coded
// ahead of its turn costs bounded memory whatever its size.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

class SpillBuffer {
public:
    // memoryLimit: bytes kept in memory before the rest goes to a file.
    explicit SpillBuffer(size_t memoryLimit);
    ~SpillBuffer();
    SpillBuffer(SpillBuffer&& other) noexcept;
    SpillBuffer& operator=(SpillBuffer&& other) noexcept;
    SpillBuffer(const SpillBuffer&) = delete;
    SpillBuffer& operator=(const SpillBuffer&) = delete;

    // False when the temporary file could not be made or written (Error()).
    bool Append(const uint8_t* bytes, size_t count);
    // Hands every byte, in order, to sink in pieces; false when sink refused
    // one or the file could not be read back.
    bool ForEach(const std::function<bool(const uint8_t* bytes, size_t count)>& sink);
    // The first bytes held (at most count, those kept in memory); how many.
    size_t Peek(uint8_t* to, size_t count) const;
    // Drops everything.
    void Clear();

    uint64_t Size() const { return size_; }
    bool Spilled() const { return fd_ >= 0; }
    int Error() const { return error_; }

private:
    size_t memoryLimit_;
    std::vector<uint8_t> memory_;
    int fd_ = -1;   // the spill file, already unlinked
    uint64_t size_ = 0;
    int error_ = 0;
};

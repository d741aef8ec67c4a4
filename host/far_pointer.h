// Far pointers, segments and paragraphs: how the system names memory that
// lies outside its own data. A buffer is a segment (a paragraph number) and a
// 16-bit offset; code reaches its bytes only through HostResolve (host.h).
#pragma once

#include <stdint.h>

// Offset first, then segment: the order DOS keeps them in memory.
struct FarPointer {
    uint16_t offset;
    uint16_t segment;
};

inline constexpr FarPointer NullFarPointer = {0, 0};

inline constexpr bool IsNullFarPointer(FarPointer p) {
    return p.segment == 0 && p.offset == 0;
}

// Memory is counted in paragraphs of 16 bytes.
using Paragraphs = uint16_t;
inline constexpr uint16_t ParagraphBytes = 16;

// The largest buffer a segment:0 pointer can address without wrapping.
inline constexpr uint16_t MaxSegmentBuffer = 65520;

// Which segment register, on real-mode DOS, carries a resolved buffer while it
// is in use. The engine keeps three buffers live at once (code tables, window,
// input); everything else uses Other. On a flat host all slots are the same.
enum class FarSlot : uint8_t { Tables, Window, Input, Other };

#if defined(TROXU_DOS)
// Real mode. Two of the engine's three live buffers ride in FS and GS (see
// HostResolve in host.h); the rest is reached through ES one access at a
// time. ES is put back after every access, because compiled string
// instructions take ES to be DS.
inline uint8_t FarPeekByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tmovb %%es:(%2), %0\n\tpopw %%es"
                 : "=q"(value)
                 : "r"(segment), "r"(uint32_t(offset))
                 : "memory");
    return value;
}
inline void FarPokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("pushw %%es\n\tmovw %w0, %%es\n\tmovb %2, %%es:(%1)\n\tpopw %%es"
                 :
                 : "r"(segment), "r"(uint32_t(offset)), "q"(value)
                 : "memory");
}
inline uint16_t FarPeekWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tmovw %%es:(%2), %0\n\tpopw %%es"
                 : "=r"(value)
                 : "r"(segment), "r"(uint32_t(offset))
                 : "memory");
    return value;
}
inline void FarPokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("pushw %%es\n\tmovw %w0, %%es\n\tmovw %w2, %%es:(%1)\n\tpopw %%es"
                 :
                 : "r"(segment), "r"(uint32_t(offset)), "r"(value)
                 : "memory");
}

// Bytes at segment:offset reached through ES: indexing, stepping and
// comparing like a byte pointer; offsets wrap at 64 KiB as on DOS.
class EsBytes {
public:
    class Byte {
    public:
        constexpr Byte(uint16_t segment, uint16_t offset) : segment_(segment), offset_(offset) {}
        operator uint8_t() const { return FarPeekByte(segment_, offset_); }
        Byte& operator=(uint8_t value) {
            FarPokeByte(segment_, offset_, value);
            return *this;
        }
        Byte& operator=(const Byte& other) { return *this = uint8_t(other); }
        Byte& operator|=(uint8_t v) { return *this = uint8_t(uint8_t(*this) | v); }
        Byte& operator&=(uint8_t v) { return *this = uint8_t(uint8_t(*this) & v); }
        Byte& operator^=(uint8_t v) { return *this = uint8_t(uint8_t(*this) ^ v); }
        Byte& operator+=(uint8_t v) { return *this = uint8_t(uint8_t(*this) + v); }
        Byte& operator-=(uint8_t v) { return *this = uint8_t(uint8_t(*this) - v); }

    private:
        uint16_t segment_;
        uint16_t offset_;
    };

    constexpr EsBytes() : segment_(0), offset_(0) {}
    constexpr EsBytes(uint16_t segment, uint16_t offset) : segment_(segment), offset_(offset) {}

    Byte operator[](uint16_t index) const { return Byte(segment_, uint16_t(offset_ + index)); }
    Byte operator*() const { return Byte(segment_, offset_); }
    EsBytes operator+(uint16_t n) const { return EsBytes(segment_, uint16_t(offset_ + n)); }
    EsBytes operator-(uint16_t n) const { return EsBytes(segment_, uint16_t(offset_ - n)); }
    uint16_t operator-(EsBytes other) const { return uint16_t(offset_ - other.offset_); }
    EsBytes& operator+=(uint16_t n) {
        offset_ = uint16_t(offset_ + n);
        return *this;
    }
    EsBytes& operator-=(uint16_t n) {
        offset_ = uint16_t(offset_ - n);
        return *this;
    }
    EsBytes& operator++() { return *this += 1; }
    EsBytes& operator--() { return *this -= 1; }
    EsBytes operator++(int) {
        EsBytes before = *this;
        *this += 1;
        return before;
    }
    bool operator==(const EsBytes& other) const = default;
    bool operator<(EsBytes other) const { return offset_ < other.offset_; }
    FarPointer Far() const { return FarPointer{offset_, segment_}; }

private:
    uint16_t segment_;
    uint16_t offset_;
};
#endif

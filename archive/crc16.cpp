// Crc16, byte by byte without a table: the reflected 0x1021 polynomial
// folded into three shifts per byte.
#include "archive/crc16.h"

#include "host/host.h"

namespace {

inline uint16_t Crc16Byte(uint16_t crc, uint8_t byte) {
    uint16_t t = uint16_t((crc ^ byte) & 0xFF);
    t = uint16_t(t ^ ((t << 4) & 0xFF));
    return uint16_t((crc >> 8) ^ (t << 8) ^ (t << 3) ^ (t >> 4));
}

}  // namespace

uint16_t Crc16UpdateBytes(const uint8_t* bytes, size_t count, uint16_t crc) {
    for (size_t i = 0; i < count; ++i) crc = Crc16Byte(crc, bytes[i]);
    return crc;
}

uint16_t Crc16Update(FarPointer buffer, uint16_t count, uint16_t crc) {
    if (count == 0) return crc;
    // The walk stays inside the segment: offsets wrap at 64 KiB as on DOS.
    FarBytes<FarSlot::Other> bytes = HostResolve<FarSlot::Other>(FarPointer{0, buffer.segment});
    uint16_t offset = buffer.offset;
    for (uint16_t i = 0; i < count; ++i, ++offset) crc = Crc16Byte(crc, bytes[offset]);
    return crc;
}

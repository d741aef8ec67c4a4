// Reads and writes through far pointers on a flat host (POSIX, Windows): the
// pointer resolves to a plain address, and the plain read or write does the
// rest. The DOS host reaches its buffers through segment registers instead.
#include "host/host.h"
#include "host/last_error.h"

int32_t HostReadFar(int16_t handle, FarPointer buffer, uint16_t count) {
    uint8_t* bytes = HostResolve<FarSlot::Other>(buffer);
    if (bytes == nullptr) {
        HostSetError(DosErrorInvalidData);
        return -1;
    }
    return HostRead(handle, bytes, count);
}

int32_t HostWriteFar(int16_t handle, FarPointer buffer, uint16_t count) {
    const uint8_t* bytes = HostResolve<FarSlot::Other>(buffer);
    if (bytes == nullptr) {
        HostSetError(DosErrorInvalidData);
        return -1;
    }
    return HostWrite(handle, bytes, count);
}

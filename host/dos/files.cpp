// Files by handle through INT 21h, binary (DOS never translates handles).
#include "host/dos/dos.h"
#include "host/host.h"

namespace {

// Turns file operations into INT 21h requests: the function number goes in AX, a handle in BX, the
// other arguments in CX and DX. Operations on a name share NameCall and those on a handle fail
// through Failed; both record AX as the last error. Near reads and writes add the program's own
// segment and continue in the far versions.
int16_t Failed(const DosRegisters& r) {
    DosSetLastError(r.ax);
    return -1;
}

// Function AH on a name in the program's segment, CX as given.
bool NameCall(uint16_t ax, const char* name, uint16_t cx, DosRegisters* out) {
    // DX holds only an offset and DS is the program's segment, so the name must lie there.
    DosRegisters r{ax, 0, cx, NearOffset(name)};
    bool failed = DosCallNear(r);
    if (failed) DosSetLastError(r.ax);
    if (out) *out = r;
    return !failed;
}

}  // namespace

int16_t HostOpenRead(const char* path) {
    DosRegisters r;
    // AL = 0: read only, compatibility sharing.
    if (!NameCall(0x3D00, path, 0, &r)) return -1;
    return int16_t(r.ax);
}

int16_t HostCreate(const char* name) {
    DosRegisters r;
    if (!NameCall(0x3C00, name, 0x0000, &r)) return -1;  // an ordinary file
    return int16_t(r.ax);
}

int16_t HostCreateNew(const char* name) {
    DosRegisters r;
    // 5Bh (DOS 3.0+) fails with "file exists" instead of cutting the file.
    if (!NameCall(0x5B00, name, 0x0000, &r)) return -1;
    return int16_t(r.ax);
}

int32_t HostReadFar(int16_t handle, FarPointer buffer, uint16_t count) {
    DosRegisters r{0x3F00, uint16_t(handle), count, buffer.offset};
    // DOS takes the buffer from DS:DX, so DS becomes the buffer's segment for this call.
    if (DosCall(r, buffer.segment, DataSegment())) return Failed(r);
    // Widened unsigned: a count of 0xFFFF comes back as 65535, not as -1.
    return r.ax;
}

int32_t HostRead(int16_t handle, void* buffer, uint16_t count) {
    return HostReadFar(handle, FarPointer{NearOffset(buffer), DataSegment()}, count);
}

int32_t HostWriteFar(int16_t handle, FarPointer buffer, uint16_t count) {
    if (count == 0) return 0;  // a zero-length write would cut the file here
    DosRegisters r{0x4000, uint16_t(handle), count, buffer.offset};
    if (DosCall(r, buffer.segment, DataSegment())) return Failed(r);
    return r.ax;
}

int32_t HostWrite(int16_t handle, const void* buffer, uint16_t count) {
    return HostWriteFar(handle, FarPointer{NearOffset(buffer), DataSegment()}, count);
}

bool HostSeek(int16_t handle, uint32_t distance, HostSeekOrigin origin, uint32_t* position) {
    // AL carries the origin and CX:DX the distance: 0x00012345 gives CX = 1, DX = 0x2345.
    DosRegisters r{uint16_t(0x4200 | origin), uint16_t(handle), uint16_t(distance >> 16),
                   uint16_t(distance)};
    // The comma drops Failed's -1, which would convert to true.
    if (DosCallNear(r)) return Failed(r), false;
    if (position) *position = uint32_t(r.dx) << 16 | r.ax;
    return true;
}

bool HostTell(int16_t handle, uint32_t* position) {
    return HostSeek(handle, 0, HostSeekCurrent, position);
}

// Finds the end by seeking there, then goes back to the saved position, so a successful call
// leaves the position unchanged.
int16_t HostAtEnd(int16_t handle) {
    uint32_t here, end;
    if (!HostTell(handle, &here)) return -1;
    if (!HostSeek(handle, 0, HostSeekEnd, &end)) return -1;
    if (!HostSeek(handle, here, HostSeekStart, nullptr)) return -1;
    return here >= end ? 1 : 0;
}

int16_t HostClose(int16_t handle) {
    DosRegisters r{0x3E00, uint16_t(handle), 0, 0};
    if (DosCallNear(r)) return Failed(r);
    return 0;
}

// Reading the attributes (AL = 0) opens nothing, so no handle needs closing.
bool HostExists(const char* name) { return NameCall(0x4300, name, 0, nullptr); }

bool HostSetFileTime(int16_t handle, uint16_t dosTime, uint16_t dosDate) {
    DosRegisters r{0x5701, uint16_t(handle), dosTime, dosDate};
    if (DosCallNear(r)) return Failed(r), false;
    return true;
}

bool HostSetAttributes(const char* name, uint16_t attributes) {
    return NameCall(0x4301, name, attributes, nullptr);
}

bool HostDelete(const char* name) { return NameCall(0x4100, name, 0, nullptr); }

// The engine's file and memory services: one host call each, with the DOS
// error code of every failure kept in lastDosError.
#include "engine/engine.h"
#include "host/host.h"

uint16_t lastDosError = 0xFFFF;

int32_t EngineRead(int16_t handle, FarPointer buffer, uint16_t count) {
    if (count == 0) return 0;
    int32_t result = HostReadFar(handle, buffer, count);
    if (result < 0) lastDosError = HostLastError();
    return result;
}

int32_t EngineWrite(int16_t handle, FarPointer buffer, uint16_t count) {
    // A write of 0 bytes would cut the file at its position on DOS.
    if (count == 0) return 0;
    int32_t result = HostWriteFar(handle, buffer, count);
    if (result < 0) lastDosError = HostLastError();
    return result;
}

int16_t EngineClose(int16_t handle) {
    int16_t result = HostClose(handle);
    if (result < 0) lastDosError = HostLastError();
    return result;
}

uint16_t EngineAllocate(uint16_t paragraphs) {
    uint16_t segment = HostAllocate(paragraphs);
    if (segment == 0) lastDosError = HostLastError();
    return segment;
}

int16_t EngineFree(uint16_t segment) {
    if (HostFree(segment)) return 0;
    lastDosError = HostLastError();
    return -1;
}

// The self-extractor stubs carried inside the packer, generated at build time
// from the stub executables (embed_binary.cmake). A stub that this build does
// not have is an empty image.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern const uint8_t HostStubBytes[];
extern const size_t HostStubBytesSize;
extern const uint8_t DosStubBytes[];
extern const size_t DosStubBytesSize;

struct StubImage {
    const uint8_t* bytes;
    size_t size;
};

inline StubImage HostStub() { return {HostStubBytes, HostStubBytesSize}; }
inline StubImage DosStub() { return {DosStubBytes, DosStubBytesSize}; }

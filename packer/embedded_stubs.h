// The self-extractor stubs carried inside the packer, generated at build time
// from the stub executables (embed_binary.cmake), one per target. A target
// that this build does not carry is an empty image.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern const uint8_t Stub_linux_x86_64[];
extern const size_t Stub_linux_x86_64Size;
extern const uint8_t Stub_linux_aarch64[];
extern const size_t Stub_linux_aarch64Size;
extern const uint8_t Stub_windows_x86_64[];
extern const size_t Stub_windows_x86_64Size;
extern const uint8_t Stub_dos[];
extern const size_t Stub_dosSize;

struct StubImage {
    const uint8_t* bytes;
    size_t size;
};

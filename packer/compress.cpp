#include "packer/compress.h"

#include "engine/engine.h"

uint16_t WindowForLevel(int level) {
    // Levels 5 and above use the whole 32 KiB window; below, each level
    // halves it (sizing parameters 42.5 apart), down to 512 bytes at 0.
    static const uint8_t sizing[10] = {255, 170, 128, 85, 43, 0, 0, 0, 0, 0};
    if (level < 0) level = 0;
    if (level > 9) level = 9;
    return DictionaryFromLevel(sizing[level]);
}

#if !defined(TROXU_PACKER_ENCODER)

bool CompressorAvailable() { return false; }

CompressOutcome CompressFile(int, const CompressSettings&, uint64_t, const ByteSink&, const ProgressHook&) {
    return {CompressOutcome::Unavailable, 0, 0, 0, 0};
}

#endif

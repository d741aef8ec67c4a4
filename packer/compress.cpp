#include "packer/compress.h"

#include <errno.h>
#include <unistd.h>

#include <vector>

#include "archive/crc16.h"
#include "encoder/encoder.h"
#include "engine/engine.h"

uint16_t WindowForLevel(int level) {
    // Levels 5 and above use the whole 32 KiB window; below, each level
    // halves it (sizing parameters 42.5 apart), down to 512 bytes at 0.
    static const uint8_t sizing[10] = {255, 170, 128, 85, 43, 0, 0, 0, 0, 0};
    if (level < 0) level = 0;
    if (level > 9) level = 9;
    return DictionaryFromLevel(sizing[level]);
}

constexpr uint64_t HopelessAfter = 4 * 1024 * 1024;

CompressOutcome CompressFile(int fd, const CompressSettings& settings, uint64_t size, uint64_t limit,
                             const ByteSink& sink, const ProgressHook& progress) {
    encoder::EncoderOptions options;
    options.dictionarySize = settings.window;
    options.matchLengthLimit = settings.maxMatch;
    options.rescaleThreshold = settings.rescale;
    options.level = settings.level < encoder::FastestLevel ? encoder::FastestLevel
                    : settings.level > encoder::BestLevel  ? encoder::BestLevel
                                                           : settings.level;
    options.chooseParameters = settings.chooseParameters;
    options.threads = settings.threads;
    CompressOutcome outcome{CompressOutcome::Done, 0, 0, 0, 0};
    if (encoder::ValidateOptions(options) != encoder::OptionsError::None) {
        outcome.status = CompressOutcome::Unavailable;
        return outcome;
    }
    encoder::Encoder encoder(options, sink);
    std::vector<uint8_t> chunk(64 * 1024);
    while (outcome.bytesIn < size) {
        uint64_t left = size - outcome.bytesIn;
        ssize_t n = read(fd, chunk.data(), left < chunk.size() ? size_t(left) : chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            outcome.status = CompressOutcome::ReadFailed;
            outcome.readError = errno;
            return outcome;
        }
        if (n == 0) break;
        outcome.crc = Crc16UpdateBytes(chunk.data(), size_t(n), outcome.crc);
        outcome.bytesIn += uint64_t(n);
        if (!encoder.Write(chunk.data(), size_t(n))) {
            outcome.status = CompressOutcome::WriteFailed;
            return outcome;
        }
        outcome.bytesOut = encoder.OutputBytes();
        // Past the file's own size the entry will be stored: stop here. Below
        // the best level, a file whose first few MiB did not shrink at all is
        // taken as incompressible (compressed archives, media) and stored
        // without coding the rest.
        bool hopeless = settings.level < encoder::BestLevel && outcome.bytesIn >= HopelessAfter &&
                        outcome.bytesOut >= outcome.bytesIn;
        if (outcome.bytesOut >= limit || hopeless) {
            outcome.status = CompressOutcome::GaveUp;
            return outcome;
        }
        if (progress) progress(outcome.bytesIn);
    }
    if (!encoder.Finish()) {
        outcome.status = CompressOutcome::WriteFailed;
        return outcome;
    }
    outcome.bytesOut = encoder.OutputBytes();
    return outcome;
}

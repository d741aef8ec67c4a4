// Fuzz target: the decompression engine through EngineSizeForStream,
// EngineInit and the EngineStep protocol.
//
// Input, first byte = mode:
//   bit 0 clear: a hostile stream. 9 StreamHeader bytes (taken as they are
//     when bit 1 is clear; when set, their fields are folded into the
//     accepted ranges so the decoder itself gets exercised), a WorkArea
//     choice, 8 piece sizes, then the data fed to the first step.
//   bit 0 set: differential. 7 bytes choosing W, L, T and an encoder level,
//     a WorkArea choice, 8 piece sizes (for the encoder's input and the
//     engine's), a feed flag (bit 0: from the StreamHeader's first byte on),
//     then the plain bytes: the encoder writes them, and the engine must
//     give back exactly them.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/entry_header.h"
#include "engine/engine.h"
#include "fuzz/engine_harness.h"
#include "encoder/encoder.h"

namespace {

uint16_t Fold(uint16_t value, uint16_t low, uint16_t high) {
    return uint16_t(low + value % (uint32_t(high - low) + 1));
}

void CheckSizes(const uint8_t* header, uint16_t minimum, uint16_t preferred, uint16_t maximum) {
    if (!(minimum <= preferred && preferred <= maximum)) {
        fprintf(stderr, "sizes out of order: %u %u %u\n", minimum, preferred, maximum);
        abort();
    }
    (void)header;
}

void HostileStream(const uint8_t* data, size_t size) {
    if (size < 19) return;
    uint8_t header[StreamHeaderBytes];
    memcpy(header, data + 1, StreamHeaderBytes);
    if (data[0] & 2) {
        StoreLittle16(header + 1, 0xFEFF);
        StoreLittle16(header + 3, Fold(LoadLittle16(header + 3), 512, 32768));
        StoreLittle16(header + 5, Fold(LoadLittle16(header + 5), 256, 16384));
        StoreLittle16(header + 7, Fold(LoadLittle16(header + 7), 512, 32768));
    }
    uint16_t minimum = 0xBEEF, maximum = 0xBEEF;
    uint16_t preferred = EngineSizeForStream(header, &minimum, &maximum);
    if (preferred == 0) {
        if (minimum != 0xBEEF || maximum != 0xBEEF) {
            fprintf(stderr, "a refused header stored sizes\n");
            abort();
        }
        return;
    }
    CheckSizes(header, minimum, preferred, maximum);
    PieceScript pieces;
    memcpy(pieces.sizes, data + 11, sizeof(pieces.sizes));
    uint16_t paragraphs = ChooseWorkArea(data[10], minimum, preferred, maximum);
    StreamRun run = RunStream(header, data + 19, size - 19, paragraphs, pieces);
    // However damaged the stream, where the caller's pieces end changes
    // nothing: the same bytes in whole buffers decode the same.
    if (run.initialised) {
        PieceScript whole = {};
        StreamRun again = RunStream(header, data + 19, size - 19, paragraphs, whole);
        if (again.output != run.output) {
            size_t same = 0;
            while (same < run.output.size() && same < again.output.size() && run.output[same] == again.output[same])
                ++same;
            fprintf(stderr, "piece sizes changed the output: %zu bytes against %zu, first difference at %zu\n",
                    run.output.size(), again.output.size(), same);
            abort();
        }
    }
    uint16_t limit = LoadLittle16(header + 5);
    if (run.initialised && (paragraphs < minimum || limit < 256)) {
        fprintf(stderr, "EngineInit accepted %u paragraphs (minimum %u), L %u\n", paragraphs, minimum, limit);
        abort();
    }
    if (!run.initialised && paragraphs >= minimum && limit >= 256) {
        fprintf(stderr, "EngineInit refused %u paragraphs (minimum %u)\n", paragraphs, minimum);
        abort();
    }
}

void Differential(const uint8_t* data, size_t size) {
    if (size < 18) return;
    encoder::EncoderOptions parameters;
    parameters.dictionarySize = Fold(LoadLittle16(data + 1), 512, 32768);
    parameters.matchLengthLimit = Fold(uint16_t(data[3] << 8 | data[4]), 256, 16384);
    parameters.rescaleThreshold = Fold(uint16_t(data[5] << 8 | data[6]), 512, 32768);
    parameters.level = encoder::FastestLevel + data[7] % (encoder::BestLevel - encoder::FastestLevel + 1);
    uint8_t areaChoice = data[8];
    PieceScript pieces;
    memcpy(pieces.sizes, data + 9, sizeof(pieces.sizes));
    bool headerFirst = (data[17] & 1) != 0;
    const uint8_t* plain = data + 18;
    size_t plainSize = size - 18;

    // The encoder too is fed in the pieces the script gives.
    std::vector<uint8_t> stream;
    encoder::Encoder writer(parameters, [&](const uint8_t* bytes, size_t count) {
        stream.insert(stream.end(), bytes, bytes + count);
        return true;
    });
    PieceScript encoderPieces = pieces;
    for (size_t done = 0; done < plainSize;) {
        size_t n = encoderPieces.Take(plainSize - done, plainSize - done);
        if (!writer.Write(plain + done, n)) abort();
        done += n;
    }
    if (!writer.Finish()) abort();
    if (stream.size() < StreamHeaderBytes + 1) abort();
    uint16_t minimum, maximum;
    uint16_t preferred = EngineSizeForStream(stream.data(), &minimum, &maximum);
    if (preferred == 0) {
        fprintf(stderr, "the engine refused a header the encoder wrote\n");
        abort();
    }
    uint16_t paragraphs = ChooseWorkArea(areaChoice, minimum, preferred, maximum);
    if (paragraphs < minimum) paragraphs = minimum;
    const uint8_t* feed = headerFirst ? stream.data() : stream.data() + StreamHeaderBytes;
    size_t feedSize = headerFirst ? stream.size() : stream.size() - StreamHeaderBytes;
    StreamRun run = RunStream(stream.data(), feed, feedSize, paragraphs, pieces);
    if (!run.initialised || run.output.size() != plainSize ||
        (plainSize != 0 && memcmp(run.output.data(), plain, plainSize) != 0)) {
        size_t same = 0;
        while (same < run.output.size() && same < plainSize && run.output[same] == plain[same]) ++same;
        fprintf(stderr,
                "round trip differs: W %u L %u T %u level %d, %u paragraphs (min %u), %zu plain bytes, "
                "%zu decoded, first difference at %zu, header first %d\n",
                unsigned(parameters.dictionarySize), unsigned(parameters.matchLengthLimit),
                unsigned(parameters.rescaleThreshold), parameters.level, paragraphs, minimum, plainSize, run.output.size(), same, headerFirst);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1)
        Differential(data, size);
    else
        HostileStream(data, size);
    return 0;
}

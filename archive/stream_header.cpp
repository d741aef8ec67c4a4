/*
 * Converts between the header bytes and the three stream parameters. Reading tests what it finds,
 * but writing stores the parameters unchecked, so values out of range give a header that
 * ReadStreamHeader refuses.
 */
#include "archive/stream_header.h"

#include "archive/little_endian.h"

namespace {

// Both ends belong to the range: a W of 512 passes, 511 does not.
bool Within(uint16_t value, uint16_t least, uint16_t most) { return value >= least && value <= most; }

}  // namespace

bool ReadStreamHeader(const uint8_t* header, uint16_t leastLength, StreamParameters* parameters) {
    if (LoadLittle16(header + StreamSignatureOffset) != StreamSignature) return false;
    uint16_t w = LoadLittle16(header + StreamDictionaryOffset);
    if (!Within(w, MinDictionarySize, MaxDictionarySize)) return false;
    uint16_t l = LoadLittle16(header + StreamMatchLimitOffset);
    // The caller sets the lower bound: an L of 100 passes with 16 and fails with 256.
    if (!Within(l, leastLength, MaxMatchLengthLimit)) return false;
    uint16_t t = LoadLittle16(header + StreamRescaleOffset);
    if (!Within(t, MinRescaleThreshold, MaxRescaleThreshold)) return false;
    parameters->dictionarySize = w;
    parameters->matchLengthLimit = l;
    parameters->rescaleThreshold = t;
    return true;
}

void WriteStreamHeader(const StreamParameters& parameters, uint8_t* header) {
    // Counts the 8 header bytes after this one and the startMark, which the caller must write
    // itself.
    header[StreamLengthOffset] = uint8_t(StreamHeaderBytes);
    StoreLittle16(header + StreamSignatureOffset, StreamSignature);
    StoreLittle16(header + StreamDictionaryOffset, parameters.dictionarySize);
    StoreLittle16(header + StreamMatchLimitOffset, parameters.matchLengthLimit);
    StoreLittle16(header + StreamRescaleOffset, parameters.rescaleThreshold);
}

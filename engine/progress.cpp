// The progress meter: decoded bytes against the entry's expected size, as a
// percentage rounded to the nearest whole number. The product d * 100 needs
// up to 39 bits; it is divided by shifting and subtracting because the DOS
// build has no 64-bit division.
#include "engine/engine.h"
#include "engine/engine_state.h"

namespace {

uint32_t progressTotal = 0;
uint32_t progressBase = 0;

// numerator / divisor rounded half up, for a divisor other than 0.
uint64_t DivideRounded(uint64_t numerator, uint32_t divisor) {
    uint64_t quotient = 0;
    uint64_t remainder = 0;  // stays below 2 * divisor, so 33 bits
    for (int bit = 63; bit >= 0; --bit) {
        remainder = remainder << 1 | ((numerator >> bit) & 1u);
        quotient <<= 1;
        if (remainder >= divisor) {
            remainder -= divisor;
            quotient |= 1;
        }
    }
    if (remainder * 2 >= divisor) ++quotient;
    return quotient;
}

}  // namespace

void EngineSetTotal(uint32_t total) {
    progressTotal = total;
    progressBase = engineState.stepState == StepEnded ? 0 : engineState.bytesProduced;
}

uint8_t EnginePercent() {
    if (progressTotal == 0) return 100;
    uint32_t done = engineState.bytesProduced - progressBase;
    uint64_t percent = DivideRounded(uint64_t(done) * 100u, progressTotal);
    return percent > 100 ? 100 : uint8_t(percent);
}

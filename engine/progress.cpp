// The progress meter: decoded bytes against the entry's expected size, as a
// percentage rounded to the nearest whole number. The product d * 100 needs
// up to 39 bits; it is divided by shifting and subtracting because the DOS
// build has no 64-bit division.
#include "engine/engine.h"
#include "engine/engine_state.h"

namespace {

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

// Both public forms of each operation inline these bodies (see EngineStep).

[[gnu::always_inline]] inline void SetTotal(EngineState& engine, uint32_t total) {
    engine.progress.total = total;
    engine.progress.base = engine.stepState == StepEnded ? 0 : engine.bytesProduced;
}

[[gnu::always_inline]] inline uint8_t Percent(const EngineState& engine) {
    if (engine.progress.total == 0) return 100;
    uint32_t done = engine.bytesProduced - engine.progress.base;
    uint64_t percent = DivideRounded(uint64_t(done) * 100u, engine.progress.total);
    return percent > 100 ? 100 : uint8_t(percent);
}

}  // namespace

void EngineSetTotal(EngineState& engine, uint32_t total) { SetTotal(engine, total); }
uint8_t EnginePercent(const EngineState& engine) { return Percent(engine); }
void EngineSetTotal(uint32_t total) { SetTotal(engineState, total); }
uint8_t EnginePercent() { return Percent(engineState); }

// The compressor's usage text, printed on standard output at the end of
// every run that reaches it.
#pragma once

#include <stdint.h>

inline constexpr uint16_t UsageTextBytes = 532;
extern const char UsageText[UsageTextBytes + 1];

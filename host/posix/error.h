// The POSIX host's record of the last DOS error, shared by its files.
#pragma once

#include <stdint.h>

void HostSetError(uint16_t dosError);
// The DOS code closest to an errno value; fallback when none fits.
uint16_t HostErrorFromErrno(int error, uint16_t fallback);

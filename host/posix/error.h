// The POSIX host's record of the last DOS error, shared by its files.
#pragma once

#include <stdint.h>

#include "host/last_error.h"

// The DOS code closest to an errno value; fallback when none fits.
uint16_t HostErrorFromErrno(int error, uint16_t fallback);

// The last DOS error, as the flat hosts (POSIX, Windows) record it for
// HostLastError().
#pragma once

#include <stdint.h>

void HostSetError(uint16_t dosError);

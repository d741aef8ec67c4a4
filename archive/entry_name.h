// Which entry names may be created. An entry names a bare file in the
// directory being extracted into; anything else is refused before a file is
// asked about or created.
#pragma once

#include <stdint.h>

#include "host/target.h"

enum class NameVerdict : uint8_t {
    Accepted,
    Empty,
    DirectoryPart,     // a drive colon, a backslash or a slash
    DotName,           // "." or ".."
    ControlByte,       // a byte below 0x20, or 0x7F
    DeviceName,        // a device of the rule given (host/target.h), with any extension
    ForbiddenByte,     // Windows: < > " | ? *
    TrailingDotOrBlank,// Windows: a name that ends in "." or " " (Windows would drop them)
};

// devices: the device names (and, for Windows, the names the file system
// cannot hold) refused besides what every target refuses. The extractor
// passes TargetDeviceNames; the packer the rule of the stub it writes.
NameVerdict CheckEntryName(const char* name, DeviceNameRule devices);
// A short reason for a refused name, for messages.
const char* NameVerdictText(NameVerdict verdict);

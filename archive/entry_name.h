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

// What every target refuses: empty names, control bytes, a drive or
// directory part, "." and "..".
NameVerdict CheckBareName(const char* name);
// What a target refuses besides, given a bare name: DOS its device names;
// Windows its device names and the names its file system cannot hold.
NameVerdict CheckDosName(const char* name);
NameVerdict CheckWindowsName(const char* name);

// devices: the rule of the target the name is created on. The extractor
// passes TargetDeviceNames, the packer the rule of the stub it writes. Inline,
// so that a program that names its rule carries only that rule's code.
inline NameVerdict CheckEntryName(const char* name, DeviceNameRule devices) {
    NameVerdict verdict = CheckBareName(name);
    if (verdict != NameVerdict::Accepted) return verdict;
    switch (devices) {
    case DeviceNameRule::None: break;
    case DeviceNameRule::Dos: return CheckDosName(name);
    case DeviceNameRule::Windows: return CheckWindowsName(name);
    }
    return verdict;
}
// A short reason for a refused name, for messages.
const char* NameVerdictText(NameVerdict verdict);

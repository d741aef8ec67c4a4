// Which entry names may be created. An entry names a bare file in the
// directory being extracted into; anything else is refused before a file is
// asked about or created.
#pragma once

#include <stdint.h>

enum class NameVerdict : uint8_t {
    Accepted,
    Empty,
    DirectoryPart,   // a drive colon, a backslash or a slash
    DotName,         // "." or ".."
    ControlByte,     // a byte below 0x20, or 0x7F
    DeviceName,      // CON, PRN, AUX, NUL, COM1-4, LPT1-3, CLOCK$ (with any extension)
    WindowsCharacter,    // < > " | ? *, which Windows names cannot hold
    TrailingDotOrBlank,  // Windows drops them: the file would get another name
};

// refuseDevices: also refuse DOS device names (DOS builds, the DOS packer).
NameVerdict CheckEntryName(const char* name, bool refuseDevices);
// The same rules and those of Windows: its device names (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, with any extension), the characters
// it cannot hold, and a dot or blank at the end.
NameVerdict CheckWindowsEntryName(const char* name);
// A short reason for a refused name, for messages.
const char* NameVerdictText(NameVerdict verdict);

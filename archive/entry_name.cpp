#include "archive/entry_name.h"

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The base name (before the first dot, less the blanks that end it where
// trimBlanks) equals word, letters in any case.
bool BaseIs(const char* name, const char* word, bool trimBlanks) {
    uint16_t i = 0;
    for (; word[i] != '\0'; ++i)
        if (Upper(name[i]) != word[i]) return false;
    if (trimBlanks)
        while (name[i] == ' ') ++i;
    return name[i] == '\0' || name[i] == '.';
}

bool AnyBaseIs(const char* name, const char* const* words, uint16_t count, bool trimBlanks) {
    for (uint16_t i = 0; i < count; ++i)
        if (BaseIs(name, words[i], trimBlanks)) return true;
    return false;
}

// Windows also takes "CON .TXT" for the device: blanks before the dot go.
// COM and LPT are numbered 1-9, and the superscript digits count as well: of
// them code page 437 (the names' code page) has the two, 0xFD.
bool IsWindowsDevice(const char* name) {
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (AnyBaseIs(name, devices, sizeof devices / sizeof devices[0], true)) return true;
    static const char* const numbered[] = {"COM", "LPT"};
    for (const char* stem : numbered) {
        if (Upper(name[0]) == stem[0] && Upper(name[1]) == stem[1] && Upper(name[2]) == stem[2] &&
            ((name[3] >= '1' && name[3] <= '9') || uint8_t(name[3]) == 0xFD)) {
            const char* rest = name + 4;
            while (*rest == ' ') ++rest;
            if (*rest == '\0' || *rest == '.') return true;
        }
    }
    return false;
}

}  // namespace

NameVerdict CheckBareName(const char* name) {
    if (name[0] == '\0') return NameVerdict::Empty;
    for (const char* p = name; *p != '\0'; ++p) {
        uint8_t c = uint8_t(*p);
        if (c < 0x20 || c == 0x7F) return NameVerdict::ControlByte;
    }
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == ':' || *p == '\\' || *p == '/') return NameVerdict::DirectoryPart;
    if ((name[0] == '.' && name[1] == '\0') || (name[0] == '.' && name[1] == '.' && name[2] == '\0'))
        return NameVerdict::DotName;
    return NameVerdict::Accepted;
}

NameVerdict CheckDosName(const char* name) {
    static const char* const devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                          "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    if (AnyBaseIs(name, devices, sizeof devices / sizeof devices[0], false)) return NameVerdict::DeviceName;
    return NameVerdict::Accepted;
}

NameVerdict CheckWindowsName(const char* name) {
    const char* last = name;
    for (const char* p = name; *p != '\0'; ++p) {
        last = p;
        for (const char* bad = "<>\"|?*"; *bad != '\0'; ++bad)
            if (*p == *bad) return NameVerdict::ForbiddenByte;
    }
    if (*last == '.' || *last == ' ') return NameVerdict::TrailingDotOrBlank;
    if (IsWindowsDevice(name)) return NameVerdict::DeviceName;
    return NameVerdict::Accepted;
}

const char* NameVerdictText(NameVerdict verdict) {
    switch (verdict) {
    case NameVerdict::Accepted: return "accepted";
    case NameVerdict::Empty: return "empty name";
    case NameVerdict::DirectoryPart: return "drive or directory part";
    case NameVerdict::DotName: return "\".\" or \"..\"";
    case NameVerdict::ControlByte: return "control byte in name";
    case NameVerdict::DeviceName: return "device name";
    case NameVerdict::ForbiddenByte: return "character Windows file names cannot hold";
    case NameVerdict::TrailingDotOrBlank: return "trailing dot or blank, which Windows drops";
    }
    return "refused";
}

#include "archive/entry_name.h"

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The base name (before the first dot) equals word, letters in any case.
bool BaseIs(const char* name, const char* word) {
    uint16_t i = 0;
    for (; word[i] != '\0'; ++i)
        if (Upper(name[i]) != word[i]) return false;
    return name[i] == '\0' || name[i] == '.';
}

bool IsDevice(const char* name) {
    static const char* const devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                          "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (const char* device : devices)
        if (BaseIs(name, device)) return true;
    return false;
}

}  // namespace

NameVerdict CheckEntryName(const char* name, bool refuseDevices) {
    if (name[0] == '\0') return NameVerdict::Empty;
    for (const char* p = name; *p != '\0'; ++p) {
        uint8_t c = uint8_t(*p);
        if (c < 0x20 || c == 0x7F) return NameVerdict::ControlByte;
    }
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == ':' || *p == '\\' || *p == '/') return NameVerdict::DirectoryPart;
    if ((name[0] == '.' && name[1] == '\0') || (name[0] == '.' && name[1] == '.' && name[2] == '\0'))
        return NameVerdict::DotName;
    if (refuseDevices && IsDevice(name)) return NameVerdict::DeviceName;
    return NameVerdict::Accepted;
}

const char* NameVerdictText(NameVerdict verdict) {
    switch (verdict) {
    case NameVerdict::Accepted: return "accepted";
    case NameVerdict::Empty: return "empty name";
    case NameVerdict::DirectoryPart: return "drive or directory part";
    case NameVerdict::DotName: return "\".\" or \"..\"";
    case NameVerdict::ControlByte: return "control byte in name";
    case NameVerdict::DeviceName: return "DOS device name";
    }
    return "refused";
}

/*
 * Judges a name by a chain of tests in which the first failure gives the verdict; only the
 * characters are read, up to the NUL the name must have. The Windows check runs the common chain
 * first and adds its own tests to a name that passed.
 */
#include "archive/entry_name.h"

namespace {

// Folds ASCII letters only; bytes of 0x80 and up stay as they are.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The base name (before the first dot) equals word, letters in any case.
bool BaseIs(const char* name, const char* word) {
    uint16_t i = 0;
    // Only name is folded, so word must be upper case. A shorter name fails at its own NUL, before
    // anything past it is read.
    for (; word[i] != '\0'; ++i)
        if (Upper(name[i]) != word[i]) return false;
    // "CON.TXT" matches here, while "CONSOLE" does not, because an S follows.
    return name[i] == '\0' || name[i] == '.';
}

bool IsDevice(const char* name) {
    static const char* const devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                          "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (const char* device : devices)
        if (BaseIs(name, device)) return true;
    return false;
}

// Windows: the base name less trailing blanks ("NUL .TXT" is the device).
bool IsWindowsDevice(const char* name) {
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    // For "NUL .TXT" the dot gives length 4 and the blank brings it down to 3.
    uint16_t length = 0;
    while (name[length] != '\0' && name[length] != '.') ++length;
    while (length > 0 && name[length - 1] == ' ') --length;
    for (const char* device : devices) {
        uint16_t i = 0;
        while (i < length && device[i] != '\0' && Upper(name[i]) == device[i]) ++i;
        // Both must end together: "NU" leaves the L of the device over, and "NULL" leaves a letter
        // of the name.
        if (i == length && device[i] == '\0') return true;
    }
    // COM and LPT with a digit, or the superscript digits Windows also takes
    // (of which code page 437 has the 2).
    if (length != 4) return false;
    bool com = Upper(name[0]) == 'C' && Upper(name[1]) == 'O' && Upper(name[2]) == 'M';
    bool lpt = Upper(name[0]) == 'L' && Upper(name[1]) == 'P' && Upper(name[2]) == 'T';
    // Unsigned, since 0xFD would be negative in a signed char and never compare equal.
    uint8_t digit = uint8_t(name[3]);
    return (com || lpt) && ((digit >= '1' && digit <= '9') || digit == 0xFD);
}

}  // namespace

NameVerdict CheckEntryName(const char* name, bool refuseDevices) {
    if (name[0] == '\0') return NameVerdict::Empty;
    for (const char* p = name; *p != '\0'; ++p) {
        // Where char is signed, bytes from 0x80 up would otherwise count as below 0x20 and be
        // refused.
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

NameVerdict CheckWindowsEntryName(const char* name) {
    // The DOS list stays off because the Windows list differs: CLOCK$ passes here, and COM5 is
    // refused further down.
    NameVerdict verdict = CheckEntryName(name, false);
    if (verdict != NameVerdict::Accepted) return verdict;
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '<' || *p == '>' || *p == '"' || *p == '|' || *p == '?' || *p == '*')
            return NameVerdict::WindowsCharacter;
    // Comes before the test of the last character, so "NUL " is reported as a device.
    if (IsWindowsDevice(name)) return NameVerdict::DeviceName;
    // The empty name is already refused, so last[1] is at most the NUL.
    const char* last = name;
    while (last[1] != '\0') ++last;
    if (*last == '.' || *last == ' ') return NameVerdict::TrailingDotOrBlank;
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
    case NameVerdict::WindowsCharacter: return "character Windows names cannot hold";
    case NameVerdict::TrailingDotOrBlank: return "dot or blank at the end";
    }
    return "refused";
}

#include "packer/targets.h"

#include <stdio.h>

#include <map>

#include "archive/entry_name.h"
#include "packer/sources.h"

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string UpperName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = Upper(c);
    return upper;
}

// Windows's devices, named with any extension and with blanks before the dot
// ("NUL .TXT" is the device too): CON, PRN, AUX, NUL, CONIN$, CONOUT$, and
// COM and LPT with a digit 1-9 (or the superscript 2 of code page 437).
bool IsWindowsDevice(const std::string& name) {
    std::string base = UpperName(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (base == device) return true;
    if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
    unsigned char digit = static_cast<unsigned char>(base[3]);
    return (digit >= '1' && digit <= '9') || digit == 0xFD;
}

}  // namespace

const std::vector<Target>& AllTargets() {
    static const std::vector<Target> targets = {
        {"linux-x86_64", "Linux on x86-64, kernel 3.2 or later, any C library or none",
         {Stub_linux_x86_64, Stub_linux_x86_64Size}, false, NameRules::Posix},
        {"linux-aarch64", "Linux on 64-bit ARM, any C library or none",
         {Stub_linux_aarch64, Stub_linux_aarch64Size}, false, NameRules::Posix},
        {"windows-x86_64", "Windows on x86-64 (a console program)",
         {Stub_windows_x86_64, Stub_windows_x86_64Size}, true, NameRules::Windows},
        {"dos", "DOS 3.0 or later, real mode", {Stub_dos, Stub_dosSize}, true, NameRules::Dos},
    };
    return targets;
}

const Target* FindTarget(const std::string& name) {
    for (const Target& target : AllTargets())
        if (name == target.name) return &target;
    return nullptr;
}

bool Carried(const Target& target) { return target.stub.size != 0; }

const Target* DefaultTarget() {
#if defined(__linux__) && defined(__x86_64__)
    const Target* own = FindTarget("linux-x86_64");
#elif defined(__linux__) && defined(__aarch64__)
    const Target* own = FindTarget("linux-aarch64");
#elif defined(_WIN64)
    const Target* own = FindTarget("windows-x86_64");
#else
    const Target* own = nullptr;
#endif
    if (own != nullptr && Carried(*own)) return own;
    for (const Target& target : AllTargets())
        if (Carried(target)) return &target;
    return nullptr;
}

std::string CarriedTargetNames() {
    std::string names;
    for (const Target& target : AllTargets()) {
        if (!Carried(target)) continue;
        if (!names.empty()) names += ", ";
        names += target.name;
    }
    return names.empty() ? "none" : names;
}

std::string TargetNameRefusal(const Target& target, const std::string& name) {
    NameVerdict verdict = CheckEntryName(name.c_str(), target.names == NameRules::Dos);
    if (verdict != NameVerdict::Accepted) return NameVerdictText(verdict);
    switch (target.names) {
    case NameRules::Posix: return "";
    case NameRules::Dos: {
        // DOS cannot create a file whose name holds one of these, and a stub
        // that fails to create a file ends its run there.
        size_t bad = name.find_first_of(" \"*+,;<=>?[]|");
        if (bad != std::string::npos) return std::string("DOS file names cannot hold '") + name[bad] + "'";
        return "";
    }
    case NameRules::Windows: {
        size_t bad = name.find_first_of("<>\"|?*");
        if (bad != std::string::npos) return std::string("Windows file names cannot hold '") + name[bad] + "'";
        if (IsWindowsDevice(name)) return "a Windows device name";
        // Windows drops them, and the file would get another name.
        if (name.back() == '.' || name.back() == ' ') return "Windows drops a dot or blank at the end";
        return "";
    }
    }
    return "";
}

bool IsDeviceName(const Target& target, const std::string& name) {
    switch (target.names) {
    case NameRules::Posix: return false;
    case NameRules::Dos: return CheckEntryName(name.c_str(), true) == NameVerdict::DeviceName;
    case NameRules::Windows: return IsWindowsDevice(name);
    }
    return false;
}

bool CheckDistinctNames(const Target& target, const std::vector<SourceFile>& sources) {
    if (target.names == NameRules::Posix) return true;
    bool ok = true;
    std::map<std::string, const SourceFile*> seen;
    for (const SourceFile& file : sources) {
        auto [first, fresh] = seen.emplace(UpperName(file.name), &file);
        if (!fresh && first->second->name != file.name) {
            fprintf(stderr, "troxu: %s: entry name '%s' is the same to %s as '%s' (%s)\n", file.path.c_str(),
                    file.name.c_str(), target.name, first->second->name.c_str(), first->second->path.c_str());
            ok = false;
        }
    }
    return ok;
}

/*
 * Holds the fixed table of targets and answers questions from it: lookup by name, the default, and
 * which entry names a target can take. A target with an empty stub stays in the table, so
 * FindTarget may return one that Carried rejects. The name checks turn a target's NameRules into a
 * DeviceNameRule for CheckEntryName, and the extra DOS characters and the Windows case clashes are
 * handled on top of that.
 */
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

// The device-name rule of a target's stub, as the stub itself applies it.
DeviceNameRule RuleOf(const Target& target) {
    switch (target.names) {
    case NameRules::Posix: return DeviceNameRule::None;
    case NameRules::Dos: return DeviceNameRule::Dos;
    case NameRules::Windows: return DeviceNameRule::Windows;
    }
    return DeviceNameRule::None;
}

}  // namespace

const std::vector<Target>& AllTargets() {
    // Built on the first call and not changed afterwards, so the pointers into it that FindTarget
    // and DefaultTarget return stay valid. The order counts too: DefaultTarget falls back to the
    // first carried entry.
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
    // The rule the stub applies before it creates a file, then what DOS
    // cannot create although its stub would try (a failed create ends the
    // stub's run).
    NameVerdict verdict = CheckEntryName(name.c_str(), RuleOf(target));
    if (verdict != NameVerdict::Accepted) return NameVerdictText(verdict);
    if (target.names == NameRules::Dos) {
        // CheckEntryName accepts A<B under the DOS rule, so it is here that '<' is found at index
        // 1 and named in the message. Only the first such character is reported.
        size_t bad = name.find_first_of(" \"*+,;<=>?[]|");
        if (bad != std::string::npos) return std::string("DOS file names cannot hold '") + name[bad] + "'";
    }
    return "";
}

bool IsDeviceName(const Target& target, const std::string& name) {
    return CheckEntryName(name.c_str(), RuleOf(target)) == NameVerdict::DeviceName;
}

bool CheckDistinctNames(const Target& target, const std::vector<SourceFile>& sources) {
    // DOS names are compared, case and 8.3 cut included, as the sources are
    // collected (CollectSources); Windows keeps long names but ignores case.
    if (target.names != NameRules::Windows) return true;
    bool ok = true;
    std::map<std::string, const SourceFile*> seen;
    for (const SourceFile& file : sources) {
        // emplace keeps the earlier entry when the key exists, so first points at the file that
        // claimed the name and fresh is false.
        auto [first, fresh] = seen.emplace(UpperName(file.name), &file);
        // Readme.txt after README.TXT shares the key README.TXT but is spelled differently, so it
        // is reported; an identical spelling is not. The loop goes on, so one run shows each
        // clash.
        if (!fresh && first->second->name != file.name) {
            fprintf(stderr, "troxu: %s: entry name '%s' is the same to %s as '%s' (%s)\n", file.path.c_str(),
                    file.name.c_str(), target.name, first->second->name.c_str(), first->second->path.c_str());
            ok = false;
        }
    }
    return ok;
}

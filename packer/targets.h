// The targets troxu writes self-extractors for: each one's stub, what its
// DEST is called, and which entry names its stub can create.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "packer/embedded_stubs.h"

struct SourceFile;

enum class NameRules { Posix, Windows, Dos };

struct Target {
    const char* name;      // as given to --target
    const char* runsOn;    // for --help
    StubImage stub;        // empty when this build does not carry it
    bool exeSuffix;        // a DEST without an extension gets ".EXE"
    NameRules names;
};

// Every target troxu knows, carried or not.
const std::vector<Target>& AllTargets();
// The target called name, or null.
const Target* FindTarget(const std::string& name);
// The machine troxu itself runs on, when this build carries it; else the
// first target it carries (null when it carries none).
const Target* DefaultTarget();
bool Carried(const Target& target);
// "linux-x86_64, dos": the targets this build carries.
std::string CarriedTargetNames();

// Why the target's stub could not create a file of this name, or "" when it
// can. Applied to every entry name and to DEST before anything is written.
std::string TargetNameRefusal(const Target& target, const std::string& name);
// A name the target's system takes as a device, whatever its extension.
bool IsDeviceName(const Target& target, const std::string& name);
// Entry names the Windows file system would take as one (it ignores case;
// DOS clashes are found as the sources are collected): false, with each
// clash reported, when there is any.
bool CheckDistinctNames(const Target& target, const std::vector<SourceFile>& sources);

// troxu: packs files into a self-extracting archive, and lists, tests and
// extracts such archives.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <new>

#include <string>
#include <vector>

#include "archive/entry_name.h"
#include "packer/archive_commands.h"
#include "packer/archive_writer.h"
#include "packer/exit_codes.h"
#include "packer/options.h"
#include "packer/ordered_work.h"
#include "packer/sources.h"
#include "packer/standard_output.h"
#include "packer/targets.h"
#include "packer/version.h"

namespace {

// DOS and Windows make DEST.EXE of a DEST without an extension, and write a
// file named after a device (CON, NUL, ...) to the device: such a DEST is
// refused.
bool TargetDestination(const Target& target, std::string* dest) {
    if (!target.exeSuffix) return true;
    std::string base = BaseName(*dest);
    if (base.find('.') == std::string::npos) {
        *dest += ".EXE";
        base += ".EXE";
    }
    if (IsDeviceName(target, base)) {
        const char* system = target.names == NameRules::Dos ? "DOS" : "Windows";
        fprintf(stderr, "troxu: %s: a %s device name, which %s cannot hold as a file\n", dest->c_str(), system,
                system);
        return false;
    }
    return true;
}

// What the target's stub would refuse to create is refused before anything
// is written (the DOS rules are applied while the sources are collected).
bool CheckTargetNames(const Target& target, const std::vector<SourceFile>& sources) {
    bool ok = true;
    for (const SourceFile& file : sources) {
        std::string why = TargetNameRefusal(target, file.name);
        if (!why.empty()) {
            fprintf(stderr, "troxu: %s: name '%s' refused for %s: %s\n", file.path.c_str(), file.name.c_str(),
                    target.name, why.c_str());
            ok = false;
        }
    }
    return CheckDistinctNames(target, sources) && ok;
}

// DOS runs a program by an 8.3 name ending in .EXE; any other DEST is
// written, but the user has to rename it before DOS can start it.
void WarnUnlessDosCanRun(const std::string& dest) {
    std::string base = BaseName(dest);
    size_t dot = base.find('.');
    std::string extension = dot == std::string::npos ? "" : base.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (!IsShortDosName(base))
        fprintf(stderr, "troxu: warning: %s: not an 8.3 name, which DOS cannot run as it is\n", dest.c_str());
    else if (extension != "EXE")
        fprintf(stderr, "troxu: warning: %s: DOS runs programs named *.EXE; rename it to run it there\n",
                dest.c_str());
}

// The target DEST is for, or null with the reason in *error.
const Target* ChooseTarget(const std::string& name, std::string* error) {
    const Target* target = name.empty() ? DefaultTarget() : FindTarget(name);
    if (target != nullptr && Carried(*target)) return target;
    if (name.empty())
        *error = "this build carries no stub to pack with";
    else if (target == nullptr)
        *error = "unknown target '" + name + "' (this build carries: " + CarriedTargetNames() + ")";
    else
        *error = "this build does not carry the " + name + " stub (it carries: " + CarriedTargetNames() + ")";
    return nullptr;
}

void PrintTargets(FILE* to) {
    fputs("\nTargets this build carries:\n", to);
    const Target* fallback = DefaultTarget();
    for (const Target& target : AllTargets()) {
        if (!Carried(target)) continue;
        fprintf(to, "  %-16s%s%s\n", target.name, target.runsOn, &target == fallback ? " (default)" : "");
    }
}

int Pack(const PackerOptions& options, const Target& target) {
    PackJob job;
    job.destination = options.operands.back();
    job.stub = target.stub;
    if (!TargetDestination(target, &job.destination)) return ExitRefused;
    if (target.names == NameRules::Dos && !options.quiet) WarnUnlessDosCanRun(job.destination);
    job.store = options.store;
    job.force = options.force;
    job.threads = options.threads != 0 ? options.threads : DefaultThreads();
    job.quiet = options.quiet;
    job.verbose = options.verbose;
    job.compress.level = options.level;
    job.compress.window = uint16_t(options.window != 0 ? options.window : WindowForLevel(options.level));
    job.compress.maxMatch = uint16_t(options.maxMatch != 0 ? options.maxMatch : 1024);
    job.compress.rescale = uint16_t(options.rescale != 0 ? options.rescale : 8192);
    job.compress.chooseParameters = options.maxMatch == 0 && options.rescale == 0;

    std::vector<std::string> patterns(options.operands.begin(), options.operands.end() - 1);
    std::vector<SourceFile> sources;
    if (!CollectSources(patterns, options.dos, options.quiet, &sources) || !CheckTargetNames(target, sources)) {
        fprintf(stderr, "troxu: nothing written\n");
        return ExitRefused;
    }
    return WriteArchive(job, sources);
}

// Out of memory anywhere (the encoder's tables, a long list of sources): the
// pack cannot go on. Said plainly, with the temporary file removed, instead
// of an abort that leaves it behind. Nothing here allocates.
[[noreturn]] void OutOfMemory() {
    RemovePendingTemporary();
    static const char text[] = "troxu: out of memory; stopped\n";
    ssize_t ignored = isatty(STDERR_FILENO) ? write(STDERR_FILENO, "\n", 1) : 0;  // off a progress line
    ignored = write(STDERR_FILENO, text, sizeof text - 1);
    (void)ignored;
    _exit(ExitIoFailed);
}

int Run(int argc, char** argv) {
    PackerOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        fprintf(stderr, "troxu: %s\nTry 'troxu --help'.\n", error.c_str());
        return ExitUsage;
    }
    switch (options.mode) {
    case PackerMode::Help:
        PrintHelp(stdout);
        PrintTargets(stdout);
        return ExitOk;
    case PackerMode::Version: printf("troxu %s\n", TroxuVersion); return ExitOk;
    case PackerMode::List: return ListArchive(options);
    case PackerMode::Test: return TestArchive(options);
    case PackerMode::Extract: return ExtractArchive(options);
    case PackerMode::Pack: break;
    }
    const Target* target = ChooseTarget(options.targetName, &error);
    if (target == nullptr) {
        fprintf(stderr, "troxu: %s\nTry 'troxu --help'.\n", error.c_str());
        return ExitUsage;
    }
    options.dos = target->names == NameRules::Dos;
    return Pack(options, *target);
}

// Each entry's coder allocates and frees about 1.5 MB of tables. With
// glibc's defaults that memory goes back to the system after every entry
// and comes back as fresh pages for the next: packing 1500 small headers
// with -j1 took 450,000 page faults and 1.35 s of system time (3.6 s of
// user time), 830 faults and 0.03 s with tables kept in the heap (peak
// memory +0.1 MB with one thread, +2.7 MB with 15). Settings a user gives
// through glibc's environment variables stand.
void KeepCoderTablesInTheHeap() {
#if defined(__GLIBC__)
    if (getenv("MALLOC_MMAP_THRESHOLD_") == nullptr) mallopt(M_MMAP_THRESHOLD, 4 << 20);
    if (getenv("MALLOC_TRIM_THRESHOLD_") == nullptr) mallopt(M_TRIM_THRESHOLD, 16 << 20);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    KeepCoderTablesInTheHeap();
    std::set_new_handler(OutOfMemory);
    try {
        return FinishStandardOutput(Run(argc, argv));
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
}

// troxu: packs files into a self-extracting archive, and lists, tests and
// extracts such archives.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive/entry_name.h"
#include "packer/archive_reader.h"
#include "packer/archive_writer.h"
#include "packer/exit_codes.h"
#include "packer/options.h"
#include "packer/sources.h"

namespace {

// DOS makes DEST.EXE of a DEST without an extension, and writes a file named
// after a device (CON, NUL, ...) to the device: such a DEST is refused.
bool DosDestination(std::string* dest) {
    std::string base = BaseName(*dest);
    if (base.find('.') == std::string::npos) {
        *dest += ".EXE";
        base += ".EXE";
    }
    if (CheckEntryName(base.c_str(), true) == NameVerdict::DeviceName) {
        fprintf(stderr, "troxu: %s: a DOS device name, which DOS cannot hold as a file\n", dest->c_str());
        return false;
    }
    return true;
}

int Pack(const PackerOptions& options) {
    PackJob job;
    job.destination = options.operands.back();
    job.stub = options.dos ? DosStub() : HostStub();
    if (options.dos) {
        if (job.stub.size == 0) {
            fprintf(stderr, "troxu: --dos: this build has no DOS stub (it was built without dos/)\n");
            return ExitUsage;
        }
        if (!DosDestination(&job.destination)) return ExitRefused;
    }
    job.store = options.store;
    job.quiet = options.quiet;
    job.verbose = options.verbose;
    job.compress.level = options.level;
    job.compress.window = uint16_t(options.window != 0 ? options.window : WindowForLevel(options.level));
    job.compress.maxMatch = uint16_t(options.maxMatch != 0 ? options.maxMatch : 1024);
    job.compress.rescale = uint16_t(options.rescale != 0 ? options.rescale : 8192);
    job.compress.chooseParameters = options.maxMatch == 0 && options.rescale == 0;

    std::vector<std::string> patterns(options.operands.begin(), options.operands.end() - 1);
    std::vector<SourceFile> sources;
    if (!CollectSources(patterns, options.dos, options.quiet, &sources)) {
        fprintf(stderr, "troxu: nothing written\n");
        return ExitRefused;
    }
    return WriteArchive(job, sources);
}

}  // namespace

int main(int argc, char** argv) {
    PackerOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        fprintf(stderr, "troxu: %s\nTry 'troxu --help'.\n", error.c_str());
        return ExitUsage;
    }
    switch (options.mode) {
    case PackerMode::Help: PrintHelp(stdout); return ExitOk;
    case PackerMode::List: return ListArchive(options);
    case PackerMode::Test: return TestArchive(options);
    case PackerMode::Extract: return ExtractArchive(options);
    case PackerMode::Pack: break;
    }
    return Pack(options);
}

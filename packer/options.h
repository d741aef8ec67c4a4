// The packer's command line, parsed with POSIX getopt_long.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

enum class PackerMode { Pack, List, Test, Extract, Help, Version };
enum class OverwritePolicy { Refuse, Always, Never };

inline constexpr int DefaultLevel = 6;
inline constexpr unsigned MaxThreads = 256;

struct PackerOptions {
    PackerMode mode = PackerMode::Pack;
    std::string archivePath;            // FILE of -l, -t, -x
    std::string directory = ".";        // DIR of -x
    OverwritePolicy overwrite = OverwritePolicy::Refuse;
    std::vector<std::string> operands;  // SOURCE... DEST when packing; entry NAMEs (patterns) for -l, -t, -x
    unsigned threads = 0;               // -j N; 0 = the cores available
    bool porcelain = false;             // -l --porcelain: tab-separated, for scripts

    int level = DefaultLevel;           // 0..9
    uint32_t window = 0;                // W; 0 = from the level
    uint32_t maxMatch = 0;              // L; 0 = 1024
    uint32_t rescale = 0;               // T; 0 = 8192
    bool store = false;
    std::string targetName;             // --target (--dos: "dos"); empty: the default
    bool dos = false;                   // the target is DOS (its name rules apply)
    bool force = false;                 // -f: replace a DEST that holds no archive
    bool quiet = false;
    bool verbose = false;
};

// False with a message in *error for a command line that cannot be used.
bool ParseOptions(int argc, char** argv, PackerOptions* options, std::string* error);

void PrintHelp(FILE* to);

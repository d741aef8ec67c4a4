// A sandbox for one run of the real self-extractor:
//
//   sandbox/
//     SENTINEL.TXT      a file beside the extraction directory
//     sibling/KEEP.TXT  a directory beside it
//     prog              the program file (stub and archive)
//     run/              the extraction directory, the program's working dir
//
// A snapshot of the whole tree before and after the run shows every change;
// only run/ may change, and there only what the case allows.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/whole_file.h"

struct NodeState {
    char type = '?';  // f file, d directory, l link, p fifo
    unsigned mode = 0;
    int64_t mtimeNs = 0;
    std::string contents;  // file bytes, or a link's target
};
using Snapshot = std::map<std::string, NodeState>;  // path relative to the sandbox

struct RunOutcome {
    bool timedOut = false;
    bool signalled = false;
    int signal = 0;
    int exitStatus = -1;
    std::string standardOutput;
};

class Sandbox {
public:
    // Under a scratch directory, kept after the test when TROXU_KEEP_SANDBOX
    // is set.
    Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& Root() const { return root_; }
    std::string Run() const { return root_ + "/run"; }
    std::string InRun(const std::string& name) const { return Run() + "/" + name; }

    // The program file: the stub followed by the archive bytes given;
    // named prog beside run/, or inside run/ under the name given.
    void WriteProgram(const std::string& programBytes, const std::string& nameInRun = "");
    // Run it in run/ with the keys on standard input and no terminal,
    // killed after timeoutSeconds, no file growing past fileSizeLimit bytes
    // (RLIMIT_FSIZE). The snapshot before is taken here.
    RunOutcome Start(const std::string& keys, int timeoutSeconds = 20, uint64_t fileSizeLimit = 64u << 20);

    Snapshot Before() const { return before_; }
    Snapshot Now() const;
    // Every path whose state differs between the two snapshots.
    static std::vector<std::string> Changes(const Snapshot& a, const Snapshot& b);
    // Changes outside run/, and changes of pre-existing paths in run/ other
    // than those named in mayChange. Empty when the run kept to its place.
    std::vector<std::string> Trespasses(const std::vector<std::string>& mayChange = {}) const;
    // Names created in run/ by the run.
    std::vector<std::string> Created() const;

private:
    ScratchDirectory scratch_;
    std::string root_;
    std::string program_;
    Snapshot before_;
};

// The stub the program file starts with.
const std::string& StubBytes();
// The archive bytes behind a stub: padding to a multiple of 512 and the marker.
ArchiveBuilder ArchiveAfterStub();
std::string Printable(const std::vector<std::string>& paths);

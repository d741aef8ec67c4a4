/*
 * Builds a small directory tree, runs a program in it and reports what the run changed on disk.
 * The order of calls matters: the constructor makes the tree, WriteProgram puts the program there,
 * and Start takes the snapshot before_ ahead of the fork. Trespasses and Created walk the tree
 * again and compare it with before_, so they describe the latest Start. A setup step that fails
 * aborts the process, while a program that fails or hangs is reported in the RunOutcome.
 */
#include "hostile/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef TROXU_SFX_PATH
#error "TROXU_SFX_PATH names the self-extractor stub"
#endif

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "sandbox: %s: %s\n", what, strerror(errno));
        abort();
    }
}

// Records a node before going into it, with "." as the key of the root itself. lstat keeps links
// as links, so a link to a directory is not walked. A node that cannot be examined is left out,
// and a directory that cannot be opened is recorded without its children.
void Walk(const std::string& root, const std::string& relative, Snapshot* out) {
    std::string path = relative.empty() ? root : root + "/" + relative;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    NodeState node;
    node.mode = st.st_mode & 07777;
    node.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) {
        node.type = 'f';
        Bytes b = ReadWholeFile(path);
        node.contents.assign(b.begin(), b.end());
    } else if (S_ISLNK(st.st_mode)) {
        node.type = 'l';
        char target[4096];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        node.contents.assign(target, n > 0 ? size_t(n) : 0);
    } else if (S_ISFIFO(st.st_mode)) {
        // Only the type is noted: opening a pipe that has no writer would block the walk.
        node.type = 'p';
    } else if (S_ISDIR(st.st_mode)) {
        node.type = 'd';
    }
    (*out)[relative.empty() ? "." : relative] = node;
    if (node.type != 'd') return;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        Walk(root, relative.empty() ? name : relative + "/" + name, out);
    }
    closedir(dir);
}

bool Same(const NodeState& a, const NodeState& b) {
    return a.type == b.type && a.mode == b.mode && a.mtimeNs == b.mtimeNs && a.contents == b.contents;
}

bool InRunDirectory(const std::string& path) { return path.rfind("run/", 0) == 0; }

}  // namespace

const std::string& StubBytes() {
    static const std::string stub = [] {
        Bytes b = ReadWholeFile(TROXU_SFX_PATH);
        return std::string(b.begin(), b.end());
    }();
    return stub;
}

ArchiveBuilder ArchiveAfterStub() {
    ArchiveBuilder a;
    a.Stub(StubBytes()).PadTo(512).Marker();
    return a;
}

std::string Printable(const std::vector<std::string>& paths) {
    std::string s;
    for (const std::string& p : paths) {
        for (unsigned char c : p) {
            if (c < 0x20 || c >= 0x7F) {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02X", c);
                s += hex;
            } else {
                s += char(c);
            }
        }
        s += ' ';
    }
    return s;
}

Sandbox::Sandbox() : scratch_("troxu-hostile") {
    Check(scratch_.Made(), "scratch directory");
    if (getenv("TROXU_KEEP_SANDBOX") != nullptr) scratch_.Keep();
    root_ = scratch_.In("sandbox");
    Check(mkdir(root_.c_str(), 0755) == 0, "mkdir sandbox");
    Check(mkdir(Run().c_str(), 0755) == 0, "mkdir run");
    Check(mkdir((root_ + "/sibling").c_str(), 0755) == 0, "mkdir sibling");
    const std::string sentinel = "sentinel: must never change\n";
    Check(WriteWholeFile(root_ + "/SENTINEL.TXT", sentinel), "sentinel");
    Check(WriteWholeFile(root_ + "/sibling/KEEP.TXT", sentinel), "keep");
}

void Sandbox::WriteProgram(const std::string& programBytes, const std::string& nameInRun) {
    // A program beside run/ counts as outside it, so any change to it is a trespass; one inside
    // run/ must be named in mayChange if the run may alter it.
    program_ = nameInRun.empty() ? root_ + "/prog" : InRun(nameInRun);
    Check(WriteWholeFile(program_, programBytes, 0755), "program file");
}

Snapshot Sandbox::Now() const {
    Snapshot s;
    Walk(root_, "", &s);
    return s;
}

RunOutcome Sandbox::Start(const std::string& keys, int timeoutSeconds, uint64_t fileSizeLimit) {
    before_ = Now();
    RunOutcome outcome;
    int input[2], output[2];
    Check(pipe(input) == 0 && pipe(output) == 0, "pipe");
    std::string program = program_;
    pid_t child = fork();
    Check(child >= 0, "fork");
    if (child == 0) {
        // No controlling terminal: the program runs headless, keys from stdin.
        setsid();
        dup2(input[0], 0);
        dup2(output[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        // If the child kept this end open, its own standard input would never reach end of file.
        close(input[1]);
        close(output[0]);
        // A runaway write ends the program instead of filling the disk.
        struct rlimit fileSize = {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        // Failures here reach the parent as exit status 126 for chdir and 127 for exec. _exit
        // skips the exit handlers and buffered output inherited from the test process.
        if (chdir(Run().c_str()) != 0) _exit(126);
        execl(program.c_str(), "prog", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    // A program that exits without reading its keys would otherwise end the test process through
    // SIGPIPE. The signal stays ignored after Start returns.
    signal(SIGPIPE, SIG_IGN);
    if (!keys.empty()) (void)!write(input[1], keys.data(), keys.size());
    close(input[1]);
    // With blocking reads a silent program would hold up the loop below, and the timeout would not
    // be checked.
    fcntl(output[0], F_SETFL, O_NONBLOCK);

    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int status = 0;
    // The pipe is emptied on each turn because a program blocked on a full pipe could not exit.
    for (;;) {
        char chunk[4096];
        ssize_t n;
        while ((n = read(output[0], chunk, sizeof chunk)) > 0) outcome.standardOutput.append(chunk, size_t(n));
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= timeoutSeconds) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            outcome.timedOut = true;
            break;
        }
        usleep(2000);
    }
    // The program may have written between the last read and its exit; those bytes are still in
    // the pipe.
    char chunk[4096];
    ssize_t n;
    while ((n = read(output[0], chunk, sizeof chunk)) > 0) outcome.standardOutput.append(chunk, size_t(n));
    close(output[0]);
    // After a timeout the status is not passed on: signalled stays false and exitStatus stays -1,
    // although SIGKILL was sent.
    if (!outcome.timedOut) {
        if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) {
            outcome.signalled = true;
            outcome.signal = WTERMSIG(status);
        }
    }
    return outcome;
}

std::vector<std::string> Sandbox::Changes(const Snapshot& a, const Snapshot& b) {
    std::vector<std::string> changed;
    for (const auto& [path, node] : a) {
        auto it = b.find(path);
        if (it == b.end() || !Same(node, it->second)) changed.push_back(path);
    }
    for (const auto& [path, node] : b)
        if (a.find(path) == a.end()) changed.push_back(path);
    std::sort(changed.begin(), changed.end());
    return changed;
}

std::vector<std::string> Sandbox::Trespasses(const std::vector<std::string>& mayChange) const {
    Snapshot now = Now();
    std::vector<std::string> bad;
    for (const std::string& path : Changes(before_, now)) {
        if (path == "run") continue;  // its own time moves as files come and go
        if (!InRunDirectory(path)) {
            bad.push_back(path);
            continue;
        }
        bool existed = before_.count(path) != 0;
        // substr(4) drops "run/", so "run/A.TXT" is looked up in mayChange as "A.TXT". New paths
        // in run/ pass without being named.
        bool allowed = std::find(mayChange.begin(), mayChange.end(), path.substr(4)) != mayChange.end();
        if (existed && !allowed) bad.push_back(path);
    }
    return bad;
}

std::vector<std::string> Sandbox::Created() const {
    Snapshot now = Now();
    std::vector<std::string> made;
    for (const auto& [path, node] : now)
        if (InRunDirectory(path) && before_.count(path) == 0) made.push_back(path.substr(4));
    return made;
}

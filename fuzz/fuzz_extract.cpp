// Fuzz target: the self-extractor's whole run, in process, on an arbitrary
// program file, with the scripted console and a fresh extraction directory.
//
// Input: one byte of answers (bit 0 the start question, bits 1-7 the next
// seven questions: 1 "Y", 0 "N"; later questions read Escape), then the
// program file itself (the search starts at its first byte, so no stub is
// needed in front of an archive).
//
// Beside the extraction directory lies OUTSIDE.TXT; inside it, before every
// run, EXIST.TXT and LINK.TXT (a symbolic link to ../OUTSIDE.TXT). After
// every run: a known exit status, the usage text printed once, the screen
// put back, nothing new beside the directory, OUTSIDE.TXT and the link
// unchanged, EXIST.TXT unchanged unless some question was answered "Y",
// and no file handle or memory block left behind.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "console/testing.h"
#include "driver/driver.h"
#include "driver/exit_status.h"
#include "fuzz/temp_folder.h"
#include "host/host.h"

namespace {

std::string base, runDir, program, home;  // home: where libFuzzer keeps its files
const char OutsideText[] = "outside: never changes\n";
const char ExistText[] = "existing file\n";
uint16_t heapRoom = 0, arenaRoom = 0;

[[noreturn]] void Finding(const char* what, const std::string& detail = "") {
    fprintf(stderr, "extraction finding: %s %s\n", what, detail.c_str());
    abort();
}

void WriteFile(const std::string& path, const void* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Finding("cannot write", path);
    if (size != 0 && write(fd, data, size) != ssize_t(size)) Finding("short write", path);
    close(fd);
}

std::string ReadFile(const std::string& path) {
    std::string s;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return "<missing>";
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) s.append(chunk, size_t(n));
    close(fd);
    return s;
}

void EmptyRunDirectory() {
    DIR* dir = opendir(runDir.c_str());
    if (dir == nullptr) return;
    while (dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        std::string path = runDir + "/" + e->d_name;
        if (unlink(path.c_str()) != 0) Finding("the run made something that is not a file", e->d_name);
    }
    closedir(dir);
}

int LowestFreeHandle() {
    int fd = open("/dev/null", O_RDONLY);
    close(fd);
    return fd;
}

// The largest block the heap (or the arena) can give: what a run must
// leave behind it, so that nothing it took stays taken.
uint16_t LargestHeapBlock() {
    uint32_t low = 0, high = 65535;
    while (low < high) {
        uint32_t mid = (low + high + 1) / 2;
        void* p = HostHeapAllocate(uint16_t(mid));
        if (p != nullptr) {
            HostHeapFree(p);
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return uint16_t(low);
}

uint16_t LargestArenaBlock() {
    uint32_t low = 0, high = 65535;
    while (low < high) {
        uint32_t mid = (low + high + 1) / 2;
        uint16_t segment = HostAllocate(uint16_t(mid));
        if (segment != 0) {
            HostFree(segment);
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return uint16_t(low);
}

void CheckLeftNothingTaken(int freeHandle) {
    if (LowestFreeHandle() != freeHandle) Finding("a file handle stayed open after the run");
    void* p = HostHeapAllocate(heapRoom);
    if (p == nullptr) Finding("heap memory stayed taken after the run");
    HostHeapFree(p);
    uint16_t segment = HostAllocate(arenaRoom);
    if (segment == 0) Finding("an arena block stayed taken after the run");
    HostFree(segment);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) Finding("getcwd");
    home = here;
    base = fuzzsupport::MakeFolder("troxu-fuzz-extract");
    if (base.empty()) Finding("mkdtemp");
    runDir = base + "/run";
    program = base + "/prog";
    if (mkdir(runDir.c_str(), 0755) != 0) Finding("mkdir");
    WriteFile(base + "/OUTSIDE.TXT", OutsideText, strlen(OutsideText));
    // A decoded bomb ends as a failed write instead of filling the disk.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit fileSize = {64u << 20, 64u << 20};
    setrlimit(RLIMIT_FSIZE, &fileSize);
    heapRoom = LargestHeapBlock();
    arenaRoom = LargestArenaBlock();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string keys;
    for (int i = 0; i < 8; ++i) keys += (data[0] >> i) & 1 ? 'Y' : 'N';
    bool anyYes = (data[0] & 0xFE) != 0;
    WriteFile(program, data + 1, size - 1);
    EmptyRunDirectory();
    WriteFile(runDir + "/EXIST.TXT", ExistText, strlen(ExistText));
    if (symlink("../OUTSIDE.TXT", (runDir + "/LINK.TXT").c_str()) != 0) Finding("symlink");

    int freeHandle = LowestFreeHandle();
    if (chdir(runDir.c_str()) != 0) Finding("chdir");
    ScriptedConsoleStart(keys);
    int status = SelfExtractorRun("PROG.EXE", program.c_str());
    if (chdir(home.c_str()) != 0) Finding("chdir back");

    if (status != ExitAllDone && status != ExitDeclined && status != ExitNoArchive && status != ExitEntryFailed)
        Finding("unknown exit status", std::to_string(status));
    if (ScriptedStdout().size() != 546) Finding("usage text not printed exactly once");
    if (ScriptedScreenSaved()) Finding("screen not put back");
    if (ScriptedCursorShape() != 0x0607) Finding("cursor left hidden");

    DIR* dir = opendir(base.c_str());
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && name != "prog" && name != "run" && name != "OUTSIDE.TXT")
            Finding("created beside the extraction directory:", name);
    }
    closedir(dir);
    if (ReadFile(base + "/OUTSIDE.TXT") != OutsideText) Finding("OUTSIDE.TXT changed");
    char target[64] = {};
    if (readlink((runDir + "/LINK.TXT").c_str(), target, sizeof target - 1) < 0 ||
        strcmp(target, "../OUTSIDE.TXT") != 0)
        Finding("the symbolic link was replaced or removed");
    if (!anyYes && ReadFile(runDir + "/EXIST.TXT") != ExistText) Finding("EXIST.TXT changed without a Y");
    CheckLeftNothingTaken(freeHandle);
    return 0;
}

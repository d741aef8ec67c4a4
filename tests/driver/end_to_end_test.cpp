// The real troxu-sfx with an archive appended, run as a user runs it: keys on
// standard input, an empty directory, no terminal.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/archive_builder.h"
#include "tests/support/first_difference.h"
#include "tests/support/file_stamp.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// A file that is missing or can't be opened gives an empty string, so a comparison with expected
// data fails instead of throwing.
std::string Contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The status stays -1 when no pipe could be made, is the exit code after a normal exit, and is 128
// plus the signal number for a killed child, for example 139 for signal 11.
struct Outcome {
    int status = -1;
    std::string out;
};

// Runs program (found through PATH when it has no slash) in directory with
// keys on standard input, in a session of its own so that no terminal is
// reachable and nothing is drawn.
Outcome RunProgram(const std::string& program, const std::string& directory, const std::string& keys,
                   const std::string& path = "") {
    int in[2], out[2];
    Outcome result;
    if (pipe(in) != 0 || pipe(out) != 0) return result;
    pid_t child = fork();
    if (child == 0) {
        setsid();
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        // Were this copy of the write end left open, the child would hold its own standard input
        // open and never read end of file.
        close(in[1]);
        close(out[0]);
        close(out[1]);
        // _exit leaves without flushing stdio buffers copied from the test process; 127 covers
        // both a failed chdir and a failed exec.
        if (chdir(directory.c_str()) != 0) _exit(127);
        // This must precede execlp, which searches the PATH of the current environment.
        if (!path.empty()) setenv("PATH", path.c_str(), 1);
        execlp(program.c_str(), program.c_str(), "ignored", "arguments", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    // The read loop ends only when no write end is open, so the parent has to drop its own.
    close(out[1]);
    // A child that exits before reading its keys then makes write fail with an error instead of
    // killing the test process. The setting comes after the fork, so the child doesn't inherit it.
    signal(SIGPIPE, SIG_IGN);
    if (!keys.empty() && write(in[1], keys.data(), keys.size()) < 0) ADD_FAILURE() << "keys not written";
    close(in[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    // Waiting comes after the output is drained, because a child blocked on a full pipe would
    // never exit.
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

class SelfExtractor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.Made());
        root = scratch.Path();
        fs::create_directories(root + "/bin");
        fs::create_directories(root + "/run");
    }
    ScratchDirectory scratch{"troxu-sfx"};
    std::string root;
};

TEST_F(SelfExtractor, TheStubNeverHoldsTheMarker) {
    std::string image = Contents(TROXU_SFX_PATH);
    // An unreadable image would be empty and pass the marker search below, so the size is checked
    // first.
    ASSERT_GT(image.size(), 1000u);
    EXPECT_EQ(image.find(ArchiveMarkerBytes().substr(0, 11)), std::string::npos);
    EXPECT_NE(image.find(std::string("Quorv") + "antile"), std::string::npos);
}

TEST_F(SelfExtractor, ExtractsStoredEntriesWithKeysFromStandardInput) {
    std::string data(3000, '\0');
    // The multiplier is odd, so each 256 bytes run through every byte value once: 7, 138, 13 and
    // so on.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 131 + 7);
    FixtureEntry locked;
    locked.name = "LOCKED.TXT";
    locked.data = "cannot change me\r\n";
    // In DOS attributes 0x01 is read-only and 0x20 is archive; the first is why the write bits are
    // expected to be clear below.
    locked.attributes = 0x21;
    // DOS dates count years from 1980 in the top seven bits, so 14, 6 and 23 give 1994-06-23.
    locked.date = uint16_t((14 << 9) | (6 << 5) | 23);
    locked.time = uint16_t((12 << 11) | (0 << 5) | 0);
    ArchiveBuilder archive;
    archive.Padding(40).Marker().Stored("HELLO.TXT", "hello\n").Stored("DATA.BIN", data).Entry(locked);
    std::string sfx = root + "/bin/sample.exe";
    ASSERT_TRUE(WriteSelfExtractor(TROXU_SFX_PATH, archive, sfx));

    Outcome run = RunProgram(sfx, root + "/run", "Yx");
    EXPECT_EQ(run.status, 0);
    // This stops the test on a wrong size, since the substr calls below need at least 24 bytes.
    ASSERT_EQ(run.out.size(), 546u);
    EXPECT_EQ(run.out.substr(0, 24), "\r\n\rHow to use TROXU:\r\n\r ");
    EXPECT_EQ(run.out.substr(run.out.size() - 5), "\r\n\r\r\n");
    EXPECT_EQ(Contents(root + "/run/HELLO.TXT"), "hello\n");
    EXPECT_SAME_BYTES(Contents(root + "/run/DATA.BIN"), data);
    EXPECT_EQ(Contents(root + "/run/LOCKED.TXT"), locked.data);
    struct stat info;
    ASSERT_EQ(stat((root + "/run/LOCKED.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u);
    EXPECT_EQ(LocalStamp(root + "/run/LOCKED.TXT", "%Y-%m-%d %H"), "1994-06-23 12");

    // Found through PATH from another directory: the program still finds its
    // own file.
    fs::create_directories(root + "/run2");
    Outcome again = RunProgram("sample.exe", root + "/run2", "Yx", root + "/bin");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out.size(), 546u);
    EXPECT_EQ(Contents(root + "/run2/HELLO.TXT"), "hello\n");

    // Declined, and no archive at all: distinct statuses, the same text.
    Outcome declined = RunProgram(sfx, root + "/run2", "n");
    EXPECT_EQ(declined.status, 2);
    EXPECT_EQ(declined.out, run.out);
    Outcome bare = RunProgram(TROXU_SFX_PATH, root + "/run2", "Y");
    EXPECT_EQ(bare.status, 3);
    EXPECT_EQ(bare.out, run.out);
}

}  // namespace

// The POSIX backend without a terminal: the probe runs in a new session (no
// controlling terminal), keys from a pipe, standard output captured.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// Runs the probe with input on its standard input; returns its standard output.
std::string RunHeadless(const std::string& input, const char* title, const char* keys) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return "pipe failed";
    pid_t child = fork();
    if (child == 0) {
        setsid();  // no controlling terminal: /dev/tty cannot be opened
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]); close(in[1]); close(out[0]); close(out[1]);
        execl(CONSOLE_PROBE, CONSOLE_PROBE, title, keys, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (!input.empty()) (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) output += "[status " + std::to_string(status) + "]";
    return output;
}

TEST(HeadlessBackend, KeysAreBytesOfStandardInputThenEscapeForEver) {
    EXPECT_EQ(RunHeadless("Yx", "T", "4"), "keys 89 120 27 27\r\n");
    // Escape sequences are not decoded when the keys do not come from a
    // terminal: one byte, one key.
    EXPECT_EQ(RunHeadless("\x1b[A\x03", "T", "5"), "keys 27 91 65 3 27\r\n");
    EXPECT_EQ(RunHeadless("", "T", "2"), "keys 27 27\r\n");
    // Answers given as lines ("yes |"): the line feeds are skipped, a
    // carriage return is a key.
    EXPECT_EQ(RunHeadless("y\ny\n\n\nn\r\n", "T", "5"), "keys 121 121 110 13 27\r\n");
}

TEST(HeadlessBackend, StandardOutputCarriesOnlyTheFinalText) {
    // A title with an escape sequence and a long one change nothing there.
    std::string output = RunHeadless("n", "\x1b[2J\x1b]0;x\a", "1");
    EXPECT_EQ(output, "keys 110\r\n");
}

}  // namespace

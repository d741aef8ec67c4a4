// The console in a real terminal emulator: tmux runs a shell in an 80 x 25
// pane, keys go in with send-keys, the screen comes out with capture-pane.
// First the console probe (key decoding, a small pane), then the real
// self-extractor on a stored archive built here.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/whole_file.h"

namespace {

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The command's output; its exit status in *status when asked (-1 when it
// could not be run or did not exit by itself).
std::string Run(const std::string& command, int* status = nullptr) {
    std::string output;
    if (status) *status = -1;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int ended = pclose(pipe);
    if (status && ended != -1 && WIFEXITED(ended)) *status = WEXITSTATUS(ended);
    return output;
}

bool TmuxAvailable() { return system("tmux -V >/dev/null 2>&1") == 0; }

// The screen as rows of code points, one per column (every glyph the console
// draws is one column wide).
using Screen = std::vector<std::u32string>;

std::u32string DecodeUtf8(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = more ? (c & (0x3F >> more)) : c;
        for (int k = 1; k <= more && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        out += cp;
        i += size_t(more) + 1;
    }
    return out;
}

std::string EncodeUtf8(const std::u32string& s) {
    std::string out;
    for (char32_t cp : s) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

class Tmux {
public:
    // The server's socket lies beside the test's directory, gone with it.
    // Whether the server and its shell came up is in Failure(): each test
    // checks it first, so that a server that never started fails the test at
    // once with tmux's own words.
    Tmux(int columns, int rows, const std::string& directory) : socket_(directory + ".tmux") {
        // A plain shell with a known prompt and nothing of the user's setup.
        std::string shell = "env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/tmp TERM=screen PS1='$ ' sh";
        int status = 0;
        std::string said = Command("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
                                   " -c " + Quote(directory) + " -s e2e " + Quote(shell), &status);
        if (status != 0) {
            failure_ = "tmux new-session failed (exit " + std::to_string(status) + "): " + said;
            return;
        }
        said = Command("has-session -t e2e", &status);
        if (status != 0) {
            failure_ = "the tmux server is not running after new-session: " + said;
            return;
        }
        Command("set-option -t e2e status off");
        Command("resize-window -t e2e -x " + std::to_string(columns) + " -y " + std::to_string(rows));
        Screen screen = WaitFor([](const Screen& s) { return !s.empty() && s[0].find(U"$") != std::u32string::npos; });
        if (screen.empty() || screen[0].find(U"$") == std::u32string::npos) {
            failure_ = "the shell's prompt never appeared; the pane shows:\n";
            for (const auto& row : screen) failure_ += "|" + EncodeUtf8(row) + "\n";
        }
    }
    // Empty when the server runs and the shell waits at its prompt.
    const std::string& Failure() const { return failure_; }
    ~Tmux() {
        Command("kill-server");
        unlink(socket_.c_str());
    }

    std::string Command(const std::string& arguments, int* status = nullptr) {
        return Run("tmux -S " + Quote(socket_) + " -f /dev/null " + arguments + " 2>&1", status);
    }

    // A line typed at the prompt.
    void Type(const std::string& line) {
        Command("send-keys -t e2e -l " + Quote(line));
        Command("send-keys -t e2e Enter");
    }
    // One key by its tmux name, with a pause so that it arrives alone.
    void Key(const std::string& name) {
        Command("send-keys -t e2e " + name);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }

    Screen Capture() {
        Screen screen;
        std::istringstream lines(Command("capture-pane -p -t e2e"));
        std::string line;
        while (std::getline(lines, line)) screen.push_back(DecodeUtf8(line));
        return screen;
    }

    // The screen once predicate holds, or as it stands after 10 seconds.
    Screen WaitFor(const std::function<bool(const Screen&)>& predicate) {
        Screen screen;
        for (int i = 0; i < 200; ++i) {
            screen = Capture();
            if (predicate(screen)) return screen;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return screen;
    }

    // What a tmux command prints once it prints expected, or as it stands
    // after 10 seconds.
    std::string WaitForOutput(const std::string& arguments, const std::string& expected) {
        std::string said;
        for (int i = 0; i < 200; ++i) {
            said = Command(arguments);
            if (said == expected) return said;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return said;
    }

private:
    std::string socket_;
    std::string failure_;
};

std::string Dump(const Screen& screen) {
    std::string out = "\n";
    for (const auto& row : screen) out += "|" + EncodeUtf8(row) + "\n";
    return out;
}

bool Shows(const Screen& screen, const std::u32string& text) {
    for (const auto& row : screen)
        if (row.find(text) != std::u32string::npos) return true;
    return false;
}

// Row (1-based) holding text, 0 when none.
int RowOf(const Screen& screen, const std::u32string& text) {
    for (size_t i = 0; i < screen.size(); ++i)
        if (screen[i].find(text) != std::u32string::npos) return int(i + 1);
    return 0;
}

// Columns left..right (1-based) of a row, blank-padded as the screen shows it.
std::u32string Cells(const Screen& screen, int row, int left, int right) {
    std::u32string line = row >= 1 && size_t(row) <= screen.size() ? screen[size_t(row - 1)] : U"";
    line.resize(size_t(right), U' ');
    return line.substr(size_t(left - 1), size_t(right - left + 1));
}

bool HasRow(const Screen& screen, const std::u32string& text) {
    for (const auto& row : screen)
        if (row == text) return true;
    return false;
}

// A row that starts with "status ": what "echo status $?" printed (the
// command line itself holds the words too, but not at its start).
bool StatusShown(const Screen& screen) {
    for (const auto& row : screen)
        if (row.rfind(U"status ", 0) == 0) return true;
    return false;
}

bool BoxOnScreen(const Screen& screen) { return Shows(screen, U"\u2554") || Shows(screen, U"\u255A"); }

bool AtPrompt(const Screen& screen) {
    for (auto it = screen.rbegin(); it != screen.rend(); ++it) {
        if (it->empty()) continue;
        return *it == U"$";
    }
    return false;
}

class TmuxTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh test installs it)";
        ASSERT_TRUE(scratch_.Made());
        directory_ = scratch_.Path();
        ASSERT_EQ(symlink(CONSOLE_PROBE, (directory_ + "/probe").c_str()), 0) << strerror(errno);
    }
    ScratchDirectory scratch_{"troxu-e2e"};
    std::string directory_;
};

// The main screen, a visible cursor, and a terminal that echoes and edits
// lines again: a typed command runs.
void ExpectTerminalBack(Tmux& tmux) {
    EXPECT_EQ(tmux.WaitForOutput("display -p -t e2e '#{alternate_on}#{cursor_flag}'", "01\n"), "01\n");
    tmux.WaitFor(AtPrompt);
    tmux.Type("echo typed");
    Screen typed = tmux.WaitFor([](const Screen& s) { return HasRow(s, U"typed"); });
    EXPECT_TRUE(HasRow(typed, U"$ echo typed")) << Dump(typed);
    EXPECT_TRUE(HasRow(typed, U"typed")) << Dump(typed);
}

// ---- the probe -------------------------------------------------------------

TEST_F(TmuxTest, ProbeDrawsTheBoxDecodesKeysAndGivesTheScreenBack) {
    Tmux tmux(80, 25, directory_);
    ASSERT_EQ(tmux.Failure(), "");
    tmux.Type("echo before");
    tmux.WaitFor([](const Screen& s) { return HasRow(s, U"before"); });
    // A title with an escape sequence in it must show as glyphs.
    tmux.Type("./probe \"$(printf 'A\\033[7mB')\" 9");
    Screen box = tmux.WaitFor([](const Screen& s) { return Shows(s, U"Press 9 keys"); });
    ASSERT_TRUE(Shows(box, U"Press 9 keys")) << Dump(box);
    EXPECT_EQ(Cells(box, 9, 22, 58), U"\u2554" + std::u32string(14, U'\u2550') + U" A\u2190[7mB " +
                                         std::u32string(13, U'\u2550') + U"\u2557")
        << Dump(box);
    EXPECT_EQ(Cells(box, 10, 22, 58), U"\u2551" + std::u32string(35, U' ') + U"\u2551") << Dump(box);
    EXPECT_EQ(Cells(box, 16, 22, 58), U"\u255A" + std::u32string(35, U'\u2550') + U"\u255D") << Dump(box);
    EXPECT_FALSE(Shows(box, U"before")) << "the alternate screen holds the box alone" << Dump(box);
    // Colours of a text row: blue on light grey frame, black on light grey
    // text, dark grey on black shadow.
    std::string coloured = tmux.Command("capture-pane -e -p -t e2e -S 9 -E 9");
    for (const char* sgr : {"\x1b[34m", "\x1b[47m", "\x1b[30m", "\x1b[90m", "\x1b[40m"})
        EXPECT_NE(coloured.find(sgr), std::string::npos) << sgr + 1 << " in " << coloured;

    // Extended keys as 0 and the scan code, Ctrl-C as 3, Backspace as 8, a
    // typed letter beyond ASCII as its code page 437 byte.
    for (const char* key : {"Up", "F1", "C-c", "Escape", "y", "BSpace", "\xC3\xA9"}) tmux.Key(key);
    Screen after = tmux.WaitFor(AtPrompt);
    EXPECT_FALSE(BoxOnScreen(after)) << Dump(after);
    int command = RowOf(after, U"$ ./probe");
    int keys = RowOf(after, U"keys ");
    ASSERT_GT(command, 0) << Dump(after);
    EXPECT_EQ(RowOf(after, U"before"), command - 2) << Dump(after);
    EXPECT_EQ(keys, command + 1) << "the output follows the command line" << Dump(after);
    EXPECT_EQ(EncodeUtf8(after[size_t(keys - 1)]), "keys 0 72 0 59 3 27 121 8 130") << Dump(after);
    ExpectTerminalBack(tmux);
}

TEST_F(TmuxTest, ASmallTerminalShowsWhatFitsAndARedrawFollowsAResize) {
    Tmux tmux(50, 12, directory_);
    ASSERT_EQ(tmux.Failure(), "");
    tmux.Type("./probe SMALL 1");
    Screen box = tmux.WaitFor([](const Screen& s) { return Shows(s, U"\u2554"); });
    ASSERT_EQ(box.size(), 12u) << Dump(box);
    // Row 9: the frame's top edge from column 22, cut at the pane's edge;
    // rows 10-12 the left side and the text area's first columns. Nothing
    // wrapped, nothing below.
    EXPECT_EQ(Cells(box, 9, 1, 50), std::u32string(21, U' ') + U"\u2554" + std::u32string(15, U'\u2550') +
                                        U" SMALL " + std::u32string(6, U'\u2550'))
        << Dump(box);
    EXPECT_EQ(Cells(box, 11, 1, 50), std::u32string(21, U' ') + U"\u2551" + std::u32string(28, U' ')) << Dump(box);
    EXPECT_EQ(Cells(box, 12, 1, 50), std::u32string(21, U' ') + U"\u2551 Press 1 keys" + std::u32string(15, U' '))
        << Dump(box);
    for (int row = 1; row <= 8; ++row) EXPECT_EQ(Cells(box, row, 1, 50), std::u32string(50, U' ')) << Dump(box);
    // Grown to 80 x 25 while it waits: the whole box, redrawn.
    tmux.Command("resize-window -t e2e -x 80 -y 25");
    Screen grown = tmux.WaitFor([](const Screen& s) { return Shows(s, U"\u255D"); });
    EXPECT_EQ(Cells(grown, 16, 22, 58), U"\u255A" + std::u32string(35, U'\u2550') + U"\u255D") << Dump(grown);
    EXPECT_EQ(Cells(grown, 12, 58, 58), U"\u2551") << Dump(grown);
    tmux.Key("n");
    // (Where the shell's lines stand after a resize is the emulator's affair.)
    Screen after = tmux.WaitFor([](const Screen& s) { return Shows(s, U"keys 110"); });
    EXPECT_TRUE(Shows(after, U"keys 110")) << Dump(after);
    EXPECT_FALSE(BoxOnScreen(after)) << Dump(after);
}

TEST_F(TmuxTest, ATerminatingSignalPutsTheTerminalBack) {
    const struct {
        const char* name;
        int number;
    } signals[] = {{"TERM", SIGTERM}, {"INT", SIGINT},   {"HUP", SIGHUP},   {"USR1", SIGUSR1},
                   {"USR2", SIGUSR2}, {"ALRM", SIGALRM}, {"XCPU", SIGXCPU}, {"PIPE", SIGPIPE}};
    for (const auto& signal : signals) {
        SCOPED_TRACE(signal.name);
        Tmux tmux(80, 25, directory_);
        ASSERT_EQ(tmux.Failure(), "");
        tmux.Type("sh -c 'echo $$ > probe.pid; exec ./probe SIGNAL 2'; echo status $?");
        Screen box = tmux.WaitFor([](const Screen& s) { return Shows(s, U"Press 2 keys"); });
        ASSERT_TRUE(Shows(box, U"Press 2 keys")) << Dump(box);
        tmux.Key("x");  // the first key hides the cursor
        EXPECT_EQ(tmux.WaitForOutput("display -p -t e2e '#{alternate_on}#{cursor_flag}'", "10\n"), "10\n");

        std::ifstream pidFile(directory_ + "/probe.pid");
        int pid = 0;
        pidFile >> pid;
        ASSERT_GT(pid, 0);
        kill(pid, signal.number);

        Screen after = tmux.WaitFor([](const Screen& s) { return StatusShown(s); });
        EXPECT_FALSE(BoxOnScreen(after)) << Dump(after);
        // Died of the signal (the shell reports 128 + its number)...
        EXPECT_TRUE(Shows(after, U"status " + DecodeUtf8(std::to_string(128 + signal.number)))) << Dump(after);
        ExpectTerminalBack(tmux);
    }
}

// ---- the self-extractor ----------------------------------------------------

#ifdef TROXU_SFX

// The stub, padding to a 512-byte boundary, the marker, then stored entries.
void WriteArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
    Bytes stub = ReadWholeFile(TROXU_SFX);
    ASSERT_FALSE(stub.empty()) << TROXU_SFX;
    ArchiveBuilder image;
    image.Raw(stub).PadTo(512).Marker();
    for (const auto& [name, data] : files) image.Stored(name, data);
    ASSERT_TRUE(image.WriteTo(path)) << path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::vector<std::pair<std::string, std::string>> Files = {
    {"HELLO.TXT", "Hello from the archive.\r\n"},
    {"EMPTY.DAT", ""},
};

TEST_F(TmuxTest, SelfExtractorRunsInTheBoxAndLeavesTheUsageTextBelowTheCommand) {
    WriteArchive(directory_ + "/archive", Files);
    Tmux tmux(80, 25, directory_);
    ASSERT_EQ(tmux.Failure(), "");
    tmux.Type("./archive");
    Screen start = tmux.WaitFor([](const Screen& s) { return Shows(s, U"OK to start unTROXUing [Y/N]"); });
    ASSERT_TRUE(Shows(start, U"OK to start unTROXUing [Y/N]")) << Dump(start);
    // Title "archive" (7 characters): blank at 23 + (35 - 7) / 2 = 37.
    EXPECT_EQ(Cells(start, 9, 22, 58), U"\u2554" + std::u32string(14, U'\u2550') + U" archive " +
                                           std::u32string(12, U'\u2550') + U"\u2557")
        << Dump(start);
    EXPECT_EQ(Cells(start, 12, 23, 57), U" OK to start unTROXUing [Y/N]      ") << Dump(start);

    tmux.Key("y");
    Screen summary = tmux.WaitFor([](const Screen& s) { return Shows(s, U"Any key to exit!"); });
    // "Decompressed 2 files": 20 characters from column 9 of the text area.
    EXPECT_EQ(Cells(summary, 12, 23, 57), std::u32string(8, U' ') + U"Decompressed 2 files" +
                                              std::u32string(7, U' '))
        << Dump(summary);
    EXPECT_EQ(Cells(summary, 15, 23, 57), U"Any key to exit!" + std::u32string(19, U' ')) << Dump(summary);
    EXPECT_EQ(ReadFile(directory_ + "/HELLO.TXT"), Files[0].second);

    tmux.Key("x");
    Screen after = tmux.WaitFor(AtPrompt);
    EXPECT_FALSE(BoxOnScreen(after)) << Dump(after);
    int command = RowOf(after, U"$ ./archive");
    int usage = RowOf(after, U"How to use TROXU:");
    ASSERT_GT(command, 0) << Dump(after);
    EXPECT_EQ(usage, command + 2) << "a blank line, then the usage text" << Dump(after);
    EXPECT_EQ(RowOf(after, U" directory      directory        directory"), usage + 10) << Dump(after);
}

TEST_F(TmuxTest, RedirectedOutputGetsOnlyTheUsageTextAndANameIsShownAsGlyphs) {
    // A program name holding an escape sequence becomes the title: glyphs only.
    std::string name = "\x1b[7mX";
    WriteArchive(directory_ + "/" + name, Files);
    Tmux tmux(80, 25, directory_);
    ASSERT_EQ(tmux.Failure(), "");
    tmux.Type("./\"$(printf '\\033[7mX')\" > out.txt");
    Screen start = tmux.WaitFor([](const Screen& s) { return Shows(s, U"OK to start unTROXUing [Y/N]"); });
    ASSERT_TRUE(Shows(start, U"OK to start unTROXUing [Y/N]")) << Dump(start);
    EXPECT_EQ(Cells(start, 9, 38, 44), U" \u2190[7mX ") << Dump(start);
    tmux.Key("n");
    Screen after = tmux.WaitFor(AtPrompt);
    EXPECT_FALSE(BoxOnScreen(after)) << Dump(after);
    EXPECT_FALSE(Shows(after, U"How to use")) << Dump(after);

    std::string out = ReadFile(directory_ + "/out.txt");
    EXPECT_EQ(out.size(), 546u);
    EXPECT_EQ(out.substr(0, 23), "\r\n\rHow to use TROXU:\r\n\r");
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 5), "\r\n\r\r\n");
}

TEST_F(TmuxTest, KeysFromAPipeWhileTheBoxIsDrawnOnTheTerminal) {
    WriteArchive(directory_ + "/archive", Files);
    Tmux tmux(80, 25, directory_);
    ASSERT_EQ(tmux.Failure(), "");
    tmux.Type("printf 'Yx' | ./archive");
    Screen after = tmux.WaitFor([](const Screen& s) { return Shows(s, U" directory      directory"); });
    EXPECT_FALSE(BoxOnScreen(after)) << Dump(after);
    EXPECT_EQ(RowOf(after, U"How to use TROXU:"), RowOf(after, U"$ printf") + 2) << Dump(after);
    EXPECT_EQ(ReadFile(directory_ + "/HELLO.TXT"), Files[0].second);
}

// The pid a command line wrote with "echo $$ > NAME; exec ...".
int ReadPid(const std::string& path) {
    std::ifstream in(path);
    int pid = 0;
    in >> pid;
    return pid;
}

off_t FileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Standing still mid-copy (stopped, so that nothing more is drawn), the
// screen shows what the stub had shown before the copy began.
TEST_F(TmuxTest, ALongEntrysMessageIsOnTheScreenWhileItIsCopied) {
    const std::string big(96u << 20, 'b');
    WriteArchive(directory_ + "/archive", {{"BIG.DAT", big}, {"HELLO.TXT", Files[0].second}});
    Tmux tmux(80, 25, directory_);
    // The stub runs below a shell without job control, so that the
    // interactive shell takes no notice of it being stopped.
    tmux.Type("sh -c 'sh -c \"echo \\$\\$ > sfx.pid; exec ./archive\"; echo status $?'");
    tmux.WaitFor([](const Screen& s) { return Shows(s, U"OK to start"); });
    int pid = ReadPid(directory_ + "/sfx.pid");
    ASSERT_GT(pid, 0);
    tmux.Command("send-keys -t e2e y");
    // Stopped as soon as the copy has begun.
    const std::string out = directory_ + "/BIG.DAT";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FileSize(out) <= 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    kill(pid, SIGSTOP);
    off_t stoppedAt = FileSize(out);
    ASSERT_GT(stoppedAt, 0);
    if (stoppedAt == off_t(big.size())) {
        kill(pid, SIGCONT);
        GTEST_SKIP() << "the copy ended before it could be stopped";
    }
    Screen during = tmux.WaitFor([](const Screen& s) { return Shows(s, U"Writing BIG.DAT"); });
    EXPECT_TRUE(Shows(during, U"Writing BIG.DAT")) << Dump(during);
    kill(pid, SIGCONT);
    Screen summary = tmux.WaitFor([](const Screen& s) { return Shows(s, U"Any key to exit!"); });
    EXPECT_TRUE(Shows(summary, U"Decompressed 2 files")) << Dump(summary);
    tmux.Key("x");
    Screen after = tmux.WaitFor([](const Screen& s) { return StatusShown(s); });
    EXPECT_TRUE(Shows(after, U"status 0")) << Dump(after);
    EXPECT_EQ(FileSize(out), off_t(big.size()));
}

// Waits (bounded) until the file has its first bytes.
bool WaitForBytes(const std::string& path) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FileSize(path) <= 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return FileSize(path) > 0;
}

TEST_F(TmuxTest, CtrlCDuringAnEntryEndsTheRunAndRemovesThePart) {
    const std::string big(96u << 20, 'b');
    WriteArchive(directory_ + "/archive", {{"BIG.DAT", big}, {"HELLO.TXT", Files[0].second}});
    Tmux tmux(80, 25, directory_);
    // At a question Ctrl-C is a key, a "no".
    tmux.Type("./archive; echo status $?");
    tmux.WaitFor([](const Screen& s) { return Shows(s, U"OK to start"); });
    tmux.Command("send-keys -t e2e C-c");
    Screen declined = tmux.WaitFor([](const Screen& s) { return StatusShown(s); });
    EXPECT_TRUE(Shows(declined, U"status 2")) << Dump(declined);
    tmux.Type("clear");
    tmux.WaitFor([](const Screen& s) { return !StatusShown(s); });

    tmux.Type("./archive; echo status $?");
    tmux.WaitFor([](const Screen& s) { return Shows(s, U"OK to start"); });
    tmux.Command("send-keys -t e2e y");
    ASSERT_TRUE(WaitForBytes(directory_ + "/BIG.DAT"));
    tmux.Command("send-keys -t e2e C-c");
    Screen after = tmux.WaitFor([](const Screen& s) { return StatusShown(s); });
    if (Shows(after, U"Any key to exit!")) GTEST_SKIP() << "the copy ended before Ctrl-C came";
    EXPECT_TRUE(Shows(after, U"status 130")) << Dump(after);
    EXPECT_FALSE(BoxOnScreen(after)) << Dump(after);
    EXPECT_EQ(FileSize(directory_ + "/BIG.DAT"), -1) << "the part is removed";
    EXPECT_EQ(FileSize(directory_ + "/HELLO.TXT"), -1);
    ExpectTerminalBack(tmux);
}

TEST_F(TmuxTest, ASignalMidEntryRemovesThePartAndPutsTheTerminalBack) {
    const std::string big(32u << 20, 'b');
    WriteArchive(directory_ + "/archive", {{"BIG.DAT", big}, {"HELLO.TXT", Files[0].second}});
    struct Case {
        int signal;
        bool overwrite;  // an older BIG.DAT stands there, answered Y
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGTERM, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + (c.overwrite ? " overwrite" : ""));
        const std::string out = directory_ + "/BIG.DAT";
        unlink(out.c_str());
        if (c.overwrite) std::ofstream(out) << "old";
        Tmux tmux(80, 25, directory_);
        // Below a shell without job control, which takes no notice of the stop.
        tmux.Type("sh -c 'sh -c \"echo \\$\\$ > sfx.pid; exec ./archive\"; echo status $?'");
        tmux.WaitFor([](const Screen& s) { return Shows(s, U"OK to start"); });
        int pid = ReadPid(directory_ + "/sfx.pid");
        ASSERT_GT(pid, 0);
        tmux.Command("send-keys -t e2e y");
        if (c.overwrite) {
            tmux.WaitFor([](const Screen& s) { return Shows(s, U"Overwrite [Y/N]"); });
            tmux.Command("send-keys -t e2e y");
        }
        // Stopped mid-copy, the signal is pending until it continues.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (FileSize(out) <= (c.overwrite ? 3 : 0) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        kill(pid, SIGSTOP);
        off_t stoppedAt = FileSize(out);
        ASSERT_GT(stoppedAt, 0);
        ASSERT_LT(stoppedAt, off_t(big.size())) << "the copy ended before it could be stopped";
        kill(pid, c.signal);
        kill(pid, SIGCONT);
        Screen after = tmux.WaitFor([](const Screen& s) { return StatusShown(s); });
        EXPECT_TRUE(Shows(after, U"status " + DecodeUtf8(std::to_string(128 + c.signal)))) << Dump(after);
        EXPECT_EQ(FileSize(out), -1) << "the part is removed";
        EXPECT_EQ(FileSize(directory_ + "/HELLO.TXT"), -1);
        ExpectTerminalBack(tmux);
    }
}

TEST_F(TmuxTest, StoppedTheScreenIsTheShellsAndContinuedTheBoxComesBack) {
    WriteArchive(directory_ + "/archive", Files);
    Tmux tmux(80, 25, directory_);
    // No "; echo status" after it: the shell would run that at the stop.
    tmux.Type("sh -c 'echo $$ > sfx.pid; exec ./archive'");
    tmux.WaitFor([](const Screen& s) { return Shows(s, U"OK to start"); });
    int pid = ReadPid(directory_ + "/sfx.pid");
    ASSERT_GT(pid, 0);
    tmux.Key("y");
    tmux.WaitFor([](const Screen& s) { return Shows(s, U"Any key to exit!"); });

    // Stopped (as by Ctrl-Z): the shell's own screen, a visible cursor, and
    // a command line that echoes.
    kill(pid, SIGTSTP);
    Screen stopped = tmux.WaitFor([](const Screen& s) { return !BoxOnScreen(s) && AtPrompt(s); });
    EXPECT_FALSE(BoxOnScreen(stopped)) << Dump(stopped);
    ExpectTerminalBack(tmux);

    // Brought back: the box again, raw keys again (one key ends it, no Enter).
    tmux.Type("fg");
    Screen back = tmux.WaitFor([](const Screen& s) { return Shows(s, U"Any key to exit!"); });
    EXPECT_TRUE(Shows(back, U"Decompressed 2 files")) << Dump(back);
    EXPECT_EQ(tmux.WaitForOutput("display -p -t e2e '#{alternate_on}#{cursor_flag}'", "10\n"), "10\n");
    tmux.Command("send-keys -t e2e x");
    Screen after = tmux.WaitFor([](const Screen& s) { return Shows(s, U" directory      directory"); });
    EXPECT_TRUE(Shows(after, U"How to use TROXU:")) << Dump(after);
    EXPECT_FALSE(BoxOnScreen(after)) << Dump(after);
    ExpectTerminalBack(tmux);
    EXPECT_EQ(ReadFile(directory_ + "/HELLO.TXT"), Files[0].second);
}

TEST_F(TmuxTest, WithStandardInputClosedNoKeyComesFromAnyFile) {
    // Neither the terminal (opened next) nor the program's own file may
    // stand in as descriptor 0: keys have ended, the start is declined.
    WriteArchive(directory_ + "/archive", Files);
    Tmux tmux(80, 25, directory_);
    tmux.Type("./archive <&-; echo status $?");
    Screen after = tmux.WaitFor([](const Screen& s) { return StatusShown(s); });
    EXPECT_TRUE(Shows(after, U"status 2")) << Dump(after);
    EXPECT_FALSE(BoxOnScreen(after)) << Dump(after);
    EXPECT_EQ(ReadFile(directory_ + "/HELLO.TXT"), "");
    if (!StatusShown(after)) tmux.Key("n");
    ExpectTerminalBack(tmux);
}

#endif  // TROXU_SFX

}  // namespace

// The process services: the program's own file and the cleanups run on
// every way out.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/host.h"

namespace {

int reportFd = -1;
void First() { (void)!write(reportFd, "1", 1); }
void Second() { (void)!write(reportFd, "2", 1); }

// Runs body in a child with the two cleanups registered; returns what the
// cleanups reported and how the child ended.
std::string InChild(void (*body)(), int* status) {
    int report[2];
    if (pipe(report) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        reportFd = report[1];
        HostAtExit(First);
        HostAtExit(Second);
        body();
        _exit(99);
    }
    close(report[1]);
    std::string seen;
    char c;
    while (read(report[0], &c, 1) == 1) seen += c;
    close(report[0]);
    waitpid(child, status, 0);
    return seen;
}

TEST(HostProcess, CleanupsRunOnceInReverseOnEveryWayOut) {
    int status = 0;
    EXPECT_EQ(InChild([] { HostExit(3); }, &status), "21");
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    EXPECT_EQ(InChild([] { exit(4); }, &status), "21");
    EXPECT_EQ(WEXITSTATUS(status), 4);

    // A terminating signal: the cleanups, then the status 128 + its number.
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        static int which;
        which = s;
        EXPECT_EQ(InChild([] { kill(getpid(), which); pause(); }, &status), "21") << s;
        EXPECT_TRUE(WIFEXITED(status)) << s;
        EXPECT_EQ(WEXITSTATUS(status), 128 + s) << s;
    }
}

TEST(HostProcess, OwnPathIsTheRunningFile) {
    const char* own = HostOwnPath("whatever-argv0-said");
    EXPECT_TRUE(std::filesystem::equivalent(own, "/proc/self/exe"));
}

}  // namespace

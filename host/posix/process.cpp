// The process on POSIX: the program's own file, and the ways out, each of
// which runs the registered cleanups once (they put the terminal back).
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host.h"

namespace {

constexpr int MaxCleanups = 8;
void (*cleanups[MaxCleanups])();
volatile sig_atomic_t cleanupCount = 0;
volatile sig_atomic_t cleanupsRun = 0;
bool handlersInstalled = false;

char ownPath[4096];

void RunCleanups() {
    if (cleanupsRun) return;
    cleanupsRun = 1;
    for (int i = cleanupCount - 1; i >= 0; --i) cleanups[i]();
}

void OnTerminatingSignal(int signalNumber) {
    RunCleanups();
    // The status a shell reports for a process that a signal ended. Not a
    // re-raise: an interactive shell drops the rest of its command line after
    // a child killed by SIGINT, and "sfx; echo done" should still say done.
    _exit(128 + signalNumber);
}

void InstallHandlers() {
    if (handlersInstalled) return;
    handlersInstalled = true;
    atexit(RunCleanups);
    // Past a file size limit a write fails (EFBIG) and the run reports it,
    // instead of the process ending with the terminal still taken.
    signal(SIGXFSZ, SIG_IGN);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM,
                           SIGUSR1, SIGUSR2, SIGXCPU};
    for (int s : signals) {
        struct sigaction action;
        sigaction(s, nullptr, &action);
        if (action.sa_handler == SIG_IGN) continue;  // an ignored signal stays ignored
        action.sa_handler = OnTerminatingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(s, &action, nullptr);
    }
}

#if defined(__linux__)
// A dynamic loader's file name: ld-linux-x86-64.so.2, ld-musl-aarch64.so.1,
// ld.so. Started as "ld.so ./ARCHIVE" (the usual way round a file system
// mounted noexec), the kernel ran the loader, and /proc/self/exe names it.
bool IsLoaderName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/') base = p + 1;
    if (base[0] != 'l' || base[1] != 'd' || (base[2] != '-' && base[2] != '.')) return false;
    for (const char* p = base; *p != '\0'; ++p)
        if (p[0] == '.' && p[1] == 's' && p[2] == 'o' && (p[3] == '\0' || p[3] == '.')) return true;
    return false;
}
#endif

}  // namespace

const char* HostOwnPath(const char* argv0) {
#if defined(__linux__)
    // argv[0] is only what the shell was given ("sfx" found through PATH, a
    // relative path from elsewhere); the kernel knows the file itself, except
    // when it ran a loader with the program as the loader's argument: then
    // argv[0] is the program's path as the loader opened it.
    ssize_t n = readlink("/proc/self/exe", ownPath, sizeof ownPath - 1);
    if (n > 0) {
        ownPath[n] = '\0';
        struct stat info;
        if (IsLoaderName(ownPath) && stat(argv0, &info) == 0 && S_ISREG(info.st_mode)) return argv0;
        return ownPath;
    }
#endif
    (void)ownPath;
    return argv0;
}

[[noreturn]] void HostExit(int status) {
    RunCleanups();
    exit(status);
}

bool HostAtExit(void (*cleanup)()) {
    if (cleanup == nullptr || cleanupCount >= MaxCleanups) return false;
    InstallHandlers();
    cleanups[cleanupCount] = cleanup;
    cleanupCount = cleanupCount + 1;
    return true;
}

// Fuzz target: the packer's -l and -t on an arbitrary file. Both must end
// with one of the packer's exit statuses, write nothing, and leave no file
// handle or memory block behind.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz/temp_folder.h"
#include "host/host.h"
#include "packer/archive_commands.h"
#include "packer/exit_codes.h"
#include "packer/options.h"

namespace {

std::string directory, file;
int quietErrors = -1;  // /dev/null, put over standard error during a call

int LowestFreeHandle() {
    int fd = open("/dev/null", O_RDONLY);
    close(fd);
    return fd;
}

int Quietly(int (*command)(const PackerOptions&), const PackerOptions& options) {
    // The packer reports every damaged archive on standard error; keep it
    // for libFuzzer's own words (FUZZ_VERBOSE=1 shows the packer's too).
    int saved = -1;
    if (quietErrors >= 0) {
        fflush(stderr);
        saved = dup(2);
        dup2(quietErrors, 2);
    }
    int status = command(options);
    if (saved >= 0) {
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
    return status;
}

void CheckStatus(const char* command, int status) {
    if (status != ExitOk && status != ExitNotArchive && status != ExitBadEntry && status != ExitIoFailed) {
        fprintf(stderr, "packer %s: unexpected exit status %d\n", command, status);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    directory = fuzzsupport::MakeFolder("troxu-fuzz-packer");
    if (directory.empty()) abort();
    file = directory + "/archive.exe";
    if (getenv("FUZZ_VERBOSE") == nullptr) quietErrors = open("/dev/null", O_WRONLY);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, data, size) != ssize_t(size)) abort();
    close(fd);

    int freeHandle = LowestFreeHandle();
    PackerOptions options;
    options.archivePath = file;
    options.quiet = true;
    options.threads = 2;  // the threaded path, without a thread per core for every input
    options.mode = PackerMode::List;
    CheckStatus("-l", Quietly(ListArchive, options));
    options.mode = PackerMode::Test;
    CheckStatus("-t", Quietly(TestArchive, options));

    DIR* dir = opendir(directory.c_str());
    while (dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 && strcmp(e->d_name, "archive.exe") != 0) {
            fprintf(stderr, "packer -l/-t wrote %s\n", e->d_name);
            abort();
        }
    }
    closedir(dir);
    if (LowestFreeHandle() != freeHandle) {
        fprintf(stderr, "packer -l/-t left a file handle open\n");
        abort();
    }
    return 0;
}

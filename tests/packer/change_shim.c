/* Preloaded into troxu by changed_source.sh: changes one source file at the
 * moment the packer first reads it, so that "a file that changes while it is
 * packed" happens at a known point instead of in a race.
 *   TROXU_SHIM_FILE  the file's absolute path
 *   TROXU_SHIM_SIZE  truncate (or extend) it to this many bytes, or
 *   TROXU_SHIM_TOUCH set its modification time to 2001-01-01 (size kept) */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int done;

static void MaybeChange(int fd) {
    const char* file = getenv("TROXU_SHIM_FILE");
    if (done || file == NULL) return;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return;
    path[n] = '\0';
    if (strcmp(path, file) != 0) return;
    done = 1;
    const char* size = getenv("TROXU_SHIM_SIZE");
    if (size != NULL && truncate(file, atoll(size)) != 0) perror("shim: truncate");
    if (getenv("TROXU_SHIM_TOUCH") != NULL) {
        struct timespec times[2] = {{978307200, 0}, {978307200, 0}};
        if (utimensat(AT_FDCWD, file, times, 0) != 0) perror("shim: utimensat");
    }
}

ssize_t read(int fd, void* buffer, size_t count) {
    static ssize_t (*real)(int, void*, size_t);
    if (real == NULL) real = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    MaybeChange(fd);
    return real(fd, buffer, count);
}

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t size) {
    (void)size;
    return read(fd, buffer, count);
}

// File services on POSIX: DOS handles are the process's file descriptors,
// read and written as bytes (there is no text mode to translate).
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include "host/host.h"
#include "host/posix/error.h"

namespace {

uint16_t lastError = 0;

// DOS attribute bits as the host maps them.
constexpr uint16_t AttributeReadOnly = 0x01;
constexpr uint16_t AttributeHidden = 0x02;
constexpr uint16_t AttributeSystem = 0x04;
constexpr uint16_t AttributeArchive = 0x20;

// A handle the system may use: a descriptor that fits the 16-bit handle.
bool ValidHandle(int16_t handle) {
    if (handle < 0) {
        HostSetError(DosErrorInvalidHandle);
        return false;
    }
    return true;
}

int32_t ReadAll(int16_t handle, uint8_t* buffer, uint16_t count) {
    if (!ValidHandle(handle)) return -1;
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(handle, buffer + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done > 0) break;  // what was read counts; the next read reports the error
            HostSetError(HostErrorFromErrno(errno, DosErrorReadFault));
            return -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return int32_t(done);
}

int32_t WriteAll(int16_t handle, const uint8_t* buffer, uint16_t count) {
    if (!ValidHandle(handle)) return -1;
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(handle, buffer + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full disk after some bytes is a short write, as DOS reports it.
            if (done > 0) break;
            HostSetError(HostErrorFromErrno(errno, DosErrorWriteFault));
            return -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return int32_t(done);
}

// The creation mask, read once: attributes give write permission back by it.
mode_t CreationMask() {
    static bool known = false;
    static mode_t mask = 022;
    if (!known) {
        mask = umask(022);
        umask(mask);
        known = true;
    }
    return mask;
}

}  // namespace

void HostSetError(uint16_t dosError) { lastError = dosError; }

uint16_t HostErrorFromErrno(int error, uint16_t fallback) {
    switch (error) {
    case ENOENT: return DosErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return DosErrorPathNotFound;
    case EMFILE:
    case ENFILE: return DosErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ELOOP:
    case EEXIST:
    case ENXIO:
    case ETXTBSY: return DosErrorAccessDenied;
    case EBADF: return DosErrorInvalidHandle;
    case ENOMEM: return DosErrorNotEnoughMemory;
    case EINVAL: return DosErrorInvalidData;
    default: return fallback;
    }
}

uint16_t HostLastError() { return lastError; }

int16_t HostOpenRead(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        HostSetError(HostErrorFromErrno(errno, DosErrorFileNotFound));
        return -1;
    }
    if (fd > 0x7FFF) {
        close(fd);
        HostSetError(DosErrorTooManyOpenFiles);
        return -1;
    }
    return int16_t(fd);
}

int16_t HostCreate(const char* name) {
    // No O_TRUNC and O_NONBLOCK at first: whatever stands at the name is
    // looked at before a byte of it changes, and a FIFO or device there can
    // neither block the open nor be cut. O_NOFOLLOW refuses a symbolic link,
    // dangling or not, so nothing outside the directory is ever written.
    int fd = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        HostSetError(HostErrorFromErrno(errno, DosErrorAccessDenied));
        return -1;
    }
    struct stat info;
    bool refused = fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
                   // A read-only file is refused as DOS refuses it, even to root.
                   (info.st_mode & 0222) == 0 || fd > 0x7FFF;
    if (!refused && info.st_nlink > 1) {
        // Another name of the same file may stand outside this directory:
        // the name gets a new file of its own and the other links keep theirs.
        close(fd);
        if (unlink(name) != 0) {
            HostSetError(HostErrorFromErrno(errno, DosErrorAccessDenied));
            return -1;
        }
        fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) {
            HostSetError(HostErrorFromErrno(errno, DosErrorAccessDenied));
            return -1;
        }
        refused = fd > 0x7FFF;
    }
    if (!refused) {
        int flags = fcntl(fd, F_GETFL);
        refused = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ftruncate(fd, 0) != 0;
    }
    if (refused) {
        close(fd);
        HostSetError(DosErrorAccessDenied);
        return -1;
    }
    return int16_t(fd);
}

int16_t HostCreateNew(const char* name) {
    // O_EXCL with O_CREAT fails on any name that exists, a symbolic link
    // included; what it opens is a fresh regular file.
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        HostSetError(HostErrorFromErrno(errno, DosErrorAccessDenied));
        return -1;
    }
    if (fd > 0x7FFF) {
        close(fd);
        unlink(name);
        HostSetError(DosErrorTooManyOpenFiles);
        return -1;
    }
    return int16_t(fd);
}

int32_t HostRead(int16_t handle, void* buffer, uint16_t count) {
    return ReadAll(handle, static_cast<uint8_t*>(buffer), count);
}

int32_t HostWrite(int16_t handle, const void* buffer, uint16_t count) {
    return WriteAll(handle, static_cast<const uint8_t*>(buffer), count);
}

bool HostSeek(int16_t handle, uint32_t distance, HostSeekOrigin origin, uint32_t* position) {
    if (!ValidHandle(handle)) return false;
    off_t offset;
    int whence;
    switch (origin) {
    case HostSeekStart: offset = off_t(distance); whence = SEEK_SET; break;
    case HostSeekCurrent: offset = off_t(int32_t(distance)); whence = SEEK_CUR; break;
    case HostSeekEnd: offset = off_t(int32_t(distance)); whence = SEEK_END; break;
    default: HostSetError(DosErrorInvalidFunction); return false;
    }
    off_t result = lseek(handle, offset, whence);
    if (result < 0) {
        HostSetError(HostErrorFromErrno(errno, DosErrorInvalidFunction));
        return false;
    }
    if (result > off_t(0xFFFFFFFFu)) {
        // DOS positions are 32 bits; a file beyond that cannot be addressed.
        HostSetError(DosErrorInvalidFunction);
        return false;
    }
    if (position != nullptr) *position = uint32_t(result);
    return true;
}

bool HostTell(int16_t handle, uint32_t* position) {
    return HostSeek(handle, 0, HostSeekCurrent, position);
}

int16_t HostAtEnd(int16_t handle) {
    if (!ValidHandle(handle)) return -1;
    struct stat info;
    off_t here = lseek(handle, 0, SEEK_CUR);
    if (here < 0 || fstat(handle, &info) != 0) {
        HostSetError(HostErrorFromErrno(errno, DosErrorInvalidHandle));
        return -1;
    }
    return here >= info.st_size ? 1 : 0;
}

int16_t HostClose(int16_t handle) {
    if (!ValidHandle(handle)) return -1;
    if (close(handle) != 0 && errno != EINTR) {
        HostSetError(HostErrorFromErrno(errno, DosErrorInvalidHandle));
        return -1;
    }
    return 0;
}

bool HostExists(const char* name) {
    struct stat info;
    if (lstat(name, &info) != 0) {
        HostSetError(HostErrorFromErrno(errno, DosErrorFileNotFound));
        return false;
    }
    return true;
}

bool HostSetFileTime(int16_t handle, uint16_t dosTime, uint16_t dosDate) {
    if (!ValidHandle(handle)) return false;
    struct tm when;
    memset(&when, 0, sizeof when);
    when.tm_year = 80 + (dosDate >> 9);
    when.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
    when.tm_mday = dosDate & 0x1F;
    when.tm_hour = dosTime >> 11;
    when.tm_min = (dosTime >> 5) & 0x3F;
    when.tm_sec = (dosTime & 0x1F) * 2;
    when.tm_isdst = -1;  // the words are local time, whatever the season
    // Month 0 or day 0 are not dates; mktime would move them into the
    // previous month or year, so they are taken as the first.
    if (when.tm_mon < 0) when.tm_mon = 0;
    if (when.tm_mday == 0) when.tm_mday = 1;
    time_t seconds = mktime(&when);
    if (seconds == time_t(-1)) {
        HostSetError(DosErrorInvalidData);
        return false;
    }
    struct timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (futimens(handle, times) != 0) {
        HostSetError(HostErrorFromErrno(errno, DosErrorAccessDenied));
        return false;
    }
    return true;
}

bool HostSetAttributes(const char* name, uint16_t attributes) {
    // Through a descriptor of the very file, so that a name that is (or
    // became) a symbolic link is never followed.
    int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        HostSetError(HostErrorFromErrno(errno, DosErrorFileNotFound));
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        HostSetError(DosErrorAccessDenied);
        return false;
    }
    mode_t mode = info.st_mode & 07777;
    if (attributes & AttributeReadOnly)
        mode &= mode_t(~0222);
    else
        mode |= mode_t(0222 & ~CreationMask());
    bool done = fchmod(fd, mode) == 0;
    if (!done) HostSetError(HostErrorFromErrno(errno, DosErrorAccessDenied));
#if defined(__linux__)
    // Hidden, system and archive have no POSIX meaning; they are kept where
    // the file system keeps user attributes, and silently dropped elsewhere.
    const uint16_t kept = AttributeHidden | AttributeSystem | AttributeArchive;
    if (attributes & kept) {
        char text[8];
        static const char digits[] = "0123456789abcdef";
        text[0] = '0';
        text[1] = 'x';
        text[2] = digits[(attributes >> 4) & 0x0F];
        text[3] = digits[attributes & 0x0F];
        fsetxattr(fd, "user.dos.attributes", text, 4, 0);
    } else {
        fremovexattr(fd, "user.dos.attributes");
    }
#endif
    close(fd);
    return done;
}

bool HostDelete(const char* name) {
    if (unlink(name) != 0) {
        HostSetError(HostErrorFromErrno(errno, DosErrorFileNotFound));
        return false;
    }
    return true;
}

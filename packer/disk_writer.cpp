#include "packer/disk_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include "packer/dos_time.h"

namespace {

constexpr const char* DosAttributesName = "user.dos.attributes";

// What the signal handler removes: one temporary file at a time.
int cleanupDirectory = -1;
char cleanupName[64];

void RemoveTemporaryAndDie(int signalNumber) {
    if (cleanupName[0] != '\0' && cleanupDirectory >= 0) unlinkat(cleanupDirectory, cleanupName, 0);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Hidden, system and archive, where the file system keeps user attributes,
// under the same name and form as the self-extractor uses ("0x21").
void KeepDosAttributes(int fd, uint16_t attributes) {
    if ((attributes & (AttributeHidden | AttributeSystem | AttributeArchive)) == 0) return;
    char text[8];
    snprintf(text, sizeof text, "0x%02x", attributes & 0xFF);
    fsetxattr(fd, DosAttributesName, text, 4, 0);
}

bool MakeDirectories(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) return false;
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

// Moves the finished temporary file to its name; replace or not.
bool PlaceFile(int dir, const char* temporary, const char* name, bool replace, bool* existed) {
    *existed = false;
    if (replace) return renameat(dir, temporary, dir, name) == 0;
    if (renameat2(dir, temporary, dir, name, RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) {
        *existed = true;
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: a hard link cannot replace either.
    if (linkat(dir, temporary, dir, name, 0) == 0) {
        unlinkat(dir, temporary, 0);
        return true;
    }
    if (errno == EEXIST) *existed = true;
    return false;
}

}  // namespace

DiskWriter::~DiskWriter() {
    Abandon();
    if (directory_ >= 0) close(directory_);
    cleanupDirectory = -1;
}

bool DiskWriter::Open(const std::string& directory) {
    if (!MakeDirectories(directory)) return false;
    directory_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0) return false;
    cleanupDirectory = directory_;
    cleanupName[0] = '\0';
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(s, RemoveTemporaryAndDie);
    signal(SIGXFSZ, SIG_IGN);  // a file too large is a write error, not the end
    umask_ = umask(0);
    umask(umask_);
    return true;
}

bool DiskWriter::Exists(const char* name, uint64_t* device, uint64_t* inode) const {
    struct stat st;
    if (fstatat(directory_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    *device = uint64_t(st.st_dev);
    *inode = uint64_t(st.st_ino);
    return true;
}

bool DiskWriter::Begin() {
    error_ = 0;
    for (int attempt = 0; attempt < 100 && out_ < 0; ++attempt) {
        snprintf(cleanupName, sizeof cleanupName, ".troxu-%d-%u", int(getpid()), temporaryNumber_++);
        out_ = openat(directory_, cleanupName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out_ < 0 && errno != EEXIST) break;
    }
    if (out_ < 0) {
        error_ = errno;
        cleanupName[0] = '\0';
        errno = error_;
        return false;
    }
    return true;
}

bool DiskWriter::Write(const uint8_t* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(out_, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += n;
        count -= size_t(n);
    }
    return true;
}

PlaceOutcome DiskWriter::Finish(const EntryHeader& h, bool replace) {
    time_t moment;
    if (TimeFromDosStamp(h.entryTime, h.entryDate, &moment)) {
        timespec times[2] = {{moment, 0}, {moment, 0}};
        futimens(out_, times);
    }
    mode_t mode = (h.entryAttributes & AttributeReadOnly) ? 0444 : 0666;
    bool ok = true;
    if (fchmod(out_, mode & ~umask_) != 0) error_ = errno, ok = false;
    KeepDosAttributes(out_, h.entryAttributes);
    if (close(out_) != 0 && ok) error_ = errno, ok = false;
    out_ = -1;
    bool existed = false;
    if (ok && !PlaceFile(directory_, cleanupName, h.entryName, replace, &existed)) {
        ok = false;
        error_ = errno;
    }
    if (!ok) {
        Abandon();
        return existed ? PlaceOutcome::Existed : PlaceOutcome::Failed;
    }
    cleanupName[0] = '\0';
    return PlaceOutcome::Placed;
}

void DiskWriter::Abandon() {
    if (out_ >= 0) close(out_);
    out_ = -1;
    if (cleanupName[0] != '\0' && directory_ >= 0) unlinkat(directory_, cleanupName, 0);
    cleanupName[0] = '\0';
}

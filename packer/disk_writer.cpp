/*
 * Writes extracted files so that a name shows up only once its contents are complete: each file
 * grows under a temporary name in the target directory and is then renamed. Open comes first; then
 * each file goes through Begin, Write as often as needed, and Finish. After a failed Write the
 * caller must use Abandon, since Finish would place the partial file. The slot taken in Begin
 * links a file to a process-wide name table, which the signal handler reads to unlink leftovers.
 */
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

#include <atomic>

#include "packer/dos_time.h"

namespace {

constexpr const char* DosAttributesName = "user.dos.attributes";

// What the signal handler removes: the temporary files pending, one slot
// each. A slot is taken by an atomic exchange and its name written before
// the file exists, so the handler never misses a file (it may try a name
// that is not there yet, which is harmless).
int cleanupDirectory = -1;
char cleanupNames[PendingFileLimit][48];
std::atomic<bool> slotTaken[PendingFileLimit];
std::atomic<unsigned> temporaryNumber{0};

// Uses only calls allowed in a signal handler. Restoring the default action and raising the signal
// again lets the parent process see the true cause of death.
void RemoveTemporariesAndDie(int signalNumber) {
    for (int i = 0; i < PendingFileLimit; ++i)
        if (slotTaken[i].load() && cleanupNames[i][0] != '\0' && cleanupDirectory >= 0)
            unlinkat(cleanupDirectory, cleanupNames[i], 0);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

int TakeSlot() {
    for (int i = 0; i < PendingFileLimit; ++i) {
        bool expected = false;
        // The exchange lets just one thread win a slot. A failed exchange overwrites expected, so
        // it is set afresh for each slot.
        if (slotTaken[i].compare_exchange_strong(expected, true)) return i;
    }
    return -1;
}

void FreeSlot(int slot) {
    // The name is cleared before the slot is released; the other way round could wipe the name a
    // new owner has just written.
    cleanupNames[slot][0] = '\0';
    slotTaken[slot].store(false);
}

// Hidden, system and archive, where the file system keeps user attributes,
// under the same name and form as the self-extractor uses ("0x21").
void KeepDosAttributes(int fd, uint16_t attributes) {
    if ((attributes & (AttributeHidden | AttributeSystem | AttributeArchive)) == 0) return;
    char text[8];
    // Two padded digits make the text exactly four characters, the length passed below without the
    // final zero: 5 gives 0x05. A failure to set the attribute is ignored, so the file is still
    // extracted.
    snprintf(text, sizeof text, "0x%02x", attributes & 0xFF);
    fsetxattr(fd, DosAttributesName, text, 4, 0);
}

// Creates missing parents first: for a/b/c it makes a, then a/b, then the whole path. EEXIST from
// mkdir is accepted because another process may have created the directory since the stat.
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
    // The kernel tests and renames in one step, so a file that appears at the last moment is not
    // overwritten.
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
    if (directory_ >= 0) close(directory_);
    cleanupDirectory = -1;
}

bool DiskWriter::Open(const std::string& directory) {
    if (!MakeDirectories(directory)) return false;
    directory_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0) return false;
    cleanupDirectory = directory_;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(s, RemoveTemporariesAndDie);
    signal(SIGXFSZ, SIG_IGN);  // a file too large is a write error, not the end
    // The umask can be read only by setting it, so it is put back at once. Finish needs it because
    // fchmod does not apply it.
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

// Expects file->fd to be negative on entry, or the loop would not run. On failure the slot is
// already given back, so nothing is left to abandon.
bool DiskWriter::Begin(PendingFile* file) {
    file->error = 0;
    file->slot = TakeSlot();
    if (file->slot < 0) {
        file->error = EMFILE;
        return false;
    }
    char* name = cleanupNames[file->slot];
    for (int attempt = 0; attempt < 100 && file->fd < 0; ++attempt) {
        snprintf(name, sizeof cleanupNames[0], ".troxu-%d-%u", int(getpid()), temporaryNumber++);
        file->fd = openat(directory_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name already in use is worth another try, with the next number; other errors
        // would just repeat.
        if (file->fd < 0 && errno != EEXIST) break;
    }
    if (file->fd < 0) {
        file->error = errno;
        FreeSlot(file->slot);
        file->slot = -1;
        errno = file->error;
        return false;
    }
    return true;
}

bool DiskWriter::Write(PendingFile* file, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(file->fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns zero sets no errno, so it is reported as a full disk instead of
            // looping forever.
            file->error = n < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += n;
        count -= size_t(n);
    }
    return true;
}

PlaceOutcome DiskWriter::Finish(PendingFile* file, const EntryHeader& h, bool replace) {
    time_t moment;
    // The times are set after the last write, which would otherwise move them again. A stamp that
    // does not convert leaves the current time.
    if (TimeFromDosStamp(h.entryTime, h.entryDate, &moment)) {
        timespec times[2] = {{moment, 0}, {moment, 0}};
        futimens(file->fd, times);
    }
    mode_t mode = (h.entryAttributes & AttributeReadOnly) ? 0444 : 0666;
    bool ok = true;
    // With a umask of 022 an ordinary file gets 0644 and a read-only one 0444. Until here it was
    // 0600.
    if (fchmod(file->fd, mode & ~umask_) != 0) file->error = errno, ok = false;
    KeepDosAttributes(file->fd, h.entryAttributes);
    // Some file systems report a failed write only at close, so this is checked before the rename.
    // An earlier error is kept.
    if (close(file->fd) != 0 && ok) file->error = errno, ok = false;
    file->fd = -1;
    bool existed = false;
    if (ok && !PlaceFile(directory_, cleanupNames[file->slot], h.entryName, replace, &existed)) {
        ok = false;
        // Saved before Abandon, whose own calls may change errno.
        file->error = errno;
    }
    if (!ok) {
        Abandon(file);
        return existed ? PlaceOutcome::Existed : PlaceOutcome::Failed;
    }
    FreeSlot(file->slot);
    file->slot = -1;
    return PlaceOutcome::Placed;
}

// Can be called again harmlessly, since fd and slot become -1. The file is unlinked while the slot
// is still held, so a signal in between still finds its name.
void DiskWriter::Abandon(PendingFile* file) {
    if (file->fd >= 0) close(file->fd);
    file->fd = -1;
    if (file->slot >= 0) {
        if (directory_ >= 0) unlinkat(directory_, cleanupNames[file->slot], 0);
        FreeSlot(file->slot);
        file->slot = -1;
    }
}

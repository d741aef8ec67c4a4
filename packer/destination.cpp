/*
 * Decides whether a pack may write to the given name and finds the file it would really replace.
 * The tests go from cheap to costly: the name itself, a link's target, the file type, the sources,
 * and last a scan of the old contents. One stat buffer is carried through, so once a link is
 * resolved the later tests judge its target.
 */
#include "packer/destination.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "packer/archive_scan.h"
#include "packer/exit_codes.h"

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Whether the file holds an archive this packer would write: a marker found
// the way -l finds it, and entries chained to the end of the file. Asked
// quietly: the refusal that follows says what matters.
bool HoldsArchive(const std::string& path) {
    ArchiveFile archive;
    bool sound = OpenArchive(path, &archive, false) == ExitOk && archive.chainError.empty();
    // A descriptor can be set even when the result is a refusal, so closing depends on fd and not
    // on sound.
    if (archive.fd >= 0) CloseArchive(&archive);
    return sound;
}

}  // namespace

int CheckDestination(const std::string& dest, bool force, const std::vector<SourceFile>& sources,
                     std::string* replaced) {
    *replaced = dest;
    struct stat st;
    // lstat sees a dangling link as a link; stat would report ENOENT and let it pass as a new
    // name.
    if (lstat(dest.c_str(), &st) != 0) {
        if (errno == ENOENT) return ExitOk;
        fprintf(stderr, "troxu: %s: %s\n", dest.c_str(), strerror(errno));
        return ExitRefused;
    }
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        if (realpath(dest.c_str(), target) == nullptr || stat(target, &st) != 0) {
            fprintf(stderr, "troxu: %s: a symbolic link that leads to no file (%s); nothing written\n",
                    dest.c_str(), strerror(errno));
            return ExitRefused;
        }
        *replaced = target;
    }
    if (S_ISDIR(st.st_mode)) {
        fprintf(stderr, "troxu: %s: is a directory\n", dest.c_str());
        return ExitRefused;
    }
    if (!S_ISREG(st.st_mode)) {
        fprintf(stderr, "troxu: %s: %s; DEST must be a regular file or a new name\n", dest.c_str(),
                KindOf(st.st_mode));
        return ExitRefused;
    }
    for (const SourceFile& source : sources) {
        // Device and inode match even when the same file is reached by another spelling or a hard
        // link. Force does not skip this test.
        if (source.device == st.st_dev && source.inode == st.st_ino) {
            fprintf(stderr, "troxu: %s: DEST is also a source (%s)\n", dest.c_str(), source.path.c_str());
            return ExitRefused;
        }
    }
    // With force the scan is not run at all.
    if (!force && !HoldsArchive(*replaced)) {
        fprintf(stderr,
                "troxu: %s: exists and is not an archive made by troxu; nothing written "
                "(give -f to replace it, or name a new DEST)\n",
                dest.c_str());
        return ExitRefused;
    }
    return ExitOk;
}

#include "packer/sources.h"

#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>

#include "archive/entry_header.h"
#include "archive/entry_name.h"
#include "packer/display_name.h"
#include "packer/dos_time.h"

namespace {

constexpr uint64_t LargestFile = 0xFFFFFFFFull;  // the 32-bit size field

bool HasPatternCharacters(const std::string& text) {
    return text.find_first_of("*?[") != std::string::npos;
}

std::string Upper(const std::string& text) {
    std::string result = text;
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return result;
}

// Hidden and system bits that an extraction kept in a user attribute
// ("0x22"), so that they survive a round trip; 0 where there are none.
uint16_t KeptDosAttributes(const std::string& path) {
    char text[16] = {};
    ssize_t n = getxattr(path.c_str(), "user.dos.attributes", text, sizeof text - 1);
    if (n <= 0) return 0;
    char* end = nullptr;
    unsigned long value = strtoul(text, &end, 16);
    return end == text ? 0 : uint16_t(value & 0xFF);
}

void Complain(const std::string& path, const std::string& reason) {
    fprintf(stderr, "troxu: %s: %s\n", DisplayName(path.c_str()).c_str(), DisplayName(reason.c_str()).c_str());
}

// Stats and opens one file; the entry is filled, or the reason is reported.
bool CheckFile(const std::string& path, bool dosNames, bool quiet, SourceFile* file) {
    file->path = path;
    file->name = BaseName(path);
    if (file->name.empty()) {
        Complain(path, "no file name");
        return false;
    }
    if (file->name.size() > EntryNameBytes) {
        Complain(path, "name '" + file->name + "' is longer than 13 bytes");
        return false;
    }
    NameVerdict verdict = CheckEntryName(file->name.c_str(), dosNames ? DeviceNameRule::Dos : DeviceNameRule::None);
    if (verdict != NameVerdict::Accepted) {
        Complain(path, "name '" + file->name + "' refused: " + NameVerdictText(verdict));
        return false;
    }
    // DOS cannot create a file whose name holds one of these, and a stub
    // that fails to create a file ends its run there.
    size_t bad = file->name.find_first_of(" \"*+,;<=>?[]|");
    if (dosNames && bad != std::string::npos) {
        Complain(path, "name '" + file->name + "' refused: DOS file names cannot hold '" + file->name[bad] + "'");
        return false;
    }
    // O_NONBLOCK: a FIFO given by mistake must not stop the packer before it
    // can say that it is not a regular file.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Complain(path, strerror(errno));
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    int statError = errno;
    close(fd);
    if (!ok) {
        Complain(path, strerror(statError));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        Complain(path, "is a directory");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        Complain(path, "not a regular file");
        return false;
    }
    if (uint64_t(st.st_size) > LargestFile) {
        Complain(path, "larger than 4 GiB - 1 bytes, which an entry cannot hold");
        return false;
    }
    file->size = uint64_t(st.st_size);
    file->mtimeSeconds = int64_t(st.st_mtim.tv_sec);
    file->mtimeNanoseconds = long(st.st_mtim.tv_nsec);
    file->device = st.st_dev;
    file->inode = st.st_ino;
    DosStamp stamp = DosStampFromTime(st.st_mtime);
    if (stamp.clamped && !quiet)
        fprintf(stderr, "troxu: warning: %s: modification time outside 1980..2107, stored as %s\n",
                DisplayName(path.c_str()).c_str(), FormatDosStamp(stamp.time, stamp.date).c_str());
    file->dosTime = stamp.time;
    file->dosDate = stamp.date;
    file->attributes = AttributeArchive | ((st.st_mode & S_IWUSR) ? 0 : AttributeReadOnly) |
                       (KeptDosAttributes(path) & (AttributeHidden | AttributeSystem));
    if (dosNames && !quiet && !IsShortDosName(file->name))
        fprintf(stderr, "troxu: warning: %s: '%s' is not an 8.3 name; DOS will shorten it\n",
                DisplayName(path.c_str()).c_str(), DisplayName(file->name.c_str()).c_str());
    return true;
}

}  // namespace

// DOS keeps 8 + 3 characters; a longer name is shortened when a DOS stub
// creates it, which the user should hear about.
bool IsShortDosName(const std::string& name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    return !base.empty() && base.size() <= 8 && extension.size() <= 3 &&
           (dot == std::string::npos || !extension.empty()) && extension.find('.') == std::string::npos &&
           name.find(' ') == std::string::npos;
}

std::string NameAsCreated(const std::string& name, const TargetNameRules& rules) {
    std::string result = rules.caseless ? Upper(name) : name;
    if (!rules.shortensTo83) return result;
    size_t dot = result.find('.');
    std::string base = result.substr(0, dot).substr(0, 8);
    if (dot == std::string::npos) return base;
    std::string extension = result.substr(dot + 1);
    extension = extension.substr(0, extension.find('.')).substr(0, 3);
    return extension.empty() ? base : base + "." + extension;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool CollectSources(const std::vector<std::string>& patterns, bool dosNames, bool quiet,
                    std::vector<SourceFile>* sources) {
    bool ok = true;
    for (const std::string& pattern : patterns) {
        std::vector<std::string> paths;
        bool expanded = false;
        if (HasPatternCharacters(pattern)) {
            glob_t found{};
            int result = glob(pattern.c_str(), GLOB_MARK, nullptr, &found);
            if (result == 0) {
                for (size_t i = 0; i < found.gl_pathc; ++i) {
                    std::string path = found.gl_pathv[i];
                    // A pattern such as 'dir/*' means the files in it; its
                    // subdirectories (marked with a slash) are passed over.
                    if (!path.empty() && path.back() == '/') {
                        if (!quiet) fprintf(stderr, "troxu: %s: directory skipped\n", path.c_str());
                        continue;
                    }
                    paths.push_back(path);
                }
                expanded = true;
            } else if (result != GLOB_NOMATCH) {
                Complain(pattern, "cannot expand the pattern");
                ok = false;
            }
            globfree(&found);
            if (expanded && paths.empty()) {
                Complain(pattern, "matches no file");
                ok = false;
            }
        }
        if (!expanded) {
            // No match: maybe a file whose name holds * ? or [ itself.
            if (HasPatternCharacters(pattern) && access(pattern.c_str(), F_OK) != 0) {
                Complain(pattern, "matches no file");
                ok = false;
                continue;
            }
            paths.push_back(pattern);
        }
        for (const std::string& path : paths) {
            SourceFile file{};
            if (CheckFile(path, dosNames, quiet, &file))
                sources->push_back(file);
            else
                ok = false;
        }
    }
    // Entry names must be unique as the target creates them: the extractor
    // would meet the second one as an existing file. DOS names are the same
    // in any case and once cut to 8.3.
    const TargetNameRules& rules = dosNames ? DosNameRules : HostNameRules;
    std::map<std::string, const SourceFile*> seen;
    for (const SourceFile& file : *sources) {
        std::string created = NameAsCreated(file.name, rules);
        auto [first, fresh] = seen.emplace(created, &file);
        if (fresh) continue;
        if (Upper(first->second->name) == Upper(file.name))
            Complain(file.path, "same entry name '" + file.name + "' as " + first->second->path);
        else
            Complain(file.path, "'" + file.name + "' and '" + first->second->name + "' (" + first->second->path +
                                    ") are both '" + created + "' in DOS");
        ok = false;
    }
    return ok;
}

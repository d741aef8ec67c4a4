// The files a pack takes: patterns expanded, every file checked (readable,
// a regular file, small enough, a name the extractor accepts, no duplicate)
// before anything is written.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct SourceFile {
    std::string path;   // as given or as the pattern matched it
    std::string name;   // the entry name: the path's last component
    uint64_t size;      // when checked: exactly this much is packed
    int64_t mtimeSeconds;        // modification time when checked, to tell
    long mtimeNanoseconds;       // a file that changed before or while packed
    dev_t device;
    ino_t inode;
    uint16_t dosTime;
    uint16_t dosDate;
    uint16_t attributes;
};

// How a target turns an entry name into the file it creates.
struct TargetNameRules {
    bool caseless;      // names that differ only in case are one file
    bool shortensTo83;  // the name is cut to 8 characters, a dot and 3
};
inline constexpr TargetNameRules HostNameRules{false, false};
inline constexpr TargetNameRules DosNameRules{true, true};

// The name of the file the target creates for an entry name: two entries
// with the same one would land in one file. DOS cuts "LONGNAME1.TXT" to
// "LONGNAME.TXT" and "NOTES.TEXT" to "NOTES.TEX", in upper case.
std::string NameAsCreated(const std::string& name, const TargetNameRules& rules);

// Whether DOS keeps the name as it is: 1 to 8 characters, optionally a dot
// and 1 to 3 more, no second dot, no space.
bool IsShortDosName(const std::string& name);

// Expands the patterns (glob(3); a SOURCE without a match is taken as a plain
// name) and checks every file. Each problem is reported on standard error,
// naming the file; false when there was any. dosNames also refuses DOS device
// names and compares names as DOS creates them (DosNameRules).
bool CollectSources(const std::vector<std::string>& patterns, bool dosNames, bool quiet,
                    std::vector<SourceFile>* sources);

// The last component of a path ("a/b/c.txt" -> "c.txt").
std::string BaseName(const std::string& path);

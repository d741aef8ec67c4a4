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

// Expands the patterns (glob(3); a SOURCE without a match is taken as a plain
// name) and checks every file. Each problem is reported on standard error,
// naming the file; false when there was any. dosNames also refuses DOS device
// names and compares names without regard to case.
bool CollectSources(const std::vector<std::string>& patterns, bool dosNames, bool quiet,
                    std::vector<SourceFile>* sources);

// The last component of a path ("a/b/c.txt" -> "c.txt").
std::string BaseName(const std::string& path);

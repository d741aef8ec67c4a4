// A fuzz target's scratch folder: made once under $TMPDIR (else /tmp) and
// removed with everything in it when the process exits, whether libFuzzer
// returns from main or calls exit() at the end of its runs. A crash leaves
// the folder as it was, beside the crash's artifact.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace fuzzsupport {

inline std::string& FolderToRemove() {
    static std::string folder;
    return folder;
}

inline int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

inline void RemoveFolder() {
    if (!FolderToRemove().empty()) nftw(FolderToRemove().c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

// "" when the folder cannot be made.
inline std::string MakeFolder(const char* name) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return "";
    if (FolderToRemove().empty()) atexit(RemoveFolder);
    FolderToRemove() = pattern;
    return pattern;
}

}  // namespace fuzzsupport

/*
 * Creates a uniquely named directory for a test and, on destruction, deletes it in two passes,
 * first giving the owner access to its directories and then removing the tree.
 */
#include "tests/support/scratch_directory.h"

#include <errno.h>
#include <ftw.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

namespace {

int OpenUp(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) chmod(path, (st->st_mode & 07777) | S_IRWXU);
    return 0;
}

}  // namespace

void RemoveTree(const std::string& path) {
    // Pre-order, so that each directory is opened up before it is read.
    nftw(path.c_str(), OpenUp, 16, FTW_PHYS);
    // This overload reports a failed removal without throwing, which matters because the
    // destructor ends up here.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

ScratchDirectory::ScratchDirectory(const std::string& prefix) {
    std::string base = testing::TempDir();
    if (base.empty() || base.back() != '/') base += '/';
    std::string pattern = base + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp overwrites the six X characters in place, so it needs a writable, NUL-terminated
    // buffer.
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) {
        path_ = name.data();
        made_ = true;
    } else {
        ADD_FAILURE() << "cannot make a scratch directory " << pattern << ": " << strerror(errno);
        path_ = base + prefix + "-unmade/nowhere";
    }
}

ScratchDirectory::~ScratchDirectory() {
    if (made_ && !keep_) RemoveTree(path_);
}

// The scratch directory goes with everything in it, even parts a test left
// without write or search permission, and never follows a link out.
#include "tests/support/scratch_directory.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(ScratchDirectory, GoesWithLockedContentsAndLeavesWhatLinksPointAt) {
    ScratchDirectory outside("troxu-support-outside");
    ASSERT_TRUE(outside.Made());
    std::ofstream(outside.In("KEEP")) << "keep";
    std::string path;
    {
        ScratchDirectory scratch("troxu-support");
        ASSERT_TRUE(scratch.Made());
        path = scratch.Path();
        EXPECT_EQ(path.rfind(testing::TempDir(), 0), 0u) << path;
        ASSERT_EQ(mkdir(scratch.In("locked").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(scratch.In("locked/closed").c_str(), 0755), 0);
        std::ofstream(scratch.In("locked/closed/F")) << "f";
        ASSERT_EQ(symlink(outside.Path().c_str(), scratch.In("locked/LINK").c_str()), 0);
        ASSERT_EQ(chmod(scratch.In("locked/closed").c_str(), 0), 0);
        ASSERT_EQ(chmod(scratch.In("locked").c_str(), 0500), 0);
    }
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(Exists(outside.In("KEEP")));
}

}  // namespace

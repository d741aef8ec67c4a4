// The POSIX file services in a scratch directory.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/host.h"
#include "tests/support/file_stamp.h"
#include "tests/support/scratch_directory.h"

namespace {

// Changes the process's current directory to the scratch one, so tests can use bare names.
// previous stays empty if the scratch directory could not be made; TearDown runs even then and has
// nothing to restore.
class HostFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.Made());
        dir = scratch.Path();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        if (!previous.empty()) std::filesystem::current_path(previous);
    }
    static void Put(const char* name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string Get(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    ScratchDirectory scratch{"troxu-host"};
    std::string dir;
    std::filesystem::path previous;
};

TEST_F(HostFiles, ReadSeekTellAndEndOfFile) {
    Put("data", "0123456789");
    int16_t h = HostOpenRead("data");
    ASSERT_GE(h, 0);
    char buffer[16] = {};
    EXPECT_EQ(HostRead(h, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    uint32_t position = 0;
    EXPECT_TRUE(HostTell(h, &position));
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(HostAtEnd(h), 0);
    // The offset is signed in spite of its type: -2 from the end of ten bytes is 8, and the next
    // read gets the two bytes left.
    EXPECT_TRUE(HostSeek(h, uint32_t(-2), HostSeekEnd, &position));
    EXPECT_EQ(position, 8u);
    EXPECT_EQ(HostRead(h, buffer, 16), 2);
    EXPECT_EQ(HostAtEnd(h), 1);
    EXPECT_EQ(HostRead(h, buffer, 16), 0);
    EXPECT_TRUE(HostSeek(h, 20, HostSeekStart, &position));  // past the end, as DOS allows
    EXPECT_EQ(HostAtEnd(h), 1);
    EXPECT_EQ(HostClose(h), 0);
    EXPECT_EQ(HostOpenRead("missing"), -1);
    EXPECT_EQ(HostLastError(), DosErrorFileNotFound);
    EXPECT_EQ(HostRead(-1, buffer, 1), -1);
    EXPECT_EQ(HostLastError(), DosErrorInvalidHandle);
}

TEST_F(HostFiles, CreateCutsAnOrdinaryFileAndRefusesEverythingElse) {
    Put("old", "previous contents");
    int16_t h = HostCreate("old");
    ASSERT_GE(h, 0);
    EXPECT_EQ(HostWrite(h, "new", 3), 3);
    // A write of no bytes succeeds and leaves the file at the three just written.
    EXPECT_EQ(HostWrite(h, "", 0), 0);
    EXPECT_EQ(HostClose(h), 0);
    EXPECT_EQ(Get("old"), "new");

    // umask can be read only by setting it, so the old value is put back at once. With 022 a new
    // file gets 0666 & ~022 = 0644.
    mode_t mask = umask(022);
    umask(mask);
    h = HostCreate("fresh");
    ASSERT_GE(h, 0);
    HostClose(h);
    struct stat info;
    ASSERT_EQ(stat("fresh", &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);

    // Never through a symbolic link, dangling or not; never a directory, a
    // FIFO (which must not block) or a read-only file, even for root.
    Put("target", "keep");
    ASSERT_EQ(symlink("target", "link"), 0);
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    ASSERT_EQ(mkdir("folder", 0755), 0);
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    Put("locked", "keep");
    ASSERT_EQ(chmod("locked", 0444), 0);
    for (const char* name : {"link", "dangling", "folder", "pipe", "locked"}) {
        EXPECT_EQ(HostCreate(name), -1) << name;
        EXPECT_EQ(HostLastError(), DosErrorAccessDenied) << name;
    }
    // A refusal must leave no trace: the link's target and the locked file keep their bytes, and
    // the dangling link's target is not created.
    EXPECT_EQ(Get("target"), "keep");
    EXPECT_EQ(Get("locked"), "keep");
    EXPECT_FALSE(std::filesystem::exists("nowhere"));

    // A hard link is not written through either: the name gets a new file.
    ASSERT_EQ(link("target", "twin"), 0);
    h = HostCreate("twin");
    ASSERT_GE(h, 0);
    EXPECT_EQ(HostWrite(h, "other", 5), 5);
    HostClose(h);
    EXPECT_EQ(Get("target"), "keep");
    EXPECT_EQ(Get("twin"), "other");
}

TEST_F(HostFiles, ExistenceIsReadableAttributes) {
    Put("file", "x");
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    ASSERT_EQ(mkdir("folder", 0755), 0);
    EXPECT_TRUE(HostExists("file"));
    // A dangling link counts as existing, so the name itself is looked at and not what it points
    // to.
    EXPECT_TRUE(HostExists("dangling"));
    EXPECT_TRUE(HostExists("folder"));
    EXPECT_FALSE(HostExists("missing"));
    EXPECT_TRUE(HostDelete("file"));
    EXPECT_FALSE(HostExists("file"));
    EXPECT_FALSE(HostDelete("file"));
}

TEST_F(HostFiles, DateAndTimeAreLocalDosWords) {
    int16_t h = HostCreate("dated");
    ASSERT_GE(h, 0);
    // 23 June 1994, 12:34:56.
    uint16_t date = uint16_t((14 << 9) | (6 << 5) | 23);
    // Seconds are stored in steps of two, so 28 is 56 and an odd second could not come back.
    uint16_t time = uint16_t((12 << 11) | (34 << 5) | (56 / 2));
    // Time comes before date, and both are 16-bit words, so a swap would compile.
    EXPECT_TRUE(HostSetFileTime(h, time, date));
    HostClose(h);
    EXPECT_EQ(LocalStamp("dated"), "1994-06-23 12:34:56");
}

TEST_F(HostFiles, ReadOnlyAttributeClearsAndRestoresWritePermission) {
    mode_t mask = umask(022);
    umask(mask);
    Put("file", "x");
    ASSERT_EQ(chmod("file", 0666 & ~mask), 0);
    struct stat info;
    // 0x01 is read-only and 0x20 archive: the first call takes the write bits away and leaves
    // reading alone, the second gives back as much writing as the umask allows.
    EXPECT_TRUE(HostSetAttributes("file", 0x21));
    ASSERT_EQ(stat("file", &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u);
    EXPECT_EQ(info.st_mode & 0444, 0444u & ~mask);
    EXPECT_TRUE(HostSetAttributes("file", 0x20));
    ASSERT_EQ(stat("file", &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0222u & ~mask);

    // Hidden, system and archive are kept as text where the file system
    // keeps user attributes (the packer reads them back), else dropped.
    EXPECT_TRUE(HostSetAttributes("file", 0x26));
    char kept[8] = {};
    // getxattr adds no terminating zero; the byte held back keeps the one from the initialiser for
    // the string comparison.
    ssize_t n = getxattr("file", "user.dos.attributes", kept, sizeof kept - 1);
    if (n >= 0) {
        EXPECT_STREQ(kept, "0x26");
        // With no attribute left the stored text is removed, not set to zero.
        EXPECT_TRUE(HostSetAttributes("file", 0x00));
        EXPECT_LT(getxattr("file", "user.dos.attributes", kept, sizeof kept), 0);
    }

    // A symbolic link at the name is not followed.
    Put("target", "x");
    ASSERT_EQ(chmod("target", 0644), 0);
    ASSERT_EQ(symlink("target", "link"), 0);
    EXPECT_FALSE(HostSetAttributes("link", 0x01));
    ASSERT_EQ(stat("target", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

}  // namespace

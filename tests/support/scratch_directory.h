// A fresh directory for one test under testing::TempDir() ($TEST_TMPDIR or
// $TMPDIR, else /tmp), removed with everything in it when the object goes,
// even what a test left without write permission.
//
//   ScratchDirectory scratch("troxu-driver");
//   ASSERT_TRUE(scratch.Made());
//   WriteFile(scratch.In("SAMPLE.EXE"), ...);
#pragma once

#include <string>

class ScratchDirectory {
public:
    // The directory is named prefix-XXXXXX. When it cannot be made, the
    // test fails here and Path() names a directory that does not exist.
    explicit ScratchDirectory(const std::string& prefix = "troxu-test");
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    bool Made() const { return made_; }
    const std::string& Path() const { return path_; }
    std::string In(const std::string& name) const { return path_ + "/" + name; }
    // Leave the directory in place when the object goes (to look at it after
    // a failure).
    void Keep() { keep_ = true; }

private:
    std::string path_;
    bool made_ = false;
    bool keep_ = false;
};

// Removes a tree, first giving its owner write and search permission on every
// directory in it; symbolic links are removed, never followed.
void RemoveTree(const std::string& path);

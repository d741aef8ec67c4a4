// Which entry names each target's stub can create, as troxu decides before
// it writes anything.
#include <gtest/gtest.h>

#include "packer/sources.h"
#include "packer/targets.h"

// Every target carried, with a one-byte stand-in for its stub.
const uint8_t Stub_linux_x86_64[] = {1};
const size_t Stub_linux_x86_64Size = 1;
const uint8_t Stub_linux_aarch64[] = {1};
const size_t Stub_linux_aarch64Size = 1;
const uint8_t Stub_windows_x86_64[] = {1};
const size_t Stub_windows_x86_64Size = 1;
const uint8_t Stub_dos[] = {1};
const size_t Stub_dosSize = 1;

namespace {

const Target& Named(const char* name) {
    const Target* target = FindTarget(name);
    EXPECT_NE(target, nullptr) << name;
    return *target;
}

TEST(TargetNames, EachTargetRefusesWhatItsSystemCannotHold) {
    struct Case {
        const char* target;
        const char* name;
        bool refused;
    };
    const Case cases[] = {
        // Linux holds any bare name; only what no stub takes is refused.
        {"linux-x86_64", "NUL.TXT", false},
        {"linux-x86_64", "a<b|c?.TXT", false},
        {"linux-aarch64", "TRAIL.", false},
        {"linux-x86_64", "dir/A.TXT", true},
        // Windows: its characters, its devices (any extension, blanks before
        // the dot), and a dot or blank at the end.
        {"windows-x86_64", "A<B.TXT", true},
        {"windows-x86_64", "WHY?.TXT", true},
        {"windows-x86_64", "PIPE|.TXT", true},
        {"windows-x86_64", "COM9.LOG", true},
        {"windows-x86_64", "lpt4", true},
        {"windows-x86_64", "nul .txt", true},
        {"windows-x86_64", "CONOUT$", true},
        {"windows-x86_64", "TRAIL.", true},
        {"windows-x86_64", "BLANK ", true},
        {"windows-x86_64", "COM10.TXT", false},
        {"windows-x86_64", "CONSOLE.TXT", false},
        {"windows-x86_64", "A+B;C.TXT", false},
        {"windows-x86_64", "long name.text", false},
        // DOS: its devices and the characters its names cannot hold.
        {"dos", "NUL.TXT", true},
        {"dos", "CLOCK$.X", true},
        {"dos", "A+B.TXT", true},
        {"dos", "TWO WORD", true},
        {"dos", "COM5.TXT", false},
        {"dos", "README.TXT", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!TargetNameRefusal(Named(c.target), c.name).empty(), c.refused) << c.target << " " << c.name;
}

TEST(TargetNames, DestinationDevicesAndCaseClashes) {
    EXPECT_TRUE(IsDeviceName(Named("windows-x86_64"), "AUX.EXE"));
    EXPECT_TRUE(IsDeviceName(Named("dos"), "con.exe"));
    EXPECT_FALSE(IsDeviceName(Named("linux-x86_64"), "CON"));

    std::vector<SourceFile> sources(2);
    sources[0].path = "a/readme.txt";
    sources[0].name = "readme.txt";
    sources[1].path = "b/README.TXT";
    sources[1].name = "README.TXT";
    EXPECT_TRUE(CheckDistinctNames(Named("linux-x86_64"), sources));
    EXPECT_FALSE(CheckDistinctNames(Named("windows-x86_64"), sources));
    // DOS clashes (case and the 8.3 cut) are refused as the sources are
    // collected (tests/packer/refusals.sh), not twice.
    EXPECT_TRUE(CheckDistinctNames(Named("dos"), sources));
}

}  // namespace

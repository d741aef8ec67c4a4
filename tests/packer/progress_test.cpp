// The packer's progress line: what it shows and that it never passes the
// terminal's width, from a 20-column pane to a wide one.
#include "packer/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ProgressFigures Figures(size_t file, size_t files, uint64_t done, uint64_t total, double seconds,
                        const std::string& name) {
    ProgressFigures f;
    f.file = file;
    f.files = files;
    f.done = done;
    f.total = total;
    f.seconds = seconds;
    f.name = name;
    return f;
}

TEST(ProgressLine, NeverReachesTheLastColumn) {
    const ProgressFigures cases[] = {
        Figures(1, 1, 0, 0, 0, "EMPTY.DAT"),
        Figures(3, 12, 15728640, 200000066, 2.5, "BIG.TXT"),
        Figures(999, 1000, 4294967295ull * 900, 4294967295ull * 1000, 3600 * 30, "ABCDEFGH.TXTX"),
        Figures(7, 9, 100, 50, 1, "done.txt"),  // more done than expected: held at the total
    };
    for (const ProgressFigures& f : cases) {
        for (size_t width = 1; width <= 200; ++width) {
            std::string line = FormatProgressLine(f, width);
            EXPECT_LT(line.size(), width) << f.name << " at " << width << ": '" << line << "'";
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        }
    }
}

TEST(ProgressLine, ShowsFilesBytesRateAndTimeLeft) {
    ProgressFigures f = Figures(3, 12, 15728640, 200000066, 2.0, "BIG.TXT");
    // 15 MiB in 2 s: 7.5 MiB/s, 23.4 s for the 175.7 MiB left.
    EXPECT_EQ(FormatProgressLine(f, 200), "3/12 files  15.0 of 190.7 MiB  7%  7.5 MiB/s  0:23 left  BIG.TXT");
    // A 40-column pane keeps every figure in the narrow form.
    EXPECT_EQ(FormatProgressLine(f, 40), "3/12 15.0/190.7M 7% 7.5M/s 0:23 BIG.TXT");
    // Narrower: the name is cut, then the time left and the rate go.
    EXPECT_EQ(FormatProgressLine(f, 39), "3/12 15.0/190.7M 7% 7.5M/s 0:23 BIG.T~");
    EXPECT_EQ(FormatProgressLine(f, 38), "3/12 15.0/190.7M 7% 7.5M/s BIG.TXT");
    EXPECT_EQ(FormatProgressLine(f, 20), "3/12 15.0/190.7M 7%");
    // Before half a second there is no rate to speak of.
    f.seconds = 0.1;
    EXPECT_EQ(FormatProgressLine(f, 200), "3/12 files  15.0 of 190.7 MiB  7%  BIG.TXT");
}

TEST(ProgressLine, HumanBytes) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},          {1023, "1023 bytes"},        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},       {200000066, "190.7 MiB"},    {4294967295ull, "4.0 GiB"},
        {5ull << 40, "5.0 TiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(HumanBytes(c.bytes), c.text) << c.bytes;
}

}  // namespace

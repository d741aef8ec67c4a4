// The round-trip report itself: where it says two buffers part.
#include "tests/support/first_difference.h"

#include <gtest/gtest.h>

namespace {

// The rows cover equal buffers, a difference deep inside, one at byte 0, and either side ending
// first; the row with a NUL shows that it counts as a byte.
TEST(FirstDifference, NamesTheFirstByteThatDiffersAndBothSizes) {
    std::string big(100000, 'a');
    std::string changed = big;
    changed[70000] = 'b';
    const struct {
        std::string got, want, report;
    } cases[] = {
        {"", "", ""},
        {"abc", "abc", ""},
        {big, changed, "byte 70000: 0x61 vs 0x62, sizes 100000 and 100000"},
        {"xbc", "abc", "byte 0: 0x78 vs 0x61, sizes 3 and 3"},
        {"ab", "abc", "byte 2: end vs 0x63, sizes 2 and 3"},
        {std::string("ab\0", 3), "ab", "byte 2: 0x00 vs end, sizes 3 and 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(FirstDifference(c.got, c.want), c.report) << c.report;
    EXPECT_FALSE(SameBytes("got", "want", std::vector<uint8_t>{0xFF}, std::vector<uint8_t>{}));
    // The literal becomes a view through strlen, so it holds one byte and equals the one-element
    // vector.
    EXPECT_TRUE(SameBytes("got", "want", std::vector<uint8_t>{0xFF}, "\xFF"));
}

}  // namespace

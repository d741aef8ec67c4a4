// Names as the packer prints them: nothing a terminal would act on gets
// through, printable UTF-8 does, and columns count what is shown.
#include <gtest/gtest.h>

#include "packer/display_name.h"

namespace {

TEST(DisplayName, EscapesWhatATerminalWouldActOn) {
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {
        {"PLAIN.TXT", "PLAIN.TXT"},
        {"", "\"\""},
        {"A\x1B[2J", "A\\x1B[2J"},             // ESC (C0)
        {"A\x7F", "A\\x7F"},                   // DEL
        {"A\x9B" "1m", "A\\x9B1m"},            // a lone C1 byte, CSI to an 8-bit terminal
        {"A\xC2\x9B" "1m", "A\\xC2\\x9B1m"},   // the same control as UTF-8
        {"caf\xC3\xA9", "caf\xC3\xA9"},        // printable UTF-8 stays
        {"\xE6\x97\xA5.TXT", "\xE6\x97\xA5.TXT"},
        {"A\xE2\x80\xAE" "B", "A\\xE2\\x80\\xAEB"},  // right-to-left override
        {"A\xC3", "A\\xC3"},                   // cut sequence
        {"A\xC0\xAF", "A\\xC0\\xAF"},          // overlong '/'
        {"A\xED\xA0\x80", "A\\xED\\xA0\\x80"}, // surrogate
        {"A\\x41", "A\\x5Cx41"},               // a backslash cannot forge an escape
    };
    for (const Case& c : cases) EXPECT_EQ(DisplayName(c.name), c.shown) << c.shown;
}

TEST(DisplayName, WidthCountsColumns) {
    EXPECT_EQ(DisplayWidth("ABC"), 3u);
    EXPECT_EQ(DisplayWidth("caf\xC3\xA9"), 4u);             // two bytes, one column
    EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1u);               // combining acute accent
    EXPECT_EQ(DisplayWidth("\xE6\x97\xA5\xE6\x9C\xAC"), 4u); // two wide characters
    EXPECT_EQ(PadToWidth("caf\xC3\xA9", 6), "caf\xC3\xA9  ");
    EXPECT_EQ(PadToWidth("LONGER", 3), "LONGER");
}

}  // namespace

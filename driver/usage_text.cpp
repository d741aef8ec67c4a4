/*
 * Holds the usage text and checks its length while compiling; the header's extern declaration must
 * come first, since constexpr alone would give the array internal linkage.
 */
#include "driver/usage_text.h"

// Every blank counts; the backslashes are the text's own.
constexpr char UsageText[UsageTextBytes + 1] =
    "\n\r"
    "How to use TROXU:\n\r"
    " \n\r"
    "C:\\UTIL\\TROXU C:\\TEST\\*.EXE  A:\\DRAW\\DWG\\*.PIC  B:\\ALL \n\r"
    "|           | |           |  |               |  |     |\n\r"
    "|           | |           |  |               |  |     |\n\r"
    "|___________| |___________|  |_______________|  |_____|\n\r"
    " location       compress         compress         save\n\r"
    "    of             all              all         everything\n\r"
    "  TROXU        .EXE files       .PIC files      to b drive\n\r"
    " in this         in this          in this       as ALL.EXE\n\r"
    " directory      directory        directory\n\r";

namespace {
constexpr uint16_t Length(const char* text) {
    uint16_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}
// A literal too long for the array fails by itself, but a shorter one would be padded with NULs
// unnoticed; the count stops at the first NUL, so it exposes that.
static_assert(Length(UsageText) == UsageTextBytes, "the usage text is 532 bytes");
}  // namespace

// Entry names as the packer prints them: a name comes from the archive (or
// from a directory) and may hold any byte, so what reaches a terminal is made
// safe first, and columns are counted in what a terminal shows.
#pragma once

#include <stddef.h>

#include <string>

// The name with every byte that is not printable text shown as \xNN: C0 and
// C1 controls, DEL, bytes that are no valid UTF-8, and the invisible format
// characters (bidirectional overrides, zero-width marks). Printable UTF-8
// stays as it is; a backslash becomes \x5C, so the escape cannot be forged;
// an empty name is shown as "".
std::string DisplayName(const char* name);

// The columns a terminal gives text that DisplayName made: wide East Asian
// characters count two, combining marks none.
size_t DisplayWidth(const std::string& text);

// The text followed by spaces up to `width` columns.
std::string PadToWidth(const std::string& text, size_t width);

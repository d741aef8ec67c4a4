// Entry names as the packer prints them: a name comes from the archive and
// may hold any byte, so what reaches a terminal is made safe first.
#pragma once

#include <string>

// The name with every byte that is not printable text shown as \xNN (and
// a backslash as \x5C); an empty name as "".
std::string DisplayName(const char* name);

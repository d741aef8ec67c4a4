// What DEST may be before a pack replaces it. A slip of the command line
// (`troxu *.TXT`, DEST forgotten) must not turn someone's text file into a
// self-extractor, and a device or FIFO is never written through.
#pragma once

#include <string>
#include <vector>

#include "packer/sources.h"

// Checks DEST and gives the path of the file that will be replaced: DEST
// itself, or the file a symbolic link DEST points to (the link is kept and
// then leads to the new archive). Refused, with a message naming DEST: a
// directory, a device, a FIFO or a socket (even with force), a dangling
// link, one of the sources, and an existing file that holds no archive with
// a sound chain of entries (unless force). ExitOk or ExitRefused.
int CheckDestination(const std::string& dest, bool force, const std::vector<SourceFile>& sources,
                     std::string* replaced);

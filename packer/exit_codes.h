// The packer's exit statuses. Scripts tell success from failure by 0; the
// other values say which kind of failure it was (the README lists them).
#pragma once

enum PackerExit : int {
    ExitOk = 0,
    ExitUsage = 1,        // bad command line, or a feature this build lacks
    ExitRefused = 2,      // a source, an entry name or DEST was refused; nothing was written
    ExitIoFailed = 3,     // reading a source or writing a file failed; an existing DEST is untouched
    ExitNotArchive = 4,   // FILE holds no archive, or its entry chain is broken
    ExitBadEntry = 5,     // an entry failed its check (Crc16, stream, size, name)
    ExitFilesExist = 6,   // -x without -o or -n: files that exist were left alone
};

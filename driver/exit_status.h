// Exit status of a self-extractor run, so that scripts can tell success from
// failure. The packer documents the same table.
//
//   0  every entry written, or skipped at the user's wish (a checksum
//      mismatch the user chose to keep counts as written)
//   1  the decompression WorkArea could not be obtained (the box stays up)
//   2  the user declined the start question
//   3  no archive: the program's own file could not be read, holds no
//      marker, or there was no memory for the screen copy
//   4  an entry failed: damaged or refused header, file not created, read
//      or write failed, compressed data refused, checksum answered no
//   128 + n  ended by signal n (130: Ctrl-C, or Ctrl-Break on DOS, while
//      files are being written); the file being written is removed
#pragma once

enum ExitStatus : int {
    ExitAllDone = 0,
    ExitNoWorkArea = 1,
    ExitDeclined = 2,
    ExitNoArchive = 3,
    ExitEntryFailed = 4,
};

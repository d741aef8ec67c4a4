// One progress line on a terminal for long work over a set of files: rewritten
// in place with \r, cut to the terminal's width, at most ten times a second.
//
//   3/12 files  15.0 of 190.7 MiB  7%  12.3 MiB/s  0:14 left  BIG.TXT
//   3/12 15.0/190.7M 7% 12.3M/s 0:14 BIG.TXT        (on a narrow terminal)
//
// Nothing is drawn when disabled (standard error not a terminal, -q).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// What the line shows, apart from any terminal.
struct ProgressFigures {
    size_t file = 0;              // the file at work, 1-based
    size_t files = 0;
    uint64_t done = 0;            // bytes over all files
    uint64_t total = 0;
    double seconds = 0;           // since the work began
    std::string name;             // of the file at work
};

// The line for the figures, at most width - 1 columns (the last column is
// left alone so that no terminal wraps): the wide form where it fits, else
// the narrow one, with the name cut ("~") and then the time left, the rate
// and the name dropped as the room shrinks.
std::string FormatProgressLine(const ProgressFigures& figures, size_t width);

// 1536 -> "1.5 KiB", 190.7 MiB, ...; below 1 KiB in bytes.
std::string HumanBytes(uint64_t bytes);

// The columns of the terminal on standard error: TIOCGWINSZ, else $COLUMNS,
// else 80.
size_t TerminalWidth();

class ProgressLine {
public:
    // enabled: draw at all; total bytes and files of the whole work.
    ProgressLine(bool enabled, uint64_t totalBytes, size_t totalFiles);
    ~ProgressLine() { Clear(); }

    // A new file begins; its bytes count from 0. Drawn now unless the line
    // was drawn less than 100 ms ago (many small files).
    void StartFile(const std::string& name, uint64_t size);
    // Bytes of the current file done so far (drawn when 100 ms have passed).
    void Update(uint64_t doneInFile);
    // The current file is done: its whole size counts as done.
    void FinishFile();
    // Bytes done over all files, when several files are worked on at once
    // (the current file is then the one whose turn it is).
    void SetDone(uint64_t overall);
    // Wipes the line (before other output, and at the end).
    void Clear();

private:
    void Draw();
    double Seconds() const;

    bool enabled_;
    ProgressFigures figures_;
    uint64_t fileStart_ = 0;      // figures_.done when the current file began
    uint64_t fileSize_ = 0;
    double lastDraw_ = -1;
    double startTime_ = 0;
    size_t drawnColumns_ = 0;     // of the line now on the terminal
};

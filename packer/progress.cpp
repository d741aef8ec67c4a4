/*
 * Formats byte counts and a one-line progress report, and keeps that report current on standard
 * error. ProgressLine gathers figures as work advances; a draw adds the elapsed time, measures the
 * terminal and has FormatProgressLine build the text. Draws closer than 0.1 s to the last are
 * skipped, and the figures they would have shown wait for a later one. Files handled in turn go
 * through StartFile, Update and FinishFile in that order, because each file's offset is the byte
 * count reached before it.
 */
#include "packer/progress.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr double RedrawSeconds = 0.1;

// Monotonic, so setting the system clock cannot distort the rate or the redraw interval.
double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string Clock(double seconds) {
    // Rounds to the nearest second first, so 59.6 becomes 60 and prints as "1:00", not "0:60".
    unsigned long s = (unsigned long)(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        snprintf(text, sizeof text, "%lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
    else
        snprintf(text, sizeof text, "%lu:%02lu", s / 60, s % 60);
    return text;
}

// The unit of a figure: the largest power of 1024 that leaves it >= 1.
int UnitOf(uint64_t bytes) {
    // Stops at 4, the last index of unitNames. 1536 passes 1024 but not 1024 << 10, giving unit 1.
    int unit = 0;
    while (unit < 4 && bytes >= (uint64_t(1024) << (10 * unit))) ++unit;
    return unit;
}

const char* const unitNames[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};

std::string InUnit(uint64_t bytes, int unit) {
    char text[32];
    if (unit == 0)
        snprintf(text, sizeof text, "%llu", (unsigned long long)bytes);
    else
        snprintf(text, sizeof text, "%.1f", double(bytes) / double(uint64_t(1) << (10 * unit)));
    return text;
}

}  // namespace

std::string HumanBytes(uint64_t bytes) {
    int unit = UnitOf(bytes);
    return InUnit(bytes, unit) + " " + unitNames[unit];
}

std::string FormatProgressLine(const ProgressFigures& f, size_t width) {
    size_t room = width > 1 ? width - 1 : 0;
    // Clamped so that the percentage cannot pass 100 and total - done cannot wrap around.
    uint64_t done = f.done < f.total ? f.done : f.total;
    unsigned percent = f.total == 0 ? 100 : unsigned(done * 100 / f.total);
    // The total picks the unit for both figures, so they compare directly and the unit is printed
    // once.
    int unit = UnitOf(f.total);
    char text[160];
    snprintf(text, sizeof text, "%zu/%zu files  %s of %s %s  %u%%", f.file, f.files, InUnit(done, unit).c_str(),
             InUnit(f.total, unit).c_str(), unitNames[unit], percent);
    std::string wide = text;
    // The narrow form: "1/3 16.5/38.6M 42%" (units by their first letter).
    const char* letter = unit == 0 ? "B" : unitNames[unit];
    snprintf(text, sizeof text, "%zu/%zu %s/%s%.1s %u%%", f.file, f.files, InUnit(done, unit).c_str(),
             InUnit(f.total, unit).c_str(), letter, percent);
    std::string narrow = text;
    std::string rate, left, shortRate, shortLeft;
    // No rate in the first half second or before any byte is done; this also keeps the division
    // for the time left away from zero.
    if (f.seconds >= 0.5 && done > 0) {
        double perSecond = double(done) / f.seconds;
        std::string r = HumanBytes(uint64_t(perSecond));
        rate = "  " + r + "/s";
        int u = UnitOf(uint64_t(perSecond));
        shortRate = " " + InUnit(uint64_t(perSecond), u) + (u == 0 ? "B" : std::string(unitNames[u], 1)) + "/s";
        if (f.total > done) {
            // Uses the average since the start: 25 MiB of 100 in 5 s is 5 MiB/s, so 75 MiB more
            // take 0:15.
            std::string t = Clock(double(f.total - done) / perSecond);
            left = "  " + t + " left";
            shortLeft = " " + t;
        }
    }
    // The richest line that fits: wide, then narrow, then narrow with the
    // name cut, then without the time left, the rate, the name.
    auto withName = [&](const std::string& line, const char* gap, size_t atLeast) -> std::string {
        if (f.name.empty()) return line;
        if (line.size() + strlen(gap) + f.name.size() <= room) return line + gap + f.name;
        // An empty result marks a candidate that does not fit; the loop below passes over it.
        if (line.size() + strlen(gap) + atLeast > room) return std::string();
        // One column is kept for "~". With room 39, a 30-column line and a 1-column gap, 7
        // characters of the name remain.
        size_t keep = room - line.size() - strlen(gap) - 1;
        return line + gap + f.name.substr(0, keep) + "~";
    };
    // Order is preference: the first that fits wins. Passing the full name length as atLeast rules
    // out cutting.
    const std::string candidates[] = {
        withName(wide + rate + left, "  ", f.name.size()),
        withName(narrow + shortRate + shortLeft, " ", f.name.size()),
        withName(narrow + shortRate + shortLeft, " ", 6),
        withName(narrow + shortRate, " ", 6),
        withName(narrow, " ", 6),
        narrow + shortRate + shortLeft,
        narrow + shortRate,
        narrow,
    };
    for (const std::string& line : candidates)
        if (!line.empty() && line.size() <= room) return line;
    return narrow.substr(0, room);
}

size_t TerminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    const char* columns = getenv("COLUMNS");
    if (columns != nullptr) {
        long value = strtol(columns, nullptr, 10);
        if (value > 0 && value < 10000) return size_t(value);
    }
    return 80;
}

ProgressLine::ProgressLine(bool enabled, uint64_t totalBytes, size_t totalFiles) : enabled_(enabled) {
    figures_.total = totalBytes;
    figures_.files = totalFiles;
    startTime_ = Now();
}

double ProgressLine::Seconds() const { return Now() - startTime_; }

// Call after FinishFile for the previous file, as the new offset is taken from figures_.done.
void ProgressLine::StartFile(const std::string& name, uint64_t size) {
    ++figures_.file;
    figures_.name = name;
    fileStart_ = figures_.done;
    fileSize_ = size;
    if (enabled_ && Now() - lastDraw_ >= RedrawSeconds) Draw();
}

void ProgressLine::Update(uint64_t doneInFile) {
    if (doneInFile > fileSize_) doneInFile = fileSize_;
    figures_.done = fileStart_ + doneInFile;
    if (enabled_ && Now() - lastDraw_ >= RedrawSeconds) Draw();
}

void ProgressLine::FinishFile() { figures_.done = fileStart_ + fileSize_; }

void ProgressLine::SetDone(uint64_t overall) {
    figures_.done = overall < figures_.total ? overall : figures_.total;
    if (enabled_ && Now() - lastDraw_ >= RedrawSeconds) Draw();
}

void ProgressLine::Draw() {
    figures_.seconds = Seconds();
    std::string line = FormatProgressLine(figures_, TerminalWidth());
    // Spaces over what is left of a longer line drawn before.
    size_t pad = drawnColumns_ > line.size() ? drawnColumns_ - line.size() : 0;
    fprintf(stderr, "\r%s%*s", line.c_str(), int(pad), "");
    // The padding left the cursor beyond the text; writing the line again puts it back at the end.
    if (pad > 0) fprintf(stderr, "\r%s", line.c_str());
    fflush(stderr);
    drawnColumns_ = line.size();
    lastDraw_ = Now();
}

void ProgressLine::Clear() {
    if (!enabled_ || drawnColumns_ == 0) return;
    fprintf(stderr, "\r%*s\r", int(drawnColumns_), "");
    fflush(stderr);
    // Makes a second Clear, such as the destructor's, do nothing, and the next Draw pad nothing.
    drawnColumns_ = 0;
}

// The main routine: title and cursor, the archive, every entry, the summary,
// the user's screen back and the usage text.
#include "archive/marker.h"
#include "console/console.h"
#include "console/dialog.h"
#include "driver/driver.h"
#include "driver/exit_status.h"
#include "driver/extract_state.h"
#include "driver/usage_text.h"
#include "engine/engine.h"
#include "host/host.h"

ExtractState extractState;

namespace {

// On DOS the cells are the screen, and the clean-up runs from the Ctrl-Break
// handler (never amid drawing, which makes no DOS call): the user's screen
// is put back there. A terminal is put back by the console's own clean-up.
#if defined(TROXU_DOS)
constexpr bool ScreenBackInCleanup = true;
#else
constexpr bool ScreenBackInCleanup = false;
#endif

// Every way out of the process comes here (a signal, Ctrl-C, HostExit): an
// entry still being written is unfinished, and is removed rather than left
// as a part under the entry's name. An entry that failed (a full disk) has
// been closed already and stays as reported.
void CleanUpInterruptedRun() {
    ExtractState& s = extractState;
    int16_t handle = s.outputHandle;
    if (handle >= 0) {
        s.outputHandle = -1;
        HostClose(handle);
        HostDelete(s.entryName);
    }
    // The WorkArea failure (the marker made, no WorkArea) leaves its box up.
    bool workAreaFailed = s.markerMade && s.workAreaSegment == 0;
    if (ScreenBackInCleanup && s.screenSave != nullptr && !workAreaFailed) {
        RestoreScreen(s.screenSave, s.startColumn, s.startRow);
        s.screenSave = nullptr;
    }
}

void ResetState() {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&extractState);
    for (size_t i = 0; i < sizeof extractState; ++i) bytes[i] = 0;
    extractState.archiveHandle = -1;
    extractState.outputHandle = -1;
    extractState.exitStatus = ExitAllDone;
}

// Every entry, the first included, from readPosition on; each one moves the
// position past itself. False when the first entry already ended the run:
// such a run ends as one that found no archive, without a summary.
bool ExtractEntries() {
    ExtractState& s = extractState;
    for (bool first = true;; first = false) {
        if (ExtractEntry() == 0) return !first;
        uint32_t next = s.readPosition + s.entryLength;
        if (next < s.readPosition) {
            // Past 4 GiB: no DOS file reaches there; the archive is damaged.
            s.exitStatus = ExitEntryFailed;
            return true;
        }
        s.readPosition = next;
    }
}

}  // namespace

void ProgramNameFromPath(const char* path, char* name) {
    // DOS path rules: the drive ends at a colon, directories at "\" or "/";
    // the extension starts at the last dot of what is left.
    const char* start = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == ':' || *p == '\\' || *p == '/') start = p + 1;
    const char* end = start;
    for (const char* p = start; *p != '\0'; ++p) end = p + 1;
    for (const char* p = end; p > start; --p)
        if (p[-1] == '.') {
            end = p - 1;
            break;
        }
    uint16_t n = 0;
    for (const char* p = start; p < end && n < ProgramNameChars; ++p) name[n++] = *p;
    name[n] = '\0';
}

int SelfExtractorRun(const char* argv0, const char* ownPath) {
    ResetState();
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) cleanupRegistered = HostAtExit(CleanUpInterruptedRun);
    ExtractState& s = extractState;
    s.ownPath = ownPath;
    ProgramNameFromPath(argv0, s.programName);
    s.startColumn = CursorColumn();
    s.startRow = CursorRow();

    // The locator leaves readPosition at the first entry.
    bool summary = LocateArchive(ownPath) == 1 && ExtractEntries();

    // The locator's resources last to the end of the run, whatever ended it.
    if (s.archiveHandle >= 0) HostClose(s.archiveHandle);
    s.archiveHandle = -1;
    if (s.workAreaSegment != 0) EngineFree(s.workAreaSegment);
    s.workAreaSegment = 0;

    if (summary) {
        ShowCentredMessage(s.messages, "Decompressed %d files", FormatArgument(int32_t(s.filesDone)));
        MoveCursor(1, 6);
        WriteFormatted("Any key to exit!");
        ReadKey();
    }

    RestoreScreen(s.screenSave, s.startColumn, s.startRow);
    s.screenSave = nullptr;
    WriteStdoutLine(UsageText);

    // The marker exists only during a run: a run in the same process (the
    // tests) starts from the name forwards again.
    if (s.markerMade) ReverseText(MakerName);
    s.markerMade = false;
    return s.exitStatus;
}

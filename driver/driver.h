// The self-extractor's run: the main routine, the archive locator and the
// entry extractor. Each returns 1 to go on and 0 to stop.
#pragma once

#include <stdint.h>

// The whole run against the current directory: argv0 gives the box's title,
// ownPath names the file that carries the archive. Returns the ExitStatus
// (exit_status.h); ends the process itself only when the WorkArea cannot be
// obtained (status 1). The console must be open.
int SelfExtractorRun(const char* argv0, const char* ownPath);

// The name part of a DOS path (no drive, directory or extension), at most
// 8 characters, into name (9 bytes).
void ProgramNameFromPath(const char* path, char* name);

// Opens the own file, draws the box, asks to start, obtains the WorkArea
// and finds the marker; 1 with readPosition at the first entry, 0 when the
// run does not go on (exitStatus says why).
int16_t LocateArchive(const char* path);
// The entry at readPosition: 1 to go on with the next (written or skipped),
// 0 when the archive or the run ends there.
int16_t ExtractEntry();

// A test hook: when set, called right before every EngineStep of the run, so
// that a test can look at the screen between steps. The programs leave it
// null.
extern void (*beforeEngineStepHook)();
// A test hook: when set, called after the run looks whether an entry's name
// exists and before it creates the file, with the answer it got.
extern void (*afterEntryLookHook)(const char* name, bool exists);

// What the Windows host's files share with each other and with the Windows
// console backend: names as UTF-16, the DOS code of a Windows error, and the
// interruption rules of Ctrl-C and Ctrl-Break.
#pragma once

#include <stdint.h>
#include <windows.h>

#include "host/last_error.h"

// The longest name, in UTF-16 units with its NUL, the host converts.
inline constexpr int WideNameUnits = 1024;

// A name's bytes as UTF-16, read as code page 437 (the archive's own code
// page, so a name shows as the DOS build writes it). False when the name
// does not fit. The program's own path (the pointer HostOwnPath gave) is
// taken as the module's UTF-16 path itself, with nothing lost.
bool WideName(const char* name, wchar_t* wide);

// The DOS code closest to a Windows error; fallback when none fits.
uint16_t DosErrorOf(DWORD error, uint16_t fallback);

// Ctrl-C and Ctrl-Break stop the run (the clean-ups run, status 130). The
// console's handler only records the request: the program takes it at the
// next file operation or screen update (InterruptPoint), so that no file is
// left half-closed by another thread. While the program waits for a key
// (between WaitBegin and WaitEnd) nothing is in hand, and the handler ends
// the run at once. A key read from the console (consoleInput not null) takes
// Ctrl-C as a key: a console that still signals it (with processed input
// off, Windows does not) gets the key press put into its input instead.
void InterruptPoint();
void WaitBegin(HANDLE consoleInput);
void WaitEnd();

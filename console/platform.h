// Choosing and releasing the console's platform backend (POSIX builds).
// main calls ConsolePlatformOpen first, before any console operation, and
// ConsolePlatformClose last, after the final WriteStdoutLine. Every other way
// out (HostExit, a terminating signal) puts the terminal back by itself.
#pragma once

// The screen goes to the controlling terminal when one can be opened, else
// nowhere (headless). Keys come from standard input.
void ConsolePlatformOpen();
void ConsolePlatformClose();

// Standard output that could not be written is a failure of the command:
// a listing to a full disk must not look like a listing.
#pragma once

// Flushes and closes standard output; when any write to it failed, says so
// on standard error and turns a successful `status` into ExitIoFailed.
int FinishStandardOutput(int status);

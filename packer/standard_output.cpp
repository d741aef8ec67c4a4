/*
 * Flushes, then closes, standard output, since some write errors show only at the close; the
 * flush's error outranks the close's, and a failure without an errno becomes EIO.
 */
#include "packer/standard_output.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "packer/exit_codes.h"

int FinishStandardOutput(int status) {
    errno = 0;
    bool failed = fflush(stdout) != 0;
    int error = errno;
    failed = ferror(stdout) != 0 || failed;
    errno = 0;
    if (fclose(stdout) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (!failed) return status;
    fprintf(stderr, "troxu: standard output: %s\n", strerror(error != 0 ? error : EIO));
    return status == ExitOk || status == ExitFilesExist ? ExitIoFailed : status;
}

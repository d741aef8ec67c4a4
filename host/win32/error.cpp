// The last DOS error and the DOS code of a Windows error. Windows keeps the
// DOS numbering for the first codes, so most of them pass straight through.
#include "host/host.h"
#include "host/win32/win32.h"

namespace {

uint16_t lastError = 0;

}  // namespace

void HostSetError(uint16_t dosError) { lastError = dosError; }

uint16_t HostLastError() { return lastError; }

uint16_t DosErrorOf(DWORD error, uint16_t fallback) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return DosErrorFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY: return DosErrorPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return DosErrorTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CANT_ACCESS_FILE: return DosErrorAccessDenied;
    case ERROR_INVALID_HANDLE: return DosErrorInvalidHandle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return DosErrorNotEnoughMemory;
    case ERROR_INVALID_DATA:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK: return DosErrorInvalidData;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return DosErrorWriteFault;
    default: return fallback;
    }
}

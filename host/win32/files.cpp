// File services on Windows: DOS handles are slots of a small table of
// Windows handles, files are opened by their UTF-16 names and read and
// written as bytes. Nothing is written through a reparse point (a symbolic
// link or a junction) or any other name that leads outside the current
// directory, and a name with other hard links gets a new file of its own, as
// on POSIX.
#include "host/host.h"
#include "host/win32/win32.h"

namespace {

// DOS attribute bits, which Windows keeps with the same values.
constexpr uint16_t AttributesKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE;
static_assert(AttributesKept == 0x27, "Windows keeps the DOS attribute bits");

// Handles 0-4 are DOS's standard devices; files start after them.
constexpr int16_t FirstHandle = 5;
constexpr int16_t MaxFiles = 16;
HANDLE files[MaxFiles];

int16_t Keep(HANDLE file) {
    for (int16_t i = 0; i < MaxFiles; ++i)
        if (files[i] == nullptr) {
            files[i] = file;
            return int16_t(FirstHandle + i);
        }
    CloseHandle(file);
    HostSetError(DosErrorTooManyOpenFiles);
    return -1;
}

HANDLE Lookup(int16_t handle) {
    if (handle >= FirstHandle && handle < FirstHandle + MaxFiles && files[handle - FirstHandle] != nullptr)
        return files[handle - FirstHandle];
    HostSetError(DosErrorInvalidHandle);
    return nullptr;
}

void Fail(uint16_t fallback) { HostSetError(DosErrorOf(GetLastError(), fallback)); }

int32_t ReadAll(int16_t handle, uint8_t* buffer, uint16_t count) {
    InterruptPoint();
    HANDLE file = Lookup(handle);
    if (file == nullptr) return -1;
    DWORD done = 0;
    while (done < count) {
        DWORD n = 0;
        if (!ReadFile(file, buffer + done, count - done, &n, nullptr)) {
            if (done > 0) break;  // what was read counts; the next read reports the error
            Fail(DosErrorReadFault);
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return int32_t(done);
}

int32_t WriteAll(int16_t handle, const uint8_t* buffer, uint16_t count) {
    InterruptPoint();
    HANDLE file = Lookup(handle);
    if (file == nullptr) return -1;
    DWORD done = 0;
    while (done < count) {
        DWORD n = 0;
        if (!WriteFile(file, buffer + done, count - done, &n, nullptr)) {
            // A full disk after some bytes is a short write, as DOS reports it.
            if (done > 0) break;
            Fail(DosErrorWriteFault);
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return int32_t(done);
}

// An ordinary file on a disk, reached by its own name: no directory, no
// device, no reparse point.
bool OrdinaryFile(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, info)) return false;
    return (info->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The file the handle reached is the name in the current directory itself.
// A link that Windows does not show as a reparse point (a host's symbolic
// link under a compatibility layer), or a short 8.3 alias of another file's
// long name, leads elsewhere: the final paths differ. Where a file system
// gives no final paths (or they are too long to compare here) the reparse
// point check is all there is.
bool ReachedByOwnName(HANDLE file, const wchar_t* name) {
    static wchar_t expected[WideNameUnits];
    static wchar_t reached[WideNameUnits];
    HANDLE here = CreateFileW(L".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (here == INVALID_HANDLE_VALUE) return true;
    DWORD n = GetFinalPathNameByHandleW(here, expected, WideNameUnits, FILE_NAME_NORMALIZED);
    CloseHandle(here);
    DWORD m = GetFinalPathNameByHandleW(file, reached, WideNameUnits, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= WideNameUnits || m == 0 || m >= WideNameUnits) return true;
    // The directory, one separator, the name.
    if (expected[n - 1] != L'\\') expected[n++] = L'\\';
    for (int i = 0; name[i] != 0; ++i) {
        if (n >= WideNameUnits - 1) return true;
        expected[n++] = name[i];
    }
    expected[n] = 0;
    return CompareStringOrdinal(expected, -1, reached, -1, TRUE) == CSTR_EQUAL;
}

// A file this run created, given up: removed through its handle, so that
// the file removed is the one made, whatever its name leads to now.
void Discard(HANDLE file) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    CloseHandle(file);
}

// A file opened and not taken (closed, or removed when this run made it):
// the call fails with access denied. -1.
int16_t Refuse(HANDLE file, bool made) {
    if (made) {
        Discard(file);
    } else {
        CloseHandle(file);
    }
    HostSetError(DosErrorAccessDenied);
    return -1;
}

// With the right to delete where it is given, for Discard.
HANDLE OpenForWriting(const wchar_t* name, DWORD disposition) {
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE file = CreateFileW(name, GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        file = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
    return file;
}

// The name as UTF-16, or false with the error set (a key press of Ctrl-C
// is looked at first).
bool WideOrFail(const char* name, wchar_t* wide) {
    InterruptPoint();
    if (WideName(name, wide)) return true;
    HostSetError(DosErrorPathNotFound);
    return false;
}

// A new file where no name stands (CREATE_NEW fails on any name that does,
// a link, dangling or not, included, so nothing another process put there
// is written through). It must be an ordinary file reached by its own name,
// or it is removed again. -1 on failure.
int16_t CreateWhereNothingStands(const wchar_t* wide) {
    HANDLE file = OpenForWriting(wide, CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE) {
        Fail(DosErrorAccessDenied);
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!OrdinaryFile(file, &info) || !ReachedByOwnName(file, wide)) return Refuse(file, true);
    return Keep(file);
}

}  // namespace

int16_t HostOpenRead(const char* path) {
    wchar_t wide[WideNameUnits];
    if (!WideOrFail(path, wide)) return -1;
    HANDLE file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Fail(DosErrorFileNotFound);
        return -1;
    }
    return Keep(file);
}

int16_t HostCreate(const char* name) {
    wchar_t wide[WideNameUnits];
    if (!WideOrFail(name, wide)) return -1;
    // Opened, not cut: whatever stands at the name is looked at before a
    // byte of it changes. A reparse point is opened as itself and refused; a
    // read-only file cannot be opened for writing and is refused as DOS
    // refuses it. A new file is made only where no name stands at all, so
    // that no link, dangling or not, ever makes one elsewhere.
    HANDLE file = OpenForWriting(wide, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return CreateWhereNothingStands(wide);
        Fail(DosErrorAccessDenied);
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!OrdinaryFile(file, &info) || !ReachedByOwnName(file, wide)) return Refuse(file, false);
    if (info.nNumberOfLinks > 1) {
        // Another name of the same file may stand outside this directory:
        // the name gets a new file of its own and the other links keep theirs.
        CloseHandle(file);
        if (!DeleteFileW(wide)) {
            Fail(DosErrorAccessDenied);
            return -1;
        }
        return CreateWhereNothingStands(wide);
    }
    if (!SetEndOfFile(file)) return Refuse(file, false);  // the position is 0: cut to length 0
    return Keep(file);
}

int16_t HostCreateNew(const char* name) {
    wchar_t wide[WideNameUnits];
    if (!WideOrFail(name, wide)) return -1;
    return CreateWhereNothingStands(wide);
}

int32_t HostRead(int16_t handle, void* buffer, uint16_t count) {
    return ReadAll(handle, static_cast<uint8_t*>(buffer), count);
}

int32_t HostWrite(int16_t handle, const void* buffer, uint16_t count) {
    return WriteAll(handle, static_cast<const uint8_t*>(buffer), count);
}

bool HostSeek(int16_t handle, uint32_t distance, HostSeekOrigin origin, uint32_t* position) {
    HANDLE file = Lookup(handle);
    if (file == nullptr) return false;
    LARGE_INTEGER offset;
    DWORD method;
    switch (origin) {
    case HostSeekStart: offset.QuadPart = LONGLONG(distance); method = FILE_BEGIN; break;
    case HostSeekCurrent: offset.QuadPart = LONGLONG(int32_t(distance)); method = FILE_CURRENT; break;
    case HostSeekEnd: offset.QuadPart = LONGLONG(int32_t(distance)); method = FILE_END; break;
    default: HostSetError(DosErrorInvalidFunction); return false;
    }
    LARGE_INTEGER result;
    if (!SetFilePointerEx(file, offset, &result, method)) {
        Fail(DosErrorInvalidFunction);
        return false;
    }
    if (result.QuadPart > LONGLONG(0xFFFFFFFFu)) {
        // DOS positions are 32 bits; a file beyond that cannot be addressed.
        HostSetError(DosErrorInvalidFunction);
        return false;
    }
    if (position != nullptr) *position = uint32_t(result.QuadPart);
    return true;
}

bool HostTell(int16_t handle, uint32_t* position) {
    return HostSeek(handle, 0, HostSeekCurrent, position);
}

int16_t HostAtEnd(int16_t handle) {
    HANDLE file = Lookup(handle);
    if (file == nullptr) return -1;
    LARGE_INTEGER zero, here, size;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(file, zero, &here, FILE_CURRENT) || !GetFileSizeEx(file, &size)) {
        Fail(DosErrorInvalidHandle);
        return -1;
    }
    return here.QuadPart >= size.QuadPart ? 1 : 0;
}

int16_t HostClose(int16_t handle) {
    HANDLE file = Lookup(handle);
    if (file == nullptr) return -1;
    files[handle - FirstHandle] = nullptr;
    if (!CloseHandle(file)) {
        Fail(DosErrorInvalidHandle);
        return -1;
    }
    return 0;
}

bool HostExists(const char* name) {
    wchar_t wide[WideNameUnits];
    if (!WideName(name, wide)) {
        HostSetError(DosErrorPathNotFound);
        return false;
    }
    // The attributes of the name itself: a link, even a dangling one, exists.
    if (GetFileAttributesW(wide) == INVALID_FILE_ATTRIBUTES) {
        Fail(DosErrorFileNotFound);
        return false;
    }
    return true;
}

bool HostSetFileTime(int16_t handle, uint16_t dosTime, uint16_t dosDate) {
    HANDLE file = Lookup(handle);
    if (file == nullptr) return false;
    // The words are local time. Fields out of their range carry over into
    // the next (a 31 February is 3 March), as the POSIX build takes them:
    // the first of the month is made a time, the rest is added to it.
    uint32_t month = (dosDate >> 5) & 0x0F;
    if (month == 0) month = 1;
    SYSTEMTIME first = {};
    first.wYear = WORD(1980 + (dosDate >> 9) + (month - 1) / 12);
    first.wMonth = WORD((month - 1) % 12 + 1);
    first.wDay = 1;
    uint32_t day = dosDate & 0x1F;
    if (day == 0) day = 1;
    uint64_t seconds = uint64_t(day - 1) * 86400 + uint64_t(dosTime >> 11) * 3600 +
                       uint64_t((dosTime >> 5) & 0x3F) * 60 + uint64_t(dosTime & 0x1F) * 2;
    FILETIME counted;
    SYSTEMTIME local, universal;
    bool made = SystemTimeToFileTime(&first, &counted);
    if (made) {
        ULARGE_INTEGER ticks;
        ticks.LowPart = counted.dwLowDateTime;
        ticks.HighPart = counted.dwHighDateTime;
        ticks.QuadPart += seconds * 10000000u;
        counted.dwLowDateTime = ticks.LowPart;
        counted.dwHighDateTime = ticks.HighPart;
        // The zone's rule for that very date, summer or winter, not today's.
        made = FileTimeToSystemTime(&counted, &local) && TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) &&
               SystemTimeToFileTime(&universal, &counted);
    }
    if (!made) {
        HostSetError(DosErrorInvalidData);
        return false;
    }
    if (!SetFileTime(file, nullptr, &counted, &counted)) {
        Fail(DosErrorAccessDenied);
        return false;
    }
    return true;
}

bool HostSetAttributes(const char* name, uint16_t attributes) {
    wchar_t wide[WideNameUnits];
    if (!WideName(name, wide)) {
        HostSetError(DosErrorPathNotFound);
        return false;
    }
    // Through a handle of the very file, so that a name that is (or became)
    // a reparse point is never followed.
    HANDLE file = CreateFileW(wide, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Fail(DosErrorFileNotFound);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!OrdinaryFile(file, &info) || !ReachedByOwnName(file, wide)) {
        CloseHandle(file);
        HostSetError(DosErrorAccessDenied);
        return false;
    }
    // The four bits as they are; times of 0 stay as they were.
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = attributes & AttributesKept;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    bool done = SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
    if (!done) Fail(DosErrorAccessDenied);
    CloseHandle(file);
    return done;
}

bool HostDelete(const char* name) {
    wchar_t wide[WideNameUnits];
    if (!WideName(name, wide)) {
        HostSetError(DosErrorPathNotFound);
        return false;
    }
    if (!DeleteFileW(wide)) {
        Fail(DosErrorFileNotFound);
        return false;
    }
    return true;
}

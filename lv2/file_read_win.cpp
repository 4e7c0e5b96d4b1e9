// Reading a pattern file on Windows: the UTF-8 path becomes a wide path for
// CreateFileW; only a file on a disk that is not a directory is read (named
// pipes, consoles and devices such as NUL or COM1 are refused before any
// read), and its size is checked before reading it whole with ReadFile.
#include "file_read.h"

#include <cstdio>
#include <windows.h>

namespace {

// Room for the longest path the LV2 adapter passes (4095 UTF-8 bytes never
// make more UTF-16 units than bytes).
constexpr int WIDE_CHARS = 4096;

void set_reason(char (&reason)[FILE_REASON_BYTES], const char *text)
{
    std::snprintf(reason, sizeof reason, "%s", text);
}

// The reason for a failed call, in the words the POSIX build uses for the
// common cases.
void set_error(char (&reason)[FILE_REASON_BYTES], DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        set_reason(reason, "No such file or directory");
        break;
    case ERROR_ACCESS_DENIED:
        set_reason(reason, "Permission denied");
        break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        set_reason(reason, "the file is in use by another program");
        break;
    case ERROR_FILENAME_EXCED_RANGE:
        set_reason(reason, "File name too long");
        break;
    default:
        std::snprintf(reason, sizeof reason, "cannot read the file (Windows error %lu)",
                      (unsigned long)error);
        break;
    }
}

}  // namespace

long read_pattern_file(const char *path, uint8_t *buf, size_t capacity,
                       char (&reason)[FILE_REASON_BYTES])
{
    wchar_t wpath[WIDE_CHARS];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wpath, WIDE_CHARS) <= 0) {
        set_reason(reason, GetLastError() == ERROR_NO_UNICODE_TRANSLATION ? "not a valid UTF-8 path"
                                                                           : "File name too long");
        return -1;
    }
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory open too, so that it is
    // told apart from a missing file; sharing for writers and deleters keeps
    // the file usable by other programs meanwhile.
    const HANDLE h = CreateFileW(wpath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_error(reason, GetLastError());
        return -1;
    }
    long n = -1;
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER size;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        set_reason(reason, "not a regular file");
    } else if (!GetFileInformationByHandle(h, &info)) {
        set_error(reason, GetLastError());
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        set_reason(reason, "not a regular file");
    } else if (!GetFileSizeEx(h, &size)) {
        set_error(reason, GetLastError());
    } else if ((unsigned long long)size.QuadPart > capacity) {
        set_reason(reason, "too large for a pattern");
    } else {
        size_t got = 0;
        for (;;) {
            const size_t want = capacity - got;
            DWORD r = 0;
            if (!ReadFile(h, buf + got, want > 0x10000000 ? 0x10000000 : (DWORD)want, &r, nullptr)) {
                set_error(reason, GetLastError());
                break;
            }
            got += r;
            if (r == 0 || got == capacity) {
                // One byte more than fits shows a file that grew meanwhile.
                char extra;
                DWORD more = 0;
                if (got == capacity && ReadFile(h, &extra, 1, &more, nullptr) && more > 0)
                    set_reason(reason, "too large for a pattern");
                else
                    n = (long)got;
                break;
            }
        }
    }
    CloseHandle(h);
    return n;
}

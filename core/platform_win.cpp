// File operations of the pattern save on Windows: UTF-8 paths become wide
// paths, data reaches the disk through _commit (FlushFileBuffers), and the
// finished file replaces the old one with MoveFileExW, which (unlike rename
// in the C runtime) also works when the target exists.
#include "platform.h"

#include <io.h>
#include <windows.h>

namespace {

constexpr int WIDE_CHARS = 2048;

// Converts a UTF-8 string; false when it is not valid UTF-8 or too long.
bool widen(const char *s, wchar_t (&out)[WIDE_CHARS])
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, out, WIDE_CHARS) > 0;
}

}  // namespace

FILE *platform_fopen(const char *path, const char *mode)
{
    wchar_t wpath[WIDE_CHARS], wmode[8];
    if (!widen(path, wpath) || MultiByteToWideChar(CP_UTF8, 0, mode, -1, wmode, 8) <= 0)
        return nullptr;
    return _wfopen(wpath, wmode);
}

bool platform_sync(FILE *f)
{
    return std::fflush(f) == 0 && _commit(_fileno(f)) == 0;
}

bool platform_replace(const char *from, const char *to)
{
    wchar_t wfrom[WIDE_CHARS], wto[WIDE_CHARS];
    if (!widen(from, wfrom) || !widen(to, wto))
        return false;
    return MoveFileExW(wfrom, wto, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool platform_remove(const char *path)
{
    wchar_t wpath[WIDE_CHARS];
    return widen(path, wpath) && DeleteFileW(wpath) != 0;
}

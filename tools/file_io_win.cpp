// Output files on Windows: a temporary file created exclusively (CREATE_NEW)
// next to the target, flushed to disk (_commit) and moved over the target with
// MoveFileEx, which replaces an existing file; the same-file check by volume
// serial number and file index; output directories; a console control
// handler that removes the pending temporary files on Ctrl+C or when the
// console closes.
#include "file_io.h"
#include "file_io_platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

BOOL WINAPI on_control(DWORD)
{
    for (int i = 0; i < MAX_PENDING; i++)
        if (pending_temp(i)[0])
            DeleteFileA(pending_temp(i));
    return FALSE;  // the default handler then ends the process
}

// The system's message for a Windows error code, without the line break.
std::string win_reason(const char *what, DWORD code)
{
    char msg[256] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, msg, sizeof msg, nullptr);
    while (n > 0 && (msg[n - 1] == '\n' || msg[n - 1] == '\r' || msg[n - 1] == '.'))
        msg[--n] = 0;
    if (n == 0)
        return std::string(what) + ": error " + std::to_string(code);
    return std::string(what) + ": " + msg;
}

bool file_id(const char *path, BY_HANDLE_FILE_INFORMATION &info)
{
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

} // namespace

bool same_file(const char *a, const char *b)
{
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (!file_id(a, ia) || !file_id(b, ib))
        return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool out_open(out_file &o, const char *path, std::string &err)
{
    o = out_file();
    DWORD attr = GetFileAttributesA(path);
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) {
        err = "exists and is not a regular file";
        return false;
    }
    std::string p(path);
    size_t slash = p.find_last_of("/\\");
    std::string dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (base.empty()) {
        err = "is a directory name, not a file name";
        return false;
    }
    // A fresh name each try; CREATE_NEW never opens a file that exists, so
    // nothing planted under the name is followed or overwritten.
    HANDLE h = INVALID_HANDLE_VALUE;
    std::string name;
    DWORD code = 0;
    for (unsigned attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; attempt++) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%lx%04x",
                      (unsigned long)GetCurrentProcessId(),
                      (unsigned)((GetTickCount() + attempt * 7919u) & 0xFFFFu));
        name = dir + "." + base + suffix;
        h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        code = GetLastError();
        if (h == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
            break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        err = win_reason("cannot create", code);
        return false;
    }
    int fd = _open_osfhandle((intptr_t)h, _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        CloseHandle(h);
        DeleteFileA(name.c_str());
        err = reason("cannot create", errno);
        return false;
    }
    o.f = _fdopen(fd, "wb");
    if (!o.f) {
        err = reason("cannot create", errno);
        _close(fd);
        DeleteFileA(name.c_str());
        return false;
    }
    o.path = p;
    o.tmp_path = name;
    add_pending(o.tmp_path);
    return true;
}

int sync_to_disk(FILE *f) { return _commit(_fileno(f)) != 0 ? errno : 0; }

bool replace_file(const char *from, const char *to, std::string &err)
{
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    err = win_reason("cannot rename the finished file into place", GetLastError());
    return false;
}

void remove_file(const char *path) { DeleteFileA(path); }

bool make_directory(const char *path, bool &created, std::string &err)
{
    created = false;
    if (CreateDirectoryA(path, nullptr)) {
        created = true;
        return true;
    }
    DWORD code = GetLastError();
    DWORD attr = GetFileAttributesA(path);
    if (code == ERROR_ALREADY_EXISTS && attr != INVALID_FILE_ATTRIBUTES) {
        if (attr & FILE_ATTRIBUTE_DIRECTORY)
            return true;
        err = "exists and is not a directory";
        return false;
    }
    err = win_reason("cannot create", code);
    return false;
}

void remove_directory(const char *path) { RemoveDirectoryA(path); }

bool path_exists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

void install_cleanup_handlers() { SetConsoleCtrlHandler(on_control, TRUE); }

// Output files on POSIX systems: a private temporary file made by mkstemp
// next to the target, fsync and rename over it; the same-file check by device
// and inode; output directories; signal handlers that remove the pending
// temporary files.
#include "file_io.h"
#include "file_io_platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void on_signal(int sig)
{
    for (int i = 0; i < MAX_PENDING; i++)
        if (pending_temp(i)[0])
            unlink(pending_temp(i));
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

int sync_to_disk(FILE *f) { return fsync(fileno(f)) != 0 ? errno : 0; }

bool replace_file(const char *from, const char *to, std::string &err)
{
    if (std::rename(from, to) == 0)
        return true;
    err = reason("cannot rename the finished file into place", errno);
    return false;
}

void remove_file(const char *path) { unlink(path); }

bool same_file(const char *a, const char *b)
{
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool out_open(out_file &o, const char *path, std::string &err)
{
    o = out_file();
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        err = "exists and is not a regular file";
        return false;
    }
    std::string p(path);
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (base.empty()) {
        err = "is a directory name, not a file name";
        return false;
    }
    std::string tmpl = dir + "." + base + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
        err = reason("cannot create", errno);
        return false;
    }
    // mkstemp makes the file private; give it the mode a plain create would.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    o.f = fdopen(fd, "wb");
    if (!o.f) {
        err = reason("cannot create", errno);
        close(fd);
        unlink(name.data());
        return false;
    }
    o.path = p;
    o.tmp_path = name.data();
    add_pending(o.tmp_path);
    return true;
}

bool make_directory(const char *path, bool &created, std::string &err)
{
    created = false;
    if (mkdir(path, 0777) == 0) {
        created = true;
        return true;
    }
    int e = errno;
    struct stat st;
    if (e == EEXIST && stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        err = "exists and is not a directory";
        return false;
    }
    err = reason("cannot create", e);
    return false;
}

void remove_directory(const char *path) { rmdir(path); }

bool path_exists(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

void install_cleanup_handlers()
{
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGHUP, on_signal);
    // Past a file size limit a write should fail and be reported like any
    // other write error, not kill the process with the temporary file left.
    signal(SIGXFSZ, SIG_IGN);
}

// Output files on POSIX systems: a private temporary file made by mkstemp
// next to the target, fsync and rename over it; the same-file check by device
// and inode; signal handlers that remove a pending temporary file.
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
    if (pending_temp()[0])
        unlink(pending_temp());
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
    set_pending(o.tmp_path);
    return true;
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

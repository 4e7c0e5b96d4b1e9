// Reading a pattern file on POSIX systems: open, fstat for the type and
// size, then read until the end.
#include "file_read.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void set_reason(char (&reason)[FILE_REASON_BYTES], const char *text)
{
    std::snprintf(reason, sizeof reason, "%s", text);
}

}  // namespace

long read_pattern_file(const char *path, uint8_t *buf, size_t capacity,
                       char (&reason)[FILE_REASON_BYTES])
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
    // below as not a regular file.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        set_reason(reason, std::strerror(errno));
        return -1;
    }
    struct stat st;
    long n = -1;
    if (fstat(fd, &st) != 0) {
        set_reason(reason, std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        set_reason(reason, "not a regular file");
    } else if ((unsigned long long)st.st_size > capacity) {
        set_reason(reason, "too large for a pattern");
    } else {
        size_t got = 0;
        for (;;) {
            const ssize_t r = read(fd, buf + got, capacity - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                set_reason(reason, std::strerror(errno));
                break;
            }
            got += (size_t)r;
            if (r == 0 || got == capacity) {
                // One byte more than fits shows a file that grew meanwhile.
                char extra;
                if (got == capacity && read(fd, &extra, 1) > 0)
                    set_reason(reason, "too large for a pattern");
                else
                    n = (long)got;
                break;
            }
        }
    }
    close(fd);
    return n;
}

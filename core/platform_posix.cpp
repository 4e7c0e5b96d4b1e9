// File operations of the pattern save on POSIX systems.
#include "platform.h"

#include <cerrno>
#include <unistd.h>

FILE *platform_fopen(const char *path, const char *mode) { return std::fopen(path, mode); }

bool platform_sync(FILE *f)
{
    if (std::fflush(f) != 0)
        return false;
    // EINVAL: the file cannot be synchronised at all; its data is written.
    return fsync(fileno(f)) == 0 || errno == EINVAL;
}

// rename() replaces an existing target atomically.
bool platform_replace(const char *from, const char *to) { return std::rename(from, to) == 0; }

bool platform_remove(const char *path) { return std::remove(path) == 0; }

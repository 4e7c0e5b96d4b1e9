// The file operations behind the crash-safe pattern save whose form differs
// between systems; platform_posix.cpp and platform_win.cpp implement them and
// the build picks one. Paths are UTF-8, as the frontend passes them.
#pragma once

#include <cstdio>

// fopen with a UTF-8 path.
FILE *platform_fopen(const char *path, const char *mode);

// Flushes the stream and puts its data on the disk. True on success, and also
// where the file cannot be synchronised at all but its data is written.
bool platform_sync(FILE *f);

// Moves `from` over `to` in one step: afterwards `to` holds either its old or
// its new contents, never neither, also across a crash. True on success.
bool platform_replace(const char *from, const char *to);

// Removes a file; false when it cannot.
bool platform_remove(const char *path);

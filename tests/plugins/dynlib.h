// Loading a plugin binary: the one place the hosts differ between POSIX and
// Windows.
#pragma once

#include <string>

void *dynlib_open(const std::string &path);  // nullptr on failure
void *dynlib_symbol(void *lib, const char *name);
void dynlib_close(void *lib);

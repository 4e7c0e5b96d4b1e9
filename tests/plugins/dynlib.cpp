/*
 * Maps opening, symbol lookup and closing onto LoadLibrary and its companions on Windows and
 * dlopen elsewhere, with the library handle passed as an opaque pointer.
 */
#include "dynlib.h"

#ifdef _WIN32
#include <windows.h>

void *dynlib_open(const std::string &path) { return (void *)LoadLibraryA(path.c_str()); }
void *dynlib_symbol(void *lib, const char *name)
{
    return (void *)GetProcAddress((HMODULE)lib, name);
}
void dynlib_close(void *lib) { FreeLibrary((HMODULE)lib); }
#else
#include <dlfcn.h>

// RTLD_NOW makes an unresolved function fail the load here instead of at its first call;
// RTLD_LOCAL keeps one plugin's symbols from resolving another's.
void *dynlib_open(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void *dynlib_symbol(void *lib, const char *name) { return dlsym(lib, name); }
void dynlib_close(void *lib) { dlclose(lib); }
#endif

// The heap hooks of heap_counter.h for Windows, where a DLL calls the C
// runtime and the system heap through its own import address table: every
// module the program loads with LoadLibraryA (a plugin under test) has the
// table's heap entries pointed at counting wrappers as it is loaded, so the
// count holds every heap call the loaded module makes between
// heap_count_begin() and heap_count_end(). The program's own calls are not
// counted. operator new and delete of a module built with a static libstdc++
// reach malloc and free through the same table.
#include "heap_counter.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

// The real entry points, found before any table is changed.
decltype(&::malloc) real_malloc;
decltype(&::calloc) real_calloc;
decltype(&::realloc) real_realloc;
decltype(&::free) real_free;
decltype(&::_aligned_malloc) real__aligned_malloc;
decltype(&::_aligned_realloc) real__aligned_realloc;
decltype(&::_aligned_free) real__aligned_free;
decltype(&::_strdup) real__strdup;
decltype(&::HeapAlloc) real_HeapAlloc;
decltype(&::HeapReAlloc) real_HeapReAlloc;
decltype(&::HeapFree) real_HeapFree;
decltype(&::LocalAlloc) real_LocalAlloc;
decltype(&::LocalFree) real_LocalFree;
decltype(&::VirtualAlloc) real_VirtualAlloc;
decltype(&::VirtualFree) real_VirtualFree;
decltype(&::LoadLibraryA) real_LoadLibraryA;

// The counting wrapper of the function `*real` points at: one wrapper per
// signature and entry point, counting the call and passing it on.
template <typename F> struct Counted;
template <typename R, typename... A> struct Counted<R (*)(A...)> {
    template <R (**real)(A...)> static R call(A... a)
    {
        heap_counter_note();
        return (*real)(a...);
    }
};

struct Hook {
    const char *dll;
    const char *name;
    void *wrapper;
    void **real;
};

// The C runtime declares malloc and its kin with GCC's allocation attributes,
// which a function type passed to a template does not keep; the wrappers do
// not need them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#define DK_HEAP_HOOK(dll, fn) \
    {dll, #fn, (void *)&Counted<decltype(&::fn)>::call<&real_##fn>, (void **)&real_##fn}

const Hook heap_hooks[] = {
    DK_HEAP_HOOK("msvcrt.dll", malloc),
    DK_HEAP_HOOK("msvcrt.dll", calloc),
    DK_HEAP_HOOK("msvcrt.dll", realloc),
    DK_HEAP_HOOK("msvcrt.dll", free),
    DK_HEAP_HOOK("msvcrt.dll", _aligned_malloc),
    DK_HEAP_HOOK("msvcrt.dll", _aligned_realloc),
    DK_HEAP_HOOK("msvcrt.dll", _aligned_free),
    DK_HEAP_HOOK("msvcrt.dll", _strdup),
    DK_HEAP_HOOK("kernel32.dll", HeapAlloc),
    DK_HEAP_HOOK("kernel32.dll", HeapReAlloc),
    DK_HEAP_HOOK("kernel32.dll", HeapFree),
    DK_HEAP_HOOK("kernel32.dll", LocalAlloc),
    DK_HEAP_HOOK("kernel32.dll", LocalFree),
    DK_HEAP_HOOK("kernel32.dll", VirtualAlloc),
    DK_HEAP_HOOK("kernel32.dll", VirtualFree),
};
#pragma GCC diagnostic pop

// Points every entry of `module`'s import address table that holds one of
// the hooks' real functions at the hook's wrapper. Entries are matched by
// address, so imports by name, by ordinal and through forwarders are all
// found.
void patch_imports(HMODULE module, const Hook *hooks, size_t count)
{
    auto *base = (uint8_t *)module;
    auto *dos = (IMAGE_DOS_HEADER *)base;
    auto *nt = (IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return;
    for (auto *imp = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress); imp->Name; imp++) {
        for (auto *slot = (IMAGE_THUNK_DATA *)(base + imp->FirstThunk); slot->u1.Function; slot++) {
            for (size_t h = 0; h < count; h++) {
                if ((void *)slot->u1.Function != *hooks[h].real)
                    continue;
                DWORD old;
                VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &old);
                slot->u1.Function = (ULONG_PTR)hooks[h].wrapper;
                VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, old, &old);
                break;
            }
        }
    }
}

HMODULE WINAPI count_load_library(LPCSTR path)
{
    HMODULE m = real_LoadLibraryA(path);
    if (m)
        patch_imports(m, heap_hooks, sizeof heap_hooks / sizeof heap_hooks[0]);
    return m;
}

// Before main: the real functions are looked up, and the program's own
// LoadLibraryA goes through count_load_library.
struct Install {
    Install()
    {
        const Hook load = {"kernel32.dll", "LoadLibraryA", (void *)count_load_library,
                           (void **)&real_LoadLibraryA};
        for (const Hook &h : heap_hooks)
            *h.real = (void *)GetProcAddress(GetModuleHandleA(h.dll), h.name);
        *load.real = (void *)GetProcAddress(GetModuleHandleA(load.dll), load.name);
        patch_imports(GetModuleHandleA(nullptr), &load, 1);
    }
} install;

} // namespace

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

namespace {

// The real entry points, found before any table is changed.
using malloc_fn = void *(__cdecl *)(size_t);
using calloc_fn = void *(__cdecl *)(size_t, size_t);
using realloc_fn = void *(__cdecl *)(void *, size_t);
using free_fn = void(__cdecl *)(void *);
using aligned_malloc_fn = void *(__cdecl *)(size_t, size_t);
using aligned_realloc_fn = void *(__cdecl *)(void *, size_t, size_t);
using strdup_fn = char *(__cdecl *)(const char *);
using heap_alloc_fn = LPVOID(WINAPI *)(HANDLE, DWORD, SIZE_T);
using heap_realloc_fn = LPVOID(WINAPI *)(HANDLE, DWORD, LPVOID, SIZE_T);
using heap_free_fn = BOOL(WINAPI *)(HANDLE, DWORD, LPVOID);
using local_alloc_fn = HLOCAL(WINAPI *)(UINT, SIZE_T);
using local_free_fn = HLOCAL(WINAPI *)(HLOCAL);
using virtual_alloc_fn = LPVOID(WINAPI *)(LPVOID, SIZE_T, DWORD, DWORD);
using virtual_free_fn = BOOL(WINAPI *)(LPVOID, SIZE_T, DWORD);
using load_library_fn = HMODULE(WINAPI *)(LPCSTR);

malloc_fn real_malloc;
calloc_fn real_calloc;
realloc_fn real_realloc;
free_fn real_free;
aligned_malloc_fn real_aligned_malloc;
aligned_realloc_fn real_aligned_realloc;
free_fn real_aligned_free;
strdup_fn real_strdup;
heap_alloc_fn real_heap_alloc;
heap_realloc_fn real_heap_realloc;
heap_free_fn real_heap_free;
local_alloc_fn real_local_alloc;
local_free_fn real_local_free;
virtual_alloc_fn real_virtual_alloc;
virtual_free_fn real_virtual_free;
load_library_fn real_load_library;

void *__cdecl count_malloc(size_t n) { heap_counter_note(); return real_malloc(n); }
void *__cdecl count_calloc(size_t c, size_t n) { heap_counter_note(); return real_calloc(c, n); }
void *__cdecl count_realloc(void *p, size_t n) { heap_counter_note(); return real_realloc(p, n); }
void __cdecl count_free(void *p) { heap_counter_note(); real_free(p); }
void *__cdecl count_aligned_malloc(size_t n, size_t a)
{
    heap_counter_note();
    return real_aligned_malloc(n, a);
}
void *__cdecl count_aligned_realloc(void *p, size_t n, size_t a)
{
    heap_counter_note();
    return real_aligned_realloc(p, n, a);
}
void __cdecl count_aligned_free(void *p) { heap_counter_note(); real_aligned_free(p); }
char *__cdecl count_strdup(const char *s) { heap_counter_note(); return real_strdup(s); }
LPVOID WINAPI count_heap_alloc(HANDLE h, DWORD f, SIZE_T n)
{
    heap_counter_note();
    return real_heap_alloc(h, f, n);
}
LPVOID WINAPI count_heap_realloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n)
{
    heap_counter_note();
    return real_heap_realloc(h, f, p, n);
}
BOOL WINAPI count_heap_free(HANDLE h, DWORD f, LPVOID p)
{
    heap_counter_note();
    return real_heap_free(h, f, p);
}
HLOCAL WINAPI count_local_alloc(UINT f, SIZE_T n)
{
    heap_counter_note();
    return real_local_alloc(f, n);
}
HLOCAL WINAPI count_local_free(HLOCAL p)
{
    heap_counter_note();
    return real_local_free(p);
}
LPVOID WINAPI count_virtual_alloc(LPVOID p, SIZE_T n, DWORD t, DWORD prot)
{
    heap_counter_note();
    return real_virtual_alloc(p, n, t, prot);
}
BOOL WINAPI count_virtual_free(LPVOID p, SIZE_T n, DWORD t)
{
    heap_counter_note();
    return real_virtual_free(p, n, t);
}

struct Hook {
    const char *dll;
    const char *name;
    void *wrapper;
    void **real;
};

const Hook heap_hooks[] = {
    {"msvcrt.dll", "malloc", (void *)count_malloc, (void **)&real_malloc},
    {"msvcrt.dll", "calloc", (void *)count_calloc, (void **)&real_calloc},
    {"msvcrt.dll", "realloc", (void *)count_realloc, (void **)&real_realloc},
    {"msvcrt.dll", "free", (void *)count_free, (void **)&real_free},
    {"msvcrt.dll", "_aligned_malloc", (void *)count_aligned_malloc, (void **)&real_aligned_malloc},
    {"msvcrt.dll", "_aligned_realloc", (void *)count_aligned_realloc,
     (void **)&real_aligned_realloc},
    {"msvcrt.dll", "_aligned_free", (void *)count_aligned_free, (void **)&real_aligned_free},
    {"msvcrt.dll", "_strdup", (void *)count_strdup, (void **)&real_strdup},
    {"kernel32.dll", "HeapAlloc", (void *)count_heap_alloc, (void **)&real_heap_alloc},
    {"kernel32.dll", "HeapReAlloc", (void *)count_heap_realloc, (void **)&real_heap_realloc},
    {"kernel32.dll", "HeapFree", (void *)count_heap_free, (void **)&real_heap_free},
    {"kernel32.dll", "LocalAlloc", (void *)count_local_alloc, (void **)&real_local_alloc},
    {"kernel32.dll", "LocalFree", (void *)count_local_free, (void **)&real_local_free},
    {"kernel32.dll", "VirtualAlloc", (void *)count_virtual_alloc, (void **)&real_virtual_alloc},
    {"kernel32.dll", "VirtualFree", (void *)count_virtual_free, (void **)&real_virtual_free},
};

// Points every entry of `module`'s import address table that holds one of
// the hooks' real functions at the hook's wrapper; returns how many it
// changed. Entries are matched by address, so imports by name, by ordinal
// and through forwarders are all found.
int patch_imports(HMODULE module, const Hook *hooks, size_t count)
{
    auto *base = (uint8_t *)module;
    auto *dos = (IMAGE_DOS_HEADER *)base;
    auto *nt = (IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return 0;
    int changed = 0;
    for (auto *imp = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress); imp->Name; imp++) {
        for (auto *slot = (IMAGE_THUNK_DATA *)(base + imp->FirstThunk); slot->u1.Function; slot++) {
            for (size_t h = 0; h < count; h++) {
                if ((void *)slot->u1.Function != *hooks[h].real)
                    continue;
                DWORD old;
                VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &old);
                slot->u1.Function = (ULONG_PTR)hooks[h].wrapper;
                VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, old, &old);
                changed++;
            }
        }
    }
    return changed;
}

HMODULE WINAPI count_load_library(LPCSTR path)
{
    HMODULE m = real_load_library(path);
    if (m)
        patch_imports(m, heap_hooks, sizeof heap_hooks / sizeof heap_hooks[0]);
    return m;
}

// Before main: the real functions are looked up, and the program's own
// LoadLibraryA goes through count_load_library.
struct Install {
    Install()
    {
        for (const Hook &h : heap_hooks)
            *h.real = (void *)GetProcAddress(GetModuleHandleA(h.dll), h.name);
        real_load_library = (load_library_fn)(void *)GetProcAddress(
            GetModuleHandleA("kernel32.dll"), "LoadLibraryA");
        const Hook load = {"kernel32.dll", "LoadLibraryA", (void *)count_load_library,
                           (void **)&real_load_library};
        patch_imports(GetModuleHandleA(nullptr), &load, 1);
    }
} install;

} // namespace

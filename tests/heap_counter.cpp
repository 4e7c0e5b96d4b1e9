// The counting allocator behind heap_counter.h: the count, and on Linux
// wrappers around glibc's own entry points (__libc_malloc and friends), so
// nothing else is needed there. Windows hooks its calls in
// heap_counter_win.cpp.
#include "heap_counter.h"

#include <atomic>
#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_COUNTER_ACTIVE 0  // the sanitizer owns the allocator
#else
#define HEAP_COUNTER_ACTIVE 1
#endif

namespace {

// Both are atomic because heap calls can come from several threads at once, and both start from
// constants, so a malloc that runs before main finds them ready.
std::atomic<bool> counting{false};
std::atomic<long> heap_calls{0};

// Runs inside malloc itself, so it must never allocate: that would call back into it without end.
inline void note_heap_call()
{
    if (counting.load(std::memory_order_relaxed))
        heap_calls.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void heap_counter_note() { note_heap_call(); }

bool heap_counter_active() { return HEAP_COUNTER_ACTIVE; }

void heap_count_begin()
{
    // Zeroed before the flag goes up, so the reset cannot wipe out a call already counted in this
    // window.
    heap_calls = 0;
    counting = true;
}

long heap_count_end()
{
    counting = false;
    return heap_calls.load();
}

#if HEAP_COUNTER_ACTIVE && !defined(_WIN32)
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *ptr, size_t size);
void __libc_free(void *ptr);

void *malloc(size_t size) noexcept
{
    note_heap_call();
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) noexcept
{
    note_heap_call();
    return __libc_calloc(count, size);
}

void *realloc(void *ptr, size_t size) noexcept
{
    note_heap_call();
    return __libc_realloc(ptr, size);
}

// Counts free(nullptr) too, as the tally is of calls, not of blocks released.
void free(void *ptr) noexcept
{
    note_heap_call();
    __libc_free(ptr);
}
}

void *operator new(std::size_t size)
{
    note_heap_call();
    // Goes straight to glibc, since passing through the malloc above would count one new twice.
    // Size 0 becomes 1 because malloc(0) may return null, which would look like a failure here.
    void *p = __libc_malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void *operator new[](std::size_t size) { return operator new(size); }

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    note_heap_call();
    return __libc_malloc(size ? size : 1);
}

void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept
{
    return operator new(size, tag);
}

void operator delete(void *ptr) noexcept
{
    note_heap_call();
    __libc_free(ptr);
}

// These forward without counting, so new int[4] and its delete[] add 2 in all.
void operator delete[](void *ptr) noexcept { operator delete(ptr); }
void operator delete(void *ptr, std::size_t) noexcept { operator delete(ptr); }
void operator delete[](void *ptr, std::size_t) noexcept { operator delete(ptr); }
#endif

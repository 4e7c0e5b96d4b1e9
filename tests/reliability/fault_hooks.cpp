/*
 * Intercepts a few C library calls so that tests can make the nth allocation fail, count blocks
 * not yet freed, or kill the process at a chosen point while a file is saved. With the linker's
 * --wrap option, calls go to the __wrap_ functions, which reach the library through the __real_
 * names. Allocations are counted and tracked only between alloc_track_start() and
 * alloc_track_stop(), but frees are noticed at any time.
 */
#include "fault_hooks.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

extern "C" {
void *__real_calloc(size_t count, size_t size);
void *__real_malloc(size_t size);
void __real_free(void *p);
size_t __real_fwrite(const void *data, size_t size, size_t count, FILE *f);
int __real_fsync(int fd);
int __real_rename(const char *from, const char *to);
}

namespace {

constexpr int MAX_TRACKED = 256;

bool counting;
// Counts from 1; with 0 no allocation fails, because attempts is already 1 at the first
// comparison.
int fail_nth;
int attempts;
void *tracked[MAX_TRACKED];
kill_point armed = kill_point::none;

void track(void *p)
{
    if (!p)
        return;
    for (void *&slot : tracked)
        if (!slot) {
            slot = p;
            return;
        }
}

void die_if(kill_point p)
{
    // SIGKILL cannot be caught, so no handlers or exit functions run and buffered stdio data is
    // lost, as in a sudden crash.
    if (armed == p)
        kill(getpid(), SIGKILL);
}

// One allocation while counting: fail the chosen one, track the others.
bool should_fail()
{
    return counting && ++attempts == fail_nth;
}

}  // namespace

// Restarts the attempt count but keeps the tracked blocks, so one still live from an earlier run
// is counted again by alloc_live_blocks().
void alloc_track_start(int nth)
{
    counting = true;
    fail_nth = nth;
    attempts = 0;
}

void alloc_track_stop() { counting = false; }
int alloc_attempts() { return attempts; }

int alloc_live_blocks()
{
    int n = 0;
    for (void *p : tracked)
        n += p != nullptr;
    return n;
}

void arm_kill(kill_point p) { armed = p; }

extern "C" {

void *__wrap_calloc(size_t count, size_t size)
{
    if (should_fail())
        return nullptr;
    void *p = __real_calloc(count, size);
    if (counting)
        track(p);
    return p;
}

void *__wrap_malloc(size_t size)
{
    if (should_fail())
        return nullptr;
    void *p = __real_malloc(size);
    if (counting)
        track(p);
    return p;
}

void __wrap_free(void *p)
{
    // Works without checking counting, so a test can stop tracking, destroy its object and still
    // see the live count drop to zero.
    if (p)
        for (void *&slot : tracked)
            if (slot == p)
                slot = nullptr;
    __real_free(p);
}

size_t __wrap_fwrite(const void *data, size_t size, size_t count, FILE *f)
{
    size_t n = __real_fwrite(data, size, count, f);
    die_if(kill_point::after_fwrite);
    return n;
}

int __wrap_fsync(int fd)
{
    die_if(kill_point::before_fsync);
    return __real_fsync(fd);
}

int __wrap_rename(const char *from, const char *to)
{
    // At this point the new name has not been touched, so a file already stored under it still has
    // its old content.
    die_if(kill_point::before_rename);
    return __real_rename(from, to);
}

}  // extern "C"

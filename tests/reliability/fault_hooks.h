// Fault hooks for the reliability tests. The test binary is linked with
// -Wl,--wrap for calloc, malloc, free, fwrite, fsync and rename, so every
// call that the engine and the core make to them (and that the statically
// linked test code makes) goes through the hooks in fault_hooks.cpp first.
// With nothing armed the hooks only pass the call on.
#pragma once

#include <cstddef>

// ---- Allocation -----------------------------------------------------------------

// Starts counting allocations; the n-th one (1-based) fails, 0 fails none.
// Every block handed out while counting is tracked until it is freed.
void alloc_track_start(int fail_nth);
// Stops counting; tracked blocks stay tracked until freed.
void alloc_track_stop();
// Allocations attempted since alloc_track_start (the failed one included).
int alloc_attempts();
// Tracked blocks not freed yet.
int alloc_live_blocks();

// ---- Process death in the middle of a save ----------------------------------------

enum class kill_point {
    none,
    after_fwrite,   // the image is in the stdio buffer, not yet in the file
    before_fsync,   // the image is written but not forced to the disk
    before_rename,  // the temporary file is complete, the old file untouched
};

// The process kills itself with SIGKILL when it reaches this point.
void arm_kill(kill_point p);

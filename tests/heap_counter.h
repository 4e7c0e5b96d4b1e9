// Counting heap: a test program linked with heap_counter.cpp has malloc,
// calloc, realloc, free and the global operator new/delete replaced by
// wrappers around glibc's allocator that count every call made between
// heap_count_begin() and heap_count_end(). Builds with AddressSanitizer keep
// the sanitizer's allocator and count nothing (heap_counter_active() is
// false there). On Windows, where the C runtime cannot be replaced like
// that, heap_counter_win.cpp (linked beside heap_counter.cpp) counts the heap
// calls that the modules the program loads with LoadLibraryA (a plugin) make
// through their import tables.
#pragma once

bool heap_counter_active();
void heap_count_begin();  // zero the count and start counting
long heap_count_end();    // stop counting; the calls since heap_count_begin()
void heap_counter_note(); // for the hooks: one heap call, counted if counting

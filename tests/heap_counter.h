// Counting heap: a test program linked with heap_counter.cpp has malloc,
// calloc, realloc, free and the global operator new/delete replaced by
// wrappers around glibc's allocator that count every call made between
// heap_count_begin() and heap_count_end(). Builds with AddressSanitizer keep
// the sanitizer's allocator and count nothing (heap_counter_active() is
// false there).
#pragma once

bool heap_counter_active();
void heap_count_begin();  // zero the count and start counting
long heap_count_end();    // stop counting; the calls since heap_count_begin()

// One line of text the import reports (a warning or the reason it failed),
// written into fixed storage; and where its warnings go.
#pragma once

#include <cstddef>

namespace midi_import {

constexpr size_t REPORT_BYTES = 256;  // longer than any line the import writes

struct report_text {
    char text[REPORT_BYTES];
};

// printf into `out`, cut at its end.
void report(report_text &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends to what `out` holds.
void report_more(report_text &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Each warning, in the order the import meets them; line is null to drop
// them.
struct warning_sink {
    void *ctx;
    void (*line)(void *ctx, const char *text);
};

}  // namespace midi_import

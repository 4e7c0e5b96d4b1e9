// Report lines in fixed storage.
#include "import_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace midi_import {

void report(report_text &out, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(out.text, sizeof out.text, fmt, ap);
    va_end(ap);
}

void report_more(report_text &out, const char *fmt, ...)
{
    // Needs a terminated string already in `out`, as report leaves it. The length is then at most
    // 255, so a full line still leaves the terminator its byte.
    const size_t used = std::strlen(out.text);
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(out.text + used, sizeof out.text - used, fmt, ap);
    va_end(ap);
}

}  // namespace midi_import

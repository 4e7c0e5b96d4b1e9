// Bars and time signatures of a MIDI file as patterns. A file's time is
// compared with bar lines exactly, in whole numbers: file time t lies at or
// after engine tick x when t * 96 >= x * division.
#include "meter_cut.h"

#include <cstdio>

namespace midi_import {

namespace {

const int WHOLE_NOTE = 4 * DK_PPQ;  // engine ticks of a whole note

struct short_text {
    char text[48];
};

bool usable(const midi_meter &m) { return m.num >= 1 && m.den >= 1 && m.den <= 128; }

short_text signature(int num, int den)
{
    short_text s;
    if (den)
        std::snprintf(s.text, sizeof s.text, "%d/%d", num, den);
    else
        std::snprintf(s.text, sizeof s.text, "%d/2^31 or more", num);
    return s;
}

// "10.5 steps": the length of `ticks` at `scale` steps per beat.
short_text steps_text(long long ticks, int scale)
{
    short_text s;
    std::snprintf(s.text, sizeof s.text, "%g steps", (double)(ticks * scale) / DK_PPQ);
    return s;
}

// "1 bar comes to " or "3 bars come to ", and the steps they come to.
void come_to(report_text &out, int bars, long long ticks, int scale)
{
    if (bars == 1)
        report_more(out, "1 bar comes to %s", steps_text(ticks, scale).text);
    else
        report_more(out, "%d bars come to %s", bars, steps_text(ticks, scale).text);
}

void warn(const warning_sink &warnings, const report_text &line)
{
    if (warnings.line)
        warnings.line(warnings.ctx, line.text);
}

// The time signatures' sections up to file time `last`, into `secs`
// (room for count + 1); returns how many.
size_t sections_of(const midi_meter *meters, size_t count, int division, uint64_t last,
                   meter_section *secs, const warning_sink &warnings)
{
    const uint64_t div = (uint64_t)division;
    size_t n = 0;
    secs[n++] = {0, 1, 4, 4, WHOLE_NOTE};
    for (size_t i = 0; i < count; i++) {
        const midi_meter &m = meters[i];
        if (m.time > last)
            break;
        report_text what;
        report(what, "time signature %s at %.2f quarter notes into the file",
               signature(m.num, m.den).text, (double)m.time / division);
        if (!usable(m)) {
            report_more(what, " is not one a pattern can follow (numerator 1 to 255, "
                              "denominator 1 to 128); ignored");
            warn(warnings, what);
            continue;
        }
        meter_section &cur = secs[n - 1];
        // The first bar line of the current section at or after the event.
        const uint64_t at = m.time * DK_PPQ, base = cur.start * div, bar = (uint64_t)cur.bar * div;
        const uint64_t k = at <= base ? 0 : (at - base + bar - 1) / bar;
        const uint64_t line = cur.start + k * (uint64_t)cur.bar;
        const int ticks = m.num * WHOLE_NOTE / m.den;
        if (k != 0 && m.num == cur.num && m.den == cur.den)
            continue;  // the same again: no change
        if (line * div != at) {
            report_more(what, " is not on a bar line; it starts with bar %ld",
                        cur.first_bar + (long)k);
            warn(warnings, what);
        }
        if (k == 0) {
            // At the section's own start: the later one wins.
            cur.num = m.num;
            cur.den = m.den;
            cur.bar = ticks;
            if (n > 1 && secs[n - 2].num == cur.num && secs[n - 2].den == cur.den)
                n--;
        } else {
            secs[n++] = {line, cur.first_bar + (long)k, m.num, m.den, ticks};
        }
    }
    return n;
}

// `count` bars of the section at `scale`: whole steps, and how many.
bool whole_steps(const meter_section &s, int count, int scale, int &steps)
{
    const long long x = (long long)count * s.bar * scale;
    steps = (int)(x / DK_PPQ);
    return x % DK_PPQ == 0;
}

}  // namespace

bool cut_into_slices(const midi_meter *meters, size_t count, meter_section *sections,
                     int division, uint64_t last, uint64_t end, int bars, int scale,
                     midi_slice (&slices)[MAX_SLICES], size_t &slice_count,
                     const warning_sink &warnings, report_text &err)
{
    slice_count = 0;
    const uint64_t div = (uint64_t)division;
    const uint64_t end_at = last * DK_PPQ;
    // A file that ends after its last note ends with the bar its end falls
    // in: the last slice stops there (times division, as positions are).
    const bool ends_later = end > last;
    const meter_section *secs = sections;  // as sections_of leaves them
    const size_t num_secs = sections_of(meters, count, division, last, sections, warnings);
    for (size_t i = 0; i < num_secs; i++) {
        const meter_section &s = secs[i];
        const bool bounded = i + 1 < num_secs;
        uint64_t pos = s.start;
        if (pos * div > end_at)
            break;
        // Bars per pattern: as many as asked for, or as many as come to
        // whole steps within the 64 of a pattern.
        int per = 0, steps = 0;
        for (int b = bars; b >= 1 && !per; b--)
            if (whole_steps(s, b, scale, steps) && steps <= DK_MAX_PATTERN_STEPS)
                per = b;
        const short_text meter = signature(s.num, s.den);
        if (!per) {
            report(err, "bar %ld is in %s: at --scale %d ", s.first_bar, meter.text, scale);
            if (s.bar * scale > DK_MAX_PATTERN_STEPS * DK_PPQ) {
                report_more(err, "one bar is %s, more than a pattern's 64",
                            steps_text(s.bar, scale).text);
            } else {
                come_to(err, bars, (long long)bars * s.bar, scale);
                report_more(err, ", not a whole number");
            }
            report_more(err, " (see --bars and --scale)");
            return false;
        }
        while ((!bounded || pos < secs[i + 1].start) && pos * div <= end_at) {
            if (slice_count == MAX_SLICES)
                return true;
            const long first = s.first_bar + (long)((pos - s.start) / (uint64_t)s.bar);
            int count_here = per;
            if (bounded && (secs[i + 1].start - pos) / (uint64_t)s.bar < (uint64_t)count_here)
                count_here = (int)((secs[i + 1].start - pos) / (uint64_t)s.bar);
            // The file ends in this slice: as many bars as reach its end,
            // and more when they would not be whole steps. The first slice
            // keeps its bars: a file of one pattern is that pattern.
            const uint64_t bar = (uint64_t)s.bar * div;
            const uint64_t need = ends_later && slice_count != 0
                                      ? (end * DK_PPQ - pos * div + bar - 1) / bar
                                      : (uint64_t)count_here;
            if (need < (uint64_t)count_here) {
                const int most = count_here;
                count_here = (int)need;
                while (count_here < most && !whole_steps(s, count_here, scale, steps))
                    count_here++;
            }
            if (!whole_steps(s, count_here, scale, steps)) {
                if (count_here == 1)
                    report(err, "bar %ld", first);
                else
                    report(err, "bars %ld to %ld", first, first + count_here - 1);
                report_more(err, " in %s, before the next time signature: at --scale %d ",
                            meter.text, scale);
                come_to(err, count_here, (long long)count_here * s.bar, scale);
                report_more(err, ", not a whole number (see --scale)");
                return false;
            }
            const int ticks = count_here * s.bar;
            // A bar of whole quarter notes keeps its beats; another meter
            // counts the pattern's quarter notes (rounded up) as one bar.
            int beats = s.bar % DK_PPQ == 0 ? s.bar / DK_PPQ : (ticks + DK_PPQ - 1) / DK_PPQ;
            beats = beats > 16 ? 16 : beats;
            slices[slice_count++] = {pos, ticks, steps, beats, s.num, s.den, first, count_here};
            pos += (uint64_t)ticks;
        }
    }
    return true;
}

}  // namespace midi_import

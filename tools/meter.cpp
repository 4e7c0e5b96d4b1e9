// Bars and time signatures between MIDI files and patterns. A file's time
// is compared with bar lines exactly, in whole numbers: file time t lies at
// or after engine tick x when t * 96 >= x * division.
#include "meter.h"

#include <cstdio>

namespace {

const int WHOLE_NOTE = 4 * DK_PPQ;  // engine ticks of a whole note

// A run of bars in one time signature, from a bar line to the next change.
struct section {
    uint64_t start;   // engine ticks
    long first_bar;
    int num, den;
    int bar;          // engine ticks per bar
};

bool usable(const midi_meter &m) { return m.num >= 1 && m.den >= 1 && m.den <= 128; }

std::string signature(int num, int den)
{
    return std::to_string(num) + "/" + (den ? std::to_string(den) : "2^31 or more");
}

std::string quarters_into(uint64_t time, int division)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f quarter notes into the file", (double)time / division);
    return buf;
}

std::string bars_text(long first, int count)
{
    return count == 1 ? "bar " + std::to_string(first)
                      : "bars " + std::to_string(first) + " to " + std::to_string(first + count - 1);
}

// "1 bar comes to " or "3 bars come to ".
std::string come_to(int bars)
{
    return bars == 1 ? "1 bar comes to " : std::to_string(bars) + " bars come to ";
}

// "10.5 steps": the length of `ticks` at `scale` steps per beat.
std::string steps_text(long long ticks, int scale)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", (double)(ticks * scale) / DK_PPQ);
    return std::string(buf) + " steps";
}

// The time signatures' sections up to file time `last`.
std::vector<section> sections_of(const std::vector<midi_meter> &meters, int division,
                                 uint64_t last, std::vector<std::string> &warnings)
{
    const uint64_t div = (uint64_t)division;
    std::vector<section> secs = {{0, 1, 4, 4, WHOLE_NOTE}};
    for (const midi_meter &m : meters) {
        if (m.time > last)
            break;
        const std::string what = "time signature " + signature(m.num, m.den) + " at " +
                                 quarters_into(m.time, division);
        if (!usable(m)) {
            warnings.push_back(what + " is not one a pattern can follow (numerator 1 to 255, "
                                      "denominator 1 to 128); ignored");
            continue;
        }
        section &cur = secs.back();
        // The first bar line of the current section at or after the event.
        const uint64_t at = m.time * DK_PPQ, base = cur.start * div, bar = (uint64_t)cur.bar * div;
        const uint64_t k = at <= base ? 0 : (at - base + bar - 1) / bar;
        const uint64_t line = cur.start + k * (uint64_t)cur.bar;
        const int ticks = m.num * WHOLE_NOTE / m.den;
        if (k != 0 && m.num == cur.num && m.den == cur.den)
            continue;  // the same again: no change
        if (line * div != at)
            warnings.push_back(what + " is not on a bar line; it starts with bar " +
                               std::to_string(cur.first_bar + (long)k));
        if (k == 0) {
            // At the section's own start: the later one wins.
            cur.num = m.num;
            cur.den = m.den;
            cur.bar = ticks;
            if (secs.size() > 1 && secs[secs.size() - 2].num == cur.num &&
                secs[secs.size() - 2].den == cur.den)
                secs.pop_back();
        } else {
            secs.push_back({line, cur.first_bar + (long)k, m.num, m.den, ticks});
        }
    }
    return secs;
}

// `count` bars of the section at `scale`: whole steps, and how many.
bool whole_steps(const section &s, int count, int scale, int &steps)
{
    const long long x = (long long)count * s.bar * scale;
    steps = (int)(x / DK_PPQ);
    return x % DK_PPQ == 0;
}

}  // namespace

bool cut_into_slices(const std::vector<midi_meter> &meters, int division, uint64_t last,
                     uint64_t end, int bars, int scale, std::vector<midi_slice> &slices,
                     std::vector<std::string> &warnings, std::string &err)
{
    slices.clear();
    const uint64_t div = (uint64_t)division;
    const uint64_t end_at = last * DK_PPQ;
    // A file that ends after its last note ends with the bar its end falls
    // in: the last slice stops there (times division, as positions are).
    const bool ends_later = end > last;
    const std::vector<section> secs = sections_of(meters, division, last, warnings);
    for (size_t i = 0; i < secs.size(); i++) {
        const section &s = secs[i];
        const bool bounded = i + 1 < secs.size();
        uint64_t pos = s.start;
        if (pos * div > end_at)
            break;
        // Bars per pattern: as many as asked for, or as many as come to
        // whole steps within the 64 of a pattern.
        int per = 0, steps = 0;
        for (int b = bars; b >= 1 && !per; b--)
            if (whole_steps(s, b, scale, steps) && steps <= DK_MAX_PATTERN_STEPS)
                per = b;
        const std::string meter = signature(s.num, s.den);
        if (!per) {
            err = "bar " + std::to_string(s.first_bar) + " is in " + meter + ": at --scale " +
                  std::to_string(scale) + " " +
                  (s.bar * scale > DK_MAX_PATTERN_STEPS * DK_PPQ
                       ? "one bar is " + steps_text(s.bar, scale) + ", more than a pattern's 64"
                       : come_to(bars) + steps_text((long long)bars * s.bar, scale) +
                             ", not a whole number") +
                  " (see --bars and --scale)";
            return false;
        }
        while ((!bounded || pos < secs[i + 1].start) && pos * div <= end_at) {
            if (slices.size() == MAX_SLICES)
                return true;
            const long first = s.first_bar + (long)((pos - s.start) / (uint64_t)s.bar);
            int count = per;
            if (bounded && (secs[i + 1].start - pos) / (uint64_t)s.bar < (uint64_t)count)
                count = (int)((secs[i + 1].start - pos) / (uint64_t)s.bar);
            // The file ends in this slice: as many bars as reach its end,
            // and more when they would not be whole steps. The first slice
            // keeps its bars: a file of one pattern is that pattern.
            const uint64_t bar = (uint64_t)s.bar * div;
            const uint64_t need = ends_later && !slices.empty()
                                      ? (end * DK_PPQ - pos * div + bar - 1) / bar
                                      : (uint64_t)count;
            if (need < (uint64_t)count) {
                const int most = count;
                count = (int)need;
                while (count < most && !whole_steps(s, count, scale, steps))
                    count++;
            }
            if (!whole_steps(s, count, scale, steps)) {
                err = bars_text(first, count) + " in " + meter + ", before the next time " +
                      "signature: at --scale " + std::to_string(scale) + " " + come_to(count) +
                      steps_text((long long)count * s.bar, scale) +
                      ", not a whole number (see --scale)";
                return false;
            }
            const int ticks = count * s.bar;
            // A bar of whole quarter notes keeps its beats; another meter
            // counts the pattern's quarter notes (rounded up) as one bar.
            int beats = s.bar % DK_PPQ == 0 ? s.bar / DK_PPQ : (ticks + DK_PPQ - 1) / DK_PPQ;
            beats = beats > 16 ? 16 : beats;
            slices.push_back({pos, ticks, steps, beats, s.num, s.den, first, count});
            pos += (uint64_t)ticks;
        }
    }
    return true;
}

midi_out_meter pattern_meter(const pattern_view &p)
{
    if (p.ticks % (p.beats * DK_PPQ) == 0)
        return {0, p.beats, 2};
    for (int power = 2; power <= 5; power++) {
        const int unit = WHOLE_NOTE >> power;
        if (p.ticks % unit == 0 && p.ticks / unit <= 255)
            return {0, p.ticks / unit, power};
    }
    return {0, p.beats, 2};
}

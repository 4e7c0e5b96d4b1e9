// Placing a MIDI file's notes into slices and making patterns and a song of
// them, one slice after another: a slice's notes are a run of the sorted
// notes (and those its neighbour rounds onto its start), so nothing is kept
// per slice but the patterns found so far.
#include "import_plan.h"

#include <cstring>

namespace midi_import {

namespace {

void add_slice(slice_list &list, size_t slice) { list.at[list.count++] = (uint16_t)slice; }

// Where note k of slice s goes: its slice or the next one, and its tick there.
struct target {
    size_t slice;
    uint32_t tick;
};

target place(const kept_note &k, const midi_slice *slices, size_t n, size_t s, uint64_t div,
             int scale, bool quantize)
{
    const uint64_t step = (uint64_t)(DK_PPQ / scale);
    const uint64_t t = k.time;
    const uint64_t tick = quantize ? (2 * (uint64_t)scale * t + div) / (2 * div) * step
                                   : (2 * DK_PPQ * t + div) / (2 * div);
    const uint64_t local = tick - slices[s].start;
    if (local >= (uint64_t)slices[s].ticks)
        return {(s + 1) % n, 0};
    return {s, (uint32_t)local};
}

// Slice i's events into scratch.shape: its notes in file order, one per
// instrument and tick, at most DK_MAX_EVENTS, then in tick order.
void make_shape(const kept_note *kept, const midi_slice *slices, size_t n, size_t i,
                uint64_t div, int scale, bool quantize, placement &placed, plan_scratch &w)
{
    const size_t ticks = (size_t)slices[i].ticks;
    // The notes that can land here, in file order: the slice's own and those
    // of the slice before (for the first, the last one's), which round onto
    // its start.
    size_t from[2] = {i == 0 ? 0 : i - 1, i == 0 ? n - 1 : i};
    const int runs = n == 1 ? 1 : 2;
    size_t here = 0;
    for (int r = 0; r < runs; r++) {
        const size_t s = from[r];
        for (size_t k = w.first_note[s]; k < w.first_note[s + 1]; k++) {
            const target t = place(kept[k], slices, n, s, div, scale, quantize);
            if (t.slice != i)
                continue;
            uint8_t &seen = w.taken[(size_t)kept[k].inst * ticks + t.tick];
            if (seen) {
                placed.merged++;
                continue;
            }
            seen = 1;
            w.here[here++] = {(uint16_t)t.tick, kept[k].inst, kept[k].vel};
        }
    }
    for (size_t k = 0; k < here; k++)
        w.taken[(size_t)w.here[k].inst * ticks + w.here[k].tick] = 0;
    if (here > (size_t)DK_MAX_EVENTS) {
        placed.dropped += (long)(here - DK_MAX_EVENTS);
        here = DK_MAX_EVENTS;
        add_slice(placed.full, i);
    }

    // In tick order, those of one tick as they came.
    for (size_t t = 0; t < ticks; t++)
        w.at_tick[t] = 0;
    for (size_t k = 0; k < here; k++)
        w.at_tick[w.here[k].tick]++;
    size_t sum = 0;
    for (size_t t = 0; t < ticks; t++) {
        const size_t c = w.at_tick[t];
        w.at_tick[t] = (uint16_t)sum;
        sum += c;
    }
    image_pattern &sh = w.shape;
    sh.length = slices[i].steps;
    sh.scale = scale;
    sh.beats = slices[i].beats;
    sh.count = (int)here;
    for (size_t k = 0; k < here; k++) {
        const placed_note &p = w.here[k];
        sh.events[w.at_tick[p.tick]++] = {p.tick, p.inst, p.vel};
    }
}

// Whether stored pattern p has the shape's events: as each instrument and
// tick holds one event at most, the same count and each of p's events at
// its velocity in the shape's grid.
bool same_events(const image_pattern &p, const plan_scratch &w, size_t ticks)
{
    if (p.count != w.shape.count)
        return false;
    for (int k = 0; k < p.count; k++) {
        const dk_event &e = p.events[k];
        if (w.velocity[(size_t)e.inst * ticks + e.tick] != e.vel)
            return false;
    }
    return true;
}

// The pattern the shape repeats, or pattern_count for a new one.
int find_pattern(const song_plan &plan, plan_scratch &w, size_t ticks)
{
    const image_pattern &sh = w.shape;
    for (int k = 0; k < sh.count; k++)
        w.velocity[(size_t)sh.events[k].inst * ticks + sh.events[k].tick] = sh.events[k].vel;
    int id = 0;
    while (id < plan.pattern_count &&
           !(plan.patterns[id].length == sh.length && plan.patterns[id].beats == sh.beats &&
             same_events(plan.patterns[id], w, ticks)))
        id++;
    for (int k = 0; k < sh.count; k++)
        w.velocity[(size_t)sh.events[k].inst * ticks + sh.events[k].tick] = 0;
    return id;
}

// Slice i's shape into the plan.
void plan_slice(song_plan &plan, plan_scratch &w, size_t i, size_t ticks)
{
    const image_pattern &sh = w.shape;
    const long notes = sh.count;
    // Once the song is full, it stays so: the rest is left out in order.
    if (plan.no_entry.count) {
        add_slice(plan.no_entry, i);
        plan.no_entry_notes += notes;
        return;
    }
    const int id = find_pattern(plan, w, ticks);
    if (id == plan.pattern_count && plan.pattern_count == DK_NUM_PATTERNS) {
        add_slice(plan.no_pattern, i);
        plan.no_pattern_notes += notes;
        return;
    }
    plan_entry *last = plan.entry_count ? &plan.entries[plan.entry_count - 1] : nullptr;
    if (last && last->pattern == id && last->repeats < 16) {
        last->repeats++;
    } else if (plan.entry_count < DK_MAX_SONG_ENTRIES) {
        plan.entries[plan.entry_count++] = {id, 1};
    } else {
        add_slice(plan.no_entry, i);
        plan.no_entry_notes += notes;
        return;
    }
    if (id == plan.pattern_count)
        plan.patterns[plan.pattern_count++] = sh;
    plan.imported += notes;
}

}  // namespace

void plan_song(const kept_note *kept, size_t count, const midi_slice *slices, size_t slice_count,
               uint64_t div, int scale, bool quantize, placement &placed, song_plan &plan,
               plan_scratch &w)
{
    placed.merged = placed.dropped = placed.past = 0;
    placed.full.count = 0;
    plan.pattern_count = plan.entry_count = 0;
    plan.no_pattern.count = plan.no_entry.count = 0;
    plan.no_pattern_notes = plan.no_entry_notes = plan.imported = 0;
    std::memset(w.taken, 0, sizeof w.taken);
    std::memset(w.velocity, 0, sizeof w.velocity);

    // Each slice's run of the notes: those before its end (the notes are in
    // time order); those after the last slice are past the song.
    size_t k = 0;
    for (size_t s = 0; s < slice_count; s++) {
        w.first_note[s] = k;
        const uint64_t end = (slices[s].start + (uint64_t)slices[s].ticks) * div;
        while (k < count && kept[k].time * DK_PPQ < end)
            k++;
    }
    w.first_note[slice_count] = k;
    placed.past = (long)(count - k);

    for (size_t i = 0; i < slice_count; i++) {
        make_shape(kept, slices, slice_count, i, div, scale, quantize, placed, w);
        plan_slice(plan, w, i, (size_t)slices[i].ticks);
    }
}

}  // namespace midi_import

// From a MIDI file's notes to patterns and a song: the notes placed into
// slices of whole bars, each slice made into the pattern it repeats or a
// new one, and the song that plays them in the file's order. Everything is
// fixed in size, bounded by the engine's limits.
#pragma once

#include "meter_cut.h"

#include "dk_engine.h"

#include <cstddef>
#include <cstdint>

namespace midi_import {

// A note that maps to a drum on the channel read.
struct kept_note {
    uint64_t time;  // the file's ticks
    uint32_t seq;   // order in the file
    uint8_t inst, vel;
};

// A pattern as the import makes it.
struct image_pattern {
    int length;  // steps, 1..64
    int scale;   // 3, 4, 6 or 8
    int beats;   // 1..16
    int count;
    dk_event events[DK_MAX_EVENTS];  // in tick order, one per instrument and tick
};

struct plan_entry {
    int pattern;  // 0..15
    int repeats;  // 1..16
};

// Some of the slices, in order.
struct slice_list {
    uint16_t at[MAX_SLICES];
    size_t count;
};

// What happened to the notes on the way into the slices.
struct placement {
    long merged, dropped;
    long past;        // notes after the last slice a song can play
    slice_list full;  // slices that held more events than a pattern
};

// The patterns, each different one once, and the song that plays them in
// the file's order; the slices that did not fit.
struct song_plan {
    image_pattern patterns[DK_NUM_PATTERNS];
    int pattern_count;
    plan_entry entries[DK_MAX_SONG_ENTRIES];
    int entry_count;
    slice_list no_pattern, no_entry;  // slices left out
    long no_pattern_notes, no_entry_notes, imported;
};

// The cells of the largest slice: an instrument's row of 64 steps at the
// finest tick grid (3 steps a beat, 32 ticks a step).
constexpr size_t SLICE_CELLS = (size_t)DK_NUM_INST * DK_MAX_PATTERN_STEPS * DK_PPQ / 3;
constexpr size_t SLICE_TICKS = SLICE_CELLS / DK_NUM_INST;

struct placed_note {
    uint16_t tick;
    uint8_t inst, vel;
};

// The planning's working storage.
struct plan_scratch {
    size_t first_note[MAX_SLICES + 1];  // each slice's notes begin here in the kept notes
    uint8_t taken[SLICE_CELLS];          // an event on this instrument and tick already
    uint8_t velocity[SLICE_CELLS];       // the slice's events, for comparing patterns
    placed_note here[SLICE_CELLS];
    uint16_t at_tick[SLICE_TICKS];
    image_pattern shape;
};

// Each kept note (sorted by time, then by file order) goes into the slice
// its time falls in, rescaled (or snapped to the scale's steps) from the
// slice's start; a note rounded onto a slice's end belongs to the next
// slice's first tick, after the last slice to the first one's. Each slice
// keeps one event per instrument and tick (the first in the file winning)
// and no more than the engine holds (the first in the file again), in tick
// order, those of one tick in the file's order. Then each slice becomes the
// pattern it repeats (the same events, length and beats per bar) or a new
// one, and the song its entry or a repeat of the last one (up to 16); what
// does not fit is left out.
void plan_song(const kept_note *kept, size_t count, const midi_slice *slices, size_t slice_count,
               uint64_t div, int scale, bool quantize, placement &placed, song_plan &plan,
               plan_scratch &scratch);

}  // namespace midi_import

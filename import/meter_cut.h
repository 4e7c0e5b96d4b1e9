// Cutting a MIDI file into patterns of whole bars of its time signatures.
// Positions are in engine ticks, 96 to the quarter note; a bar of num/den
// lasts num * 384 / den of them.
#pragma once

#include "import_text.h"
#include "midi_read.h"

#include "dk_engine.h"

#include <cstddef>
#include <cstdint>

namespace midi_import {

// A stretch of the file that becomes one pattern: `bars` whole bars of one
// time signature.
struct midi_slice {
    uint64_t start;  // engine ticks from the file's start
    int ticks;       // its length in engine ticks
    int steps;       // its length in steps of the scale, 1..64
    int beats;       // the pattern's beats per bar, 1..16
    int num, den;    // the time signature
    long first_bar;  // number of its first bar, from 1
    int bars;
};

// The largest number of slices a song can play: 64 entries of 16 repeats.
constexpr size_t MAX_SLICES = (size_t)DK_MAX_SONG_ENTRIES * 16;

// A run of bars in one time signature, from a bar line to the next change:
// the cutting's working storage, one more than the time signatures.
struct meter_section {
    uint64_t start;  // engine ticks
    long first_bar;
    int num, den;
    int bar;  // engine ticks per bar
};

// Cuts a file of `division` ticks per quarter note, with the time
// signatures `meters` (sorted by time, then by file order; 4/4 until the
// first), into slices of `bars` bars at `scale` steps per beat, at most
// MAX_SLICES of them. `sections` holds room for count + 1. The slices run
// from the file's start through the slice that holds file time `last` (the
// last note); when the file's `end` lies after `last`, that slice (unless
// it is the first) stops with the bar in which the file ends. A time
// signature starts a new slice at the first bar line at or after its time
// (one off the bar line, or one a pattern cannot follow, is told to
// `warnings`). Within one time signature every slice is `bars` bars long,
// or as many as come to whole steps within a pattern's 64, but the last
// before a change or the file's end. Returns false with `err` set when a
// bar cannot become a pattern at this scale.
bool cut_into_slices(const midi_meter *meters, size_t count, meter_section *sections,
                     int division, uint64_t last, uint64_t end, int bars, int scale,
                     midi_slice (&slices)[MAX_SLICES], size_t &slice_count,
                     const warning_sink &warnings, report_text &err);

}  // namespace midi_import

// Time signatures and patterns: cutting a MIDI file into patterns of whole
// bars (import-midi) and the time signature a pattern is written with
// (export-midi). Positions are in engine ticks, 96 to the quarter note; a
// bar of num/den lasts num * 384 / den of them.
#pragma once

#include "midi.h"
#include "song_view.h"

#include <cstdint>
#include <string>
#include <vector>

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
const size_t MAX_SLICES = (size_t)DK_MAX_SONG_ENTRIES * 16;

// Cuts a file of `division` ticks per quarter note, with the time
// signatures `meters` (4/4 until the first), into slices of `bars` bars at
// `scale` steps per beat, at most MAX_SLICES of them. The slices run from
// the file's start through the slice that holds file time `last` (the last
// note); when the file's `end` lies after `last`, that slice (unless it is
// the first) stops with the bar in which the file ends. A time signature
// starts a new slice at
// the first bar line at or after its time (one off the bar line, or one a
// pattern cannot follow, is reported in `warnings`). Within one time
// signature every slice is `bars` bars long, or as many as come to whole
// steps within a pattern's 64, but the last before a change or the file's
// end. Returns false with `err` set when a bar cannot become a pattern at
// this scale.
bool cut_into_slices(const std::vector<midi_meter> &meters, int division, uint64_t last,
                     uint64_t end, int bars, int scale, std::vector<midi_slice> &slices,
                     std::vector<std::string> &warnings, std::string &err);

// The time signature a pattern is written with: beats per bar over 4 when
// the pattern is a whole number of its bars; otherwise the whole pattern as
// one bar of quarter, eighth, sixteenth or thirty-second notes (the first of
// them that comes out whole); otherwise beats per bar over 4 again.
midi_out_meter pattern_meter(const pattern_view &p);

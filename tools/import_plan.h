// From a MIDI file's notes to patterns and a song: the notes placed into
// slices of whole bars, the slices made into patterns and song entries, and
// the pattern image the engine makes of them.
#pragma once

#include "image_build.h"
#include "meter.h"

#include <cstdint>
#include <string>
#include <vector>

// A note that maps to a drum on the channel read.
struct kept_note {
    uint64_t time;
    int inst, vel;
};

// Every slice's pattern, and what happened to the notes on the way.
struct sliced_notes {
    std::vector<image_pattern> shapes;  // one per slice
    long merged = 0, dropped = 0;
    long past = 0;               // notes after the last slice a song can play
    std::vector<size_t> full;    // slices that held more events than a pattern
};

// Each note into the slice its time falls in, rescaled (or snapped to the
// scale's steps) from the slice's start. A note rounded onto a slice's end
// belongs to the next slice's first tick, after the last slice to the
// first one's. Then each slice's events: one per instrument and tick, the
// first in the file winning, and no more than the engine holds (the first
// in the file again); in tick order, those of one tick in the file's
// order, as the engine keeps them.
sliced_notes place_notes(const std::vector<kept_note> &kept, const std::vector<midi_slice> &slices,
                         uint64_t div, int scale, bool quantize);

// The patterns, each different one once, and the song that plays them in
// the file's order; the slices that did not fit.
struct song_plan {
    std::vector<image_pattern> patterns;
    std::vector<song_entry> entries;
    std::vector<size_t> no_pattern, no_entry;  // slices left out
    long no_pattern_notes = 0, no_entry_notes = 0, imported = 0;
};

// Each slice becomes the pattern it repeats or a new one, and the song its
// entry or a repeat of the last one; what does not fit is left out.
song_plan plan_song(const std::vector<image_pattern> &shapes);

// The image of the plan as the engine saves it: built, loaded, checked
// against the plan and saved again. False (with `err`) when the engine
// cannot be made or does not hold what was built.
bool engine_image(const song_plan &plan, bool song_mode, int tempo, std::vector<uint8_t> &saved,
                  std::string &err);

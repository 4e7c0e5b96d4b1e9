// Building a pattern image from patterns and a song, laid out as dk_save
// documents it, for the engine to load (and to save again in its own form).
#pragma once

#include "dk_engine.h"
#include "song_view.h"

#include <cstdint>
#include <vector>

struct image_pattern {
    int length;  // steps, 1..64
    int scale;   // 3, 4, 6 or 8
    int beats;   // 1..16
    std::vector<dk_event> events;  // at most 4096, in tick order, one per instrument and tick
};

// The image of up to 16 patterns (the first is pattern 1) and a song at
// `tempo` with click and quantise on: pattern 1's events up to tick 767 in
// the records, every pattern's shape and its other events in pattern
// chunks, and, when `song_mode` is set, the song in a song chunk (pattern 1
// selected).
std::vector<uint8_t> build_image(const std::vector<image_pattern> &patterns,
                                 const std::vector<song_entry> &song, bool song_mode, int tempo);

// The patterns and the song of a pattern image, read through the engine's
// public calls: what info lists, what export-midi writes and what render
// plays in song mode.
#pragma once

#include "dk_engine.h"

#include <cstdint>
#include <string>
#include <vector>

// A step whose events vary, as the engine reports it for the step's first
// event (dk_step_chance and the others).
struct step_variation {
    int step, inst;
    int chance;          // 1..100 %
    int cond_a, cond_b;  // plays on the a-th of every b passes; 1:1 always
    int fill;            // 0 always, 1 only with the fill switch on, 2 only with it off
    int ratchet;         // hits over the step, 1..4
    bool flam;
};

struct pattern_view {
    int length = DK_STEPS;  // steps, 1..64
    int scale = 4;          // steps per beat: 3, 4, 6 or 8
    int beats = 4;          // beats per bar, 1..16
    int ticks = DK_LOOP_TICKS;        // one pass: length * 96 / scale
    std::vector<dk_event> events;     // within its length, in tick order
    std::vector<double> plays_at;     // where each event sounds under the swing
    uint64_t steps[DK_NUM_INST] = {}; // dk_step_mask64 of each drum
    uint64_t varied[DK_NUM_INST] = {}; // dk_step_attr_mask64 of each drum
    std::vector<step_variation> variations;  // in step order, then drum order

    // Some step varies: the clock works its hits out ahead.
    bool varies() const
    {
        for (uint64_t m : varied)
            if (m)
                return true;
        return false;
    }
};

struct song_entry {
    int pattern;  // 0..15
    int repeats;  // 1..16
};

struct song_view {
    pattern_view pattern[DK_NUM_PATTERNS];
    int current = 0;  // the pattern that plays first (in song mode the song's first)
    bool song_mode = false;
    std::vector<song_entry> entries;

    // Song mode with entries: the engine plays the song, not one pattern.
    bool song_plays() const { return song_mode && !entries.empty(); }
    // The current pattern, one in the song, or one holding anything but
    // the defaults (events, another length, scale or beats per bar).
    bool in_use(int p) const;
    // Only pattern 1, at its defaults, without a song: the file of a
    // single two-bar loop.
    bool single_loop() const;
    // Passes of one time through the song (the repeats added up).
    int passes() const;
    // The pattern of every pass of one time through what a render plays:
    // the song's passes in song mode, otherwise the current pattern once.
    std::vector<int> pass_patterns() const;
};

// Reads every pattern and the song of `image` into `v` through an engine of
// its own, so that an engine the caller plays is left untouched. False when
// no engine can be made or it refuses the image.
bool read_song_view(const std::vector<uint8_t> &image, song_view &v);

// "the song once (3 entries, 8 passes)" or "the song 2 times (…)".
std::string song_times(const song_view &v, long times);

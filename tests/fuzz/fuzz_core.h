// What every frame of the libretro core leaves behind, checked by the core's
// fuzz targets after each frame: the cursor within 10 x 64 (the song page may
// make a pattern that long), the song page's cursor within its rows, the
// step page's within its rows and the page open only over the sequencer,
// humanise within its ranges, the tempo in 40..240 (or the range given: a
// followed MIDI clock takes it to 20..400), the playhead within the current
// pattern, the pad flash counters in 0..8, and the event store's invariants.
#pragma once

#include "core.h"
#include "fuzz_common.h"

inline void check_core_frame(int min_bpm = 40, int max_bpm = 240)
{
    FUZZ_CHECK(cur_row >= 0 && cur_row < DK_NUM_INST);
    FUZZ_CHECK(cur_col >= 0 && cur_col < DK_MAX_PATTERN_STEPS);
    FUZZ_CHECK(song_page.row >= 0 && song_page.row <= SONG_SETTINGS + dk_song_length(eng));
    FUZZ_CHECK(step_page.row >= 0 && step_page.row < STEP_PAGE_ROWS);
    FUZZ_CHECK(!step_page.open || (seq_mode && !song_page.open));
    FUZZ_CHECK(dk_humanize_timing(eng) >= 0.0f && dk_humanize_timing(eng) <= 20.0f);
    FUZZ_CHECK(dk_humanize_velocity(eng) >= 0 && dk_humanize_velocity(eng) <= 30);
    FUZZ_CHECK(dk_bpm(eng) >= min_bpm && dk_bpm(eng) <= max_bpm);
    double pos = dk_position(eng);
    FUZZ_CHECK(pos >= 0.0 && pos < (double)dk_pattern_ticks(eng));
    check_event_store(eng);
    for (int i = 0; i < DK_NUM_INST; i++)
        FUZZ_CHECK(flash[i] >= 0 && flash[i] <= 8);
}

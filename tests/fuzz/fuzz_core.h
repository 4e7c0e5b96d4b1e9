// What every frame of the libretro core leaves behind, checked by the core's
// fuzz targets after each frame: each player's cursor within 10 x 64 (the
// song page may make a pattern that long), kit setting and step page's row
// within their ranges and its step page open only over the sequencer, the
// grid and the panel following a player in play, the song page's cursor
// within its rows, humanise within its ranges, the tempo in 40..240 (or the
// range given: a loaded state or a followed MIDI clock takes it to 20..400),
// the playhead within the current pattern, the pad flash counters in 0..8,
// and the event store's invariants.
//
// Also the start every core target shares: a save directory of its own and
// the linked core through the fake frontend.
#pragma once

#include "core.h"
#include "fake_frontend.h"
#include "fuzz_common.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

inline void check_core_frame(int min_bpm = 40, int max_bpm = 240)
{
    for (const Player &pl : players) {
        FUZZ_CHECK(pl.cur_row >= 0 && pl.cur_row < DK_NUM_INST);
        FUZZ_CHECK(pl.cur_col >= 0 && pl.cur_col < DK_MAX_PATTERN_STEPS);
        FUZZ_CHECK(pl.kit_param >= 0 && pl.kit_param < DK_NUM_PARAMS);
        FUZZ_CHECK(pl.step_page.row >= 0 && pl.step_page.row < STEP_PAGE_ROWS);
        FUZZ_CHECK(!pl.step_page.open || (shared.seq_mode && !shared.song_page.open));
    }
    FUZZ_CHECK(shared.seq_grid.player >= 0 && shared.seq_grid.player < MAX_PLAYERS);
    FUZZ_CHECK(in_play(shared.seq_grid.player));
    FUZZ_CHECK(shared.panel >= 0 && shared.panel < MAX_PLAYERS && in_play(shared.panel));
    FUZZ_CHECK(shared.song_page.row >= 0 &&
               shared.song_page.row <= SONG_SETTINGS + dk_song_length(eng));
    FUZZ_CHECK(dk_humanize_timing(eng) >= 0.0f && dk_humanize_timing(eng) <= 20.0f);
    FUZZ_CHECK(dk_humanize_velocity(eng) >= 0 && dk_humanize_velocity(eng) <= 30);
    FUZZ_CHECK(dk_bpm(eng) >= min_bpm && dk_bpm(eng) <= max_bpm);
    double pos = dk_position(eng);
    FUZZ_CHECK(pos >= 0.0 && pos < (double)dk_pattern_ticks(eng));
    check_event_store(eng);
    for (int i = 0; i < DK_NUM_INST; i++)
        FUZZ_CHECK(flash[i] >= 0 && flash[i] <= 8);
}

// The target's save directory, /tmp/dk-fuzz-NAME-XXXXXX: the fake frontend
// answers it, and it goes at exit with the pattern file the core wrote.
inline std::string fuzz_save_dir;

inline void fuzz_remove_save_dir()
{
    unlink((fuzz_save_dir + "/tindermoss-drumkit.dat").c_str());
    unlink((fuzz_save_dir + "/tindermoss-drumkit.dat.tmp").c_str());
    rmdir(fuzz_save_dir.c_str());
}

inline void fuzz_use_save_dir(const char *name)
{
    std::string dir = std::string("/tmp/dk-fuzz-") + name + "-XXXXXX";
    FUZZ_CHECK(mkdtemp(&dir[0]));
    fuzz_save_dir = dir;
    std::atexit(fuzz_remove_save_dir);
    fe_config.save_dir = save_dir_answer::path;
    fe_config.save_dir_path = fuzz_save_dir;
}

// The linked core, attached to the fake frontend and started without content.
inline core_api fuzz_start_linked_core()
{
    core_api core = linked_core();
    fe_attach(core);
    core.init();
    FUZZ_CHECK(eng);
    retro_game_info none = {};
    FUZZ_CHECK(core.load_game(&none));
    return core;
}

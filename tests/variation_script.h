// What the plugin formats' tests of steps that vary share (LV2 through
// lilv, CLAP and VST3 through their hosts): a pattern whose steps vary
// (chance, conditions, fill modes, ratchets, flams) in a song of two
// patterns, the engine set up as a plugin's controls set it, the hits a
// reference engine plays one frame at a time with their velocities, and
// the host transport a bounce rolls.
#pragma once

#include "instrument.h"
#include "plugin_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

const double VARY_RATE = 48000.0;
const double VARY_BPM = 120.0;
const int64_t VARY_BEAT = 24000;  // frames; a tick is 250
const int64_t VARY_BAR = 4 * VARY_BEAT;

// What the image brings besides its patterns: a humaniser and a count-in,
// which the controls replace, and a seed of its own, which no control sets.
const float IMAGE_HUMANIZE_MS = 15.0f;
const int IMAGE_HUMANIZE_VEL = 25;
const uint32_t IMAGE_SEED = 0xC0FFEE11u;

struct VariedStep {
    int pattern, inst, step, vel;
    int chance, cond_a, cond_b, fill, ratchet, flam;
};

// Pattern 1, a bar of sixteenths: the kick with a flam on the downbeat
// (its grace note at the end of the pass before), the snare ratcheted
// twice on beat 2 and three times with a flam on beat 4, hats at even
// chances, an open hat only in fills and a clap only outside them, a ride
// on the first of every two passes and a high tom ratcheted four times on
// the second. Pattern 2, a bar of 3/4 in eighth-note triplets: a low tom
// ratcheted, a mid tom only in fills, a crash only outside them.
const VariedStep VARIED_STEPS[] = {
    {0, DK_KICK, 0, 120, 100, 1, 1, 0, 1, 1},
    {0, DK_KICK, 8, 110, 100, 1, 1, 0, 1, 0},
    {0, DK_SNARE, 4, 100, 100, 1, 1, 0, 2, 0},
    {0, DK_SNARE, 12, 90, 100, 1, 1, 0, 3, 1},
    {0, DK_CLOSED_HAT, 2, 80, 50, 1, 1, 0, 1, 0},
    {0, DK_CLOSED_HAT, 6, 80, 50, 1, 1, 0, 1, 0},
    {0, DK_CLOSED_HAT, 10, 80, 50, 1, 1, 0, 1, 0},
    {0, DK_OPEN_HAT, 14, 100, 100, 1, 1, 1, 1, 0},
    {0, DK_CLAP, 12, 100, 100, 1, 1, 2, 1, 0},
    {0, DK_RIDE, 6, 90, 100, 1, 2, 0, 1, 0},
    {0, DK_HIGH_TOM, 15, 100, 100, 2, 2, 0, 4, 0},
    {1, DK_LOW_TOM, 0, 110, 100, 1, 1, 0, 2, 0},
    {1, DK_MID_TOM, 6, 100, 100, 1, 1, 1, 1, 0},
    {1, DK_CRASH, 3, 100, 100, 1, 1, 2, 1, 0},
};
// The song: pattern 1 twice, pattern 2 twice (14 beats), then again.
const int VARIED_SONG[][2] = {{0, 2}, {1, 2}};

inline std::vector<uint8_t> varied_image()
{
    dk_engine *e = dk_create(8000.0);
    dk_set_metronome(e, 0);
    for (int p = 1; p >= 0; p--) {
        dk_select_pattern(e, p);
        dk_set_pattern_scale(e, p == 0 ? 4 : 3);
        dk_set_pattern_length(e, p == 0 ? 16 : 9);
        dk_set_beats_per_bar(e, p == 0 ? 4 : 3);
        for (const VariedStep &s : VARIED_STEPS) {
            if (s.pattern != p)
                continue;
            dk_toggle_step(e, s.inst, s.step);
            dk_set_step_velocity(e, s.inst, s.step, s.vel);
            dk_set_step_chance(e, s.inst, s.step, s.chance);
            dk_set_step_condition(e, s.inst, s.step, s.cond_a, s.cond_b);
            dk_set_step_fill(e, s.inst, s.step, s.fill);
            dk_set_step_ratchet(e, s.inst, s.step, s.ratchet);
            dk_set_step_flam(e, s.inst, s.step, s.flam);
        }
    }
    for (int i = 0; i < 2; i++)
        dk_set_song_entry(e, i, VARIED_SONG[i][0], VARIED_SONG[i][1]);
    dk_set_bpm(e, 120);
    dk_set_humanize(e, IMAGE_HUMANIZE_MS, IMAGE_HUMANIZE_VEL);
    dk_set_count_in(e, 1);
    dk_set_seed(e, IMAGE_SEED);
    std::vector<uint8_t> img(dk_save(e, nullptr, 0));
    dk_save(e, img.data(), img.size());
    dk_destroy(e);
    return img;
}

// The four controls, as a plugin holds them.
struct Feel {
    bool fill = false;
    float humanize_ms = 0.0f;
    int humanize_vel = 0;
    bool count_in = false;
};

// The varied image as a plugin takes it, while stopped: the controls win
// over the humaniser and count-in it brings (the image's seed stays), the
// click off, pattern 1, song mode as given.
inline void load_varied_reference(dk_engine *e, const Feel &f, bool song = false)
{
    const auto img = varied_image();
    ASSERT_EQ(dk_load(e, img.data(), img.size()), 1);
    dk_set_metronome(e, 0);
    dk_set_song_mode(e, song);
    dk_select_pattern(e, 0);
    dk_set_count_in(e, f.count_in);
    dk_set_fill(e, f.fill);
    dk_set_humanize(e, f.humanize_ms, f.humanize_vel);
}

// What an image saved by a plugin holds of the controls: its humaniser and
// count-in are the controls', its seed the loaded image's.
inline void check_saved_feel(const std::vector<uint8_t> &img, const Feel &f)
{
    dk_engine *e = dk_create(8000.0);
    ASSERT_EQ(dk_load(e, img.data(), img.size()), 1);
    EXPECT_EQ(dk_humanize_timing(e), f.humanize_ms);
    EXPECT_EQ(dk_humanize_velocity(e), f.humanize_vel);
    EXPECT_EQ(dk_count_in(e), (int)f.count_in);
    EXPECT_EQ(dk_seed(e), IMAGE_SEED);
    EXPECT_EQ(dk_fill(e), 0) << "the fill switch is not saved";
    dk_destroy(e);
}

// A note-on a plugin sent, or a hit a reference played: frame, General MIDI
// note, velocity.
struct Played {
    int64_t frame;
    int note, vel;
    bool operator==(const Played &o) const
    {
        return frame == o.frame && note == o.note && vel == o.vel;
    }
    bool operator<(const Played &o) const
    {
        return std::tie(frame, note, vel) < std::tie(o.frame, o.note, o.vel);
    }
};

inline void PrintTo(const Played &p, std::ostream *os)
{
    *os << "{" << p.frame << ", note " << p.note << ", vel " << p.vel << "}";
}

// Renders the reference one frame at a time from where it stands up to
// `frames`, calling before(k) ahead of frame k, and returns the loop's hits
// as the engine reports them (each frame its own render call, so a hit's
// frame is the call's).
inline std::vector<Played> render_played(RefEngine &ref, size_t frames,
                                         const std::function<void(int64_t)> &before)
{
    std::vector<Played> played;
    dk_hit_info hits[DK_MAX_RENDER_HITS];
    for (int64_t k = (int64_t)ref.out.size(); k < (int64_t)frames; k++) {
        before(k);
        ref.render_to((size_t)k + 1);
        const int n = dk_render_hits(ref.e, hits, DK_MAX_RENDER_HITS);
        for (int i = 0; i < n && i < DK_MAX_RENDER_HITS; i++)
            if (!hits[i].live)
                played.push_back({k, dk_inst_gm_note[hits[i].inst], hits[i].vel});
    }
    return played;
}

// The host's song position in quarter notes at frame k of a transport that
// rolls from beat 0 at VARY_BPM, to a 128th of a beat (which every format
// carries exactly; the engine follows within a tick, so it never jumps).
inline double vary_host_beats(int64_t k)
{
    return std::round((double)k / VARY_BEAT * 128.0) / 128.0;
}

// The notes a plugin sent for pattern 1 without humanise, from `start`
// (the frame its first pass begins) for `passes` passes: the snare's
// ratchets and flam where the step's arithmetic puts them (a tick is 250
// frames; the engine plays a hit in the frame whose step reaches it, so
// one frame early at most), the flam's grace note 20 ms ahead at 60 % of
// the velocity, and the high tom's four hits on every second pass only.
inline void check_varied_shape(const std::vector<Played> &sent, int64_t start, int passes)
{
    const int snare = dk_inst_gm_note[DK_SNARE], tom = dk_inst_gm_note[DK_HIGH_TOM];
    for (int p = 0; p < passes; p++) {
        SCOPED_TRACE("pass " + std::to_string(p));
        const int64_t at = start + p * VARY_BAR;
        // Beat 2 twice (ticks 96, 108); beat 4 three times (288, 296, 304)
        // and its grace note 960 frames ahead at (90 * 60 + 50) / 100.
        const Played snares[] = {{at + 24000, snare, 100}, {at + 27000, snare, 100},
                                 {at + 71040, snare, 54},  {at + 72000, snare, 90},
                                 {at + 74000, snare, 90},  {at + 76000, snare, 90}};
        std::vector<Played> got, toms;
        for (const Played &s : sent) {
            if (s.frame < at - 1 || s.frame >= at + VARY_BAR - 1)
                continue;
            if (s.note == snare)
                got.push_back(s);
            if (s.note == tom)
                toms.push_back(s);
        }
        ASSERT_EQ(got.size(), std::size(snares));
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].vel, snares[i].vel) << i;
            EXPECT_NEAR((double)got[i].frame, (double)snares[i].frame - 0.5, 0.5) << i;
        }
        // Step 15 (tick 360) on the second pass of each two: 6 ticks apart.
        ASSERT_EQ(toms.size(), p % 2 ? 4u : 0u);
        for (size_t i = 0; i < toms.size(); i++)
            EXPECT_NEAR((double)toms[i].frame, (double)(at + 90000 + 1500 * (int64_t)i) - 0.5, 0.5) << i;
    }
}

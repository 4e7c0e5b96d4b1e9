// What the tests of every plugin format share: a reference engine driven by
// hand the way a plugin must drive it, pattern images, and a bit-for-bit
// comparison of outputs.
#pragma once

#include "dk_engine.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

// A plain engine set up as the plugin's first run leaves it with the default
// controls (click off; volume 1, quantise on, stopped and not recording are
// already the engine's own defaults).
struct RefEngine {
    dk_engine *e;
    std::vector<float> out;
    explicit RefEngine(double rate) : e(dk_create(rate))
    {
        dk_set_metronome(e, 0);
        dk_stop(e);
        dk_set_recording(e, 0);
    }
    ~RefEngine() { dk_destroy(e); }
    void render_to(size_t frame)
    {
        const size_t from = out.size();
        if (frame <= from)
            return;
        out.resize(frame);
        dk_render(e, out.data() + from, nullptr, (int)(frame - from));
    }
};

// The same, rendering the stereo mix and every drum's own output as
// dk_render_multi writes them.
struct MultiRef {
    dk_engine *e;
    std::vector<float> left, right;
    std::vector<float> stems[DK_NUM_INST];
    explicit MultiRef(double rate) : e(dk_create(rate))
    {
        dk_set_metronome(e, 0);
        dk_stop(e);
        dk_set_recording(e, 0);
    }
    ~MultiRef() { dk_destroy(e); }
    void render_to(size_t frame)
    {
        const size_t from = left.size();
        if (frame <= from)
            return;
        left.resize(frame);
        right.resize(frame);
        float *out[DK_NUM_INST];
        for (int i = 0; i < DK_NUM_INST; i++) {
            stems[i].resize(frame);
            out[i] = stems[i].data() + from;
        }
        dk_render_multi(e, left.data() + from, right.data() + from, out, (int)(frame - from));
    }
};

// A pattern image: tempo, click switch and (instrument, step) pairs.
inline std::vector<uint8_t> make_image(int bpm, bool click,
                                       const std::vector<std::pair<int, int>> &steps)
{
    dk_engine *e = dk_create(8000.0);
    dk_set_bpm(e, bpm);
    dk_set_metronome(e, click);
    for (auto &s : steps)
        dk_toggle_step(e, s.first, s.second);
    std::vector<uint8_t> img(dk_save(e, nullptr, 0));
    dk_save(e, img.data(), img.size());
    dk_destroy(e);
    return img;
}

// The plugin's pattern as its saved state holds it, read back through a
// scratch engine: (tick, instrument) of every event.
inline std::vector<std::pair<int, int>> events_of(const std::vector<uint8_t> &img)
{
    std::vector<std::pair<int, int>> out;
    dk_engine *e = dk_create(8000.0);
    if (dk_load(e, img.data(), img.size()))
        for (int i = 0; i < dk_event_count(e); i++)
            out.push_back({dk_events(e)[i].tick, dk_events(e)[i].inst});
    dk_destroy(e);
    return out;
}

inline bool same_bits(const float *a, const float *b, size_t n)
{
    return std::memcmp(a, b, n * sizeof(float)) == 0;
}

// A song of four patterns, each of another length or scale and each with a
// drum of its own on its first step only (so a pass start shows in MIDI
// out):
//   pattern 1: 16 steps (a bar): kick first, closed hat on the other
//              eighths;
//   pattern 2: 40 steps (ten beats): snare first, low tom on beats 3, 5, 7,
//              9, open hat on beat 6;
//   pattern 3: 12 eighth-note triplets (a bar): clap first, high tom on the
//              other beats;
//   pattern 4: 32 thirty-seconds (a bar): ride first, mid tom on the other
//              beats and closed hat on the off-beats.
// The song: pattern 1 four times (beats 0..15), pattern 2 six times (16..75),
// pattern 3 (76..79) and pattern 4 (80..83), 84 beats in all; bar 17 (beat
// 64) is the middle of pattern 2's fifth pass. Stored with song mode on and
// pattern 3 selected at 100 bpm, so that what the controls choose shows.
const int SONG_FIRST_DRUM[4] = {DK_KICK, DK_SNARE, DK_CLAP, DK_RIDE};
const double SONG_ENTRY_BEAT[4] = {0.0, 16.0, 76.0, 80.0};
const int SONG_ENTRY_PASS_BEATS[4] = {4, 10, 4, 4};
const int SONG_BEATS = 84;

inline std::vector<uint8_t> song_image()
{
    struct Pattern {
        int length, scale;
        std::vector<std::pair<int, int>> steps;  // (instrument, step)
    };
    const Pattern patterns[4] = {
        {16, 4, {{DK_KICK, 0}, {DK_CLOSED_HAT, 2}, {DK_CLOSED_HAT, 4}, {DK_CLOSED_HAT, 6},
                 {DK_CLOSED_HAT, 8}, {DK_CLOSED_HAT, 10}, {DK_CLOSED_HAT, 12}, {DK_CLOSED_HAT, 14}}},
        {40, 4, {{DK_SNARE, 0}, {DK_LOW_TOM, 8}, {DK_LOW_TOM, 16}, {DK_LOW_TOM, 24}, {DK_LOW_TOM, 32},
                 {DK_OPEN_HAT, 20}}},
        {12, 3, {{DK_CLAP, 0}, {DK_HIGH_TOM, 3}, {DK_HIGH_TOM, 6}, {DK_HIGH_TOM, 9}}},
        {32, 8, {{DK_RIDE, 0}, {DK_MID_TOM, 8}, {DK_MID_TOM, 16}, {DK_MID_TOM, 24},
                 {DK_CLOSED_HAT, 4}, {DK_CLOSED_HAT, 12}, {DK_CLOSED_HAT, 20}, {DK_CLOSED_HAT, 28}}},
    };
    dk_engine *e = dk_create(8000.0);
    for (int p = 3; p >= 0; p--) {
        dk_select_pattern(e, p);
        dk_set_pattern_scale(e, patterns[p].scale);
        dk_set_pattern_length(e, patterns[p].length);
        for (auto &s : patterns[p].steps)
            dk_toggle_step(e, s.first, s.second);
    }
    const int repeats[4] = {4, 6, 1, 1};
    for (int i = 0; i < 4; i++)
        dk_set_song_entry(e, i, i, repeats[i]);
    dk_select_pattern(e, 2);
    dk_set_song_mode(e, 1);
    std::vector<uint8_t> img(dk_save(e, nullptr, 0));
    dk_save(e, img.data(), img.size());
    dk_destroy(e);
    return img;
}

// Renders the reference one frame at a time from where it stands up to
// `frames`, calling before(k) ahead of frame k, and returns every drum
// triggered as (frame, its General MIDI note): what a plugin's MIDI out
// must send for it.
inline std::vector<std::pair<int64_t, int>> render_heard(RefEngine &ref, size_t frames,
                                                         const std::function<void(int64_t)> &before)
{
    std::vector<std::pair<int64_t, int>> heard;
    for (int64_t k = (int64_t)ref.out.size(); k < (int64_t)frames; k++) {
        before(k);
        int counts[DK_NUM_INST];
        for (int d = 0; d < DK_NUM_INST; d++)
            counts[d] = dk_hit_count(ref.e, d);
        ref.render_to((size_t)k + 1);
        for (int d = 0; d < DK_NUM_INST; d++)
            if (dk_hit_count(ref.e, d) != counts[d])
                heard.push_back({k, dk_inst_gm_note[d]});
    }
    return heard;
}

// The largest image there is (DK_MAX_IMAGE_BYTES): sixteen patterns of 64
// steps with 4096 events each, recorded unquantised, every step varied,
// swing 61, the snare tuned up 6 semitones (a value VST3 carries exactly),
// a song of 64 entries and a seed of its own (which no control sets);
// pattern 1 selected, the click off and quantise on, as the plugins'
// controls leave them. Callers check its size.
inline std::vector<uint8_t> largest_image()
{
    dk_engine *e = dk_create(8000.0);
    dk_set_bpm(e, 240);
    dk_set_quantize(e, 0);
    dk_set_metronome(e, 0);
    dk_set_swing(e, 61);
    dk_set_inst_param(e, DK_SNARE, DK_PARAM_TUNE, 6.0f);
    std::vector<float> buf(64);
    for (int p = 0; p < DK_NUM_PATTERNS; p++) {
        dk_select_pattern(e, p);
        dk_set_pattern_length(e, DK_MAX_PATTERN_STEPS);
        dk_play(e);
        dk_set_recording(e, 1);
        // Every drum every three ticks or so (0.048 ticks a frame), 410 times.
        for (int round = 0; round < 410; round++) {
            for (int d = 0; d < DK_NUM_INST; d++)
                dk_hit(e, d, 1 + (round * 7 + d) % 127);
            dk_render(e, buf.data(), nullptr, 63);
        }
        dk_stop(e);
        for (int d = 0; d < DK_NUM_INST; d++)
            for (int s = 0; s < DK_MAX_PATTERN_STEPS; s++) {
                dk_set_step_chance(e, d, s, 1 + (s + p) % 100);
                dk_set_step_ratchet(e, d, s, 1 + (d + s) % 4);
                dk_set_step_flam(e, d, s, 1);
            }
    }
    dk_set_seed(e, 0xA5A5F00Du);
    for (int i = 0; i < DK_MAX_SONG_ENTRIES; i++)
        dk_set_song_entry(e, i, i % DK_NUM_PATTERNS, 1 + i % 16);
    dk_select_pattern(e, 0);
    dk_set_quantize(e, 1);
    std::vector<uint8_t> img(dk_save(e, nullptr, 0));
    dk_save(e, img.data(), img.size());
    dk_destroy(e);
    return img;
}

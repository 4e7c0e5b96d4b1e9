// Patterns and the song: rendering a song of sixteen full patterns beside one
// such pattern alone, a whole pass per iteration so that every pass end (and,
// in the song, every switch to the next pattern) falls inside the timing; and
// the largest pattern image saved and loaded again.
#include "dense_pattern.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

constexpr int FRAMES = 735;
// At 120 BPM a pass of two bars lasts four seconds: 240 renders of 735
// frames. A render is 3.2 ticks, so every fifth one ends on a tick; half a
// tick (115 frames) more puts the ends of the timed passes between ticks,
// where rounding in the playhead cannot move a tick's events across them.
constexpr int RENDERS_PER_PASS = 240;
constexpr int HALF_TICK_FRAMES = 115;

alignas(64) float out[FRAMES];

// The dense pattern copied into every other pattern, so that each pass of
// the song plays the very events the pattern alone plays.
void copy_dense_everywhere(dk_engine *e)
{
    for (int p = 1; p < DK_NUM_PATTERNS; p++)
        dk_copy_pattern(e, 0, p);
}

// One engine playing the dense pattern alone, or (song) sixteen copies of it
// in a song that plays each once in turn; both at 120 BPM, mono, click on,
// half a pass (and half a tick) in, so that each timed pass runs from the
// middle of one pass to the middle of the next. Null when setting up failed.
dk_engine *pass_engine(bool song)
{
    static dk_engine *engines[2] = {};
    dk_engine *&e = engines[song];
    if (!e && (e = dk_create(44100.0)) != nullptr) {
        load_dense_pattern(e, 120);
        if (song) {
            copy_dense_everywhere(e);
            for (int p = 0; p < DK_NUM_PATTERNS; p++)
                dk_set_song_entry(e, p, p, 1);
            dk_set_song_mode(e, 1);
        }
        dk_play(e);
        for (int i = 0; i < RENDERS_PER_PASS / 2; i++)
            dk_render(e, out, nullptr, FRAMES);
        dk_render(e, out, nullptr, HALF_TICK_FRAMES);
    }
    if (!e || dk_event_count(e) != DK_MAX_EVENTS || !dk_playing(e) ||
        dk_song_length(e) != (song ? DK_NUM_PATTERNS : 0))
        return nullptr;
    return e;
}

// Processor time of one pass, in seconds.
double timed_pass(dk_engine *e)
{
    const std::clock_t start = std::clock();
    for (int i = 0; i < RENDERS_PER_PASS; i++) {
        dk_render(e, out, nullptr, FRAMES);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    return (double)(std::clock() - start) / CLOCKS_PER_SEC;
}

// Each turn plays a pass of the pattern alone and a pass of the song, one
// after the other, so that both meet the same load on a shared machine; the
// counters give each one's time per pass and their ratio, which a 1 % goal
// needs (two benchmarks run one after the other differ by more than that).
void BM_render_pass(benchmark::State &state)
{
    dk_engine *alone = pass_engine(false);
    dk_engine *song = pass_engine(true);
    if (!alone || !song) {
        state.SkipWithError("the patterns or the song are not set, or not playing");
        return;
    }
    const int pattern_before = dk_pattern(song);
    const uint32_t hits_alone = (uint32_t)dk_hit_total(alone);
    const uint32_t hits_song = (uint32_t)dk_hit_total(song);
    double t_alone = 0.0, t_song = 0.0;
    for (auto _ : state) {
        t_alone += timed_pass(alone);
        t_song += timed_pass(song);
    }
    const int64_t passes = state.iterations();
    const uint32_t played = (uint32_t)(passes * DK_MAX_EVENTS);
    if (dk_pattern(song) != (int)((pattern_before + passes) % DK_NUM_PATTERNS) ||
        dk_pattern(alone) != 0)
        state.SkipWithError("the song did not move on to the next pattern once a pass");
    else if ((uint32_t)dk_hit_total(alone) - hits_alone != played ||
             (uint32_t)dk_hit_total(song) - hits_song != played)
        state.SkipWithError("a pass did not play every one of its events");
    // Like with like: both play the same sound, sample for sample.
    static float out_song[FRAMES];
    dk_render(alone, out, nullptr, FRAMES);
    dk_render(song, out_song, nullptr, FRAMES);
    if (std::memcmp(out, out_song, sizeof out) != 0)
        state.SkipWithError("the song does not sound like the pattern alone");
    state.counters["alone_ms"] = 1e3 * t_alone / (double)passes;
    state.counters["song_ms"] = 1e3 * t_song / (double)passes;
    state.counters["song_over_alone"] = t_alone > 0.0 ? t_song / t_alone : 0.0;
}
BENCHMARK(BM_render_pass)->Unit(benchmark::kMillisecond);

// The largest image dk_save writes, DK_MAX_IMAGE_BYTES: sixteen full
// patterns with every step varied, each with its own chunks (pattern 1's
// events all fit the base records, so it gets another meter to need one), a
// song of 64 entries, swing, a kit setting and the feel.
dk_engine *largest_image_engine()
{
    static dk_engine *e = [] {
        dk_engine *k = dk_create(44100.0);
        if (!k || !load_dense_pattern(k, 120))
            return k;
        for (int inst = 0; inst < DK_NUM_INST; inst++)
            for (int s = 0; s < DK_STEPS; s++) {
                dk_set_step_chance(k, inst, s, 50);
                dk_set_step_ratchet(k, inst, s, 2);
                dk_set_step_flam(k, inst, s, 1);
            }
        copy_dense_everywhere(k);
        dk_set_humanize(k, 5.0f, 10);
        dk_set_count_in(k, 1);
        dk_set_beats_per_bar(k, 3);
        for (int i = 0; i < DK_MAX_SONG_ENTRIES; i++)
            dk_set_song_entry(k, i, i % DK_NUM_PATTERNS, 1 + i % 16);
        dk_set_song_mode(k, 1);
        dk_set_swing(k, 60);
        dk_set_inst_param(k, DK_KICK, DK_PARAM_TUNE, 3.0f);
        return k;
    }();
    return e;
}

void BM_save_load_largest_image(benchmark::State &state)
{
    static uint8_t image[DK_MAX_IMAGE_BYTES];
    dk_engine *e = largest_image_engine();
    if (!e) {
        state.SkipWithError("dk_create failed");
        return;
    }
    size_t n = 0;
    int loaded = 0;
    for (auto _ : state) {
        n = dk_save(e, image, sizeof image);
        loaded = dk_load(e, image, n);
        benchmark::DoNotOptimize(loaded);
        benchmark::ClobberMemory();
    }
    // Each turn saves what the turn before loaded: still the largest image.
    if (n != DK_MAX_IMAGE_BYTES || !loaded)
        state.SkipWithError("the image is not the largest one, or it did not load");
    state.SetBytesProcessed(state.iterations() * 2 * (int64_t)n);
}
BENCHMARK(BM_save_load_largest_image)->Unit(benchmark::kMicrosecond);

}  // namespace

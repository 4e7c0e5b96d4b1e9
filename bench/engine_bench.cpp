// The engine's costs: dk_render of one video frame of audio (735 frames at
// 44100 Hz) with 0, 8 and 32 sounding voices and while playing the densest
// pattern, dk_create at three rates, and the pattern image both ways.
//
// The voice benchmarks place the voices directly in the engine record so
// that exactly the asked number sounds in every timed render; each voice
// moves on through its sample from one render to the next, as in playback.
#include "dense_pattern.h"
#include "engine_internal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr int FRAMES = 735;

alignas(64) float out[FRAMES];

// Engines at the core's rate, made once: one for the mixer, one for the
// pattern image.
dk_engine *mixer_engine()
{
    static dk_engine *e = dk_create(44100.0);
    return e;
}

dk_engine *image_engine()
{
    static dk_engine *e = dk_create(44100.0);
    return e;
}

// Slots 0..n-1 sound, cycling through the ten instruments at gain 0.3 (sums
// of many voices stay where the saturator does real work); the others are
// free. cursor keeps each slot's place in its sample between renders.
void place_voices(dk_engine *e, int n, int32_t *cursor)
{
    for (int s = 0; s < DK_MAX_VOICES; s++) {
        dk_voice &v = e->voice[s];
        v.active = s < n;
        if (s >= n)
            continue;
        v.inst = s % DK_NUM_INST;
        // A voice that plays its last frame is freed in that render; start
        // early enough that it is still sounding afterwards.
        if (cursor[s] >= e->sample_len[v.inst] - FRAMES)
            cursor[s] = 0;
        v.pos = cursor[s];
        v.gain = 0.3f;
        cursor[s] += FRAMES;
    }
}

void BM_render_voices(benchmark::State &state)
{
    dk_engine *e = mixer_engine();
    if (!e) {
        state.SkipWithError("dk_create failed");
        return;
    }
    const int n = (int)state.range(0);
    dk_stop(e);
    int32_t cursor[DK_MAX_VOICES];
    for (int s = 0; s < DK_MAX_VOICES; s++)
        cursor[s] = s * 997 % 3000;
    for (auto _ : state) {
        place_voices(e, n, cursor);
        dk_render(e, out, nullptr, FRAMES);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    int sounding = 0;
    for (int s = 0; s < DK_MAX_VOICES; s++)
        sounding += e->voice[s].active;
    if (sounding != n)
        state.SkipWithError("a placed voice stopped inside the render");
}
BENCHMARK(BM_render_voices)->Arg(0)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// The same 32 voices through the kit. Arg 0: default kit; arg 1: every drum
// tuned (-7..+9 semitones), levelled, decayed to 60 % and panned. Rendered
// in stereo (two buffers) or, for _multi, in stereo with all ten stems.
alignas(64) float out_r[FRAMES];
alignas(64) float stem_out[DK_NUM_INST][FRAMES];

dk_engine *kit_engine(bool shaped)
{
    static dk_engine *e[2] = {dk_create(44100.0), dk_create(44100.0)};
    dk_engine *k = e[shaped];
    if (k && shaped) {
        for (int i = 0; i < DK_NUM_INST; i++) {
            dk_set_inst_param(k, i, DK_PARAM_TUNE, (float)(i * 16 / 9 - 7));
            dk_set_inst_param(k, i, DK_PARAM_LEVEL, -(float)i);
            dk_set_inst_param(k, i, DK_PARAM_DECAY, 60.0f);
            dk_set_inst_param(k, i, DK_PARAM_PAN, (float)(i - 5) / 5.0f);
        }
    }
    return k;
}

// Voices started through the kit on each slot's instrument, then moved on to
// the slot's place in its sound, like place_voices above.
void place_kit_voices(dk_engine *e, int32_t *cursor)
{
    for (int s = 0; s < DK_MAX_VOICES; s++) {
        dk_voice &v = e->voice[s];
        v = dk_voice{};
        v.inst = s % DK_NUM_INST;
        v.gain = 0.3f;
        v.active = 1;
        kit_shape_voice(e, v);
        const int32_t length = v.shaped ? v.end : e->sample_len[v.inst];
        if (cursor[s] >= length - FRAMES)
            cursor[s] = 0;
        v.pos = cursor[s];
        v.phase = (uint64_t)v.pos * v.step;
        cursor[s] += FRAMES;
    }
}

template <int Outputs> void render_kit(benchmark::State &state)
{
    dk_engine *e = kit_engine(state.range(0) != 0);
    if (!e) {
        state.SkipWithError("dk_create failed");
        return;
    }
    int32_t cursor[DK_MAX_VOICES];
    for (int s = 0; s < DK_MAX_VOICES; s++)
        cursor[s] = s * 997 % 3000;
    float *stems[DK_NUM_INST];
    for (int i = 0; i < DK_NUM_INST; i++)
        stems[i] = stem_out[i];
    for (auto _ : state) {
        place_kit_voices(e, cursor);
        if (Outputs == 1)
            dk_render(e, out, nullptr, FRAMES);
        else if (Outputs == 2)
            dk_render(e, out, out_r, FRAMES);
        else
            dk_render_multi(e, out, out_r, stems, FRAMES);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    int sounding = 0;
    for (int s = 0; s < DK_MAX_VOICES; s++)
        sounding += e->voice[s].active;
    if (sounding != DK_MAX_VOICES)
        state.SkipWithError("a placed voice stopped inside the render");
}
void BM_render_kit_mono(benchmark::State &state) { render_kit<1>(state); }
void BM_render_kit_stereo(benchmark::State &state) { render_kit<2>(state); }
void BM_render_kit_multi(benchmark::State &state) { render_kit<12>(state); }
BENCHMARK(BM_render_kit_mono)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_render_kit_stereo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_render_kit_multi)->Arg(0)->Unit(benchmark::kMicrosecond);

// The tanhf calls of the 32-voice render alone, on the very sums that render
// saturates: tanhf's cost depends on its argument, so this is the floor the
// mixer is judged by. The sums are worked out once, frame by frame, for a
// run of renders that follow the same voice placement as above.
void BM_floor_tanhf_render_sums(benchmark::State &state)
{
    constexpr int RENDERS = 256;
    static float arg[RENDERS][FRAMES];
    dk_engine *e = mixer_engine();
    if (!e) {
        state.SkipWithError("dk_create failed");
        return;
    }
    int32_t cursor[DK_MAX_VOICES];
    for (int s = 0; s < DK_MAX_VOICES; s++)
        cursor[s] = s * 997 % 3000;
    for (int r = 0; r < RENDERS; r++) {
        place_voices(e, DK_MAX_VOICES, cursor);
        for (int i = 0; i < FRAMES; i++) {
            float sum = 0.0f;
            for (const dk_voice &v : e->voice)
                sum = std::fmaf(e->sample[v.inst][v.pos + i], v.gain, sum);
            arg[r][i] = sum * 0.9f;
        }
    }
    for (dk_voice &v : e->voice)
        v.active = 0;

    int r = 0;
    for (auto _ : state) {
        const float *a = arg[r];
        for (int i = 0; i < FRAMES; i++)
            out[i] = tanhf(a[i]);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        r = (r + 1) % RENDERS;
    }
}
BENCHMARK(BM_floor_tanhf_render_sums)->Unit(benchmark::kMicrosecond);

// 4096 events at 120 BPM, click on: about 17 events fire per render and the
// pool stays full, so every start steals a voice. Arg 0 plays straight; arg
// 1 with swing 66; arg 2 with swing 66 and the crash and ride muted.
void BM_render_dense_pattern(benchmark::State &state)
{
    static dk_engine *engines[3] = {};
    dk_engine *&e = engines[state.range(0)];
    if (!e && (e = dk_create(44100.0)) != nullptr) {
        load_dense_pattern(e, 120);
        if (state.range(0) >= 1)
            dk_set_swing(e, 66);
        if (state.range(0) == 2) {
            dk_set_mute(e, DK_CRASH, 1);
            dk_set_mute(e, DK_RIDE, 1);
        }
        dk_play(e);
        for (int i = 0; i < 300; i++)  // until the pool is full
            dk_render(e, out, nullptr, FRAMES);
    }
    if (!e || dk_event_count(e) != DK_MAX_EVENTS || !dk_playing(e)) {
        state.SkipWithError("dense pattern not loaded or not playing");
        return;
    }
    const int hits_before = dk_hit_count(e, DK_KICK);
    for (auto _ : state) {
        dk_render(e, out, nullptr, FRAMES);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    if (dk_hit_count(e, DK_KICK) == hits_before)
        state.SkipWithError("the pattern did not fire");
}
BENCHMARK(BM_render_dense_pattern)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The cost of swing itself: every drum on each of the 16 eighth-note pair
// starts, which swing does not move, so straight and swung renders play the
// very same sound and differ only in the clock's work. Arg 0 plays straight,
// 1 with swing 66.
void BM_render_pair_starts(benchmark::State &state)
{
    static dk_engine *engines[2] = {};
    dk_engine *&e = engines[state.range(0)];
    if (!e && (e = dk_create(44100.0)) != nullptr) {
        dk_set_bpm(e, 120);
        for (int pair = 0; pair < DK_LOOP_TICKS / 48; pair++)
            for (int i = 0; i < DK_NUM_INST; i++)
                dk_toggle_step(e, i, 2 * pair);
        if (state.range(0) == 1)
            dk_set_swing(e, 66);
        dk_play(e);
        for (int i = 0; i < 300; i++)
            dk_render(e, out, nullptr, FRAMES);
    }
    if (!e || dk_event_count(e) != 160) {
        state.SkipWithError("pattern not set");
        return;
    }
    for (auto _ : state) {
        dk_render(e, out, nullptr, FRAMES);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_render_pair_starts)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Creation synthesises every sound; the counters give the amount of audio
// made, so bench/run can express the time per second of audio.
void BM_create(benchmark::State &state)
{
    const double rate = (double)state.range(0);
    int64_t frames = 0;
    for (auto _ : state) {
        dk_engine *e = dk_create(rate);
        state.PauseTiming();
        if (!e) {
            state.SkipWithError("dk_create failed");
            break;
        }
        frames = 0;
        for (int id = 0; id < DK_NUM_SAMPLES; id++)
            frames += e->sample_len[id];
        dk_destroy(e);
        state.ResumeTiming();
    }
    state.counters["frames"] = (double)frames;
    state.counters["audio_s"] = (double)frames / rate;
}
BENCHMARK(BM_create)->Arg(44100)->Arg(96000)->Arg(384000)->Unit(benchmark::kMillisecond);

// The largest image without swing or kit: 16395 bytes, 4096 events.
void BM_load_full_image(benchmark::State &state)
{
    static uint8_t image[DK_MAX_IMAGE_BYTES];
    const size_t size = dense_pattern_image(image, 120);
    dk_engine *e = image_engine();
    if (!e) {
        state.SkipWithError("dk_create failed");
        return;
    }
    for (auto _ : state) {
        const int ok = dk_load(e, image, size);
        benchmark::DoNotOptimize(ok);
    }
    if (dk_event_count(e) != DK_MAX_EVENTS)
        state.SkipWithError("the image did not load completely");
    state.SetBytesProcessed(state.iterations() * (int64_t)size);
}
BENCHMARK(BM_load_full_image)->Unit(benchmark::kMicrosecond);

void BM_save_full_image(benchmark::State &state)
{
    static uint8_t image[DK_MAX_IMAGE_BYTES];
    dk_engine *e = image_engine();
    if (!e || !load_dense_pattern(e, 120)) {
        state.SkipWithError("dk_create or dk_load failed");
        return;
    }
    size_t n = 0;
    for (auto _ : state) {
        n = dk_save(e, image, sizeof image);
        benchmark::DoNotOptimize(image);
        benchmark::ClobberMemory();
    }
    if (n != 11 + 4 * DK_MAX_EVENTS)
        state.SkipWithError("the image is not full size");
    state.SetBytesProcessed(state.iterations() * (int64_t)n);
}
BENCHMARK(BM_save_full_image)->Unit(benchmark::kMicrosecond);

}  // namespace

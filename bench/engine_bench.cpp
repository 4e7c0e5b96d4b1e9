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
// pool stays full, so every start steals a voice.
void BM_render_dense_pattern(benchmark::State &state)
{
    static dk_engine *e = [] {
        dk_engine *d = dk_create(44100.0);
        if (d) {
            load_dense_pattern(d, 120);
            dk_play(d);
            for (int i = 0; i < 300; i++)  // until the pool is full
                dk_render(d, out, nullptr, FRAMES);
        }
        return d;
    }();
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
BENCHMARK(BM_render_dense_pattern)->Unit(benchmark::kMicrosecond);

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

// The largest image there is: 16395 bytes, 4096 events.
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
    if (n != DK_MAX_IMAGE_BYTES)
        state.SkipWithError("the image is not full size");
    state.SetBytesProcessed(state.iterations() * (int64_t)n);
}
BENCHMARK(BM_save_full_image)->Unit(benchmark::kMicrosecond);

}  // namespace

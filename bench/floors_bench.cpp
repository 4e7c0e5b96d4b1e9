// The physical floors that the frame and the mixer are measured against:
// writing the whole picture once, the arithmetic of a 32-voice mix (one fused
// multiply-add per voice and one tanhf per frame) and the tanhf calls alone.
// The block floors show what a mixer that works voice by voice across a
// whole block could reach while keeping every frame's sum in slot order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int FRAMES = 735;  // one video frame of audio at 44100 Hz
constexpr int VOICES = 32;
constexpr int PIXELS = 640 * 480;
constexpr uint32_t BACKGROUND = 0x101216;

alignas(64) uint32_t picture[PIXELS];

// Mixer inputs: one block of sample data per voice, in [-1, 1], and a gain
// per voice; sums of 32 such products land where tanhf does real work.
struct mix_input {
    alignas(64) float x[VOICES][FRAMES];
    float gain[VOICES];
    alignas(64) float arg[FRAMES];  // each frame's saturator argument
    alignas(64) float out[FRAMES];
    alignas(64) float acc[FRAMES];

    mix_input()
    {
        uint32_t r = 0x2545F491u;
        for (int v = 0; v < VOICES; v++) {
            gain[v] = 0.3f;
            for (int i = 0; i < FRAMES; i++) {
                r ^= r << 13;
                r ^= r >> 17;
                r ^= r << 5;
                x[v][i] = (float)(int32_t)r * 0x1p-31f;
            }
        }
        for (int i = 0; i < FRAMES; i++) {
            float s = 0.0f;
            for (int v = 0; v < VOICES; v++)
                s = std::fmaf(x[v][i], gain[v], s);
            arg[i] = s * 0.9f;
        }
    }
};

mix_input &input()
{
    static mix_input in;
    return in;
}

void BM_floor_clear_picture(benchmark::State &state)
{
    for (auto _ : state) {
        std::fill_n(picture, PIXELS, BACKGROUND);
        benchmark::DoNotOptimize(picture);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)sizeof picture);
}
BENCHMARK(BM_floor_clear_picture)->Unit(benchmark::kMicrosecond);

// Frame by frame: 32 fused multiply-adds in slot order, then one tanhf.
void BM_floor_naive_mix(benchmark::State &state)
{
    mix_input &in = input();
    for (auto _ : state) {
        for (int i = 0; i < FRAMES; i++) {
            float s = 0.0f;
            for (int v = 0; v < VOICES; v++)
                s = std::fmaf(in.x[v][i], in.gain[v], s);
            in.out[i] = tanhf(s * 0.9f);
        }
        benchmark::DoNotOptimize(in.out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_floor_naive_mix)->Unit(benchmark::kMicrosecond);

void BM_floor_tanhf(benchmark::State &state)
{
    mix_input &in = input();
    for (auto _ : state) {
        for (int i = 0; i < FRAMES; i++)
            in.out[i] = tanhf(in.arg[i]);
        benchmark::DoNotOptimize(in.out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_floor_tanhf)->Unit(benchmark::kMicrosecond);

// Voice by voice across the block: each frame's accumulator still sees the
// slots in order 0..31, so the sums round exactly as frame by frame.
void block_mix(mix_input &in)
{
    std::fill_n(in.acc, FRAMES, 0.0f);
    for (int v = 0; v < VOICES; v++) {
        const float g = in.gain[v];
        const float *x = in.x[v];
        for (int i = 0; i < FRAMES; i++)
            in.acc[i] = std::fmaf(x[i], g, in.acc[i]);
    }
    for (int i = 0; i < FRAMES; i++)
        in.out[i] = tanhf(in.acc[i] * 0.9f);
}

// The same with the processor's fused multiply-add instructions enabled for
// this function, so the compiler can vectorise across frames.
__attribute__((target("avx2,fma"))) void block_mix_fma(mix_input &in)
{
    std::fill_n(in.acc, FRAMES, 0.0f);
    for (int v = 0; v < VOICES; v++) {
        const float g = in.gain[v];
        const float *x = in.x[v];
        for (int i = 0; i < FRAMES; i++)
            in.acc[i] = std::fmaf(x[i], g, in.acc[i]);
    }
    for (int i = 0; i < FRAMES; i++)
        in.out[i] = tanhf(in.acc[i] * 0.9f);
}

// The block floors only count if they give the frame-by-frame sums bit for
// bit; checked once before timing.
bool same_as_naive(mix_input &in, void (*mix)(mix_input &))
{
    float naive[FRAMES];
    for (int i = 0; i < FRAMES; i++) {
        float s = 0.0f;
        for (int v = 0; v < VOICES; v++)
            s = std::fmaf(in.x[v][i], in.gain[v], s);
        naive[i] = tanhf(s * 0.9f);
    }
    mix(in);
    return std::memcmp(naive, in.out, sizeof naive) == 0;
}

void BM_floor_block_mix(benchmark::State &state)
{
    mix_input &in = input();
    if (!same_as_naive(in, block_mix)) {
        state.SkipWithError("block mix differs from the frame-by-frame mix");
        return;
    }
    for (auto _ : state) {
        block_mix(in);
        benchmark::DoNotOptimize(in.out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_floor_block_mix)->Unit(benchmark::kMicrosecond);

void BM_floor_block_mix_fma(benchmark::State &state)
{
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
        state.SkipWithError("no AVX2/FMA on this processor");
        return;
    }
    mix_input &in = input();
    if (!same_as_naive(in, block_mix_fma)) {
        state.SkipWithError("block mix differs from the frame-by-frame mix");
        return;
    }
    for (auto _ : state) {
        block_mix_fma(in);
        benchmark::DoNotOptimize(in.out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_floor_block_mix_fma)->Unit(benchmark::kMicrosecond);

}  // namespace

// Steps that vary: a pass of the dense pattern with every step given a
// chance, a condition, a ratchet of two and a flam, beside a pass of the
// dense pattern as it is. The attributes are chosen so that both sound
// about as many hits (three hits an event, on half the passes, at two
// chances in three), and the cost is compared per hit sounded. At 125 BPM a
// flam's 20 ms are four ticks, so grace notes start in frames where the
// pattern's own events start too: what the two passes differ in is the
// varied clock's work, not extra voices (grace notes between the ticks
// would split the mixer's runs of frames twice as often, which is the
// mixer's cost of more voice starts, not the clock's).
#include "dense_pattern.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

constexpr int BPM = 125;
constexpr int FRAMES = 735;
constexpr int FRAMES_PER_PASS = 169344;  // two bars at 125 BPM: 768 ticks of 220.5 frames
constexpr int HALF_TICK_FRAMES = 110;    // timed passes run from mid-tick to mid-tick

alignas(64) float out[FRAMES];

// Renders n frames in blocks of 735.
void render_frames(dk_engine *e, int n)
{
    for (; n > 0; n -= FRAMES) {
        dk_render(e, out, nullptr, n < FRAMES ? n : FRAMES);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

dk_engine *varied_engine(bool varied)
{
    static dk_engine *engines[2] = {};
    dk_engine *&e = engines[varied];
    if (!e && (e = dk_create(44100.0)) != nullptr) {
        load_dense_pattern(e, BPM);
        if (varied)
            for (int inst = 0; inst < DK_NUM_INST; inst++)
                for (int s = 0; s < DK_STEPS; s++) {
                    dk_set_step_chance(e, inst, s, 67);
                    dk_set_step_condition(e, inst, s, 1 + (s + inst) % 2, 2);
                    dk_set_step_ratchet(e, inst, s, 2);
                    dk_set_step_flam(e, inst, s, 1);
                }
        dk_play(e);
        render_frames(e, FRAMES_PER_PASS / 2 + HALF_TICK_FRAMES);
    }
    if (!e || dk_event_count(e) != DK_MAX_EVENTS || !dk_playing(e))
        return nullptr;
    return e;
}

double timed_pass(dk_engine *e)
{
    const std::clock_t start = std::clock();
    render_frames(e, FRAMES_PER_PASS);
    return (double)(std::clock() - start) / CLOCKS_PER_SEC;
}

// Interleaved, like the song's pass benchmark: a 5 % goal needs both to meet
// the same load.
void BM_render_varied_pass(benchmark::State &state)
{
    dk_engine *plain = varied_engine(false);
    dk_engine *varied = varied_engine(true);
    if (!plain || !varied) {
        state.SkipWithError("the dense patterns did not load or are not playing");
        return;
    }
    const uint32_t plain_before = (uint32_t)dk_hit_total(plain);
    const uint32_t varied_before = (uint32_t)dk_hit_total(varied);
    double t_plain = 0.0, t_varied = 0.0;
    for (auto _ : state) {
        t_plain += timed_pass(plain);
        t_varied += timed_pass(varied);
    }
    const double passes = (double)state.iterations();
    const double plain_hits = (double)((uint32_t)dk_hit_total(plain) - plain_before);
    const double varied_hits = (double)((uint32_t)dk_hit_total(varied) - varied_before);
    if (plain_hits != passes * DK_MAX_EVENTS || varied_hits < 0.8 * plain_hits ||
        varied_hits > 1.2 * plain_hits)
        state.SkipWithError("the passes did not sound the hits they should");
    state.counters["plain_ms"] = 1e3 * t_plain / passes;
    state.counters["varied_ms"] = 1e3 * t_varied / passes;
    state.counters["plain_hits"] = plain_hits / passes;
    state.counters["varied_hits"] = varied_hits / passes;
    state.counters["per_hit_ratio"] =
        t_plain > 0.0 && varied_hits > 0.0 ? (t_varied / varied_hits) / (t_plain / plain_hits) : 0.0;
}
BENCHMARK(BM_render_varied_pass)->Unit(benchmark::kMillisecond);

}  // namespace

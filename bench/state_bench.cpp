// Save states of the core through its entry points, beside their floors:
// retro_serialize plus retro_unserialize of one state beside a plain copy of
// its bytes, for a core with one dense pattern and for one with all sixteen
// full; a frame with run-ahead of one frame in one instance (the frame that
// stands, a state, the frame ahead, the load) beside a plain frame; and what
// rewind keeps per frame of playback: the bytes that change between two
// frames' states, and what RetroArch's rewind buffer stores for them.
//
// The frontend is a stub like core_bench.cpp's (the same core, which lives
// in statics, serves both): it accepts the pixel format and answers the
// state's context, and refuses everything else.
#include "core.h"
#include "dense_pattern.h"
#include "libretro_api.h"
#include "session.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

int context = RETRO_SAVESTATE_CONTEXT_NORMAL;
int64_t pictures;

bool environment(unsigned cmd, void *data)
{
    if (cmd == RETRO_ENVIRONMENT_SET_PIXEL_FORMAT)
        return true;
    if (cmd == RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT) {
        *static_cast<int *>(data) = context;
        return true;
    }
    return false;
}

void video_refresh(const void *data, unsigned, unsigned, size_t)
{
    benchmark::DoNotOptimize(data);
    pictures++;
}

size_t audio_batch(const int16_t *data, size_t frames)
{
    benchmark::DoNotOptimize(data);
    return frames;
}

void input_poll() {}
int16_t input_state(unsigned, unsigned, unsigned, unsigned) { return 0; }

// The core started once (by core_bench.cpp's cases or here), with this
// stub's environment from here on.
bool core_up()
{
    retro_set_environment(environment);
    retro_set_video_refresh(video_refresh);
    retro_set_audio_sample_batch(audio_batch);
    retro_set_input_poll(input_poll);
    retro_set_input_state(input_state);
    if (!eng) {
        retro_init();
        if (!eng || !retro_load_game(nullptr))
            return false;
    }
    return true;
}

enum Load { ONE_DENSE, ALL_FULL, BEAT };

// The core in the pads view, playing: the densest pattern alone, the same
// in all sixteen patterns, or a plain two-bar beat.
bool set_up(Load load)
{
    if (!core_up())
        return false;
    dk_stop(eng);
    seq_mode = false;
    song_page.open = false;
    if (load == BEAT) {
        dk_clear(eng);
        for (int p = 1; p < DK_NUM_PATTERNS; p++)
            dk_copy_pattern(eng, 0, p);
        for (int step = 0; step < DK_STEPS; step++) {
            if (step % 8 == 0)
                dk_toggle_step(eng, DK_KICK, step);
            if (step % 8 == 4)
                dk_toggle_step(eng, DK_SNARE, step);
            if (step % 2 == 0)
                dk_toggle_step(eng, DK_CLOSED_HAT, step);
        }
    } else {
        if (load_dense_pattern(eng, 120) != 1)
            return false;
        for (int p = 1; p < DK_NUM_PATTERNS; p++)
            dk_copy_pattern(eng, load == ALL_FULL ? 0 : 1, p);
    }
    dk_play(eng);
    for (int i = 0; i < 120; i++)
        retro_run();
    return true;
}

const char *const LOAD_NAMES[] = {"one dense pattern", "sixteen full patterns", "a beat"};

void BM_state_copy(benchmark::State &state)
{
    const Load load = (Load)state.range(0);
    if (!set_up(load)) {
        state.SkipWithError("the core did not start");
        return;
    }
    std::vector<uint8_t> from(retro_serialize_size()), to(from.size());
    retro_serialize(from.data(), from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)from.size());
    state.SetLabel(LOAD_NAMES[load]);
}
BENCHMARK(BM_state_copy)->Arg(ONE_DENSE)->Arg(ALL_FULL)->Unit(benchmark::kMicrosecond);

void BM_state_round_trip(benchmark::State &state)
{
    const Load load = (Load)state.range(0);
    if (!set_up(load)) {
        state.SkipWithError("the core did not start");
        return;
    }
    // As run-ahead saves and loads every frame (the player's load also
    // restarts the autosave countdown and shows a message).
    std::vector<uint8_t> buf(retro_serialize_size());
    context = RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE;
    for (auto _ : state) {
        const bool ok = retro_serialize(buf.data(), buf.size()) &&
                        retro_unserialize(buf.data(), buf.size());
        if (!ok) {
            state.SkipWithError("a state did not go through");
            break;
        }
    }
    context = RETRO_SAVESTATE_CONTEXT_NORMAL;
    state.SetBytesProcessed(state.iterations() * (int64_t)buf.size());
    state.SetLabel(LOAD_NAMES[load]);
    // The state beside the data it holds: the engine's state and the core's
    // fields, the rest of its block being the reserve for later fields.
    state.counters["state_bytes"] = (double)buf.size();
    state.counters["engine_bytes"] = (double)dk_state_size(eng);
    state.counters["reserve_bytes"] = (double)savestate_reserve();
}
BENCHMARK(BM_state_round_trip)->Arg(ONE_DENSE)->Arg(ALL_FULL)->Unit(benchmark::kMicrosecond);

// range(0): 0 a plain frame, 1 a frame with run-ahead of one frame in one
// instance, as RetroArch 1.14 runs it.
void BM_runahead_frame(benchmark::State &state)
{
    if (!set_up(ONE_DENSE)) {
        state.SkipWithError("the core did not start");
        return;
    }
    const bool ahead = state.range(0) == 1;
    std::vector<uint8_t> buf(retro_serialize_size());
    const int64_t before = pictures;
    for (auto _ : state) {
        retro_run();
        if (!ahead)
            continue;
        context = RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE;
        retro_serialize(buf.data(), buf.size());
        retro_run();
        retro_unserialize(buf.data(), buf.size());
        context = RETRO_SAVESTATE_CONTEXT_NORMAL;
    }
    if (pictures - before != state.iterations() * (ahead ? 2 : 1))
        state.SkipWithError("retro_run did not hand over its pictures");
    if (!dk_playing(eng) || dk_event_count(eng) != DK_MAX_EVENTS)
        state.SkipWithError("the core left the state under test");
}
BENCHMARK(BM_runahead_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What RetroArch 1.14's rewind keeps for a frame: the new state against the
// last one in 16-bit words, each run of changed words stored with a 4-byte
// header (its length and the unchanged words skipped before it) and the
// words themselves, and 6 bytes ending the frame; an estimate of its format
// from its description, not a measurement of RetroArch.
size_t rewind_delta(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, size_t *changed)
{
    size_t words = a.size() / 2, stored = 6, bytes = 0;
    for (size_t i = 0; i < a.size(); i++)
        bytes += a[i] != b[i];
    const uint16_t *x = reinterpret_cast<const uint16_t *>(a.data());
    const uint16_t *y = reinterpret_cast<const uint16_t *>(b.data());
    for (size_t i = 0; i < words;) {
        if (x[i] == y[i]) {
            i++;
            continue;
        }
        size_t run = 0;
        while (i < words && x[i] != y[i])
            run++, i++;
        stored += 4 + 2 * run;
    }
    *changed = bytes;
    return stored;
}

// One frame of playback and its state, as rewind takes it; counters: the
// bytes changed since the last frame's state and rewind's stored delta
// (mean and largest), and the minutes the default 20 MB buffer then holds.
void BM_rewind_frame(benchmark::State &state)
{
    const Load load = (Load)state.range(0);
    if (!set_up(load)) {
        state.SkipWithError("the core did not start");
        return;
    }
    std::vector<uint8_t> last(retro_serialize_size()), now(last.size());
    retro_serialize(last.data(), last.size());
    double changed_sum = 0, stored_sum = 0, changed_max = 0, stored_max = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        retro_run();
        retro_serialize(now.data(), now.size());
        size_t changed;
        const size_t stored = rewind_delta(last, now, &changed);
        changed_sum += (double)changed, stored_sum += (double)stored;
        changed_max = std::max(changed_max, (double)changed);
        stored_max = std::max(stored_max, (double)stored);
        frames++;
        now.swap(last);
    }
    constexpr double BUFFER = 20.0 * 1024 * 1024, FRAMES_PER_MINUTE = 60.0 * 60.0;
    state.SetLabel(LOAD_NAMES[load]);
    state.counters["changed_mean"] = changed_sum / (double)frames;
    state.counters["changed_max"] = changed_max;
    state.counters["stored_mean"] = stored_sum / (double)frames;
    state.counters["stored_max"] = stored_max;
    state.counters["minutes_in_20MB"] = BUFFER / (stored_sum / (double)frames) / FRAMES_PER_MINUTE;
}
BENCHMARK(BM_rewind_frame)->Arg(BEAT)->Arg(ONE_DENSE)->Unit(benchmark::kMicrosecond);

}  // namespace

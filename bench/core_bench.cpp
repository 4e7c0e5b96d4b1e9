// One whole frame of the core, retro_run, through its entry points with a
// stub frontend: callbacks that do nothing, a joypad that holds nothing (or
// SELECT, which shows every step's velocity), no log interface and no save
// directory (so no file is ever touched). The
// core's state is static, so one core instance serves every case here.
#include "core.h"
#include "dense_pattern.h"
#include "engine_internal.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

// The few libretro declarations that a frontend needs to drive the core.
extern "C" {
struct retro_game_info;
typedef bool (*retro_environment_t)(unsigned cmd, void *data);
typedef void (*retro_video_refresh_t)(const void *data, unsigned width, unsigned height, size_t pitch);
typedef size_t (*retro_audio_sample_batch_t)(const int16_t *data, size_t frames);
typedef void (*retro_input_poll_t)(void);
typedef int16_t (*retro_input_state_t)(unsigned port, unsigned device, unsigned index, unsigned id);

void retro_set_environment(retro_environment_t cb);
void retro_set_video_refresh(retro_video_refresh_t cb);
void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb);
void retro_set_input_poll(retro_input_poll_t cb);
void retro_set_input_state(retro_input_state_t cb);
void retro_init(void);
bool retro_load_game(const struct retro_game_info *game);
void retro_run(void);
}

namespace {

constexpr unsigned ENV_SET_PIXEL_FORMAT = 10;  // RETRO_ENVIRONMENT_SET_PIXEL_FORMAT

int64_t video_frames;
int64_t audio_frames;

bool environment(unsigned cmd, void *)
{
    // Accepts the pixel format; refuses everything else, the log interface
    // and the save directory included.
    return cmd == ENV_SET_PIXEL_FORMAT;
}

void video_refresh(const void *data, unsigned, unsigned, size_t)
{
    benchmark::DoNotOptimize(data);
    video_frames++;
}

size_t audio_batch(const int16_t *data, size_t frames)
{
    benchmark::DoNotOptimize(data);
    audio_frames += (int64_t)frames;
    return frames;
}

void input_poll() {}

uint32_t held_buttons;  // joypad buttons of port 0 held in every frame

int16_t input_state(unsigned port, unsigned, unsigned, unsigned id)
{
    return port == 0 && id < 16 ? (int16_t)(held_buttons >> id & 1u) : 0;
}

// Starts the core once, as a frontend would, with the densest pattern.
bool core_running()
{
    static const bool up = [] {
        retro_set_environment(environment);
        retro_set_video_refresh(video_refresh);
        retro_set_audio_sample_batch(audio_batch);
        retro_set_input_poll(input_poll);
        retro_set_input_state(input_state);
        retro_init();
        if (!eng || !retro_load_game(nullptr))
            return false;
        return load_dense_pattern(eng, 120) == 1;
    }();
    return up;
}

// Puts the core in the asked view and transport state and runs enough frames
// for it to settle: when stopped, every voice is silenced and the pad
// flashes die out; when playing, the voice pool fills and pads flash.
void settle(bool sequencer, bool playing, uint32_t buttons)
{
    seq_mode = sequencer;
    held_buttons = buttons;
    if (playing) {
        dk_play(eng);
    } else {
        dk_stop(eng);
        for (int s = 0; s < DK_MAX_VOICES; s++)
            eng->voice[s].active = 0;
    }
    for (int i = 0; i < 300; i++)
        retro_run();
}

void BM_retro_run(benchmark::State &state, bool sequencer, bool playing, uint32_t buttons)
{
    if (!core_running()) {
        state.SkipWithError("the core did not start or the pattern did not load");
        return;
    }
    settle(sequencer, playing, buttons);
    const int64_t video_before = video_frames;
    const int64_t audio_before = audio_frames;
    for (auto _ : state)
        retro_run();

    if (video_frames - video_before != state.iterations() ||
        audio_frames - audio_before != 735 * state.iterations()) {
        state.SkipWithError("retro_run did not hand over one picture and 735 audio frames");
        return;
    }
    if (dk_event_count(eng) != DK_MAX_EVENTS || dk_playing(eng) != (int)playing ||
        seq_mode != sequencer) {
        state.SkipWithError("the core left the state under test");
        return;
    }
    int flashing = 0;
    for (int i = 0; i < DK_NUM_INST; i++)
        flashing += flash[i] > 0;
    if (playing ? flashing == 0 : flashing != 0)
        state.SkipWithError(playing ? "no pad flashed while playing" : "a pad flashed while idle");
    state.counters["flashing_pads"] = flashing;
}

constexpr uint32_t SELECT = 1u << 2;  // RETRO_DEVICE_ID_JOYPAD_SELECT

BENCHMARK_CAPTURE(BM_retro_run, pads_idle, false, false, 0u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_retro_run, pads_playing, false, true, 0u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_retro_run, sequencer_idle, true, false, 0u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_retro_run, sequencer_playing, true, true, 0u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_retro_run, pads_playing_select, false, true, SELECT)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_retro_run, sequencer_playing_select, true, true, SELECT)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

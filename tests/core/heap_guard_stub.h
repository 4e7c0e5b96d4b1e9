// The frontend the core's heap guards drive: it drops the picture and the
// sound, polls nothing and hands port 0 the buttons `frames` holds; each
// guard answers the environment itself.
#pragma once

#include "core.h"
#include "libretro_api.h"

#include <cstdint>

namespace heap_stub {

inline uint16_t buttons;

inline void video(const void *, unsigned, unsigned, size_t) {}
inline size_t audio(const int16_t *, size_t frames) { return frames; }
inline void poll() {}
inline int16_t input(unsigned port, unsigned, unsigned, unsigned id)
{
    return port == 0 && id < 16 ? (int16_t)(buttons >> id & 1u) : 0;
}

// Hands the core the stub's callbacks and the guard's environment.
inline void attach(retro_environment_t environment)
{
    retro_set_environment(environment);
    retro_set_video_refresh(video);
    retro_set_audio_sample_batch(audio);
    retro_set_input_poll(poll);
    retro_set_input_state(input);
}

// n frames with these buttons held on port 0.
inline void frames(int n, uint16_t held = 0)
{
    buttons = held;
    for (int i = 0; i < n; i++)
        retro_run();
}

}  // namespace heap_stub

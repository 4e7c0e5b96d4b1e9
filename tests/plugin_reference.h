// What the tests of every plugin format share: a reference engine driven by
// hand the way a plugin must drive it, pattern images, and a bit-for-bit
// comparison of outputs.
#pragma once

#include "dk_engine.h"

#include <cstdint>
#include <cstring>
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

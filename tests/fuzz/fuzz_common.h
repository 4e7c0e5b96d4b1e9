// Shared pieces of the fuzz targets: a failing-check macro that aborts (so
// libFuzzer records the input), a reader that decodes typed values from the
// front of the input, and the event-store invariants every target checks.
#pragma once

#include "dk_engine.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// Runs before a failed check aborts (a target may save what it needs to
// reproduce the failure).
inline void (*fuzz_failure_hook)() = nullptr;

#define FUZZ_CHECK(cond)                                                              \
    do {                                                                              \
        if (!(cond)) {                                                                \
            std::fprintf(stderr, "%s:%d: invariant violated: %s\n", __FILE__, __LINE__, \
                         #cond);                                                      \
            if (fuzz_failure_hook)                                                    \
                fuzz_failure_hook();                                                  \
            std::abort();                                                             \
        }                                                                             \
    } while (0)

// Decodes values from the input, little-endian; reads past the end give 0.
class byte_reader {
public:
    byte_reader(const uint8_t *data, size_t size) : p_(data), n_(size) {}

    bool empty() const { return n_ == 0; }
    size_t left() const { return n_; }

    uint8_t u8()
    {
        if (!n_)
            return 0;
        n_--;
        return *p_++;
    }
    uint16_t u16() { return (uint16_t)(u8() | (u8() << 8)); }
    uint32_t u32() { return (uint32_t)u16() | ((uint32_t)u16() << 16); }
    uint64_t u64() { return (uint64_t)u32() | ((uint64_t)u32() << 32); }
    double f64()
    {
        uint64_t bits = u64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    float f32()
    {
        uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // Up to len bytes taken from the input as they stand.
    const uint8_t *take(size_t len, size_t *got)
    {
        *got = len < n_ ? len : n_;
        const uint8_t *at = p_;
        p_ += *got;
        n_ -= *got;
        return at;
    }

private:
    const uint8_t *p_;
    size_t n_;
};

// A control value: mostly spread over lo..hi, now and then NaN, an
// infinity or a value far out of range, or any float at all.
inline float any_float(byte_reader &in, float lo, float hi)
{
    static const float SPECIAL[] = {std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), -1.0f, 1e30f, 0.5f};
    const uint8_t b = in.u8();
    if (b < 0xF0)
        return lo + (hi - lo) * (float)b / 239.0f;
    if (b < 0xF8)
        return SPECIAL[b % 6];
    return in.f32();
}

// A number for the host's position and tempo fields: small ones, the
// values that break arithmetic (NaN, infinities, huge, signed zero), or any
// double at all.
inline double any_number(byte_reader &in)
{
    static const double SPECIAL[] = {std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(), 1e300, -1e300,
                                     9.2e18, 0.0, -0.0, 1.0, 120.0};
    const uint8_t b = in.u8();
    if (b < 0xC0)
        return (double)b * 0.75;
    if (b < 0xE0)
        return SPECIAL[b % 10];
    return in.f64();
}

// The store invariants: at most 4096 events, sorted by tick, ticks within
// the current pattern's length, instruments 0..9, velocity never 0, no
// instrument twice on one tick.
inline void check_event_store(const dk_engine *e)
{
    int n = dk_event_count(e);
    FUZZ_CHECK(n >= 0 && n <= DK_MAX_EVENTS);
    const dk_event *ev = dk_events(e);
    // Events on one tick are contiguous, so a duplicate sits within the run
    // of its tick; a run holds at most ten events.
    for (int i = 0; i < n; i++) {
        FUZZ_CHECK(ev[i].tick < dk_pattern_ticks(e));
        FUZZ_CHECK(ev[i].inst < DK_NUM_INST);
        FUZZ_CHECK(ev[i].vel != 0);
        if (i > 0)
            FUZZ_CHECK(ev[i - 1].tick <= ev[i].tick);
        for (int j = i - 1; j >= 0 && ev[j].tick == ev[i].tick; j--)
            FUZZ_CHECK(ev[j].inst != ev[i].inst);
    }
}

// A small song for the plugin targets to load: patterns 1 to 3 of other
// lengths, scales and meters, each with a few drums, in a song of four
// entries with song mode on and pattern 2 selected. Writes the image into
// buf (room for DK_MAX_IMAGE_BYTES) and returns its size.
inline size_t song_image(uint8_t *buf)
{
    dk_engine *e = dk_create(8000.0);
    const int length[3] = {16, 12, 5}, scale[3] = {4, 3, 8}, beats[3] = {4, 3, 1};
    for (int p = 2; p >= 0; p--) {
        dk_select_pattern(e, p);
        dk_set_pattern_scale(e, scale[p]);
        dk_set_pattern_length(e, length[p]);
        dk_set_beats_per_bar(e, beats[p]);
        for (int s = 0; s < length[p]; s += 2 + p)
            dk_toggle_step(e, (s + p) % DK_NUM_INST, s);
    }
    dk_set_song_entry(e, 0, 0, 2);
    dk_set_song_entry(e, 1, 2, 3);
    dk_set_song_entry(e, 2, 1, 1);
    dk_set_song_entry(e, 3, 0, 1);
    dk_select_pattern(e, 1);
    dk_set_song_mode(e, 1);
    const size_t n = dk_save(e, buf, DK_MAX_IMAGE_BYTES);
    dk_destroy(e);
    return n;
}

// A pattern whose steps all vary, for the plugin targets to load: a drum on
// each of the first sixteen steps with its own chance, condition, fill
// mode, ratchet and flam, and a humaniser, a count-in and a seed of its
// own. Writes the image into buf (room for DK_MAX_IMAGE_BYTES) and returns
// its size.
inline size_t varied_image(uint8_t *buf)
{
    dk_engine *e = dk_create(8000.0);
    for (int s = 0; s < 16; s++) {
        const int d = s % DK_NUM_INST;
        dk_toggle_step(e, d, s);
        dk_set_step_chance(e, d, s, 100 - 5 * s);
        dk_set_step_condition(e, d, s, 1 + s % 3, 1 + s % 4);
        dk_set_step_fill(e, d, s, s % 3);
        dk_set_step_ratchet(e, d, s, 1 + s % 4);
        dk_set_step_flam(e, d, s, s % 2);
    }
    dk_set_humanize(e, 12.0f, 20);
    dk_set_count_in(e, 1);
    dk_set_seed(e, 99);
    const size_t n = dk_save(e, buf, DK_MAX_IMAGE_BYTES);
    dk_destroy(e);
    return n;
}

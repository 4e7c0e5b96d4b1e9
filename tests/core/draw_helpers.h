// Shared pieces of the drawing tests: an engine fixture that installs a fresh
// engine as the core's `eng`, and pixel checks against the framebuffer.
#pragma once

#include "core.h"
#include "engine_internal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

inline uint32_t px(int x, int y) { return fb[y * FB_W + x]; }

// Fills the whole framebuffer with a colour no drawing uses, so that a pixel
// that was never written shows up.
constexpr uint32_t SENTINEL = 0x00A5A5A5;
inline void fill_sentinel()
{
    for (uint32_t &p : fb)
        p = SENTINEL;
}

// Checks the text cell of msg at (x, y): every pixel of a set font bit must
// be `ink`, every other pixel of the cell `bg`.
inline ::testing::AssertionResult text_at(const char *msg, int x, int y, int scale, uint32_t ink,
                                          uint32_t bg)
{
    const int n = static_cast<int>(std::strlen(msg));
    for (int c = 0; c < n; ++c) {
        unsigned char code = static_cast<unsigned char>(msg[c]);
        if (code >= 128)
            code = '?';
        for (int i = 0; i < 8 * scale; ++i)
            for (int j = 0; j < 8 * scale; ++j) {
                const int cx = x + 8 * scale * c + j, cy = y + i;
                const bool ink_bit = font8x8_basic[code][i / scale] >> (j / scale) & 1;
                const uint32_t want = ink_bit ? ink : bg;
                if (px(cx, cy) != want) {
                    char buf[96];
                    std::snprintf(buf, sizeof buf, "pixel (%d,%d) is %06X, expected %06X",
                                  cx, cy, (unsigned)px(cx, cy), (unsigned)want);
                    return ::testing::AssertionFailure() << "\"" << msg << "\": " << buf;
                }
            }
    }
    return ::testing::AssertionSuccess();
}

// Checks that every pixel of the rectangle [x0, x1] x [y0, y1] (inclusive)
// has one colour.
inline ::testing::AssertionResult rect_is(int x0, int y0, int x1, int y1, uint32_t colour)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (px(x, y) != colour) {
                char buf[128];
                std::snprintf(buf, sizeof buf, "pixel (%d,%d) is %06X, expected %06X", x, y,
                              px(x, y), colour);
                return ::testing::AssertionFailure() << buf;
            }
    return ::testing::AssertionSuccess();
}

// A fresh engine (default tempo 100, click and quantise on, stopped, empty
// loop) installed as the core's engine, with the view state at rest (pads
// view, cursor at row 0 step 0, no kit page, SELECT up, song and step pages
// closed).
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        e = dk_create(44100.0);
        ASSERT_NE(e, nullptr);
        eng = e;
        for (int32_t &f : flash)
            f = 0;
        seq_mode = false;
        cur_row = 0;
        cur_col = 0;
        kit_open = false;
        kit_param = 0;
        shift_on = false;
        seq_grid = SeqGrid{};
        song_page = SongPage{};
        step_page = StepPage{};
        fill_sentinel();
    }
    void TearDown() override
    {
        eng = nullptr;
        dk_destroy(e);
    }
    // Appends an event to the store directly (ticks must be ascending).
    void put_event(int tick, int inst, int vel = 127)
    {
        const int i = e->event_count++;
        e->event[i].tick = static_cast<uint16_t>(tick);
        e->event[i].inst = static_cast<uint8_t>(inst);
        e->event[i].vel = static_cast<uint8_t>(vel);
        e->event_pass[i] = -1;
    }
    void play_at(double position, bool recording = false)
    {
        e->playing = 1;
        e->recording = recording ? 1 : 0;
        e->position = position;
    }
    dk_engine *e = nullptr;
};

// Rendering pinned to known output: long scripted sessions at several sample
// rates whose every output sample, meter value, trigger count, playhead and
// stored event is folded into one digest. The digests were taken from the
// straightforward frame-by-frame mixer; any change to the mixer, the clock or
// the event store that alters a single bit of what a host sees changes them.
// They hold for glibc's maths functions on x86-64, which synthesis and
// saturation call; elsewhere the same script rendered one frame at a time is
// the reference.
//
// The scripts work the places where a mixer that processes frames in blocks
// could drift from the frame-by-frame order: voices started by the clock in
// the middle of a render (a dense pattern that steals constantly), choke and
// steal decisions that depend on how far each voice has played, voices that
// end part-way through a render, volume changes, long silence in which the
// meter decays to its floor, host jumps, and render sizes from 1 to 4096.
#include "../golden_maths.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// FNV-1a, 64 bits.
struct Digest {
    uint64_t h = 0xcbf29ce484222325ull;
    void bytes(const void *p, size_t n)
    {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; i++) {
            h ^= b[i];
            h *= 0x100000001b3ull;
        }
    }
    template <class T> void value(T v) { bytes(&v, sizeof v); }
};

// Block sizes of successive renders, odd ones and the edges of 256 included.
constexpr int BLOCKS[] = {1, 735, 7, 256, 4096, 257, 2, 1000, 255, 64, 513, 3, 4095, 128};
constexpr int NUM_BLOCKS = sizeof BLOCKS / sizeof BLOCKS[0];
constexpr uint32_t SENTINEL_BITS = 0x7FC0DEADu;  // a NaN no render produces

// The heaviest pattern the store holds: 4096 events over the loop, five or
// six instruments on every tick, velocities 0..255 as a file may bring them.
std::vector<uint8_t> dense_image(int bpm)
{
    std::vector<uint8_t> img(DK_MAX_IMAGE_BYTES);
    const uint8_t head[11] = {'T', 'M', 'D', 'K', 2, 0, (uint8_t)bpm, 0, 3, 0x00, 0x10};
    std::memcpy(img.data(), head, sizeof head);
    for (int i = 0; i < DK_MAX_EVENTS; i++) {
        const int tick = i * DK_LOOP_TICKS / DK_MAX_EVENTS;
        uint8_t *rec = img.data() + 11 + 4 * i;
        rec[0] = (uint8_t)(tick & 0xFF);
        rec[1] = (uint8_t)(tick >> 8);
        rec[2] = (uint8_t)(i % DK_NUM_INST);
        rec[3] = (uint8_t)(i * 37);
    }
    return img;
}

class Session {
public:
    // frame_by_frame: every render is made of one-frame renders, the order
    // the block mixer must reproduce exactly.
    Session(double rate, bool frame_by_frame)
        : e_(make_engine(rate)), rate_(rate), frame_by_frame_(frame_by_frame) {}

    dk_engine *e() { return e_.get(); }
    uint64_t digest() const { return d_.h; }

    // Renders about `seconds` of audio in blocks of the sizes above, calling
    // before(block number) ahead of each render. Output goes to no second
    // buffer, the same buffer or a separate one, in turn.
    template <class F> void render_for(double seconds, F before)
    {
        const long total = (long)(rate_ * seconds);
        for (long done = 0; done < total; step_++) {
            const int n = BLOCKS[step_ % NUM_BLOCKS];
            before(step_);
            render(n, step_ % 3);
            done += n;
        }
        snapshot();
    }

    // Everything a host can observe, plus the internal cursor and stamps.
    void snapshot()
    {
        dk_engine *e = e_.get();
        for (int i = 0; i < DK_NUM_INST; i++)
            d_.value(dk_hit_count(e, i));
        d_.value(dk_position(e));
        d_.value(e->pass);
        d_.value(e->next_event);
        d_.value(dk_event_count(e));
        d_.value(dk_revision(e));
        d_.value(dk_bpm(e));
        d_.bytes(dk_events(e), sizeof(dk_event) * (size_t)dk_event_count(e));
        d_.bytes(e->event_pass, sizeof(int32_t) * (size_t)dk_event_count(e));
        for (const dk_voice &v : e->voice) {
            d_.value(v.active);
            if (v.active) {
                d_.value(v.inst);
                d_.value(v.pos);
                d_.value(v.gain);
            }
        }
    }

private:
    void render(int n, int mode)
    {
        // One sentinel past the end in each buffer catches an overrun.
        out_.assign((size_t)n + 1, 0.0f);
        out2_.assign((size_t)n + 1, 0.0f);
        for (float &x : out_)
            std::memcpy(&x, &SENTINEL_BITS, 4);
        for (float &x : out2_)
            std::memcpy(&x, &SENTINEL_BITS, 4);
        float *second = mode == 0 ? nullptr : mode == 1 ? out_.data() : out2_.data();
        if (frame_by_frame_) {
            for (int k = 0; k < n; k++)
                dk_render(e_.get(), out_.data() + k, second ? second + k : nullptr, 1);
        } else {
            dk_render(e_.get(), out_.data(), second, n);
        }
        d_.bytes(out_.data(), out_.size() * sizeof(float));
        if (mode == 2)
            d_.bytes(out2_.data(), out2_.size() * sizeof(float));
        else
            d_.value(std::memcmp(out2_.data(), &SENTINEL_BITS, 4));  // untouched
        d_.value(dk_level(e_.get()));
    }

    Engine e_;
    double rate_;
    bool frame_by_frame_;
    Digest d_;
    long step_ = 0;
    std::vector<float> out_, out2_;
};

// The full script: live playing with steals and chokes, volume changes, a
// long silence, the dense pattern, recording with step edits, following a
// jumping host, and step edits while stopped.
uint64_t run_script(double rate, float *floor_level, float *floor_decay, bool frame_by_frame)
{
    Session s(rate, frame_by_frame);
    dk_engine *e = s.e();

    // Live playing, transport stopped: bursts of more than 32 voices and
    // open hats cut by closed hats.
    s.render_for(1.5, [&](long k) {
        dk_hit(e, (int)(k % DK_NUM_INST), (int)(k * 13 % 140) - 5);
        if (k % 3 == 0)
            for (int i = 0; i < 12; i++)
                dk_hit(e, i % DK_NUM_INST, 100);
        if (k % 4 == 1) {
            dk_hit(e, DK_OPEN_HAT, 127);
            dk_audition(e, DK_OPEN_HAT, 90);
        }
        if (k % 4 == 2)
            dk_hit(e, DK_CLOSED_HAT, 80);
    });

    // Volume changes between renders, negative zero and clamping included.
    const float volumes[] = {1.5f, 0.0f, -0.0f, 0.7f, 2.0f, -1.0f, 1.0f, 0.31f};
    s.render_for(1.0, [&](long k) {
        dk_set_volume(e, volumes[k % 8]);
        if (k % 2 == 0)
            dk_hit(e, (int)(k * 7 % DK_NUM_INST), 127);
    });

    // Silence long enough for the meter to reach the value at which it no
    // longer changes.
    dk_set_volume(e, 1.0f);
    s.render_for(9.0, [](long) {});
    *floor_level = dk_level(e);
    *floor_decay = (float)pow(0.9995, 44100.0 / rate);

    // The densest pattern at the fastest tempo: the clock starts voices in
    // the middle of nearly every render and the pool is always full.
    const std::vector<uint8_t> img = dense_image(240);
    EXPECT_EQ(dk_load(e, img.data(), img.size()), 1);
    dk_play(e);
    s.render_for(2.5, [&](long k) {
        if (k % 5 == 0)
            dk_hit(e, DK_CLOSED_HAT, 127);
        if (k % 9 == 0)
            dk_set_metronome(e, (int)(k / 9 % 2));
    });

    // Recording at an odd tempo through a wrap of the loop, quantise
    // switching, steps toggled while playing.
    dk_clear(e);
    dk_set_bpm(e, 97);
    dk_set_metronome(e, 1);
    dk_set_recording(e, 1);
    s.render_for(5.5, [&](long k) {
        if (k % 3 == 0)
            dk_set_quantize(e, (int)(k % 2));
        dk_hit(e, (int)(k % DK_NUM_INST), (int)(k % 128));
        if (k % 13 == 0)
            dk_toggle_step(e, (int)(k % DK_NUM_INST), (int)(k % DK_STEPS));
    });

    // Following a host: steady progress, jumps, fractional tempi, the host
    // stopping and starting again, a negative position.
    dk_set_recording(e, 0);
    double beats = 0.0;
    s.render_for(3.0, [&](long k) {
        const int n = BLOCKS[k % NUM_BLOCKS];
        const bool stop = k % 13 == 12;
        if (k % 7 == 3)
            beats += 2.3;
        if (k % 17 == 5)
            beats = -1.0;
        dk_host_sync(e, stop ? 0 : 1, beats, k % 11 == 0 ? 133.7 : 0.0);
        beats += n / rate * dk_bpm(e) / 60.0;
        if (k % 4 == 0)
            dk_hit(e, (int)(k % DK_NUM_INST), 64);
    });

    // Stopped: step edits audition, the click is off, the last notes ring.
    dk_stop(e);
    dk_set_metronome(e, 0);
    s.render_for(1.0, [&](long k) {
        if (k % 2 == 0)
            dk_toggle_step(e, (int)(k % DK_NUM_INST), (int)(k * 5 % DK_STEPS));
    });
    return s.digest();
}

TEST(RenderGolden, ScriptedSessionsMatchTheFrameByFrameMixer)
{
    struct Case {
        double rate;
        uint64_t digest;
    };
    const Case cases[] = {
        {8000.0, 0xd0d1c193542de9a6ull},
        {22050.5, 0x4b75a246d36191c3ull},
        {44100.0, 0xea6470ebda548a4full},
        {48000.0, 0xa33bb6e2174fd4a2ull},
        {96000.0, 0x4c9aa8f9b783e7e0ull},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz");
        float level = -1.0f, decay = 0.0f;
        const uint64_t got = run_script(c.rate, &level, &decay, false);
        if (RECORDED_MATHS) {
            EXPECT_EQ(got, c.digest) << std::hex << "0x" << got;
        } else {
            float l2, d2;
            const uint64_t want = run_script(c.rate, &l2, &d2, true);
            EXPECT_EQ(got, want) << std::hex << "0x" << got << " frame by frame 0x" << want;
        }
        // The silence really reached the meter's floor, so the script covers
        // a meter that stops changing.
        EXPECT_EQ(level * decay, level);
    }
}

}  // namespace

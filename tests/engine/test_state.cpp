// The engine's whole state: after a load the engine renders the very bits
// the saved one rendered after the save, in the same engine and in a fresh
// one; the bytes are one fixed layout; anything malformed is refused with
// the engine left exactly as it was.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes state_of(const dk_engine *e)
{
    Bytes b(dk_state_size(e));
    EXPECT_EQ(dk_save_state(e, b.data(), b.size()), b.size());
    return b;
}

// Stereo output of n frames in blocks of 333.
std::vector<float> play(dk_engine *e, int n)
{
    std::vector<float> out(2 * (size_t)n);
    for (int at = 0; at < n; at += 333) {
        const int k = std::min(333, n - at);
        dk_render(e, out.data() + at, out.data() + n + at, k);
    }
    return out;
}

// Everything at once: sixteen-step patterns in a song, swing, a tuned,
// shortened and panned kit, varied steps and humanise, recording in
// progress, voices mid-sound and hits worked out ahead.
Engine busy(double rate = 44100.0)
{
    Engine e = make_engine(rate);
    dk_set_bpm(e.get(), 131);
    dk_set_swing(e.get(), 60);
    dk_set_inst_param(e.get(), DK_SNARE, DK_PARAM_TUNE, 3.5f);
    dk_set_inst_param(e.get(), DK_CRASH, DK_PARAM_DECAY, 40.0f);
    dk_set_inst_param(e.get(), DK_OPEN_HAT, DK_PARAM_PAN, -0.6f);
    dk_set_humanize(e.get(), 6.0f, 9);
    for (int p = 0; p < 3; p++) {
        dk_select_pattern(e.get(), p);
        dk_set_pattern_length(e.get(), 16 + 8 * p);
        for (int s = 0; s < 16 + 8 * p; s++) {
            dk_toggle_step(e.get(), (s * (p + 3)) % DK_NUM_INST, s);
            dk_set_step_chance(e.get(), (s * (p + 3)) % DK_NUM_INST, s, 40 + s);
            dk_set_step_ratchet(e.get(), (s * (p + 3)) % DK_NUM_INST, s, 1 + s % 3);
            dk_set_step_flam(e.get(), (s * (p + 3)) % DK_NUM_INST, s, s % 4 == 1);
        }
    }
    dk_set_song_entry(e.get(), 0, 0, 2);
    dk_set_song_entry(e.get(), 1, 2, 1);
    dk_set_song_entry(e.get(), 2, 1, 3);
    dk_set_song_mode(e.get(), 1);
    dk_set_mute(e.get(), DK_RIDE, 1);
    dk_set_fill(e.get(), 1);
    dk_set_recording(e.get(), 1);
    return e;
}

}  // namespace

TEST(State, ALoadedStatePlaysOnBitForBitInTheSameAndAFreshEngine)
{
    for (double rate : {44100.0, 22050.0}) {
        SCOPED_TRACE(rate);
        Engine a = busy(rate);
        play(a.get(), (int)(7.3 * rate));
        dk_hit(a.get(), DK_CLAP, 77);  // recorded, stamped
        // On to a moment with hits worked out ahead and waiting.
        for (int k = 0; k < 20000 && a->pending_count == 0; k++)
            play(a.get(), 1);
        ASSERT_GT(a->pending_count, 0);
        const Bytes saved = state_of(a.get());
        Bytes image(dk_save(a.get(), nullptr, 0));
        dk_save(a.get(), image.data(), image.size());
        const std::vector<float> want = play(a.get(), (int)(9.1 * rate));

        // The same engine, after it played on.
        ASSERT_EQ(dk_load_state(a.get(), saved.data(), saved.size()), 1);
        EXPECT_EQ(state_of(a.get()), saved);
        EXPECT_EQ(play(a.get(), (int)(9.1 * rate)), want);

        // A fresh engine of the same rate.
        Engine b = make_engine(rate);
        ASSERT_EQ(dk_load_state(b.get(), saved.data(), saved.size()), 1);
        EXPECT_EQ(state_of(b.get()), saved);
        Bytes image_b(dk_save(b.get(), nullptr, 0));
        dk_save(b.get(), image_b.data(), image_b.size());
        EXPECT_EQ(image_b, image);
        EXPECT_EQ(play(b.get(), (int)(9.1 * rate)), want);
    }
}

TEST(State, HasOneFixedSizeAndLayout)
{
    Engine a = make_engine(), b = busy();
    play(b.get(), 50000);
    EXPECT_EQ(dk_state_size(a.get()), dk_state_size(b.get()));
    EXPECT_EQ(dk_save_state(a.get(), nullptr, 0), dk_state_size(a.get()));
    Bytes small(dk_state_size(a.get()) - 1, 0xA5);
    EXPECT_EQ(dk_save_state(b.get(), small.data(), small.size()), small.size() + 1);
    EXPECT_EQ(small, Bytes(small.size(), 0xA5)) << "nothing written into too small a buffer";
    const Bytes s = state_of(b.get());
    EXPECT_EQ(std::memcmp(s.data(), "DKST\x01\x00\x00\x00", 8), 0);
    double rate;
    std::memcpy(&rate, s.data() + 8, 8);  // little-endian, as the machine is
    EXPECT_EQ(rate, 44100.0);
}

TEST(State, AnythingMalformedIsRefusedAndChangesNothing)
{
    Engine src = busy();
    play(src.get(), 123456);
    const Bytes good = state_of(src.get());
    // Offsets of some fields: the walk's order (see state.cpp).
    constexpr size_t HEAD = 16, PLAYING = HEAD, BPM = HEAD + 24, POSITION = BPM + 8;
    constexpr size_t NEXT_EVENT = POSITION + 12, VOLUME = POSITION + 16;
    constexpr size_t VOICES = VOLUME + 8 + 40 + 4 + 4 + 40 + 160;
    struct Case {
        const char *name;
        std::function<void(Bytes &)> damage;
    };
    auto put32 = [](Bytes &b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    auto put64 = [](Bytes &b, size_t at, double v) { std::memcpy(&b[at], &v, 8); };
    const Case cases[] = {
        {"short", [](Bytes &b) { b.pop_back(); }},
        {"long", [](Bytes &b) { b.push_back(0); }},
        {"magic", [](Bytes &b) { b[0] = 'X'; }},
        {"version", [](Bytes &b) { b[4] = 2; }},
        {"another rate", [&](Bytes &b) { put64(b, 8, 48000.0); }},
        {"a flag of 2", [&](Bytes &b) { put32(b, PLAYING, 2); }},
        {"tempo not a number", [&](Bytes &b) { put64(b, BPM, NAN); }},
        {"tempo 500", [&](Bytes &b) { put64(b, BPM, 500.0); }},
        {"playhead past the loop", [&](Bytes &b) { put64(b, POSITION, 5000.0); }},
        {"playhead negative", [&](Bytes &b) { put64(b, POSITION, -1.0); }},
        {"playback cursor before the first event", [&](Bytes &b) { put32(b, NEXT_EVENT, 0xFFFFFFFFu); }},
        {"volume 2", [&](Bytes &b) { put32(b, VOLUME, 0x40000000u); }},
        {"a voice past its buffer",
         [&](Bytes &b) {
             for (int v = 0; v < DK_MAX_VOICES; v++) {
                 const size_t at = VOICES + 60 * (size_t)v;
                 put32(b, at, DK_KICK), put32(b, at + 4, 1u << 30), put32(b, at + 12, 1);
                 put32(b, at + 16, 0);
             }
         }},
        {"a voice of sample 12", [&](Bytes &b) { put32(b, VOICES, 12), put32(b, VOICES + 12, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        c.damage(bad);
        Engine e = busy();
        play(e.get(), 777);
        std::vector<unsigned char> before(sizeof(dk_engine));
        std::memcpy(before.data(), e.get(), sizeof(dk_engine));
        EXPECT_EQ(dk_load_state(e.get(), bad.data(), bad.size()), 0);
        EXPECT_EQ(std::memcmp(before.data(), e.get(), sizeof(dk_engine)), 0);
    }
    Engine e = busy();
    EXPECT_EQ(dk_load_state(e.get(), nullptr, good.size()), 0);
    EXPECT_EQ(dk_load_state(e.get(), good.data(), good.size()), 1);
}

TEST(State, DamagedEventsAreFoundWhereverThePatternIs)
{
    Engine src = busy();
    play(src.get(), 5000);
    const Bytes good = state_of(src.get());
    // The pattern blocks sit behind the pending hits, one per pattern:
    // 4096 events of 4 bytes, then 4096 attribute words.
    const size_t blocks = good.size() - 4096 * 4 - 16 * 4096 * 8;
    struct Case {
        const char *name;
        int pattern;
        size_t offset;  // into the pattern's block
        uint8_t value;
    };
    const Case cases[] = {
        {"tick past 64 steps", 1, 1, 0x10},       // event 0's tick high byte: 4096 + ...
        {"instrument 10", 0, 2, 10},
        {"velocity 0", 2, 7, 0},
        {"out of order", 0, 4 * 1 + 1, 0x00},     // event 1 before event 0? (ticks)
        {"attribute bits past the flam", 0, 4096 * 4 + 3, 0x80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        uint8_t *block = bad.data() + blocks + c.pattern * 4096 * 8;
        if (std::string(c.name) == "out of order") {
            // Swap the first two events of a pattern whose ticks differ.
            uint8_t tmp[4];
            std::memcpy(tmp, block, 4);
            std::memcpy(block, block + 4, 4);
            std::memcpy(block + 4, tmp, 4);
        } else {
            block[c.offset] = c.value;
        }
        Engine e = make_engine();
        EXPECT_EQ(dk_load_state(e.get(), bad.data(), bad.size()), 0);
        EXPECT_EQ(dk_event_count(e.get()), 0);
        EXPECT_EQ(dk_revision(e.get()), 0);
    }
}

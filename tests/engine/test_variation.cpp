// Steps that vary: the attribute setters, conditions and fill modes over
// many passes, chance (reproducible, keyed per step, at its rate), ratchet
// and flam onsets to the frame, the humaniser's bounds, the count-in, the
// same bits at every block size, and the attributes in the pattern image.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A voice started in the frame just rendered: it has played one frame.
struct Hit {
    long frame;
    int inst;
    float gain;
};

// Renders n frames one at a time and lists every drum voice started.
std::vector<Hit> hits(dk_engine *e, long n, long first = 0)
{
    std::vector<Hit> out;
    for (long f = 0; f < n; f++) {
        float y;
        dk_render(e, &y, nullptr, 1);
        for (const dk_voice &v : e->voice)
            if (v.active && v.pos == 1 && v.inst < DK_NUM_INST)
                out.push_back({first + f, v.inst, v.gain});
    }
    return out;
}

double tick_inc(const dk_engine *e) { return ((e->bpm * 96.0) / 60.0) / e->sample_rate; }

// Steps switched on while stopped sound once: silenced before playing, so
// that only what the loop plays is heard.
void silence(dk_engine *e)
{
    for (dk_voice &v : e->voice)
        v.active = 0;
}

// One step of twelve ticks at 240 BPM and 8 kHz: a pass is 250 frames, so
// thousands of passes render quickly. A closed hat (a short sound) on it.
Engine one_step()
{
    Engine e = make_engine(8000.0);
    dk_set_bpm(e.get(), 240);
    dk_set_metronome(e.get(), 0);
    dk_set_pattern_scale(e.get(), 8);
    dk_set_pattern_length(e.get(), 1);
    dk_toggle_step(e.get(), DK_CLOSED_HAT, 0);
    return e;
}

// For each of `passes` passes from play on, whether the drum played. A pass
// begins in the frame the playhead wraps in (the first in the frame after
// play): most of it renders at once, its end a frame at a time.
std::string drum_passes(dk_engine *e, int inst, int passes)
{
    std::string out;
    dk_play(e);
    int mark = dk_hit_count(e, inst);
    float buf[200];
    while ((int)out.size() < passes) {
        dk_render(e, buf, nullptr, 200);  // well inside the 250 frames of a pass
        double prev = dk_position(e);
        for (;;) {
            const int before = dk_hit_count(e, inst);
            dk_render(e, buf, nullptr, 1);
            if (dk_position(e) < prev) {
                out += before != mark ? 'x' : '.';
                mark = before;
                break;
            }
            prev = dk_position(e);
        }
    }
    dk_stop(e);
    return out;
}

std::string hat_passes(dk_engine *e, int passes) { return drum_passes(e, DK_CLOSED_HAT, passes); }

}  // namespace

TEST(Variation, AttributesBelongToTheStepsEventsClampedAndCountedOnce)
{
    Engine e = make_engine();
    add_event(e.get(), DK_SNARE, 24, 100, -1);
    add_event(e.get(), DK_SNARE, 30, 90, -1);  // the same step
    int rev = dk_revision(e.get());
    dk_set_step_chance(e.get(), DK_SNARE, 1, 0);
    EXPECT_EQ(dk_step_chance(e.get(), DK_SNARE, 1), 1);
    dk_set_step_chance(e.get(), DK_SNARE, 1, 101);
    EXPECT_EQ(dk_step_chance(e.get(), DK_SNARE, 1), 100);
    dk_set_step_condition(e.get(), DK_SNARE, 1, 9, 12);  // b to 8, a to b
    int b = 0;
    EXPECT_EQ(dk_step_condition(e.get(), DK_SNARE, 1, &b), 8);
    EXPECT_EQ(b, 8);
    dk_set_step_ratchet(e.get(), DK_SNARE, 1, 9);
    EXPECT_EQ(dk_step_ratchet(e.get(), DK_SNARE, 1), 4);
    dk_set_step_fill(e.get(), DK_SNARE, 1, 2);
    dk_set_step_fill(e.get(), DK_SNARE, 1, 3);  // ignored
    EXPECT_EQ(dk_step_fill(e.get(), DK_SNARE, 1), 2);
    dk_set_step_flam(e.get(), DK_SNARE, 1, 7);
    EXPECT_EQ(dk_step_flam(e.get(), DK_SNARE, 1), 1);
    EXPECT_EQ(dk_revision(e.get()), rev + 6);
    EXPECT_EQ(e->event_attr[0], e->event_attr[1]) << "both events of the step";
    EXPECT_EQ(e->pat_varied[0], 2);
    EXPECT_EQ(dk_step_attr_mask64(e.get(), DK_SNARE), 1ull << 1);

    // Setting what is there, empty steps, bad ids: nothing.
    rev = dk_revision(e.get());
    dk_set_step_flam(e.get(), DK_SNARE, 1, 1);
    dk_set_step_chance(e.get(), DK_KICK, 1, 50);
    dk_set_step_chance(e.get(), DK_SNARE, 32, 50);
    dk_set_step_chance(e.get(), DK_SNARE, -1, 50);
    dk_set_step_ratchet(e.get(), 10, 1, 2);
    EXPECT_EQ(dk_revision(e.get()), rev);
    EXPECT_EQ(dk_step_chance(e.get(), DK_KICK, 1), 0);
    EXPECT_EQ(dk_step_condition(e.get(), DK_KICK, 1, &b), 0);
    EXPECT_EQ(dk_step_ratchet(e.get(), DK_SNARE, 2), 0);

    // Copies carry them; a step switched off and on again starts plain.
    dk_copy_pattern(e.get(), 0, 3);
    EXPECT_EQ(e->pat_varied[3], 2);
    dk_toggle_step(e.get(), DK_SNARE, 1);
    EXPECT_EQ(e->pat_varied[0], 0);
    dk_toggle_step(e.get(), DK_SNARE, 1);
    EXPECT_EQ(dk_step_chance(e.get(), DK_SNARE, 1), 100);
    EXPECT_EQ(dk_step_attr_mask64(e.get(), DK_SNARE), 0u);
    dk_select_pattern(e.get(), 3);
    EXPECT_EQ(dk_step_ratchet(e.get(), DK_SNARE, 1), 4);
}

TEST(Variation, ConditionsPlayTheAthOfEveryBPasses)
{
    struct Case {
        int a, b;
    };
    const Case cases[] = {{1, 1}, {1, 2}, {2, 2}, {1, 3}, {3, 4}, {2, 5}, {8, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << ":" << c.b);
        Engine e = one_step();
        dk_set_step_condition(e.get(), DK_CLOSED_HAT, 0, c.a, c.b);
        std::string want;
        for (int p = 0; p < 16; p++)
            want += p % c.b == c.a - 1 ? 'x' : '.';
        EXPECT_EQ(hat_passes(e.get(), 16), want);
        EXPECT_EQ(hat_passes(e.get(), 16), want) << "counted again from the next start";
    }
}

TEST(Variation, FillModesFollowTheFillSwitch)
{
    Engine e = one_step();
    dk_toggle_step(e.get(), DK_SNARE, 0);
    dk_set_step_fill(e.get(), DK_CLOSED_HAT, 0, 1);  // only in a fill
    dk_set_step_fill(e.get(), DK_SNARE, 0, 2);       // never in a fill
    const int rev = dk_revision(e.get());
    for (int fill : {0, 1, 0}) {
        dk_set_fill(e.get(), fill);
        EXPECT_EQ(hat_passes(e.get(), 4), fill ? "xxxx" : "....");
        EXPECT_EQ(drum_passes(e.get(), DK_SNARE, 4), fill ? "...." : "xxxx");
    }
    EXPECT_EQ(dk_revision(e.get()), rev) << "the fill switch is performance state";
}

TEST(Variation, ChanceIsKeyedReproducibleAndAtItsRate)
{
    for (int percent : {10, 30, 50, 75, 99}) {
        SCOPED_TRACE(percent);
        Engine e = one_step();
        dk_set_step_chance(e.get(), DK_CLOSED_HAT, 0, percent);
        const std::string first = hat_passes(e.get(), 10000);
        const long played = std::count(first.begin(), first.end(), 'x');
        EXPECT_NEAR(played / 100.0, percent, 2.0);
        // Another render of the same pattern and seed: the same passes.
        Engine again = one_step();
        dk_set_step_chance(again.get(), DK_CLOSED_HAT, 0, percent);
        EXPECT_EQ(hat_passes(again.get(), 2000), first.substr(0, 2000));
        // Another seed: other passes.
        dk_set_seed(again.get(), 12345);
        EXPECT_NE(hat_passes(again.get(), 200), first.substr(0, 200));
    }

    // A change to another step leaves this one's choices alone.
    Engine a = one_step(), b = one_step();
    for (dk_engine *e : {a.get(), b.get()}) {
        dk_toggle_step(e, DK_SNARE, 0);
        dk_set_step_chance(e, DK_CLOSED_HAT, 0, 40);
        dk_set_step_chance(e, DK_SNARE, 0, 40);
    }
    dk_set_step_chance(b.get(), DK_SNARE, 0, 80);
    dk_set_step_velocity(b.get(), DK_SNARE, 0, 60);
    EXPECT_EQ(hat_passes(a.get(), 500), hat_passes(b.get(), 500));
}

// A ratchet of n plays n times at the step's fractions: each in the frame in
// which the clock reaches T * s + k * T / n.
TEST(Variation, RatchetsStrikeAtTheStepsFractionsToTheFrame)
{
    for (int n : {2, 3, 4}) {
        SCOPED_TRACE(n);
        Engine e = make_engine(44100.0);
        dk_set_metronome(e.get(), 0);
        dk_toggle_step(e.get(), DK_CLAP, 5);
        dk_set_step_ratchet(e.get(), DK_CLAP, 5, n);
        dk_set_step_velocity(e.get(), DK_CLAP, 5, 90);
        silence(e.get());
        dk_play(e.get());
        const double inc = tick_inc(e.get());
        const std::vector<Hit> got = hits(e.get(), (long)(7 * 24 / inc));
        ASSERT_EQ(got.size(), (size_t)n);
        double pos = 0.0;
        long f = 0;
        for (int k = 0; k < n; k++) {
            const double at = 5 * 24 + k * 24.0 / n;
            while ((pos += inc) < at)
                f++;
            EXPECT_EQ(got[(size_t)k].frame, f) << k;
            EXPECT_EQ(got[(size_t)k].gain, velocity_gain(90) * 0.9f);
            f++;
        }
    }
}

TEST(Variation, AFlamsGraceNotePlays20msEarlierAt60PercentAndWrapsAtTheStart)
{
    Engine e = make_engine(48000.0);
    dk_set_bpm(e.get(), 120);
    dk_set_metronome(e.get(), 0);
    dk_toggle_step(e.get(), DK_SNARE, 0);
    dk_toggle_step(e.get(), DK_SNARE, 8);
    dk_set_step_flam(e.get(), DK_SNARE, 0, 1);
    dk_set_step_flam(e.get(), DK_SNARE, 8, 1);
    dk_set_step_velocity(e.get(), DK_SNARE, 8, 100);
    silence(e.get());
    dk_play(e.get());
    const long pass = 192000;  // two bars at 120 BPM
    const std::vector<Hit> got = hits(e.get(), pass + 2000);
    // The first pass: no grace note before the playhead at the start.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].frame, 0);
    EXPECT_EQ(got[0].gain, velocity_gain(127) * 0.9f);
    const long grace = 960;  // 20 ms
    EXPECT_NEAR(got[2].frame - got[1].frame, grace, 1);
    EXPECT_EQ(got[1].gain, velocity_gain(60) * 0.9f);
    EXPECT_EQ(got[2].gain, velocity_gain(100) * 0.9f);
    EXPECT_NEAR(got[2].frame, 48000, 1);
    // Step 1's grace note ends the first pass; its hit starts the next.
    EXPECT_NEAR(got[3].frame, pass - grace, 1);
    EXPECT_EQ(got[3].gain, velocity_gain(76) * 0.9f);
    EXPECT_NEAR(got[4].frame, pass, 1);
}

TEST(Variation, HumaniseStaysWithinItsBoundsAndRepeats)
{
    auto session = [](float ms, int vel, std::vector<float> &out) {
        Engine e = make_engine(44100.0);
        dk_set_metronome(e.get(), 0);
        dk_set_humanize(e.get(), ms, vel);
        for (int s = 0; s < 32; s++)
            dk_toggle_step(e.get(), DK_CLOSED_HAT, s);
        dk_set_step_velocity(e.get(), DK_CLOSED_HAT, 3, 120);
        dk_set_step_velocity(e.get(), DK_CLOSED_HAT, 4, 2);
        silence(e.get());
        dk_play(e.get());
        // Three passes, less what the fourth's first hit may take early.
        const std::vector<Hit> got = hits(e.get(), 3 * 211680L - 700);
        out.clear();
        for (const Hit &h : got)
            out.push_back(h.gain);
        return got;
    };
    std::vector<float> g1, g2;
    const std::vector<Hit> a = session(15.0f, 20, g1);
    const std::vector<Hit> b = session(15.0f, 20, g2);
    ASSERT_EQ(a.size(), 96u);
    ASSERT_EQ(b.size(), a.size());
    const double frames_per_tick = 1.0 / (100.0 * 96.0 / 60.0 / 44100.0);
    const double bound = 0.015 * 44100.0 + 1.0;
    int moved = 0;
    float lo = 1.0f, hi = 0.0f;
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i].frame, b[i].frame);
        EXPECT_EQ(a[i].gain, b[i].gain);
        const long pass = (long)i / 32, step = (long)i % 32;
        const double nominal = pass * 211680.0 + step * 24 * frames_per_tick;
        EXPECT_LE(std::fabs(a[i].frame - nominal), bound) << i;
        moved += std::fabs(a[i].frame - nominal) > 2.0;
        // Velocities 127, 120 and 2 moved by up to 20, kept within 1..127.
        if (step == 3) {
            EXPECT_GE(a[i].gain, velocity_gain(100) * 0.9f);
        } else if (step == 4) {
            EXPECT_LE(a[i].gain, velocity_gain(22) * 0.9f);
        } else {
            lo = std::min(lo, a[i].gain);
            hi = std::max(hi, a[i].gain);
        }
    }
    EXPECT_GT(moved, 48) << "most hits move";
    EXPECT_GE(lo, velocity_gain(107) * 0.9f);
    EXPECT_LE(hi, velocity_gain(127) * 0.9f);
    EXPECT_LT(lo, hi);
    // Live hits never move.
    Engine e = make_engine();
    dk_set_humanize(e.get(), 20.0f, 30);
    dk_play(e.get());
    dk_hit(e.get(), DK_KICK, 127);
    const std::vector<Hit> live = hits(e.get(), 1);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].gain, 1.0f);
}

TEST(Variation, TheSameBitsAtEveryBlockSize)
{
    auto render = [](int block) {
        Engine e = make_engine(44100.0);
        dk_set_bpm(e.get(), 133);
        dk_set_swing(e.get(), 62);
        dk_set_humanize(e.get(), 9.5f, 12);
        for (int s = 0; s < 32; s++) {
            dk_toggle_step(e.get(), s % DK_NUM_INST, s);
            dk_toggle_step(e.get(), DK_CLOSED_HAT, s);
            dk_set_step_chance(e.get(), s % DK_NUM_INST, s, 30 + 2 * s);
            dk_set_step_ratchet(e.get(), DK_CLOSED_HAT, s, 1 + s % 4);
            dk_set_step_flam(e.get(), s % DK_NUM_INST, s, s % 3 == 0);
            dk_set_step_condition(e.get(), DK_CLOSED_HAT, s, 1 + s % 3, 3);
        }
        dk_play(e.get());
        const int total = 2 * 180000;
        std::vector<float> out((size_t)total);
        for (int at = 0; at < total; at += block)
            dk_render(e.get(), out.data() + at, nullptr, std::min(block, total - at));
        return out;
    };
    const std::vector<float> want = render(4096);
    for (int block : {1, 37, 512}) {
        SCOPED_TRACE(block);
        const std::vector<float> got = render(block);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0);
    }
}

// Dense rolls with flams and humanise at a fast tempo keep well over a
// hundred hits waiting: the queue's long path, through a state as well.
TEST(Variation, ALongQueueOfHitsPlaysTheSameAtEveryBlockSizeAndThroughAState)
{
    constexpr int TOTAL = 240000, SAVE_FROM = 100003;
    int longest = 0;
    bool saved_long = false;
    auto render = [&](int block, bool through_state) {
        Engine e = make_engine(48000.0);
        dk_set_bpm(e.get(), 240);
        dk_set_pattern_scale(e.get(), 8);
        dk_set_pattern_length(e.get(), 64);
        dk_set_humanize(e.get(), 20.0f, 30);
        for (int inst = 0; inst < DK_NUM_INST; inst++)
            for (int s = 0; s < 64; s++) {
                dk_toggle_step(e.get(), inst, s);
                dk_set_step_ratchet(e.get(), inst, s, 4);
                dk_set_step_flam(e.get(), inst, s, 1);
                dk_set_step_chance(e.get(), inst, s, 90);
            }
        dk_play(e.get());
        std::vector<float> out((size_t)TOTAL);
        bool saved = false;
        for (int at = 0; at < TOTAL;) {
            // From SAVE_FROM on, frame by frame until hits have left the
            // queue's front with many still waiting, and the save there.
            const bool seek = through_state && !saved && at >= SAVE_FROM;
            const int n = seek ? 1 : std::min({block, TOTAL - at, at < SAVE_FROM ? SAVE_FROM - at : TOTAL});
            dk_render(e.get(), out.data() + at, nullptr, n);
            at += n;
            longest = std::max(longest, e->pending_count);
            if (seek && e->pending_head > 0 && e->pending_count > 64) {
                std::vector<uint8_t> st(dk_state_size(e.get()));
                EXPECT_EQ(dk_save_state(e.get(), st.data(), st.size()), st.size());
                e = make_engine(48000.0);
                EXPECT_EQ(dk_load_state(e.get(), st.data(), st.size()), 1);
                saved = saved_long = true;
            }
        }
        return out;
    };
    const std::vector<float> want = render(4096, false);
    EXPECT_GT(longest, 64);
    for (int block : {1, 300}) {
        SCOPED_TRACE(block);
        for (bool through_state : {false, true}) {
            const std::vector<float> got = render(block, through_state);
            EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0) << through_state;
        }
    }
    EXPECT_TRUE(saved_long) << "no moment with a long queue begun past its array's start";
}

TEST(Variation, CountInClicksABarThenRecordsFromTickZero)
{
    Engine e = make_engine(8000.0);
    dk_set_count_in(e.get(), 1);
    dk_set_beats_per_bar(e.get(), 3);
    dk_set_quantize(e.get(), 0);
    dk_set_recording(e.get(), 1);
    EXPECT_EQ(dk_playing(e.get()), 1);
    EXPECT_EQ(dk_recording(e.get()), 1);
    EXPECT_EQ(dk_counting_in(e.get()), 3);
    const double inc = tick_inc(e.get());
    const long beat = (long)std::ceil(96.0 / inc);  // frames per beat, rounded up
    std::string clicks;
    int pass = e->pass;
    long f = 0;
    for (;; f++) {
        float y;
        dk_render(e.get(), &y, nullptr, 1);
        if (dk_counting_in(e.get()) == 0)
            break;  // this frame began the pattern
        for (const dk_voice &v : e->voice)
            if (v.active && v.pos == 1 && v.inst >= DK_CLICK_ACCENT)
                clicks += v.inst == DK_CLICK_ACCENT ? 'A' : 'c';
        EXPECT_EQ(dk_position(e.get()), 0.0);
        if (f == beat + 10)
            dk_hit(e.get(), DK_SNARE, 100);  // heard, not recorded
    }
    EXPECT_EQ(clicks, "Acc");
    EXPECT_NEAR((double)f, 3 * 96.0 / inc, 1.0);
    EXPECT_EQ(dk_event_count(e.get()), 0);
    EXPECT_EQ(dk_hit_count(e.get(), DK_SNARE), 1);
    EXPECT_EQ(e->pass, pass + 1);
    // That frame is the pattern's first: tick 0, the accent.
    EXPECT_EQ(dk_position(e.get()), inc);
    bool accent = false;
    for (const dk_voice &v : e->voice)
        accent |= v.active && v.pos == 1 && v.inst == DK_CLICK_ACCENT;
    EXPECT_TRUE(accent);
    dk_hit(e.get(), DK_SNARE, 100);
    EXPECT_EQ(dk_event_count(e.get()), 1);
    EXPECT_EQ(dk_events(e.get())[0].tick, 0);

    // Switched off during the count-in: nothing starts.
    dk_stop(e.get());
    dk_set_recording(e.get(), 1);
    float buf[100];
    dk_render(e.get(), buf, nullptr, 100);
    dk_set_recording(e.get(), 0);
    EXPECT_EQ(dk_playing(e.get()), 0);
    EXPECT_EQ(dk_counting_in(e.get()), 0);
    // Without the setting recording starts at once, as always.
    dk_set_count_in(e.get(), 0);
    dk_set_recording(e.get(), 1);
    EXPECT_EQ(dk_counting_in(e.get()), 0);
}

TEST(Variation, AttributesAndFeelRoundTripAndDefaultsWriteNothing)
{
    Engine a = make_engine();
    dk_toggle_step(a.get(), DK_KICK, 0);
    dk_toggle_step(a.get(), DK_SNARE, 4);
    std::vector<uint8_t> plain(dk_save(a.get(), nullptr, 0));
    dk_save(a.get(), plain.data(), plain.size());
    // Changed and back: not a byte more.
    dk_set_step_chance(a.get(), DK_KICK, 0, 50);
    dk_set_step_chance(a.get(), DK_KICK, 0, 100);
    dk_set_humanize(a.get(), 3.0f, 0);
    dk_set_humanize(a.get(), 0.0f, 0);
    std::vector<uint8_t> again(dk_save(a.get(), nullptr, 0));
    dk_save(a.get(), again.data(), again.size());
    EXPECT_EQ(again, plain);

    dk_set_step_chance(a.get(), DK_KICK, 0, 37);
    dk_set_step_condition(a.get(), DK_KICK, 0, 2, 7);
    dk_set_step_ratchet(a.get(), DK_SNARE, 4, 3);
    dk_set_step_fill(a.get(), DK_SNARE, 4, 1);
    dk_set_step_flam(a.get(), DK_SNARE, 4, 1);
    dk_select_pattern(a.get(), 2);
    dk_toggle_step(a.get(), DK_RIDE, 9);
    dk_set_step_flam(a.get(), DK_RIDE, 9, 1);
    dk_select_pattern(a.get(), 0);
    dk_set_seed(a.get(), 99);
    dk_set_humanize(a.get(), 7.25f, 11);
    dk_set_count_in(a.get(), 1);
    std::vector<uint8_t> img(dk_save(a.get(), nullptr, 0));
    dk_save(a.get(), img.data(), img.size());
    // The base records and their bytes are today's; the rest follows them.
    EXPECT_EQ(std::memcmp(img.data(), plain.data(), plain.size()), 0);

    Engine b = make_engine();
    ASSERT_EQ(dk_load(b.get(), img.data(), img.size()), 1);
    int bb = 0;
    EXPECT_EQ(dk_step_chance(b.get(), DK_KICK, 0), 37);
    EXPECT_EQ(dk_step_condition(b.get(), DK_KICK, 0, &bb), 2);
    EXPECT_EQ(bb, 7);
    EXPECT_EQ(dk_step_ratchet(b.get(), DK_SNARE, 4), 3);
    EXPECT_EQ(dk_step_fill(b.get(), DK_SNARE, 4), 1);
    EXPECT_EQ(dk_step_flam(b.get(), DK_SNARE, 4), 1);
    EXPECT_EQ(dk_seed(b.get()), 99u);
    EXPECT_EQ(dk_humanize_timing(b.get()), 7.25f);
    EXPECT_EQ(dk_humanize_velocity(b.get()), 11);
    EXPECT_EQ(dk_count_in(b.get()), 1);
    dk_select_pattern(b.get(), 2);
    EXPECT_EQ(dk_step_flam(b.get(), DK_RIDE, 9), 1);
    dk_select_pattern(b.get(), 0);
    std::vector<uint8_t> back(dk_save(b.get(), nullptr, 0));
    dk_save(b.get(), back.data(), back.size());
    EXPECT_EQ(back, img);

    // Without the chunks, or with damaged ones, everything is plain again.
    ASSERT_EQ(dk_load(b.get(), plain.data(), plain.size()), 1);
    EXPECT_EQ(dk_step_chance(b.get(), DK_KICK, 0), 100);
    EXPECT_EQ(dk_seed(b.get()), DK_DEFAULT_SEED);
    EXPECT_EQ(dk_count_in(b.get()), 0);
}

TEST(Variation, TheRenderListsEveryDrumItStartedAtItsFrameAndVelocity)
{
    Engine e = make_engine(44100.0);
    dk_set_metronome(e.get(), 0);
    add_event(e.get(), DK_KICK, 0, 100, -1);
    add_event(e.get(), DK_SNARE, 48, 90, -1);
    add_event(e.get(), DK_RIDE, 48, 200, -1);  // stored above 127: plays as 127
    add_event(e.get(), DK_CLAP, 96, 80, -1);
    dk_set_mute(e.get(), DK_CLAP, 1);           // muted: not played, not listed
    dk_set_step_ratchet(e.get(), DK_SNARE, 2, 2);
    dk_play(e.get());
    dk_hit(e.get(), DK_CRASH, 300);
    dk_audition(e.get(), DK_LOW_TOM, 0);
    const double inc = ((100.0 * 96.0) / 60.0) / 44100.0;
    const int frames = (int)(100 / inc);
    std::vector<float> out((size_t)frames);
    dk_render(e.get(), out.data(), nullptr, frames);

    dk_hit_info got[16];
    const int n = dk_render_hits(e.get(), got, 16);
    ASSERT_EQ(n, 6);
    auto frame_of = [&](double tick) {
        double pos = 0.0;
        int f = 0;
        while ((pos += inc) < tick)
            f++;
        return f;
    };
    const struct {
        int frame, inst, vel, live;
    } want[] = {{0, DK_CRASH, 127, 1},         {0, DK_LOW_TOM, 1, 1},
                {0, DK_KICK, 100, 0},          {frame_of(48), DK_SNARE, 90, 0},
                {frame_of(48), DK_RIDE, 127, 0}, {frame_of(60), DK_SNARE, 90, 0}};
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].frame, want[i].frame);
        EXPECT_EQ(got[i].inst, want[i].inst);
        EXPECT_EQ(got[i].vel, want[i].vel);
        EXPECT_EQ(got[i].live, want[i].live);
    }
    // Only what fits is copied; the count says how many there were.
    EXPECT_EQ(dk_render_hits(e.get(), got, 2), 6);
    // The next render lists its own.
    dk_render(e.get(), out.data(), nullptr, 10);
    EXPECT_EQ(dk_render_hits(e.get(), got, 16), 0);
}

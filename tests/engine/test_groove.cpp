// Groove: swing (where stored ticks sound, recording on swung off-beats, host
// following, beats staying put), per-step velocities and mutes.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// An engine playing from tick 0 with one event per (inst, tick, vel) and the
// click off, so that every voice is an event's.
Engine playing(int swing, std::initializer_list<dk_event> events)
{
    Engine e = make_engine();
    for (const dk_event &ev : events)
        add_event(e.get(), ev.inst, ev.tick, ev.vel, -1);
    dk_set_metronome(e.get(), 0);
    dk_set_swing(e.get(), swing);
    dk_play(e.get());
    return e;
}

// Renders one frame at a time until the instrument's trigger count moves;
// returns the playhead in that frame, or -1 when it does not move in `limit`
// frames.
double position_when_heard(dk_engine *e, int inst, int limit)
{
    const int before = dk_hit_count(e, inst);
    float out;
    for (int i = 0; i < limit; i++) {
        dk_render(e, &out, nullptr, 1);
        if (dk_hit_count(e, inst) != before)
            return dk_position(e);
    }
    return -1.0;
}

std::vector<float> render(dk_engine *e, int frames)
{
    std::vector<float> out(frames);
    dk_render(e, out.data(), nullptr, frames);
    return out;
}

}  // namespace

TEST(Swing, SettingIsClampedAndCountsOnlyChanges)
{
    Engine e = make_engine();
    EXPECT_EQ(dk_swing(e.get()), 50);
    struct Case {
        int set, want, revisions;
    };
    const Case cases[] = {{49, 50, 0}, {66, 66, 1}, {66, 66, 0}, {80, 75, 1}, {-5, 50, 1}};
    for (const Case &c : cases) {
        const int rev = dk_revision(e.get());
        dk_set_swing(e.get(), c.set);
        EXPECT_EQ(dk_swing(e.get()), c.want) << c.set;
        EXPECT_EQ(dk_revision(e.get()) - rev, c.revisions) << c.set;
    }
}

TEST(Swing, WarpMovesOnlyTheSecondSixteenthOfEachPair)
{
    Engine e = make_engine();
    // Straight: every tick sounds where it is stored.
    for (int t = 0; t < DK_LOOP_TICKS; t++)
        ASSERT_EQ(dk_swung_tick(e.get(), t), (double)t) << t;

    struct Case {
        int swing, tick;
        double at;
    };
    const Case cases[] = {
        {75, 24, 36.0},   {75, 12, 18.0},   {75, 36, 42.0},  {75, 48, 48.0},
        {75, 96, 96.0},   {75, 744, 756.0}, {66, 24, 31.68}, {66, 72, 79.68},
        {66, 0, 0.0},     {75, -24, 756.0},
    };
    for (const Case &c : cases) {
        dk_set_swing(e.get(), c.swing);
        EXPECT_NEAR(dk_swung_tick(e.get(), c.tick), c.at, 1e-9) << c.swing << " " << c.tick;
    }
    // Monotonic: the store's order is the order in which events sound.
    dk_set_swing(e.get(), 75);
    for (int t = 1; t < DK_LOOP_TICKS; t++)
        ASSERT_LT(dk_swung_tick(e.get(), t - 1), dk_swung_tick(e.get(), t)) << t;
}

TEST(Swing, OffBeatAt75SoundsExactlyWhereAStraightTick36Does)
{
    // The swung off-beat is the same sound, bit for bit, as an event stored
    // at tick 36 in straight time: the clock fires both in the frame that
    // reaches tick 36.
    Engine swung = playing(75, {{24, DK_SNARE, 127}});
    Engine straight = playing(50, {{36, DK_SNARE, 127}});
    const std::vector<float> a = render(swung.get(), 20000);
    const std::vector<float> b = render(straight.get(), 20000);
    EXPECT_EQ(a, b);
    int onset = 0;
    while (a[onset] == 0.0f)
        onset++;
    // 36 ticks at 100 bpm and 44100 Hz: 9922.5 frames; the clock reaches
    // the tick in frame index 9922 (its 9923rd frame).
    EXPECT_EQ(onset, 9922);
}

TEST(Swing, BeatsAndTheMetronomeDoNotMove)
{
    Engine a = make_engine(), b = make_engine();
    dk_set_swing(b.get(), 75);
    for (dk_engine *e : {a.get(), b.get()}) {
        for (int beat = 0; beat < 8; beat++)
            add_event(e, DK_KICK, beat * DK_PPQ, 127, -1);
        dk_play(e);
    }
    EXPECT_EQ(render(a.get(), 230000), render(b.get(), 230000));
}

TEST(Swing, HitOnASwungOffBeatIsStoredThereAndReplaysWhereHeard)
{
    for (int quantize : {1, 0}) {
        SCOPED_TRACE(quantize ? "quantize" : "no quantize");
        Engine e = playing(66, {});
        dk_set_quantize(e.get(), quantize);
        dk_set_recording(e.get(), 1);
        // Play the snare just after the swung off-beat (31.68).
        float out;
        while (dk_position(e.get()) < 31.7)
            dk_render(e.get(), &out, nullptr, 1);
        dk_hit(e.get(), DK_SNARE, 100);
        ASSERT_EQ(dk_event_count(e.get()), 1);
        EXPECT_EQ(dk_events(e.get())[0].tick, 24);
        EXPECT_EQ(dk_step_mask(e.get(), DK_SNARE), 1u << 1);
        // The next pass plays it where it was heard.
        const int before = dk_hit_count(e.get(), DK_SNARE);
        while (dk_position(e.get()) > 31.0)
            dk_render(e.get(), &out, nullptr, 1);  // to the wrap
        const double heard = position_when_heard(e.get(), DK_SNARE, 20000);
        EXPECT_GE(heard, 31.68);
        EXPECT_LT(heard, 31.69);
        EXPECT_EQ(dk_hit_count(e.get(), DK_SNARE), before + 1);
    }
}

TEST(Swing, HitJustBeforeTheSwungOffBeatIsNotPlayedTwice)
{
    // Quantised to tick 24, whose swung time (31.68) is still ahead: the
    // clock skips it once in this pass, as for any hit rounded forward.
    Engine e = playing(66, {});
    dk_set_recording(e.get(), 1);
    float out;
    while (dk_position(e.get()) < 30.0)
        dk_render(e.get(), &out, nullptr, 1);
    dk_hit(e.get(), DK_SNARE, 127);
    ASSERT_EQ(dk_event_count(e.get()), 1);
    EXPECT_EQ(dk_events(e.get())[0].tick, 24);
    render(e.get(), 4000);  // well past 31.68
    EXPECT_EQ(dk_hit_count(e.get(), DK_SNARE), 1);
}

TEST(Swing, ChangingSwingMidPassPlaysEveryEventOnce)
{
    // Already played straight at 24, then swung to 36 while the playhead is
    // at 30: not played again. Not yet played at 36, then straightened to 24
    // behind the playhead: played at once, once.
    Engine a = playing(50, {{24, DK_SNARE, 127}});
    Engine b = playing(75, {{24, DK_SNARE, 127}});
    float out;
    for (dk_engine *e : {a.get(), b.get()})
        while (dk_position(e) < 30.0)
            dk_render(e, &out, nullptr, 1);
    EXPECT_EQ(dk_hit_count(a.get(), DK_SNARE), 1);
    EXPECT_EQ(dk_hit_count(b.get(), DK_SNARE), 0);
    dk_set_swing(a.get(), 75);
    dk_set_swing(b.get(), 50);
    dk_render(b.get(), &out, nullptr, 1);
    EXPECT_EQ(dk_hit_count(b.get(), DK_SNARE), 1);
    render(a.get(), 4000);
    render(b.get(), 4000);
    EXPECT_EQ(dk_hit_count(a.get(), DK_SNARE), 1);
    EXPECT_EQ(dk_hit_count(b.get(), DK_SNARE), 1);
}

TEST(Swing, FollowingAHostPlaysTheSwungTimes)
{
    // Starting to follow between the stored tick (24) and its swung time
    // (31.68): the event is still to come and sounds at 31.68 of the host's
    // position.
    Engine e = make_engine();
    add_event(e.get(), DK_SNARE, 24, 127, -1);
    dk_set_metronome(e.get(), 0);
    dk_set_swing(e.get(), 66);
    dk_host_sync(e.get(), 1, 28.0 / DK_PPQ, 100.0);
    const double heard = position_when_heard(e.get(), DK_SNARE, 4000);
    EXPECT_GE(heard, 31.68);
    EXPECT_LT(heard, 31.69);

    // Recording while following stores the off-beat too.
    dk_set_recording(e.get(), 1);
    dk_hit(e.get(), DK_CLAP, 127);
    ASSERT_EQ(dk_event_count(e.get()), 2);
    EXPECT_EQ(dk_step_mask(e.get(), DK_CLAP), 1u << 1);
}

TEST(StepVelocity, SetsEveryEventOfTheStepOnceAndAnswersTheFirst)
{
    Engine e = make_engine();
    // Step 1 holds ticks 12..35; step 0 also holds ticks 756..767.
    for (int t : {13, 24, 35, 36, 0, 760})
        add_event(e.get(), DK_SNARE, t, 127, -1);
    add_event(e.get(), DK_KICK, 24, 127, -1);

    int rev = dk_revision(e.get());
    dk_set_step_velocity(e.get(), DK_SNARE, 1, 48);
    EXPECT_EQ(dk_revision(e.get()) - rev, 1);
    for (int i = 0; i < dk_event_count(e.get()); i++) {
        const dk_event &ev = dk_events(e.get())[i];
        const bool in_step = ev.inst == DK_SNARE && ev.tick >= 12 && ev.tick <= 35;
        EXPECT_EQ(ev.vel, in_step ? 48 : 127) << ev.tick << " " << (int)ev.inst;
    }
    EXPECT_EQ(dk_step_velocity(e.get(), DK_SNARE, 1), 48);
    EXPECT_EQ(dk_step_velocity(e.get(), DK_KICK, 1), 127);

    // The same value again changes nothing; clamping; step 0's wrapped tick.
    rev = dk_revision(e.get());
    dk_set_step_velocity(e.get(), DK_SNARE, 1, 48);
    EXPECT_EQ(dk_revision(e.get()), rev);
    dk_set_step_velocity(e.get(), DK_SNARE, 0, 500);
    EXPECT_EQ(dk_revision(e.get()), rev);  // 127 already
    dk_set_step_velocity(e.get(), DK_SNARE, 0, -3);
    EXPECT_EQ(dk_revision(e.get()), rev + 1);
    EXPECT_EQ(dk_step_velocity(e.get(), DK_SNARE, 0), 1);
    EXPECT_EQ(dk_events(e.get())[dk_event_count(e.get()) - 1].vel, 1);  // tick 760

    // All steps at once agree with one at a time.
    int all[DK_STEPS];
    for (int inst : {DK_SNARE, DK_KICK, DK_RIDE}) {
        dk_step_velocities(e.get(), inst, all);
        for (int s = 0; s < DK_STEPS; s++)
            EXPECT_EQ(all[s], dk_step_velocity(e.get(), inst, s)) << inst << " " << s;
    }
    for (int bad : {-1, 10}) {
        all[3] = 9;
        dk_step_velocities(e.get(), bad, all);
        for (int v : all)
            EXPECT_EQ(v, 0);
    }

    // Empty steps and bad ids: nothing, and 0.
    rev = dk_revision(e.get());
    const struct {
        int inst, step;
    } bad[] = {{DK_SNARE, 5}, {DK_RIDE, 1}, {-1, 1}, {10, 1}, {DK_SNARE, -1}, {DK_SNARE, 32}};
    for (const auto &b : bad) {
        dk_set_step_velocity(e.get(), b.inst, b.step, 64);
        EXPECT_EQ(dk_step_velocity(e.get(), b.inst, b.step), 0) << b.inst << " " << b.step;
    }
    EXPECT_EQ(dk_revision(e.get()), rev);
}

TEST(StepVelocity, LoopPlaysTheStoredVelocity)
{
    Engine e = playing(50, {{0, DK_SNARE, 127}});
    dk_set_step_velocity(e.get(), DK_SNARE, 0, 48);
    render(e.get(), 1);
    const dk_voice *v = nullptr;
    for (const dk_voice &x : e->voice)
        if (x.active && x.inst == DK_SNARE)
            v = &x;
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->gain, velocity_gain(48) * 0.9f);
}

TEST(Mute, MutedDrumsLoopEventsAreSilentButLiveHitsSoundAndRecord)
{
    Engine e = playing(50, {{0, DK_KICK, 127}, {0, DK_SNARE, 127}, {96, DK_KICK, 127}});
    const int rev = dk_revision(e.get());
    dk_set_mute(e.get(), DK_KICK, 7);
    EXPECT_EQ(dk_mute(e.get(), DK_KICK), 1);
    EXPECT_EQ(dk_revision(e.get()), rev);
    render(e.get(), 40000);  // past tick 96
    EXPECT_EQ(dk_hit_count(e.get(), DK_KICK), 0);
    EXPECT_EQ(dk_hit_count(e.get(), DK_SNARE), 1);

    dk_set_recording(e.get(), 1);
    dk_hit(e.get(), DK_KICK, 127);
    dk_audition(e.get(), DK_KICK, 127);
    EXPECT_EQ(dk_hit_count(e.get(), DK_KICK), 2);
    EXPECT_EQ(dk_event_count(e.get()), 4);

    // A muted drum makes no voice at all: the output equals an engine whose
    // pattern lacks the kick.
    Engine a = playing(50, {{0, DK_KICK, 127}, {0, DK_SNARE, 127}});
    Engine b = playing(50, {{0, DK_SNARE, 127}});
    dk_set_mute(a.get(), DK_KICK, 1);
    EXPECT_EQ(render(a.get(), 5000), render(b.get(), 5000));

    dk_set_mute(e.get(), DK_KICK, 0);
    EXPECT_EQ(dk_mute(e.get(), DK_KICK), 0);
    for (int bad : {-1, 10}) {
        dk_set_mute(e.get(), bad, 1);
        EXPECT_EQ(dk_mute(e.get(), bad), 0);
    }
}

TEST(Mute, MutesSurviveLoadAndClearWhichKeepSwingToo)
{
    Engine e = make_engine();
    dk_set_mute(e.get(), DK_RIDE, 1);
    dk_set_swing(e.get(), 60);
    dk_clear(e.get());
    EXPECT_EQ(dk_mute(e.get(), DK_RIDE), 1);
    EXPECT_EQ(dk_swing(e.get()), 60);

    const uint8_t plain[11] = {'T', 'M', 'D', 'K', 2, 0, 100, 0, 3, 0, 0};
    ASSERT_EQ(dk_load(e.get(), plain, sizeof plain), 1);
    EXPECT_EQ(dk_mute(e.get(), DK_RIDE), 1);
    EXPECT_EQ(dk_swing(e.get()), 50);
}

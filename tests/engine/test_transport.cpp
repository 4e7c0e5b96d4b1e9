// Transport and loop clock: the state machine and its revision rule, tempo
// and switches, the loop timing and metronome, event playback, and following
// a host transport.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Renders one mono block, with a null second channel, and discards the samples, so tests using it
// judge the engine's state rather than its sound.
void render(dk_engine *e, int frames)
{
    std::vector<float> buf((size_t)frames);
    dk_render(e, buf.data(), nullptr, frames);
}

// Sample id of a click started in the frame just rendered, or -1. A voice
// started in that frame has played exactly one frame.
int click_started(const dk_engine *e)
{
    // Only the last rendered frame can be judged: a click begun two frames ago has pos 2 and is
    // missed. Tests that look for each click therefore render one frame per call.
    for (const dk_voice &v : e->voice) {
        if (v.active && v.pos == 1 && (v.inst == DK_CLICK || v.inst == DK_CLICK_ACCENT))
            return v.inst;
    }
    return -1;
}

// Counts sounding voices of any kind, clicks included, so a test can compare the number before and
// after an operation.
int active_voices(const dk_engine *e)
{
    int n = 0;
    for (const dk_voice &v : e->voice)
        n += v.active ? 1 : 0;
    return n;
}

// The voice of a given sample id started in the frame just rendered.
const dk_voice *started(const dk_engine *e, int id)
{
    // The pointer leads into the engine's own voice array, so read it before the next render. If
    // two voices of the same id began in one frame, the first in the array is returned.
    for (const dk_voice &v : e->voice) {
        if (v.active && v.pos == 1 && v.inst == id)
            return &v;
    }
    return nullptr;
}

} // namespace

// Each case puts a fresh engine into its starting state, lets it run, takes a snapshot, applies
// one operation and compares. The deltas are relative to that snapshot, so the setup's own
// revisions and passes don't count.
TEST(Transport, StateTable)
{
    enum From { STOPPED, PLAYING, RECORDING };
    enum Pos { ZERO, KEPT };
    struct Case {
        const char *name;
        From from;
        std::function<void(dk_engine *)> op;
        int playing, recording, rev_delta, pass_delta;
        Pos pos;
    };
    // Two rules run through the table. The pass moves by one just where a stopped engine starts,
    // and the revision moves by one just where the recording flag flips. Plain play and stop leave
    // the revision alone, and non-zero arguments such as 5 and 7 count as 1.
    const Case cases[] = {
        {"stopped play", STOPPED, dk_play, 1, 0, 0, 1, ZERO},
        {"stopped toggle play", STOPPED, dk_toggle_play, 1, 0, 0, 1, ZERO},
        {"stopped record 5", STOPPED, [](dk_engine *e) { dk_set_recording(e, 5); }, 1, 1, 1, 1, ZERO},
        {"stopped toggle record", STOPPED, dk_toggle_record, 1, 1, 1, 1, ZERO},
        {"stopped record off", STOPPED, [](dk_engine *e) { dk_set_recording(e, 0); }, 0, 0, 0, 0, ZERO},
        {"stopped stop", STOPPED, dk_stop, 0, 0, 0, 0, ZERO},
        {"playing play", PLAYING, dk_play, 1, 0, 0, 0, KEPT},
        {"playing stop", PLAYING, dk_stop, 0, 0, 0, 0, ZERO},
        {"playing toggle play", PLAYING, dk_toggle_play, 0, 0, 0, 0, ZERO},
        {"playing record on", PLAYING, [](dk_engine *e) { dk_set_recording(e, 1); }, 1, 1, 1, 0, KEPT},
        {"playing toggle record", PLAYING, dk_toggle_record, 1, 1, 1, 0, KEPT},
        {"recording record 7", RECORDING, [](dk_engine *e) { dk_set_recording(e, 7); }, 1, 1, 0, 0, KEPT},
        {"recording record off", RECORDING, [](dk_engine *e) { dk_set_recording(e, 0); }, 1, 0, 1, 0, KEPT},
        {"recording toggle record", RECORDING, dk_toggle_record, 1, 0, 1, 0, KEPT},
        {"recording stop", RECORDING, dk_stop, 0, 0, 1, 0, ZERO},
        {"recording toggle play", RECORDING, dk_toggle_play, 0, 0, 1, 0, ZERO},
        {"recording clear", RECORDING, dk_clear, 1, 0, 1, 0, KEPT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine e = make_engine();
        dk_toggle_step(e.get(), DK_KICK, 0);  // something for the cursor to pass
        if (c.from == PLAYING)
            dk_play(e.get());
        // No dk_play is needed here, because switching recording on in a stopped engine also
        // starts playback, as the "stopped record 5" row checks.
        if (c.from == RECORDING)
            dk_set_recording(e.get(), 1);
        // At 100 bpm and 44100 Hz this is about 18 ticks, so a running engine has left position 0
        // and passed the event at tick 0. ZERO and KEPT can then be told apart; a stopped engine
        // stays at 0.
        render(e.get(), 5000);
        // Gives even the stopped cases a ringing voice, so the voice check at the end has
        // something to lose. It comes before the snapshot so that its effects stay out of the
        // deltas.
        dk_audition(e.get(), DK_CRASH, 127);
        const int voices = active_voices(e.get());
        const double pos = dk_position(e.get());
        const int next = e->next_event;
        const int rev = dk_revision(e.get());
        const int pass = e->pass;

        c.op(e.get());

        EXPECT_EQ(dk_playing(e.get()), c.playing);
        EXPECT_EQ(dk_recording(e.get()), c.recording);
        EXPECT_EQ(dk_revision(e.get()), rev + c.rev_delta);
        EXPECT_EQ(e->pass, pass + c.pass_delta);
        if (c.pos == ZERO) {
            EXPECT_EQ(dk_position(e.get()), 0.0);
            EXPECT_EQ(e->next_event, 0);
        } else {
            EXPECT_GT(pos, 0.0);
            EXPECT_EQ(dk_position(e.get()), pos);
            // dk_clear empties the pattern, so the cursor has to return to 0 there although the
            // playhead stays where it was. In the other kept cases the cursor is unchanged.
            EXPECT_EQ(e->next_event, dk_event_count(e.get()) ? next : 0);
        }
        EXPECT_EQ(active_voices(e.get()), voices) << "voices ring on";
    }
}

// The range is 40 to 240, and a new engine starts at 100. Change is judged after clamping: 300
// stores 240 and counts once, and a second 300 gives 240 again and counts nothing.
TEST(Transport, TempoIsClampedAndCountsOnlyChanges)
{
    struct Case {
        int in;
        double want;
    };
    const Case cases[] = {{300, 240.0},     {10, 40.0},      {120, 120.0}, {40, 40.0},
                          {240, 240.0},     {INT_MAX, 240.0}, {INT_MIN, 40.0}, {100, 100.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        Engine e = make_engine();
        dk_set_bpm(e.get(), c.in);
        EXPECT_EQ(e->bpm, c.want);
        // An input of 100 equals the starting tempo, so even the first call is no change.
        const int rev = c.want != 100.0 ? 1 : 0;
        EXPECT_EQ(dk_revision(e.get()), rev);
        dk_set_bpm(e.get(), c.in);
        EXPECT_EQ(dk_revision(e.get()), rev);
    }
}

TEST(Transport, SwitchesStoreZeroOrOneAndCountOnlyChanges)
{
    struct Switch {
        void (*set)(dk_engine *, int);
        int (*get)(const dk_engine *);
    };
    // Both switches follow the same rule, so one body runs over each setter and getter pair with a
    // fresh engine.
    for (Switch s : {Switch{dk_set_metronome, dk_metronome}, Switch{dk_set_quantize, dk_quantize}}) {
        Engine e = make_engine();
        // Both switches start on, so setting 1 and then 5 changes nothing and the revision stays
        // 0.
        s.set(e.get(), 1);
        s.set(e.get(), 5);
        EXPECT_EQ(s.get(e.get()), 1);
        EXPECT_EQ(dk_revision(e.get()), 0);
        s.set(e.get(), 0);
        EXPECT_EQ(s.get(e.get()), 0);
        EXPECT_EQ(dk_revision(e.get()), 1);
        s.set(e.get(), INT_MIN);
        EXPECT_EQ(s.get(e.get()), 1);
        EXPECT_EQ(dk_revision(e.get()), 2);
    }
}

// A beat at 100 bpm is 44100 * 60 / 100 = 26460 frames, and eight of them make the 211680-frame
// loop. Rendering goes frame by frame because click_started sees just the last frame.
TEST(Transport, LoopAt100BpmWrapsInFrame211680WithEightClicksPerPass)
{
    Engine e = make_engine();
    dk_play(e.get());
    const int pass0 = e->pass;
    std::vector<int> click_frames, click_ids;
    float y;
    for (int f = 0; f < 211680; f++) {
        dk_render(e.get(), &y, nullptr, 1);
        const int id = click_started(e.get());
        if (id >= 0) {
            click_frames.push_back(f);
            click_ids.push_back(id);
        }
        // f counts from 0, so 211679 is the 211680th frame and the one that must wrap. Before it
        // the pass may not move.
        if (f < 211679) {
            ASSERT_EQ(e->pass, pass0) << "wrapped early, in frame " << f + 1;
        }
    }
    EXPECT_EQ(e->pass, pass0 + 1);
    // One frame advances 768 / 211680, about 0.0036 ticks, so the playhead may be at most about
    // one frame past the loop start.
    EXPECT_LT(dk_position(e.get()), 0.004);

    // Beats every 26460 frames; the first and the wrap frame are exact.
    ASSERT_EQ(click_frames.size(), 9u);
    // Nine clicks are the eight beats of the pass plus beat 0 of the next one, reached in the wrap
    // frame. A beat sounds in the frame whose advance reaches it, hence 26460 * k - 1; the first
    // sounds in frame 0 because playback starts on it. Beats between may be a frame off, as the
    // summed position carries rounding.
    for (int k = 0; k < 9; k++) {
        SCOPED_TRACE(k);
        const int expect_frame = k == 0 ? 0 : 26460 * k - 1;
        if (k == 0 || k == 8) {
            EXPECT_EQ(click_frames[k], expect_frame);
        }
        else
            EXPECT_NEAR(click_frames[k], expect_frame, 1);
        EXPECT_EQ(click_ids[k], k % 4 == 0 ? DK_CLICK_ACCENT : DK_CLICK);
    }
    // Metronome clicks use voices but are not instrument hits, so the counters stay at 0.
    for (int i = 0; i < DK_NUM_INST; i++) {
        EXPECT_EQ(dk_hit_count(e.get(), i), 0);
    }
    EXPECT_EQ(dk_revision(e.get()), 0);
}

TEST(Transport, StoredEventsFireAtLoopGainOncePerPass)
{
    struct Case {
        int inst, tick, vel;
        float gain;
    };
    // Velocities are held within 1 to 127: 0 plays with the gain of 1, and 200 plays at full level
    // like 127. Stored events are scaled by 0.9 on top. Two events share tick 48 and have to start
    // in the same frame.
    const Case cases[] = {
        {DK_KICK, 0, 127, 0.9f},
        {DK_SNARE, 0, 0, velocity_gain(1) * 0.9f},
        {DK_CLOSED_HAT, 48, 200, 0.9f},
        {DK_RIDE, 48, 64, velocity_gain(64) * 0.9f},
    };
    Engine e = make_engine(8000.0);
    dk_set_metronome(e.get(), 0);
    dk_set_bpm(e.get(), 240);
    for (const Case &c : cases)
        add_event(e.get(), c.inst, c.tick, c.vel, -1);
    dk_play(e.get());

    // 240 bpm at 8000 Hz: 0.048 ticks a frame, a loop in 16000 frames. Stop
    // short of the second wrap: two passes, each event twice.
    float y;
    for (int f = 0; f < 16000 * 2 - 100; f++) {
        const double before = dk_position(e.get());
        dk_render(e.get(), &y, nullptr, 1);
        const double now = dk_position(e.get());
        for (const Case &c : cases) {
            // Tick 0 has no earlier position to be crossed from, so it is due in the very first
            // frame and again when the position falls, which marks a wrap. Other ticks are due
            // when one frame's advance reaches or crosses them.
            const bool due = (f == 0 && c.tick == 0) || (now < before && c.tick == 0) ||
                             (before < c.tick && now >= c.tick);
            const dk_voice *v = started(e.get(), c.inst);
            ASSERT_EQ(v != nullptr, due) << "inst " << c.inst << " frame " << f;
            if (v) {
                EXPECT_EQ(v->gain, c.gain);
            }
        }
    }
    for (const Case &c : cases) {
        EXPECT_EQ(dk_hit_count(e.get(), c.inst), 2);
    }
    EXPECT_EQ(dk_revision(e.get()), 4 + 2);  // the inserts and two settings only
}

TEST(Transport, EventFiresInTheFrameThatReachesItsTick)
{
    // 40 bpm at 8192 Hz advances exactly 1/128 tick a frame: the playhead
    // lands on tick 1 in frame 128 without rounding.
    Engine e = make_engine(8192.0);
    dk_set_metronome(e.get(), 0);
    dk_set_bpm(e.get(), 40);
    add_event(e.get(), DK_MID_TOM, 1, 127, -1);
    dk_play(e.get());
    // The playhead is now at 127/128 of a tick, one frame short, so the event may not have sounded
    // yet.
    render(e.get(), 127);
    EXPECT_EQ(dk_hit_count(e.get(), DK_MID_TOM), 0);
    render(e.get(), 1);
    // Guards the premise: if the position were not exactly 1, the hit count below would say
    // nothing about an event being due on equality.
    ASSERT_EQ(dk_position(e.get()), 1.0);
    EXPECT_EQ(dk_hit_count(e.get(), DK_MID_TOM), 1);
}

TEST(Transport, MetronomeSwitchedOnMidBeatWaitsForTheNextBeat)
{
    Engine e = make_engine(8000.0);
    dk_set_metronome(e.get(), 0);
    dk_set_bpm(e.get(), 240);
    dk_play(e.get());
    float y;
    // 0.048 ticks a frame: tick 130 in about 2700 frames, 192 in 4000.
    for (int f = 0; dk_position(e.get()) < 130.0; f++) {
        ASSERT_LT(f, 3000);
        dk_render(e.get(), &y, nullptr, 1);
    }
    // Tick 130 lies between the beats at 96 and 192. Switching on here must not sound the beat at
    // 96 late.
    dk_set_metronome(e.get(), 1);
    for (int f = 0; dk_position(e.get()) < 192.0; f++) {
        // Bounds the wait so that a stalled clock fails rather than loops forever: 62 ticks at
        // 0.048 a frame take about 1292 frames.
        ASSERT_LT(f, 1400);
        dk_render(e.get(), &y, nullptr, 1);
        if (dk_position(e.get()) < 192.0) {
            ASSERT_EQ(click_started(e.get()), -1) << dk_position(e.get());
        }
    }
    EXPECT_EQ(click_started(e.get()), DK_CLICK);
}

TEST(Transport, HostStartPlacesThePlayheadAndClicksOnlyOnABeat)
{
    struct Case {
        double beats, bpm;
        double position, want_bpm;
        int restarted, click;
    };
    // Positions fold into the eight-beat loop: 8.5 becomes 0.5 * 96 = 48, and -1 becomes beat 7, 7
    // * 96 = 672. A start on a beat sets restarted and clicks, with the accent on every fourth
    // beat. A tempo of 0 keeps the current 100, and 500 is cut to 400.
    const Case cases[] = {
        {4.0, 120.0, 384.0, 120.0, 1, DK_CLICK_ACCENT},
        {8.5, 0.0, 48.0, 100.0, 0, -1},
        {-1.0, 0.0, 672.0, 100.0, 1, DK_CLICK},
        {2.0000000001, 0.0, 2.0000000001 * 96, 100.0, 1, DK_CLICK},  // within a millionth
        {2.00001, 0.0, 2.00001 * 96, 100.0, 0, -1},
        {10.0, 500.0, 192.0, 400.0, 1, DK_CLICK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.beats);
        Engine e = make_engine();
        const int pass = e->pass;
        dk_host_sync(e.get(), 1, c.beats, c.bpm);
        EXPECT_EQ(dk_playing(e.get()), 1);
        EXPECT_EQ(e->host_sync, 1);
        EXPECT_EQ(e->pass, pass + 1);
        EXPECT_DOUBLE_EQ(dk_position(e.get()), c.position);
        EXPECT_EQ(e->bpm, c.want_bpm);
        EXPECT_EQ(e->restarted, c.restarted);
        EXPECT_EQ(dk_revision(e.get()), 0);
        render(e.get(), 1);
        EXPECT_EQ(click_started(e.get()), c.click);
    }
}

TEST(Transport, HostStartCursorKeepsAnEventAtThePlayheadDue)
{
    Engine e = make_engine();
    dk_set_metronome(e.get(), 0);
    add_event(e.get(), DK_KICK, 0, 127, -1);
    add_event(e.get(), DK_SNARE, 48, 127, -1);
    dk_host_sync(e.get(), 1, 0.5, 0.0);
    // Half a beat is tick 48. The cursor skips the kick at 0 but stops at the snare rather than
    // after it, so the snare sounds in the first frame.
    EXPECT_EQ(e->next_event, 1);
    render(e.get(), 1);
    EXPECT_EQ(dk_hit_count(e.get(), DK_SNARE), 1);
    EXPECT_EQ(dk_hit_count(e.get(), DK_KICK), 0);
}

TEST(Transport, HostTempoIsClampedUnroundedAndNeverARevision)
{
    struct Case {
        double in, want;
        int rounded;
    };
    // The host's range is 20 to 400, wider than the 40 to 240 of dk_set_bpm. Zero, negative and
    // NaN tempos leave 100 in place, while infinity is clamped. The engine keeps the fraction;
    // dk_bpm rounds for display, so 120.5 reads as 121.
    const Case cases[] = {
        {120.5, 120.5, 121}, {99.5, 99.5, 100},  {120.49, 120.49, 120}, {500.0, 400.0, 400},
        {10.0, 20.0, 20},    {INFINITY, 400.0, 400}, {0.0, 100.0, 100}, {-5.0, 100.0, 100},
        {NAN, 100.0, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        // The host's tempo is taken whether or not the host is playing.
        for (int host_playing = 0; host_playing < 2; host_playing++) {
            Engine e = make_engine();
            dk_host_sync(e.get(), host_playing, 0.0, c.in);
            EXPECT_EQ(e->bpm, c.want);
            EXPECT_EQ(dk_bpm(e.get()), c.rounded);
            EXPECT_EQ(dk_revision(e.get()), 0);
        }
    }
    Engine e = make_engine();
    dk_host_sync(e.get(), 0, 0.0, 120.5);
    // The stored tempo is 120.5, so setting 120 by hand is a real change and counts.
    dk_set_bpm(e.get(), 120);
    EXPECT_EQ(dk_revision(e.get()), 1);
}

TEST(Transport, FollowingJumpsOnlyWhenDriftExceedsOneTick)
{
    // Beat values below are exact binary fractions, so the ticks are exact.
    Engine e = make_engine();
    add_event(e.get(), DK_KICK, 100, 127, -1);
    add_event(e.get(), DK_SNARE, 766, 127, -1);
    add_event(e.get(), DK_SNARE, 767, 127, -1);
    dk_host_sync(e.get(), 1, 7.994791666666667, 0.0);
    ASSERT_DOUBLE_EQ(dk_position(e.get()), 767.5);
    // The decimal beat value above only comes close to 767.5, so the position is set exactly
    // before the one-tick limit is tested.
    e->position = 767.5;
    const int pass = e->pass;

    // 0.7 ticks ahead the short way around: the own clock keeps going.
    dk_host_sync(e.get(), 1, 0.2 / 96, 0.0);
    EXPECT_EQ(dk_position(e.get()), 767.5);
    // Exactly one tick behind: still tolerated.
    dk_host_sync(e.get(), 1, 766.5 / 96, 0.0);
    EXPECT_EQ(dk_position(e.get()), 767.5);

    // 0.75 ticks behind the short way around, across the loop start.
    e->position = 0.5;
    dk_host_sync(e.get(), 1, 767.75 / 96, 0.0);
    EXPECT_EQ(dk_position(e.get()), 0.5);
    e->position = 767.5;

    // 1.75 ticks behind: jump, cursor before the event after the new playhead.
    dk_host_sync(e.get(), 1, 765.75 / 96, 0.0);
    EXPECT_EQ(dk_position(e.get()), 765.75);
    // Index 1 is the snare at 766, the first event not before 765.75, so it and the one at 767
    // play again after the jump back.
    EXPECT_EQ(e->next_event, 1);
    EXPECT_EQ(e->pass, pass);

    // 1.25 ticks ahead across the loop end, into beat 0: no click for it.
    e->position = 767.5;
    // The distance wraps: 0.75 + 768 - 767.5 = 1.25 ticks. Crossing the loop end by a jump is not
    // a new pass, and the cursor goes to the kick at 100.
    dk_host_sync(e.get(), 1, 0.75 / 96, 0.0);
    EXPECT_EQ(dk_position(e.get()), 0.75);
    EXPECT_EQ(e->next_event, 0);
    EXPECT_EQ(e->restarted, 0);
    EXPECT_EQ(e->pass, pass);
    render(e.get(), 1);
    EXPECT_EQ(click_started(e.get()), -1);
}

TEST(Transport, HostStopStopsOnlyWhatItStarted)
{
    Engine e = make_engine();
    dk_play(e.get());
    dk_host_sync(e.get(), 0, 0.0, 0.0);
    EXPECT_EQ(dk_playing(e.get()), 1) << "own playback runs on";

    Engine f = make_engine();
    dk_host_sync(f.get(), 1, 1.0, 0.0);
    dk_set_recording(f.get(), 1);
    const int rev = dk_revision(f.get());
    // Ending the recording accounts for the single revision; the host's start and stop add none.
    dk_host_sync(f.get(), 0, 3.0, 0.0);
    EXPECT_EQ(dk_playing(f.get()), 0);
    EXPECT_EQ(dk_recording(f.get()), 0);
    EXPECT_EQ(f->host_sync, 0);
    EXPECT_EQ(dk_position(f.get()), 0.0);
    EXPECT_EQ(dk_revision(f.get()), rev + 1);

    // Stopped by hand while following: the next host call starts again.
    dk_host_sync(f.get(), 1, 1.0, 0.0);
    dk_stop(f.get());
    // dk_stop leaves the following flag set, so the next host call has to notice that playback is
    // off and start afresh, with a new pass and the host's position: 2 * 96 = 192.
    EXPECT_EQ(f->host_sync, 1);
    const int pass = f->pass;
    dk_host_sync(f.get(), 1, 2.0, 0.0);
    EXPECT_EQ(dk_playing(f.get()), 1);
    EXPECT_EQ(dk_position(f.get()), 192.0);
    EXPECT_EQ(f->pass, pass + 1);
}

TEST(Transport, HostPositionsOutsideTheNumberRangeKeepThePlayheadInTheLoop)
{
    // All of these stay finite in ticks. The tiny negative one is the trap: -1e-300 + 768 rounds
    // to 768 itself, which is already outside the half-open loop range.
    const double huge[] = {1e300, -1e300, 1e20, -3e17, 1e15 + 0.3, -1e-300, DBL_MIN};
    for (double beats : huge) {
        SCOPED_TRACE(beats);
        Engine e = make_engine();
        dk_host_sync(e.get(), 1, beats, 0.0);
        EXPECT_EQ(dk_playing(e.get()), 1);
        const double p = dk_position(e.get());
        EXPECT_TRUE(p >= 0.0 && p < 768.0) << p;
        render(e.get(), 1000);
        const double q = dk_position(e.get());
        EXPECT_TRUE(q >= 0.0 && q < 768.0) << q;
    }

    // DBL_MAX is finite as a beat count but overflows to infinity when multiplied by 96, so it
    // belongs with the refused positions.
    const double bad[] = {NAN, INFINITY, -INFINITY, DBL_MAX, -DBL_MAX};
    for (double beats : bad) {
        SCOPED_TRACE(beats);
        Engine e = make_engine();
        dk_host_sync(e.get(), 1, beats, 150.0);
        EXPECT_EQ(dk_playing(e.get()), 0) << "a position that is not a number starts nothing";
        // The tempo is still taken when the position in the same call is refused.
        EXPECT_EQ(e->bpm, 150.0);

        dk_host_sync(e.get(), 1, 2.0, 0.0);
        render(e.get(), 10);
        const double p = dk_position(e.get());
        dk_host_sync(e.get(), 1, beats, 0.0);
        EXPECT_EQ(dk_position(e.get()), p) << "following keeps its own clock";
        EXPECT_EQ(e->host_sync, 1);
        dk_host_sync(e.get(), 0, beats, 0.0);
        EXPECT_EQ(dk_playing(e.get()), 0) << "the host-stopped path still works";
    }
}

// dk_frames_left_in_pass against the clock itself: rendering one frame at a
// time, the pass (of a pattern of any length and scale, at whole and host
// tempos, from any playhead) ends in exactly the frame it names, whatever
// limit is asked; stopped, and for no frames, it names the limit or 0.
TEST(Transport, FramesLeftInPassNameTheFrameTheNextPassStartsIn)
{
    struct Case {
        double rate;
        int length, scale;
        double host_bpm;  // 0: the pattern's own 100 bpm, from its start
        double host_beats;
    };
    const Case cases[] = {
        {44100.0, 32, 4, 0.0, 0.0},      {8000.0, 1, 8, 400.0, 0.0},
        {48000.0, 7, 3, 133.37, 1.1},    {96000.0, 64, 6, 240.0, 10.3},
        {8000.0, 16, 3, 20.0, 10.3},     {384000.0, 5, 4, 251.9, 0.9},
        {44100.0, 20, 3, 97.25, 1234.567},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + " length " + std::to_string(c.length));
        Engine e = make_engine(c.rate);
        dk_set_pattern_scale(e.get(), c.scale);
        dk_set_pattern_length(e.get(), c.length);
        EXPECT_EQ(dk_frames_left_in_pass(e.get(), 100), 100) << "stopped";
        if (c.host_bpm > 0.0)
            dk_host_sync(e.get(), 1, c.host_beats, c.host_bpm);
        else
            dk_play(e.get());
        EXPECT_EQ(dk_frames_left_in_pass(e.get(), 0), 0);
        EXPECT_EQ(dk_frames_left_in_pass(e.get(), -5), 0);
        const double pass_frames = dk_pattern_ticks(e.get()) / clock_increment(e.get());
        // The limit stays within one pass, so a short pattern is asked for no more than its own
        // length and a long one for at most 4096 frames.
        const int limit = (int)std::min(4096.0, pass_frames);
        // Two passes, asking before every frame; the count must fall by one
        // per frame to the frame in which the position wraps.
        float y;
        int wraps = 0, last = limit;
        for (int f = 0; wraps < 2; f++) {
            const int left = dk_frames_left_in_pass(e.get(), limit);
            ASSERT_TRUE(left >= 0 && left <= limit) << left;
            // While the answer equals the limit it is capped and may repeat for many frames, so
            // the countdown is checked once it drops below. After 0 a new pass begins and the
            // answer jumps up again.
            if (last < limit && last > 0) {
                ASSERT_EQ(left, last - 1) << "frame " << f;
            }
            last = left;
            const double before = dk_position(e.get());
            dk_render(e.get(), &y, nullptr, 1);
            const bool wrapped = dk_position(e.get()) < before;
            // The question is asked before rendering, so 0 means that the very next frame wraps.
            ASSERT_EQ(wrapped, left == 0) << "frame " << f << ", " << left << " left";
            wraps += wrapped;
            // Two wraps take at most about two passes, so this bound is reached only if the clock
            // fails to wrap.
            ASSERT_LT(f, 3 * pass_frames + 10) << "never wrapped";
        }
    }
}

// Controller handling through retro_run: pads, the record button's tap and
// hold, the view switch, sequencer keys with autorepeat, and the click.
#include "frontend_fixture.h"

#include <functional>

namespace {

using FrontendInput = FrontendTest;

TEST_F(FrontendInput, EachPadButtonHitsItsInstrumentOncePerPress)
{
    const struct {
        uint32_t button;
        int inst;
    } pads[] = {
        {pad::B, DK_KICK},       {pad::A, DK_SNARE},    {pad::Y, DK_CLOSED_HAT},
        {pad::X, DK_OPEN_HAT},   {pad::UP, DK_HIGH_TOM}, {pad::LEFT, DK_MID_TOM},
        {pad::DOWN, DK_LOW_TOM}, {pad::RIGHT, DK_CLAP}, {pad::L2, DK_CRASH},
        {pad::L3, DK_RIDE},
    };
    boot();
    for (const auto &p : pads) {
        SCOPED_TRACE(p.inst);
        int before[DK_NUM_INST];
        for (int i = 0; i < DK_NUM_INST; i++)
            before[i] = dk_hit_count(eng, i);
        run_frames(30, p.button);  // held: no repeat
        run();
        for (int i = 0; i < DK_NUM_INST; i++)
            EXPECT_EQ(dk_hit_count(eng, i) - before[i], i == p.inst ? 1 : 0) << "inst " << i;
    }
    // L2 in the pads view is the crash only; quantise and view stay.
    EXPECT_EQ(dk_quantize(eng), 1);
    EXPECT_FALSE(seq_mode);
    EXPECT_EQ(dk_bpm(eng), 100);
}

TEST_F(FrontendInput, PadsPressedTogetherHitInInstrumentOrder)
{
    boot();
    tap(pad::R);  // record
    ASSERT_TRUE(dk_recording(eng));
    // Snare's button (A) and kick's (B) in one frame: both land on the same
    // quantised tick, and equal ticks keep the order of the hits.
    run(pad::A | pad::B);
    ASSERT_EQ(dk_event_count(eng), 2);
    const dk_event *ev = dk_events(eng);
    EXPECT_EQ(ev[0].tick, ev[1].tick);
    EXPECT_EQ(ev[0].inst, DK_KICK);
    EXPECT_EQ(ev[1].inst, DK_SNARE);
    EXPECT_EQ(ev[0].vel, 127);
}

// R pressed for n frames, then released.
struct r_hold_case {
    int frames;
    bool clears;  // true: cleared on the 36th frame, release does nothing
};

class RecordButton : public FrontendTest, public ::testing::WithParamInterface<r_hold_case> {};

TEST_P(RecordButton, TapTogglesOnReleaseAndHoldClearsOnceOnFrame36)
{
    const r_hold_case c = GetParam();
    boot();
    // Start from a recorded loop: two events, recording on.
    tap(pad::R);
    tap(pad::B);
    tap(pad::Y);
    ASSERT_TRUE(dk_recording(eng));
    ASSERT_EQ(dk_event_count(eng), 2);

    int rev_after_clear = -1;
    for (int f = 1; f <= c.frames; f++) {
        run(pad::R);
        SCOPED_TRACE(f);
        bool cleared = c.clears && f >= 36;
        EXPECT_EQ(dk_recording(eng), cleared ? 0 : 1);
        EXPECT_EQ(dk_event_count(eng), cleared ? 0 : 2);
        if (f == 36)
            rev_after_clear = dk_revision(eng);
    }
    run();  // release
    EXPECT_EQ(dk_event_count(eng), c.clears ? 0 : 2);
    EXPECT_TRUE(dk_playing(eng));
    EXPECT_EQ(dk_recording(eng), 0);
    // Neither a longer hold nor the release after a clear does anything more.
    if (c.clears) {
        EXPECT_EQ(dk_revision(eng), rev_after_clear);
    }

    if (!c.clears) {
        // A second tap switches recording back on.
        tap(pad::R);
        EXPECT_EQ(dk_recording(eng), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, RecordButton,
                         ::testing::Values(r_hold_case{1, false}, r_hold_case{2, false},
                                           r_hold_case{35, false}, r_hold_case{36, true},
                                           r_hold_case{90, true}));

TEST_F(FrontendInput, ViewSwitchTakesEffectForTheSameFramesButtons)
{
    boot();
    // Cursor to row 2 (closed hat), back to the pads view.
    tap(pad::R2);
    tap(pad::DOWN);
    tap(pad::DOWN);
    tap(pad::R2);
    ASSERT_FALSE(seq_mode);
    ASSERT_EQ(cur_row, 2);
    tap(pad::R);  // recording: a hit would be stored, an audition is not
    ASSERT_TRUE(dk_recording(eng));

    // R2 + B: the sequencer's B auditions the cursor row instead of the kick.
    run(pad::R2 | pad::B);
    EXPECT_TRUE(seq_mode);
    EXPECT_EQ(dk_hit_count(eng, DK_CLOSED_HAT), 1);
    EXPECT_EQ(dk_hit_count(eng, DK_KICK), 0);
    EXPECT_EQ(dk_event_count(eng), 0);
    run();

    // R2 + A back in the pads view: the snare, not a step toggle.
    run(pad::R2 | pad::A);
    EXPECT_FALSE(seq_mode);
    EXPECT_EQ(dk_hit_count(eng, DK_SNARE), 1);
    EXPECT_EQ(dk_step_mask(eng, DK_CLOSED_HAT), 0u);
    EXPECT_EQ(dk_event_count(eng), 1);
    run();

    // R2 + L2: quantise toggles instead of the crash.
    run(pad::R2 | pad::L2);
    EXPECT_TRUE(seq_mode);
    EXPECT_EQ(dk_quantize(eng), 0);
    EXPECT_EQ(dk_hit_count(eng, DK_CRASH), 0);
    run();

    // A pad button held across the switch back does not hit.
    run(pad::A);  // sequencer: step on at row 2, step 0
    EXPECT_EQ(dk_step_mask(eng, DK_CLOSED_HAT), 1u);
    int snares = dk_hit_count(eng, DK_SNARE);
    run(pad::A | pad::R2);
    run(pad::A);
    EXPECT_FALSE(seq_mode);
    EXPECT_EQ(dk_hit_count(eng, DK_SNARE), snares);
}

TEST_F(FrontendInput, CursorMovesBeforeAAndBActOnIt)
{
    boot();
    tap(pad::R2);
    run(pad::RIGHT | pad::DOWN | pad::A);
    EXPECT_EQ(dk_step_mask(eng, DK_SNARE), 1u << 1);
    EXPECT_EQ(dk_step_mask(eng, DK_KICK), 0u);
    run();
    run(pad::UP | pad::DOWN | pad::B);  // up and down cancel out
    EXPECT_EQ(cur_row, 1);
    EXPECT_EQ(dk_hit_count(eng, DK_SNARE), 2);  // step audition + this one
}

// Held sequencer keys act on hold frames 0, 20, 26, 32, 38, 44 (counting from
// 0): the cursor and tempo keys, SELECT with X/Y for the swing, and the D-pad
// on the kit page while L3 is held.
struct repeat_case {
    const char *name;
    uint32_t button;
    std::function<int()> value;
    int first;  // value after the first action, from row 0, step 0, 100 BPM
    int step;   // change per later action
    int mod;    // wrap-around, 0 for none
    std::function<void()> setup = [] {};  // after switching to the sequencer
};

class Autorepeat : public FrontendTest, public ::testing::WithParamInterface<repeat_case> {};

TEST_P(Autorepeat, ActsOnFirstFrameThenAfter20ThenEvery6)
{
    const repeat_case &c = GetParam();
    boot();
    tap(pad::R2);
    ASSERT_TRUE(seq_mode);
    ASSERT_EQ(cur_row, 0);
    ASSERT_EQ(cur_col, 0);
    c.setup();

    std::vector<int> acted;
    int expected = c.first;
    int prev = c.value();
    for (int f = 0; f < 45; f++) {
        run(c.button);
        int now = c.value();
        if (now != prev) {
            acted.push_back(f);
            EXPECT_EQ(now, expected) << "frame " << f;
            expected = c.mod ? (expected + c.step + c.mod) % c.mod : expected + c.step;
        }
        prev = now;
    }
    EXPECT_EQ(acted, (std::vector<int>{0, 20, 26, 32, 38, 44}));

    // Released for one frame: the next press acts at once again.
    run();
    run(c.button);
    EXPECT_NE(c.value(), prev);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Autorepeat,
    ::testing::Values(repeat_case{"Up", pad::UP, [] { return cur_row; }, 9, -1, 10},
                      repeat_case{"Down", pad::DOWN, [] { return cur_row; }, 1, 1, 10},
                      repeat_case{"Left", pad::LEFT, [] { return cur_col; }, 31, -1, 32},
                      repeat_case{"Right", pad::RIGHT, [] { return cur_col; }, 1, 1, 32},
                      repeat_case{"X", pad::X, [] { return dk_bpm(eng); }, 101, 1, 0},
                      repeat_case{"Y", pad::Y, [] { return dk_bpm(eng); }, 99, -1, 0},
                      repeat_case{"SelectX", pad::SELECT | pad::X, [] { return dk_swing(eng); },
                                  51, 1, 0},
                      repeat_case{"SelectY", pad::SELECT | pad::Y, [] { return dk_swing(eng); },
                                  74, -1, 0, [] { dk_set_swing(eng, 75); }},
                      repeat_case{"KitUp", pad::L3 | pad::UP, [] { return kit_param; }, 3, -1,
                                  DK_NUM_PARAMS},
                      repeat_case{"KitDown", pad::L3 | pad::DOWN, [] { return kit_param; }, 1,
                                  1, DK_NUM_PARAMS},
                      repeat_case{"KitRight", pad::L3 | pad::RIGHT,
                                  [] { return (int)dk_inst_param(eng, 0, DK_PARAM_TUNE); }, 1, 1,
                                  0, [] { kit_param = DK_PARAM_TUNE; }},
                      repeat_case{"KitLeft", pad::L3 | pad::LEFT,
                                  [] { return (int)dk_inst_param(eng, 0, DK_PARAM_DECAY); }, 95,
                                  -5, 0, [] { kit_param = DK_PARAM_DECAY; }}),
    [](const ::testing::TestParamInfo<repeat_case> &info) { return info.param.name; });

TEST_F(FrontendInput, KeyHeldIntoTheSequencerActsInTheSwitchFrame)
{
    boot();
    run_frames(5, pad::RIGHT);  // pads view: one clap, no cursor movement
    EXPECT_EQ(cur_col, 0);
    EXPECT_EQ(dk_hit_count(eng, DK_CLAP), 1);
    run(pad::RIGHT | pad::R2);
    EXPECT_EQ(cur_col, 1);
    run_frames(19, pad::RIGHT);
    EXPECT_EQ(cur_col, 1);
    run(pad::RIGHT);  // counter 20
    EXPECT_EQ(cur_col, 2);

    // Out to the pads view and back with RIGHT still held: the count starts
    // again, so it acts in the frame of the return.
    run(pad::RIGHT | pad::R2);
    run(pad::RIGHT);
    ASSERT_FALSE(seq_mode);
    run(pad::RIGHT | pad::R2);
    ASSERT_TRUE(seq_mode);
    EXPECT_EQ(cur_col, 3);
}

TEST_F(FrontendInput, StartTogglesTheClickUnlessSelectIsHeld)
{
    const struct {
        const char *name;
        std::vector<uint32_t> frames;
        int click_after;
    } cases[] = {
        {"start", {pad::START}, 0},
        {"start twice", {pad::START, 0, pad::START}, 1},
        {"select+start", {pad::SELECT | pad::START}, 1},
        {"select, then start", {pad::SELECT, pad::SELECT | pad::START}, 1},
        {"select alone", {pad::SELECT, pad::SELECT}, 1},
        {"start held, select released", {pad::SELECT | pad::START, pad::START}, 1},
    };
    boot();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dk_set_metronome(eng, 1);
        for (uint32_t buttons : c.frames)
            run(buttons);
        EXPECT_EQ(dk_metronome(eng), c.click_after);
        run();
    }
}

TEST_F(FrontendInput, PlayAndRecordPressedTogether)
{
    boot();
    run(pad::L | pad::R);
    EXPECT_TRUE(dk_playing(eng));
    EXPECT_FALSE(dk_recording(eng));
    run();  // R released: recording joins the running transport
    EXPECT_TRUE(dk_playing(eng));
    EXPECT_TRUE(dk_recording(eng));
}

TEST_F(FrontendInput, ButtonHeldAtTheFirstFrameCountsAsPressed)
{
    boot();
    run(pad::START);
    EXPECT_EQ(dk_metronome(eng), 0);
}

}  // namespace

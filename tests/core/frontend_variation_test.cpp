// Steps that vary through retro_run: SELECT+B in the sequencer opens the step
// page, whose rows set the cursor step's chance, condition, fill mode,
// ratchet and flam and the humanise and count-in every pattern shares, B and
// R2 close it; SELECT and L2 held together are the fill switch, frame by
// frame and in every view, without hitting the crash or switching quantise;
// the count-in counts its beats down in the header.
#include "draw_helpers.h"
#include "frontend_fixture.h"

#include <cstdio>
#include <functional>
#include <vector>

namespace {

class FrontendVariation : public FrontendTest {
protected:
    // Boots into the sequencer with the kick on step 0 and the step page
    // open on `row` (walked down from the first row).
    void open_page_at(int row)
    {
        boot();
        tap(pad::R2);
        tap(pad::A);
        tap(pad::SELECT | pad::B);
        ASSERT_TRUE(step_page.open);
        ASSERT_EQ(step_page.row, 0);
        for (int i = 0; i < row; i++)
            tap(pad::DOWN);
        ASSERT_EQ(step_page.row, row);
    }
    // The loop's hits of drum `inst` in the last frame's sound.
    int loop_hits(int inst)
    {
        dk_hit_info hits[DK_MAX_RENDER_HITS];
        const int n = dk_render_hits(eng, hits, DK_MAX_RENDER_HITS);
        int count = 0;
        for (int i = 0; i < n; i++)
            count += hits[i].inst == inst && !hits[i].live;
        return count;
    }
};

// A step page row with LEFT or RIGHT held for some frames, from the kick on
// step 0 after `setup`.
struct row_case {
    const char *name;
    int row;
    std::function<void()> setup;
    uint32_t button;
    int frames;
    std::function<double()> value;  // what the engine then holds
    double expected;
};

// Conditions a:b as the number 10a + b.
double condition() {
    int b = 0;
    const int a = dk_step_condition(eng, DK_KICK, 0, &b);
    return 10 * a + b;
}
double chance() { return dk_step_chance(eng, DK_KICK, 0); }
double fill_mode() { return dk_step_fill(eng, DK_KICK, 0); }
double ratchet() { return dk_step_ratchet(eng, DK_KICK, 0); }
double flam() { return dk_step_flam(eng, DK_KICK, 0); }
double timing() { return dk_humanize_timing(eng); }
double velocity() { return dk_humanize_velocity(eng); }
double count_in() { return dk_count_in(eng); }
void none() {}

class StepPageRow : public FrontendVariation, public ::testing::WithParamInterface<row_case> {};

TEST_P(StepPageRow, SetsWhatTheEngineHolds)
{
    const row_case &c = GetParam();
    open_page_at(c.row);
    c.setup();
    run_frames(c.frames, c.button);
    run();
    EXPECT_EQ(c.value(), c.expected);
    // The D-pad worked the page, not the cursor, and the step is still there.
    EXPECT_EQ(cur_row, 0);
    EXPECT_EQ(cur_col, 0);
    EXPECT_TRUE(step_page.open);
    EXPECT_EQ(dk_step_mask64(eng, DK_KICK), 1u);
}

// Held, a button acts on frames 0, 20, 26, 32, 38, 44 ...
INSTANTIATE_TEST_SUITE_P(
    Rows, StepPageRow,
    ::testing::Values(
        row_case{"ChanceDown", STEP_CHANCE, none, pad::LEFT, 1, chance, 95},
        row_case{"ChanceDownHeld", STEP_CHANCE, none, pad::LEFT, 45, chance, 70},
        row_case{"ChanceToTheFloor", STEP_CHANCE, none, pad::LEFT, 300, chance, 1},
        row_case{"ChanceStaysAtTheTop", STEP_CHANCE, none, pad::RIGHT, 1, chance, 100},
        row_case{"ChanceFromTheFloor", STEP_CHANCE, [] { dk_set_step_chance(eng, DK_KICK, 0, 1); },
                 pad::RIGHT, 1, chance, 5},
        row_case{"ChanceOffTheGridUp", STEP_CHANCE, [] { dk_set_step_chance(eng, DK_KICK, 0, 37); },
                 pad::RIGHT, 1, chance, 40},
        row_case{"ChanceOffTheGridDown", STEP_CHANCE,
                 [] { dk_set_step_chance(eng, DK_KICK, 0, 37); }, pad::LEFT, 1, chance, 35},
        row_case{"ConditionNext", STEP_CONDITION, none, pad::RIGHT, 1, condition, 12},
        row_case{"ConditionWalksOn", STEP_CONDITION, none, pad::RIGHT, 33, condition, 23},
        row_case{"ConditionFirstStays", STEP_CONDITION, none, pad::LEFT, 1, condition, 11},
        row_case{"ConditionBackOverB", STEP_CONDITION,
                 [] { dk_set_step_condition(eng, DK_KICK, 0, 1, 3); }, pad::LEFT, 1, condition, 22},
        row_case{"ConditionLastStays", STEP_CONDITION,
                 [] { dk_set_step_condition(eng, DK_KICK, 0, 8, 8); }, pad::RIGHT, 1, condition,
                 88},
        row_case{"ConditionToTheLast", STEP_CONDITION, none, pad::RIGHT, 300, condition, 88},
        row_case{"FillOnly", STEP_FILL, none, pad::RIGHT, 1, fill_mode, 1},
        row_case{"FillNeverStaysAtTheEnd", STEP_FILL, none, pad::RIGHT, 45, fill_mode, 2},
        row_case{"FillBack", STEP_FILL, [] { dk_set_step_fill(eng, DK_KICK, 0, 2); }, pad::LEFT, 1,
                 fill_mode, 1},
        row_case{"FillAlwaysStays", STEP_FILL, none, pad::LEFT, 1, fill_mode, 0},
        row_case{"RatchetUp", STEP_RATCHET, none, pad::RIGHT, 1, ratchet, 2},
        row_case{"RatchetToTheTop", STEP_RATCHET, none, pad::RIGHT, 300, ratchet, 4},
        row_case{"RatchetDown", STEP_RATCHET, [] { dk_set_step_ratchet(eng, DK_KICK, 0, 4); },
                 pad::LEFT, 1, ratchet, 3},
        row_case{"FlamOn", STEP_FLAM, none, pad::RIGHT, 1, flam, 1},
        row_case{"FlamOff", STEP_FLAM, [] { dk_set_step_flam(eng, DK_KICK, 0, 1); }, pad::LEFT, 1,
                 flam, 0},
        row_case{"TimingUp", FEEL_TIMING, none, pad::RIGHT, 1, timing, 1},
        row_case{"TimingToTheTop", FEEL_TIMING, none, pad::RIGHT, 300, timing, 20},
        row_case{"TimingOffTheGridUp", FEEL_TIMING, [] { dk_set_humanize(eng, 2.5f, 0); },
                 pad::RIGHT, 1, timing, 3},
        row_case{"TimingOffTheGridDown", FEEL_TIMING, [] { dk_set_humanize(eng, 2.5f, 0); },
                 pad::LEFT, 1, timing, 2},
        row_case{"TimingKeepsTheVelocity", FEEL_TIMING, [] { dk_set_humanize(eng, 0.0f, 7); },
                 pad::RIGHT, 1, velocity, 7},
        row_case{"VelocityUp", FEEL_VELOCITY, none, pad::RIGHT, 1, velocity, 1},
        row_case{"VelocityToTheTop", FEEL_VELOCITY, none, pad::RIGHT, 300, velocity, 30},
        row_case{"VelocityKeepsTheTiming", FEEL_VELOCITY, [] { dk_set_humanize(eng, 4.0f, 9); },
                 pad::LEFT, 1, timing, 4},
        row_case{"CountInOn", FEEL_COUNT_IN, none, pad::RIGHT, 1, count_in, 1},
        row_case{"CountInOff", FEEL_COUNT_IN, [] { dk_set_count_in(eng, 1); }, pad::LEFT, 1,
                 count_in, 0}),
    [](const ::testing::TestParamInfo<row_case> &info) { return info.param.name; });

TEST_F(FrontendVariation, EmptyStepsRowsChangeNothing)
{
    open_page_at(0);
    dk_toggle_step(eng, DK_KICK, 0);  // the cursor step empty again
    const int rev = dk_revision(eng);
    for (int row = 0; row < FIRST_FEEL_ROW; row++) {
        SCOPED_TRACE(row);
        tap(pad::RIGHT);
        tap(pad::LEFT);
        tap(pad::DOWN);
    }
    EXPECT_EQ(dk_revision(eng), rev);
    EXPECT_EQ(dk_event_count(eng), 0);
    EXPECT_EQ(dk_step_attr_mask64(eng, DK_KICK), 0u);
}

TEST_F(FrontendVariation, SelectBOpensThePageAndBOrR2CloseIt)
{
    boot();
    tap(pad::R2);
    tap(pad::A);  // the kick on step 0
    int hits = dk_hit_count(eng, DK_KICK);
    tap(pad::B);  // B alone still listens
    EXPECT_EQ(dk_hit_count(eng, DK_KICK), ++hits);
    EXPECT_FALSE(step_page.open);

    tap(pad::SELECT | pad::B);
    EXPECT_TRUE(step_page.open);
    EXPECT_EQ(dk_hit_count(eng, DK_KICK), hits);  // opening makes no sound
    tap(pad::UP);  // UP from the first row wraps to the last
    EXPECT_EQ(step_page.row, FEEL_COUNT_IN);
    tap(pad::DOWN);
    EXPECT_EQ(step_page.row, STEP_CHANCE);
    // The other sequencer keys keep working: A, tempo, mute.
    tap(pad::A);
    EXPECT_EQ(dk_step_mask64(eng, DK_KICK), 0u);
    tap(pad::A);
    EXPECT_EQ(dk_step_mask64(eng, DK_KICK), 1u);
    hits = dk_hit_count(eng, DK_KICK);
    tap(pad::X);
    EXPECT_EQ(dk_bpm(eng), 101);
    tap(pad::R3);
    EXPECT_EQ(dk_mute(eng, DK_KICK), 1);

    // The kit page lies over it while L3 is held: its D-pad and B are the
    // kit page's; released, the step page is back as it was.
    run(pad::L3);
    run(pad::L3 | pad::DOWN);
    run(pad::L3 | pad::B);
    EXPECT_TRUE(kit_open);
    EXPECT_EQ(kit_param, 1);
    EXPECT_EQ(step_page.row, STEP_CHANCE);
    EXPECT_EQ(dk_hit_count(eng, DK_KICK), hits + 1);
    run();
    EXPECT_FALSE(kit_open);
    EXPECT_TRUE(step_page.open);

    tap(pad::B);  // closes, silently
    EXPECT_FALSE(step_page.open);
    EXPECT_EQ(dk_hit_count(eng, DK_KICK), hits + 1);
    tap(pad::RIGHT);  // the D-pad is the cursor's again
    EXPECT_EQ(cur_col, 1);

    // R2 and SELECT+R2 close it too; it stays closed on the way back.
    tap(pad::SELECT | pad::B);
    tap(pad::R2);
    EXPECT_FALSE(seq_mode);
    EXPECT_FALSE(step_page.open);
    tap(pad::R2);
    EXPECT_FALSE(step_page.open);
    tap(pad::SELECT | pad::B);
    tap(pad::SELECT | pad::R2);
    EXPECT_TRUE(song_page.open);
    EXPECT_FALSE(step_page.open);
    // The row is remembered for the next opening.
    tap(pad::R2);
    tap(pad::SELECT | pad::B);
    EXPECT_TRUE(step_page.open);
    EXPECT_EQ(step_page.row, STEP_CHANCE);
}

TEST_F(FrontendVariation, FillIsOnExactlyWhileSelectAndL2AreHeldInEveryView)
{
    boot();
    tap(pad::L);
    // Frame by frame: L2 pressed alone once (the 9th frame); with SELECT
    // already down, or SELECT coming on top, it is the fill only.
    const struct {
        uint32_t buttons;
        bool fill;
    } frames[] = {
        {0, false},        {pad::SELECT, false}, {pad::SELECT | pad::L2, true},
        {pad::SELECT | pad::L2, true}, {pad::L2, false}, {pad::SELECT | pad::L2, true},
        {pad::SELECT, false}, {0, false},        {pad::L2, false},
        {pad::L2 | pad::SELECT, true}, {0, false},
    };
    for (int view = 0; view < 3; view++) {
        SCOPED_TRACE(view == 0 ? "pads" : view == 1 ? "sequencer" : "song page");
        const int crashes = dk_hit_count(eng, DK_CRASH);
        const int quantize = dk_quantize(eng);
        for (const auto &f : frames) {
            run(f.buttons);
            EXPECT_EQ(dk_fill(eng), f.fill ? 1 : 0) << "buttons " << f.buttons;
        }
        // The lone press is the crash in the pads view and quantise in the
        // sequencer, as ever; the song page has no L2.
        EXPECT_EQ(dk_hit_count(eng, DK_CRASH) - crashes, view == 0 ? 1 : 0);
        EXPECT_EQ(dk_quantize(eng) != quantize, view == 1);
        EXPECT_TRUE(dk_playing(eng));
        tap(view == 0 ? pad::R2 : pad::SELECT | pad::R2);
    }
}

TEST_F(FrontendVariation, HeldFillPlaysTheFillStepsInsteadOfTheOthers)
{
    boot();
    dk_set_bpm(eng, 240);  // a pass of two bars lasts 120 frames
    dk_toggle_step(eng, DK_KICK, 0);
    dk_toggle_step(eng, DK_SNARE, 0);
    dk_set_step_fill(eng, DK_KICK, 0, 2);   // not in a fill
    dk_set_step_fill(eng, DK_SNARE, 0, 1);  // only in a fill
    run(pad::L);  // the pass starts with the kick
    int kicks = loop_hits(DK_KICK), snares = loop_hits(DK_SNARE);
    // Half a pass without the fill, then held over the second pass's start
    // (frame 120), then released over the third's (frame 240).
    const struct {
        uint32_t buttons;
        int frames, kicks, snares;
    } phases[] = {{0, 59, 1, 0}, {pad::SELECT | pad::L2, 120, 0, 1}, {0, 120, 1, 0}};
    for (const auto &p : phases) {
        SCOPED_TRACE(p.buttons);
        for (int f = 0; f < p.frames; f++) {
            run(p.buttons);
            kicks += loop_hits(DK_KICK);
            snares += loop_hits(DK_SNARE);
        }
        EXPECT_EQ(kicks, p.kicks);
        EXPECT_EQ(snares, p.snares);
        kicks = snares = 0;
    }
}

TEST_F(FrontendVariation, CountInCountsItsBeatsDownInTheHeaderThenRecords)
{
    open_page_at(FEEL_COUNT_IN);
    tap(pad::RIGHT);
    ASSERT_EQ(dk_count_in(eng), 1);
    tap(pad::B);
    tap(pad::R);  // recording asked for on the release: the count-in starts
    std::vector<int> beats;
    for (int f = 0; f < 300 && dk_counting_in(eng) > 0; f++) {
        const int left = dk_counting_in(eng);
        char label[16];
        std::snprintf(label, sizeof label, "REC IN %d", left);
        ASSERT_TRUE(text_at(label, 404, 14, 2, COL_REC, COL_PANEL)) << "frame " << f;
        if (beats.empty() || beats.back() != left)
            beats.push_back(left);
        run();
    }
    EXPECT_EQ(beats, (std::vector<int>{4, 3, 2, 1}));
    // Then plain recording, playing from the start.
    EXPECT_TRUE(dk_recording(eng));
    EXPECT_TRUE(text_at("REC", 404, 14, 2, COL_REC, COL_PANEL));
    EXPECT_TRUE(rect_is(452, 14, 551, 29, COL_PANEL));
}

}  // namespace

// Patterns and the song through retro_run: R3 and SELECT+R3 in the pads view
// step through the patterns (at once while stopped, at the end of the pass
// while playing), SELECT+R2 opens the song page and R2 leaves it, the page's
// rows set the current pattern's length, scale and beats per bar, copy it
// and edit the song, and the sequencer's cursor and grid page follow the
// pattern's length.
#include "draw_helpers.h"
#include "frontend_fixture.h"

#include <functional>
#include <utility>
#include <vector>

namespace {

class FrontendPattern : public FrontendTest {
protected:
    // Opens the song page from the current view and walks its cursor down
    // from the first row to `row`.
    void open_page_at(int row)
    {
        tap(pad::SELECT | pad::R2);
        ASSERT_TRUE(song_page.open);
        while (song_page.row != 0)
            tap(pad::UP);
        for (int i = 0; i < row; i++)
            tap(pad::DOWN);
        ASSERT_EQ(song_page.row, row);
    }
    // Pattern p's events within its length (and its length into *length).
    int hits_of(int p, int *length = nullptr)
    {
        return dk_pattern_info(eng, p, length, nullptr, nullptr);
    }
    // The song as (pattern, repeats) pairs.
    std::vector<std::pair<int, int>> song()
    {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < dk_song_length(eng); i++) {
            int repeats = 0;
            const int p = dk_song_entry(eng, i, &repeats);
            out.emplace_back(p, repeats);
        }
        return out;
    }
};

TEST_F(FrontendPattern, R3InThePadsViewStepsThroughThePatternsAtOnceWhileStopped)
{
    boot();
    const struct {
        uint32_t buttons;
        int pattern;  // after the tap
    } steps[] = {
        {pad::R3, 1}, {pad::R3, 2}, {pad::SELECT | pad::R3, 1}, {pad::SELECT | pad::R3, 0},
        {pad::SELECT | pad::R3, 15}, {pad::R3, 0},
    };
    for (const auto &s : steps) {
        tap(s.buttons);
        EXPECT_EQ(dk_pattern(eng), s.pattern);
        EXPECT_EQ(dk_queued_pattern(eng), -1);
    }
    // Nothing else: no drum, no mute, still the pads view.
    EXPECT_EQ(dk_hit_total(eng), 0);
    for (int i = 0; i < DK_NUM_INST; i++)
        EXPECT_EQ(dk_mute(eng, i), 0);
    EXPECT_FALSE(seq_mode);
    EXPECT_FALSE(song_page.open);
}

TEST_F(FrontendPattern, R3WhilePlayingQueuesThePatternForTheEndOfThePass)
{
    boot();
    dk_set_bpm(eng, 240);  // a pass of two bars lasts 120 frames
    tap(pad::L);
    tap(pad::R3);
    tap(pad::R3);  // steps on from the waiting pattern
    EXPECT_EQ(dk_pattern(eng), 0);
    EXPECT_EQ(dk_queued_pattern(eng), 2);
    tap(pad::SELECT | pad::R3);
    tap(pad::SELECT | pad::R3);  // back to the playing one: nothing waits
    EXPECT_EQ(dk_queued_pattern(eng), -1);
    tap(pad::R3);
    ASSERT_EQ(dk_queued_pattern(eng), 1);

    // The switch comes with the playhead's wrap, not before.
    double last = dk_position(eng);
    for (int frames = 0; dk_pattern(eng) == 0 && frames < 200; frames++) {
        run();
        const double now = dk_position(eng);
        if (dk_pattern(eng) == 0) {
            ASSERT_GT(now, last) << "the pass ended without the switch";
            EXPECT_EQ(dk_queued_pattern(eng), 1);
        } else {
            EXPECT_LT(now, last);
        }
        last = now;
    }
    EXPECT_EQ(dk_pattern(eng), 1);
    EXPECT_EQ(dk_queued_pattern(eng), -1);
}

TEST_F(FrontendPattern, SelectR2OpensTheSongPageAndR2GoesBackToTheViewItCameFrom)
{
    boot();
    for (bool sequencer : {false, true}) {
        SCOPED_TRACE(sequencer ? "from the sequencer" : "from the pads");
        if (seq_mode != sequencer)
            tap(pad::R2);
        tap(pad::SELECT | pad::R2);
        EXPECT_TRUE(song_page.open);
        // The page's own buttons: no drum plays, no step or tempo changes.
        for (uint32_t b : {pad::B, pad::Y, pad::X, pad::L2, pad::L3, pad::R3})
            tap(b);
        EXPECT_EQ(dk_hit_total(eng), 0);
        EXPECT_EQ(dk_event_count(eng), 0);
        EXPECT_EQ(dk_bpm(eng), 100);
        EXPECT_EQ(dk_quantize(eng), 1);
        tap(sequencer ? pad::SELECT | pad::R2 : pad::R2);
        EXPECT_FALSE(song_page.open);
        EXPECT_EQ(seq_mode, sequencer);
    }
    // Transport and click work on the page as everywhere.
    tap(pad::SELECT | pad::R2);
    tap(pad::L);
    tap(pad::START);
    EXPECT_TRUE(dk_playing(eng));
    EXPECT_EQ(dk_metronome(eng), 0);
}

// A settings row of the song page with LEFT/RIGHT held for some frames.
struct setting_case {
    const char *name;
    int row;
    uint32_t button;
    int frames;
    std::function<int()> value;
    int expected;
};

class SongPageSetting : public FrontendPattern,
                        public ::testing::WithParamInterface<setting_case> {};

TEST_P(SongPageSetting, ChangesTheCurrentPattern)
{
    const setting_case &c = GetParam();
    boot();
    open_page_at(c.row);
    run_frames(c.frames, c.button);
    run();
    EXPECT_EQ(c.value(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SongPageSetting,
    ::testing::Values(
        setting_case{"PatternNext", ROW_PATTERN, pad::RIGHT, 1, [] { return dk_pattern(eng); }, 1},
        setting_case{"PatternPrevious", ROW_PATTERN, pad::LEFT, 1, [] { return dk_pattern(eng); },
                     15},
        setting_case{"LengthUp", ROW_LENGTH, pad::RIGHT, 1, [] { return dk_pattern_length(eng); },
                     33},
        // Held: acts on frames 0, 20, 26, 32, 38 and 44.
        setting_case{"LengthDownHeld", ROW_LENGTH, pad::LEFT, 45,
                     [] { return dk_pattern_length(eng); }, 26},
        setting_case{"LengthToTheTop", ROW_LENGTH, pad::RIGHT, 300,
                     [] { return dk_pattern_length(eng); }, 64},
        setting_case{"ScaleUp", ROW_SCALE, pad::RIGHT, 1, [] { return dk_pattern_scale(eng); }, 6},
        setting_case{"ScaleDown", ROW_SCALE, pad::LEFT, 1, [] { return dk_pattern_scale(eng); }, 3},
        setting_case{"ScaleStopsAtTheEnd", ROW_SCALE, pad::RIGHT, 45,
                     [] { return dk_pattern_scale(eng); }, 8},
        setting_case{"BeatsUp", ROW_BEATS, pad::RIGHT, 1, [] { return dk_beats_per_bar(eng); }, 5},
        setting_case{"BeatsDown", ROW_BEATS, pad::LEFT, 1, [] { return dk_beats_per_bar(eng); }, 3},
        setting_case{"SongModeOn", ROW_SONG_MODE, pad::RIGHT, 1, [] { return dk_song_mode(eng); },
                     1},
        setting_case{"SongModeSwitch", ROW_SONG_MODE, pad::A, 1, [] { return dk_song_mode(eng); },
                     1},
        setting_case{"SongModeStaysOff", ROW_SONG_MODE, pad::LEFT, 30,
                     [] { return dk_song_mode(eng); }, 0}),
    [](const ::testing::TestParamInfo<setting_case> &info) { return info.param.name; });

TEST_F(FrontendPattern, CopyFillsAnEmptyPatternAtOnceAndAsksTwiceBeforeReplacingOne)
{
    // Pattern ids from 0 here; the screen shows them from 1.
    boot();
    tap(pad::R2);
    tap(pad::A);  // pattern 0: the kick on step 0, 40 steps
    dk_set_pattern_length(eng, 40);
    dk_select_pattern(eng, 2);  // pattern 2 holds a snare
    dk_toggle_step(eng, DK_SNARE, 5);
    dk_select_pattern(eng, 0);

    // COPY TO starts on the first empty pattern after the current one.
    open_page_at(ROW_COPY);
    EXPECT_EQ(copy_target(), 1);
    tap(pad::A);
    int length = 0;
    EXPECT_EQ(hits_of(1, &length), 1);
    EXPECT_EQ(length, 40);

    // Onto pattern 2: the first A only asks, and a move in between asks again.
    tap(pad::RIGHT);
    ASSERT_EQ(copy_target(), 2);
    tap(pad::A);
    EXPECT_TRUE(song_page.copy_armed);
    tap(pad::DOWN);
    tap(pad::UP);
    EXPECT_FALSE(song_page.copy_armed);
    tap(pad::A);
    EXPECT_EQ(hits_of(2, &length), 1);
    EXPECT_EQ(length, 32);
    tap(pad::A);
    EXPECT_FALSE(song_page.copy_armed);
    EXPECT_EQ(hits_of(2, &length), 1);
    EXPECT_EQ(length, 40);
    dk_select_pattern(eng, 2);
    EXPECT_EQ(dk_step_mask64(eng, DK_KICK), 1u);
    EXPECT_EQ(dk_step_mask64(eng, DK_SNARE), 0u);

    // The target is never the current pattern (now 2): the pick steps over it.
    tap(pad::LEFT);
    EXPECT_EQ(copy_target(), 1);
    tap(pad::RIGHT);
    EXPECT_EQ(copy_target(), 3);
}

TEST_F(FrontendPattern, SongPageEditsTheChain)
{
    boot();
    dk_select_pattern(eng, 4);
    open_page_at(SONG_SETTINGS);  // the end of the empty song
    using Song = std::vector<std::pair<int, int>>;
    const struct {
        uint32_t buttons;
        int frames;
        Song song;  // (pattern, repeats) afterwards
        int entry;  // the cursor's entry afterwards
    } steps[] = {
        {pad::A, 1, {{4, 1}}, 0},                 // the current pattern added at the end
        {pad::RIGHT, 1, {{5, 1}}, 0},             // its pattern
        {pad::X, 1, {{5, 2}}, 0},                 // its repeats
        {pad::X, 45, {{5, 8}}, 0},                // held: six more
        {pad::X, 300, {{5, 16}}, 0},              // and no more than 16
        {pad::Y, 1, {{5, 15}}, 0},
        {pad::A, 1, {{5, 15}, {5, 15}}, 0},       // a copy inserted before it
        {pad::LEFT, 1, {{4, 15}, {5, 15}}, 0},
        {pad::DOWN, 1, {{4, 15}, {5, 15}}, 1},
        {pad::B, 1, {{4, 15}}, 1},                // deleted: the cursor on the end
        {pad::A, 1, {{4, 15}, {4, 1}}, 1},        // the end adds the current pattern again
        {pad::UP, 1, {{4, 15}, {4, 1}}, 0},
        {pad::LEFT, 1, {{3, 15}, {4, 1}}, 0},
        {pad::LEFT, 1, {{2, 15}, {4, 1}}, 0},
        {pad::B, 1, {{4, 1}}, 0},
        {pad::B, 1, {}, 0},                       // empty: the cursor on the end
        {pad::B, 1, {}, 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(::testing::Message() << "step to " << s.song.size() << " entries");
        run_frames(s.frames, s.buttons);
        run();
        EXPECT_EQ(song(), s.song);
        EXPECT_EQ(song_page.row - SONG_SETTINGS, s.entry);
    }
    EXPECT_EQ(dk_song_mode(eng), 0);
    EXPECT_EQ(dk_pattern(eng), 4);

    // UP from the first row wraps to the end of the song, DOWN back again.
    while (song_page.row != 0)
        tap(pad::UP);
    tap(pad::UP);
    EXPECT_EQ(song_page.row, SONG_SETTINGS);
    tap(pad::DOWN);
    EXPECT_EQ(song_page.row, 0);
}

TEST_F(FrontendPattern, SequencerCursorWrapsWithinThePatternsLength)
{
    boot();
    tap(pad::R2);
    const struct {
        int length;
        uint32_t button;
        int col;  // after the tap
    } steps[] = {
        {40, pad::LEFT, 39}, {40, pad::RIGHT, 0}, {64, pad::LEFT, 63}, {8, pad::RIGHT, 0},
        {8, pad::LEFT, 7},   {1, pad::RIGHT, 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(::testing::Message() << s.length << " steps");
        dk_set_pattern_length(eng, s.length);
        tap(s.button);
        EXPECT_EQ(cur_col, s.col);
    }

    // A pattern shorter than the cursor's column: the cursor stands on its
    // last step, and comes back to its column in the longer pattern.
    dk_set_pattern_length(eng, 64);
    tap(pad::LEFT);
    tap(pad::LEFT);
    ASSERT_EQ(cur_col, 62);
    dk_set_pattern_length(eng, 20);
    tap(pad::A);
    EXPECT_EQ(dk_step_mask64(eng, DK_KICK), 1ull << 19);
    dk_set_pattern_length(eng, 64);
    tap(pad::A);
    EXPECT_EQ(dk_step_mask64(eng, DK_KICK), 1ull << 19 | 1ull << 62);
}

TEST_F(FrontendPattern, GridShowsTheCursorsPageForTwoSecondsAfterAMoveThenThePlayheads)
{
    boot();
    dk_set_bpm(eng, 40);  // a slow playhead: it stays on page 1 for 24 frames a step
    dk_set_pattern_length(eng, 64);
    tap(pad::R2);
    tap(pad::L);
    ASSERT_LT(dk_position(eng), 2.0 * DK_STEP_TICKS);
    EXPECT_TRUE(text_at("PAGE 1/2  STEPS 1-32", 100, 50, 1, COL_DIM, COL_BG));

    tap(pad::LEFT);  // the cursor onto step 64, page 2
    EXPECT_TRUE(text_at("PAGE 2/2  STEPS 33-64", 100, 50, 1, COL_DIM, COL_BG));
    run_frames(EDIT_PAGE_FRAMES - 2);  // the tap's release frame was one of them
    EXPECT_TRUE(text_at("PAGE 2/2  STEPS 33-64", 100, 50, 1, COL_DIM, COL_BG));
    run();
    EXPECT_TRUE(text_at("PAGE 1/2  STEPS 1-32", 100, 50, 1, COL_DIM, COL_BG));
    // Stopped, the cursor's page again.
    tap(pad::L);
    EXPECT_TRUE(text_at("PAGE 2/2  STEPS 33-64", 100, 50, 1, COL_DIM, COL_BG));
}

}  // namespace

// Two players through retro_run: port 1 is read only with the second player
// enabled (by the option, or by netplay running), and until that player
// presses a button nothing is drawn or played differently; both play the
// pads, each has a cursor, a shift and a step page of its own in the
// sequencer, either switches the view, and a shared control both press in
// one frame acts once. The second cursor is drawn in its own colour.
#include "draw_helpers.h"
#include "frontend_fixture.h"
#include "session.h"

#include <cstdio>
#include <vector>

namespace {

using pad::p2;

constexpr int CELL_X0 = 100, STEP_PITCH = 16, CELL_TOP0 = 66, ROW_PITCH = 31;
constexpr int CELL_W = 13, CELL_H = 26;
// Steps 0..7 of the first page: four per beat, 2 more pixels at each beat.
int cell_x(int k) { return CELL_X0 + STEP_PITCH * k + 2 * (k / 4); }
int cell_y(int r) { return CELL_TOP0 + ROW_PITCH * r; }

class FrontendPlayers : public FrontendTest {
protected:
    // Boots with the second player's option as given.
    void boot_players(bool second)
    {
        fe_config.option_values["drumkit_player2"] = second ? "enabled" : "disabled";
        boot();
    }
    struct Run {
        std::vector<std::vector<int16_t>> audio;
        std::vector<uint64_t> pictures;
    };
    // Frames with script[f] held, their sound and pictures.
    Run play(const std::vector<uint32_t> &script)
    {
        Run out;
        for (uint32_t buttons : script) {
            run(buttons);
            out.audio.push_back(fe.audio.back());
            out.pictures.push_back(fe_digest(fb, sizeof fb));
            fe.audio.clear();
            fe.video.clear();
        }
        return out;
    }
    // A second start of the core as the first one found it: no pattern file.
    void restart()
    {
        shutdown();
        std::remove(file.c_str());
        reset_core_state();
        fe_reset_record();
    }
    bool port1_queried() const { return (fe.ports_read & 2u) != 0; }
    // The frame around the cell at (r, k) in one colour, `band` pixels wide
    // from `out` pixels outside the cell.
    ::testing::AssertionResult ring_is(int r, int k, int out, int band, uint32_t colour)
    {
        const int x = cell_x(k) - out, y = cell_y(r) - out;
        const int w = CELL_W + 2 * out, h = CELL_H + 2 * out;
        ::testing::AssertionResult top = rect_is(x, y, x + w - 1, y + band - 1, colour);
        if (!top)
            return top;
        ::testing::AssertionResult bottom = rect_is(x, y + h - band, x + w - 1, y + h - 1, colour);
        if (!bottom)
            return bottom;
        ::testing::AssertionResult left = rect_is(x, y, x + band - 1, y + h - 1, colour);
        if (!left)
            return left;
        return rect_is(x + w - band, y, x + w - 1, y + h - 1, colour);
    }
};

// A session of both views on port 0, with the second controller pressing
// everything in between.
std::vector<uint32_t> busy_script(bool with_second)
{
    const uint32_t second = with_second ? p2(pad::L | pad::R2 | pad::B | pad::START) : 0;
    std::vector<uint32_t> s = {0, pad::L, 0, pad::B, second, 0, pad::R2, 0, second};
    for (int i = 0; i < 30; i++)
        s.push_back(pad::RIGHT | (i % 3 == 0 ? second : 0));
    s.insert(s.end(), {pad::A, second, pad::SELECT | pad::A, 0, pad::R2, second, pad::Y, 0});
    return s;
}

TEST_F(FrontendPlayers, WithTheOptionOffPortOneIsNeverReadAndChangesNothing)
{
    boot_players(false);
    const Run one = play(busy_script(false));
    const std::vector<uint8_t> image = current_image();
    restart();
    boot_players(false);
    const Run busy = play(busy_script(true));
    EXPECT_FALSE(port1_queried());
    EXPECT_FALSE(players[1].joined);
    EXPECT_TRUE(busy.pictures == one.pictures);
    EXPECT_TRUE(busy.audio == one.audio);
    EXPECT_EQ(current_image(), image);
}

// With the option on and the second controller untouched, every picture and
// sample is the one player's; its first press brings its cursor in.
TEST_F(FrontendPlayers, AnIdleSecondPlayerDrawsNothingUntilItPresses)
{
    boot_players(false);
    const Run one = play(busy_script(false));
    restart();
    boot_players(true);
    const Run idle = play(busy_script(false));
    EXPECT_TRUE(port1_queried());
    EXPECT_FALSE(players[1].joined);
    EXPECT_TRUE(idle.pictures == one.pictures);
    EXPECT_TRUE(idle.audio == one.audio);

    // Any button counts; the second cursor shows at row 0, step 0.
    tap(pad::R2);
    ASSERT_TRUE(seq_mode);
    ASSERT_NE(players[0].cur_col, 0);
    EXPECT_TRUE(ring_is(0, 0, 2, 2, COL_BG));
    tap(p2(pad::START));
    EXPECT_TRUE(players[1].joined);
    EXPECT_TRUE(ring_is(0, 0, 2, 2, PLAYER_COLOUR[1]));
    EXPECT_TRUE(ring_is(0, players[0].cur_col, 2, 2, COL_TEXT));
}

TEST_F(FrontendPlayers, BothPlayThePadsAndADrumBothHitInOneFrameSoundsOnce)
{
    boot_players(true);
    tap(pad::R);  // record
    ASSERT_TRUE(dk_recording(eng));
    int before[DK_NUM_INST];
    for (int i = 0; i < DK_NUM_INST; i++)
        before[i] = dk_hit_count(eng, i);
    // Kick and the shared snare from the first, the snare and the clap from
    // the second, all in one frame.
    run(pad::B | pad::A | p2(pad::A | pad::RIGHT));
    run();
    for (int i = 0; i < DK_NUM_INST; i++) {
        const bool hit = i == DK_KICK || i == DK_SNARE || i == DK_CLAP;
        EXPECT_EQ(dk_hit_count(eng, i) - before[i], hit ? 1 : 0) << i;
    }
    ASSERT_EQ(dk_event_count(eng), 3);
    const dk_event *ev = dk_events(eng);
    EXPECT_EQ(ev[0].inst, DK_KICK);
    EXPECT_EQ(ev[1].inst, DK_SNARE);
    EXPECT_EQ(ev[2].inst, DK_CLAP);
    // The second player's own hits, a frame apart, are two hits.
    tap(p2(pad::UP));
    tap(p2(pad::UP));
    EXPECT_EQ(dk_hit_count(eng, DK_HIGH_TOM) - before[DK_HIGH_TOM], 2);
    // SELECT makes L2 the fill for the player holding it only.
    run(pad::SELECT | p2(pad::L2));
    EXPECT_FALSE(dk_fill(eng));
    EXPECT_EQ(dk_hit_count(eng, DK_CRASH) - before[DK_CRASH], 1);
    run(p2(pad::SELECT | pad::L2));
    EXPECT_TRUE(dk_fill(eng));
    run();
    EXPECT_FALSE(dk_fill(eng));
}

TEST_F(FrontendPlayers, EachCursorMovesAndEditsOnItsOwnWhileThePatternPlays)
{
    boot_players(true);
    tap(pad::L);
    tap(p2(pad::R2));  // either player switches the view
    ASSERT_TRUE(seq_mode);
    ASSERT_TRUE(dk_playing(eng));
    // The first moves right twice, the second down three times and right
    // once, in the same frames; each then sets its step.
    tap(pad::RIGHT | p2(pad::DOWN));
    tap(pad::RIGHT | p2(pad::DOWN));
    tap(p2(pad::DOWN | pad::RIGHT));
    EXPECT_EQ(players[0].cur_row, 0);
    EXPECT_EQ(players[0].cur_col, 2);
    EXPECT_EQ(players[1].cur_row, 3);
    EXPECT_EQ(players[1].cur_col, 1);
    tap(pad::A | p2(pad::A));
    EXPECT_EQ(dk_step_mask64(eng, DK_KICK), 1ull << 2);
    EXPECT_EQ(dk_step_mask64(eng, DK_OPEN_HAT), 1ull << 1);
    // Both on one cell: their A in one frame switches it once.
    for (int i = 0; i < 3; i++)
        tap(p2(pad::UP));
    tap(p2(pad::RIGHT));
    ASSERT_EQ(players[1].cur_row, players[0].cur_row);
    ASSERT_EQ(players[1].cur_col, players[0].cur_col);
    tap(pad::A | p2(pad::A));
    EXPECT_EQ(dk_step_mask64(eng, DK_KICK), 0u);
    EXPECT_TRUE(dk_playing(eng));

    // Both cursors drawn: the first's white, the second's in its colour, on
    // its row's name too; on one cell, a ring of each.
    run();
    EXPECT_TRUE(ring_is(0, 2, 2, 1, COL_TEXT));
    EXPECT_TRUE(ring_is(0, 2, 1, 1, PLAYER_COLOUR[1]));
    tap(p2(pad::DOWN));
    EXPECT_TRUE(ring_is(0, 2, 2, 2, COL_TEXT));
    EXPECT_TRUE(ring_is(1, 2, 2, 2, PLAYER_COLOUR[1]));
    EXPECT_TRUE(text_at("KICK", 16, 75, 1, COL_TEXT, COL_BG));
    EXPECT_TRUE(text_at("SNARE", 16, 75 + ROW_PITCH, 1, PLAYER_COLOUR[1], COL_BG));
    EXPECT_TRUE(text_at("CL HAT", 16, 75 + 2 * ROW_PITCH, 1, COL_DIM, COL_BG));
    // Each cursor's place under the help, after its tag.
    EXPECT_TRUE(text_at("P1", 16, 432, 1, COL_TEXT, COL_BG));
    EXPECT_TRUE(text_at("STEP 3/32  BAR 1  BEAT 1", 48, 432, 1, COL_DIM, COL_BG));
    EXPECT_TRUE(text_at("P2", 16, 448, 1, PLAYER_COLOUR[1], COL_BG));
    EXPECT_TRUE(text_at("STEP 3/32  BAR 1  BEAT 1", 48, 448, 1, COL_DIM, COL_BG));
}

TEST_F(FrontendPlayers, EachShiftIsItsPlayersOwn)
{
    boot_players(true);
    tap(pad::R2);
    tap(p2(pad::RIGHT));
    tap(pad::A | p2(pad::A));  // kick on steps 0 and 1, at 127
    ASSERT_EQ(dk_step_mask64(eng, DK_KICK), 3u);
    // The second's SELECT: its A cycles its step's velocity, its X the
    // swing; the first's A and X act as without a shift.
    run(p2(pad::SELECT));
    tap(pad::A | pad::X | p2(pad::SELECT | pad::A | pad::X));
    EXPECT_EQ(dk_step_mask64(eng, DK_KICK), 2u);
    EXPECT_EQ(dk_step_velocity(eng, DK_KICK, 1), 96);
    EXPECT_EQ(dk_swing(eng), 51);
    EXPECT_EQ(dk_bpm(eng), 101);
    // The first's L2 switches quantize while the second holds SELECT.
    run(p2(pad::SELECT));
    tap(pad::L2 | p2(pad::SELECT));
    EXPECT_EQ(dk_quantize(eng), 0);
    EXPECT_FALSE(dk_fill(eng));
    // The same tempo key from both in one frame moves the tempo once.
    tap(pad::X | p2(pad::X));
    EXPECT_EQ(dk_bpm(eng), 102);
}

// Play, record, the click and the view are one switch for both: pressed in
// one frame by both they switch once, pressed in turn they switch twice.
TEST_F(FrontendPlayers, ASharedSwitchPressedByBothInOneFrameSwitchesOnce)
{
    boot_players(true);
    const struct {
        const char *name;
        uint32_t button;
        int (*state)();
    } switches[] = {
        {"play", pad::L, [] { return dk_playing(eng); }},
        {"record", pad::R, [] { return dk_recording(eng); }},
        {"click", pad::START, [] { return dk_metronome(eng); }},
        {"view", pad::R2, [] { return seq_mode ? 1 : 0; }},
    };
    for (const auto &s : switches) {
        SCOPED_TRACE(s.name);
        const int was = s.state();
        tap(s.button | p2(s.button));
        EXPECT_NE(s.state(), was);
        tap(s.button);
        EXPECT_EQ(s.state(), was);
        tap(p2(s.button));
        EXPECT_NE(s.state(), was);
        tap(s.button | p2(s.button));
        EXPECT_EQ(s.state(), was);
    }
    // The song page from the second's SELECT+R2; R2 from the first leaves it.
    tap(p2(pad::SELECT | pad::R2));
    EXPECT_TRUE(song_page.open);
    tap(pad::R2);
    EXPECT_FALSE(song_page.open);
}

TEST_F(FrontendPlayers, EachHasAStepPageAndThePanelShowsTheOneOpenedLast)
{
    boot_players(true);
    tap(pad::R2);
    tap(pad::A);                    // the first's kick on step 0
    tap(p2(pad::DOWN));             // the second on the snare, step 0
    tap(p2(pad::SELECT | pad::B));  // its step page
    ASSERT_TRUE(players[1].step_page.open);
    EXPECT_FALSE(players[0].step_page.open);
    EXPECT_TRUE(text_at("STEP 1/32: SNARE  NO HIT", 16, 390, 1, dk_inst_color[DK_SNARE], COL_PANEL));
    EXPECT_TRUE(text_at("P2", 608, 390, 1, PLAYER_COLOUR[1], COL_PANEL));
    // Its D-pad works its page; the first's still moves the cursor.
    tap(pad::RIGHT | p2(pad::DOWN));
    EXPECT_EQ(players[1].step_page.row, STEP_CONDITION);
    EXPECT_EQ(players[1].cur_col, 0);
    EXPECT_EQ(players[0].cur_col, 1);
    tap(pad::LEFT);
    // The first opens its own: the panel shows it, on the kick's step.
    tap(pad::SELECT | pad::B);
    EXPECT_TRUE(text_at("STEP 1/32: KICK", 16, 390, 1, dk_inst_color[DK_KICK], COL_PANEL));
    EXPECT_TRUE(text_at("P1", 608, 390, 1, COL_TEXT, COL_PANEL));
    // Its own row: the kick's condition, 1:1 to 1:2.
    tap(pad::DOWN);
    tap(pad::RIGHT);
    int b = 0;
    EXPECT_EQ(dk_step_condition(eng, DK_KICK, 0, &b), 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(players[1].step_page.row, STEP_CONDITION);
    // Closed again, the second's page shows once more.
    tap(pad::B);
    EXPECT_FALSE(players[0].step_page.open);
    EXPECT_TRUE(text_at("P2", 608, 390, 1, PLAYER_COLOUR[1], COL_PANEL));
    // R2 from either closes both.
    tap(p2(pad::R2));
    EXPECT_FALSE(players[1].step_page.open);
    EXPECT_FALSE(seq_mode);
}

// Netplay's joining player arrives on port 1 with the option off in both
// peers: the first netplay save opens the port; before it, it is not read.
TEST_F(FrontendPlayers, NetplayReadsTheSecondPortWithoutTheOption)
{
    boot_players(false);
    tap(p2(pad::L));
    EXPECT_FALSE(dk_playing(eng));
    fe_config.savestate_context = RETRO_SAVESTATE_CONTEXT_ROLLBACK_NETPLAY;
    std::vector<uint8_t> state(retro_serialize_size());
    ASSERT_TRUE(retro_serialize(state.data(), state.size()));
    fe_config.savestate_context = RETRO_SAVESTATE_CONTEXT_NORMAL;
    tap(p2(pad::L));
    EXPECT_TRUE(dk_playing(eng));
    EXPECT_TRUE(players[1].joined);
    // A new run of the core starts without netplay.
    restart();
    boot_players(false);
    tap(p2(pad::L));
    EXPECT_FALSE(dk_playing(eng));
}

// The option switched off while the second plays: its port is no longer
// read, it lets go of everything without acting (R held does not toggle
// recording) and its cursor leaves the screen.
TEST_F(FrontendPlayers, SwitchingTheOptionOffTakesTheSecondPlayerOut)
{
    boot_players(true);
    tap(pad::R2);
    run_frames(3, p2(pad::R | pad::DOWN));
    ASSERT_TRUE(players[1].joined);
    fe_config.option_values["drumkit_player2"] = "disabled";
    fe_config.options_updated = true;
    run_frames(2, p2(pad::R | pad::DOWN));
    EXPECT_FALSE(dk_recording(eng));
    EXPECT_FALSE(players[1].joined);
    EXPECT_EQ(players[1].cur_row, 0);
    EXPECT_TRUE(ring_is(1, 0, 2, 2, COL_BG));
}

}  // namespace

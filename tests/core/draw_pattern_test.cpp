// Drawing of patterns and the song: the sequencer grid's pages, gaps and
// shading at other lengths and meters, its readout and playhead column; the
// pads view's timeline over another length; the header's pattern line and
// the help that appear only once patterns are in use; the song page.
#include "draw_helpers.h"

#include <functional>
#include <vector>

namespace {

constexpr uint32_t CELL = 0x22262E;
constexpr uint32_t CELL_ALT = 0x1C2027;
constexpr uint32_t CELL_PLAYHEAD = 0x3A404B;
constexpr uint32_t BEAT_LINE = 0x4A505C;
constexpr uint32_t PLAYING_ROW = 0x3A404B;
constexpr uint32_t KICK = 0xD2372B;

// Left edges of the 32 columns of a page at four beats of four steps.
constexpr int CELL_X[32] = {100, 116, 132, 148, 166, 182, 198, 214, 232, 248, 264,
                            280, 298, 314, 330, 346, 368, 384, 400, 416, 434, 450,
                            466, 482, 500, 516, 532, 548, 566, 582, 598, 614};

int cell_top(int r) { return 66 + 31 * r; }

::testing::AssertionResult cell_at(int x, int r, uint32_t colour)
{
    return rect_is(x, cell_top(r), x + 12, cell_top(r) + 25, colour) << " (cell at " << x << ")";
}

class DrawPattern : public EngineFixture {
protected:
    void fresh_engine()
    {
        eng = nullptr;
        dk_destroy(e);
        e = dk_create(44100.0);
        ASSERT_NE(e, nullptr);
        eng = e;
    }
    // Gives pattern p (not the current one) a kick on step 0.
    void fill_pattern(int p)
    {
        const int was = dk_pattern(e);
        dk_select_pattern(e, p);
        dk_toggle_step(e, DK_KICK, 0);
        dk_select_pattern(e, was);
    }
};

}  // namespace

TEST_F(DrawPattern, GridPageFollowsThePlayheadWhilePlayingAndTheCursorOtherwise)
{
    seq_mode = true;
    dk_set_pattern_length(e, 64);
    dk_toggle_step(e, DK_KICK, 3);
    dk_toggle_step(e, DK_KICK, 40);
    struct Case {
        bool playing;
        double position;
        int cursor, edit_frames;
        int page;
    };
    const Case cases[] = {
        {false, 0.0, 0, 0, 1},   {false, 900.0, 40, 0, 2},  // stopped: the cursor's
        {true, 1000.0, 0, 0, 2},  {true, 100.0, 40, 0, 1},   // playing: the playhead's
        {true, 1000.0, 0, 50, 1}, {true, 100.0, 40, 50, 2},  // just edited: the cursor's
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "playing " << c.playing << ", cursor " << c.cursor
                                          << ", edit frames " << c.edit_frames);
        if (c.playing)
            play_at(c.position);
        else
            dk_stop(e);
        cur_col = c.cursor;
        seq_grid.edit_frames = c.edit_frames;
        fill_sentinel();
        draw_frame();
        const bool second = c.page == 2;
        EXPECT_TRUE(text_at(second ? "PAGE 2/2  STEPS 33-64" : "PAGE 1/2  STEPS 1-32", 100, 50, 1,
                            COL_DIM, COL_BG));
        // Step 40 is column 8 of page 2, step 3 column 3 of page 1.
        EXPECT_TRUE(cell_at(CELL_X[8], 0, second ? KICK : CELL));
        EXPECT_TRUE(cell_at(CELL_X[3], 0, second ? CELL : KICK));
        // The playhead's column (step 41 at 1000 ticks, 4 at 100) and the
        // cursor's frame only on their own page.
        const int play_col = c.position > 768.0 ? 9 : 4;
        const bool play_here = c.playing && (c.position > 768.0) == second;
        EXPECT_TRUE(cell_at(CELL_X[play_col], 9,
                            play_here ? CELL_PLAYHEAD : play_col == 9 ? CELL : CELL_ALT));
        const bool cursor_here = (c.cursor >= 32) == second;
        EXPECT_EQ(px(CELL_X[c.cursor % 32] - 2, cell_top(0) - 2) == COL_TEXT, cursor_here);
    }
}

TEST_F(DrawPattern, GapsAndShadingFollowTheBeatsAndBars)
{
    seq_mode = true;
    struct Column {
        int step, x;
        bool alt;  // an even beat of its bar
    };
    struct Case {
        const char *name;
        int scale, beats, length, cursor;
        std::vector<Column> columns;  // the first and the last of the page among them
    };
    const Case cases[] = {
        // 2 pixels at a beat and 6 at a bar fit: six beats and a bar on the page.
        {"3 per beat, 4/4", 3, 4, 24, 0, {{0, 100, false}, {3, 150, true}, {11, 282, true},
                                          {12, 304, false}, {23, 486, true}}},
        // Seven bars: 1 at a beat and 3 at a bar.
        {"4 per beat, 1/4", 4, 1, 32, 0, {{0, 100, false}, {4, 167, false}, {31, 617, false}}},
        // Ten bars: 2 pixels at a bar only.
        {"3 per beat, 1/4", 3, 1, 32, 0, {{0, 100, false}, {3, 150, false}, {31, 616, false}}},
        {"8 per beat, 4/4", 8, 4, 32, 0, {{0, 100, false}, {8, 230, true}, {31, 602, true}}},
        // The second page of 64 steps at six a beat: its own beats and bar.
        {"6 per beat, page 2", 6, 4, 64, 40, {{32, 100, true}, {36, 166, false},
                                              {48, 366, false}, {63, 610, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dk_set_pattern_length(e, c.length);
        dk_set_pattern_scale(e, c.scale);
        dk_set_beats_per_bar(e, c.beats);
        cur_col = c.cursor;
        cur_row = 9;
        fill_sentinel();
        draw_frame();
        for (const Column &k : c.columns) {
            SCOPED_TRACE(::testing::Message() << "step " << k.step);
            EXPECT_TRUE(cell_at(k.x, 0, k.alt ? CELL_ALT : CELL));
            EXPECT_EQ(px(k.x - 1, cell_top(0)), COL_BG);
            EXPECT_EQ(px(k.x + 13, cell_top(0)), COL_BG);
        }
        // Nothing right of the page's last column.
        const int last = c.columns.back().x;
        EXPECT_TRUE(rect_is(last + 13, cell_top(0), FB_W - 1, cell_top(0) + 25, COL_BG));
    }
}

TEST_F(DrawPattern, ShortPatternShowsOnlyItsStepsAndNoPage)
{
    seq_mode = true;
    dk_set_pattern_length(e, 8);
    draw_frame();
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE(cell_at(CELL_X[k], 5, k < 4 ? CELL : CELL_ALT)) << k;
    EXPECT_TRUE(rect_is(CELL_X[7] + 13, 64, FB_W - 1, 377, COL_BG));
    EXPECT_TRUE(rect_is(0, 45, FB_W - 1, 63, COL_BG));
}

TEST_F(DrawPattern, ReadoutAndPlayheadColumnUseThePatternsScaleAndMeter)
{
    seq_mode = true;
    dk_set_pattern_length(e, 24);
    dk_set_pattern_scale(e, 3);
    struct Case {
        int col;
        const char *readout;
        int frame_x;  // the cursor frame's left edge
    };
    const Case cases[] = {
        {12, "STEP 13/24  BAR 2  BEAT 1", 302},
        {5, "STEP 6/24  BAR 1  BEAT 2", 100 + 80 + 2 - 2},
        {30, "STEP 24/24  BAR 2  BEAT 4", 484},  // a column past the end: the last step
    };
    for (const Case &c : cases) {
        cur_col = c.col;
        fill_sentinel();
        draw_frame();
        EXPECT_TRUE(text_at(c.readout, 16, 432, 1, COL_DIM, COL_BG));
        EXPECT_EQ(px(c.frame_x, cell_top(0) - 2), COL_TEXT) << c.readout;
    }

    // 32 ticks a step: position 100 is in step 3 (column at 150).
    play_at(100.0);
    draw_frame();
    EXPECT_TRUE(cell_at(150, 9, CELL_PLAYHEAD));
    EXPECT_TRUE(cell_at(132, 9, CELL));
    EXPECT_TRUE(cell_at(166, 9, CELL_ALT));
}

TEST_F(DrawPattern, TimelineSpansThePatternsLength)
{
    struct Line {
        int k;
        uint32_t colour;
    };
    struct Case {
        int length, scale, beats;
        std::vector<Line> lines;  // a step, beat and bar line of each
        const char *count;
    };
    const Case cases[] = {
        {40, 4, 4, {{5, COL_RULE}, {4, BEAT_LINE}, {16, COL_DIM}, {39, COL_RULE}},
         "0 HITS IN LOOP  (40 STEPS)"},
        {18, 3, 3, {{1, COL_RULE}, {3, BEAT_LINE}, {9, COL_DIM}, {15, BEAT_LINE}},
         "0 HITS IN LOOP  (2 BARS)"},
        {8, 8, 1, {{1, COL_RULE}, {4, COL_RULE}, {7, COL_RULE}}, "0 HITS IN LOOP  (1 BAR)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " steps");
        dk_set_pattern_length(e, c.length);
        dk_set_pattern_scale(e, c.scale);
        dk_set_beats_per_bar(e, c.beats);
        fill_sentinel();
        draw_frame();
        for (const Line &l : c.lines) {
            const int x = 24 + 592 * l.k / c.length;
            EXPECT_TRUE(rect_is(x, 59, x, 102, l.colour)) << "line " << l.k;
            EXPECT_TRUE(rect_is(x + 1, 59, x + 1, 102, COL_PANEL)) << "line " << l.k;
        }
        // The closing line where the pattern ends, outside the outline.
        EXPECT_TRUE(rect_is(616, 58, 616, 103, COL_DIM));
        EXPECT_TRUE(text_at(c.count, 24, 458, 1, COL_DIM, COL_BG));
    }

    // At 40 steps (960 ticks) a kick on step 20 is at 296 pixels, and so is
    // the playhead at tick 480.
    dk_set_pattern_length(e, 40);
    dk_set_pattern_scale(e, 4);
    dk_set_beats_per_bar(e, 4);
    dk_toggle_step(e, DK_KICK, 20);
    draw_frame();
    EXPECT_TRUE(rect_is(319, 61, 322, 63, KICK));
    EXPECT_EQ(px(323, 62), COL_PANEL);
    play_at(720.0);
    draw_frame();
    EXPECT_TRUE(rect_is(468, 55, 469, 57, COL_TEXT));
    EXPECT_EQ(px(467, 56), COL_BG);
}

TEST_F(DrawPattern, HeaderShowsThePatternsOnlyOnceTheyAreInUse)
{
    struct Case {
        const char *name;
        std::function<void(dk_engine *)> setup;
        const char *line;  // under the transport; null for nothing
    };
    const Case cases[] = {
        {"defaults", [](dk_engine *) {}, nullptr},
        {"pattern 1 reshaped", [](dk_engine *en) { dk_set_pattern_length(en, 40); }, nullptr},
        {"another pattern holds a hit", [this](dk_engine *) { fill_pattern(6); }, "PAT 1"},
        {"another pattern's meter",
         [](dk_engine *en) {
             dk_select_pattern(en, 6);
             dk_set_beats_per_bar(en, 3);
             dk_select_pattern(en, 0);
         },
         "PAT 1"},
        {"pattern 3", [](dk_engine *en) { dk_select_pattern(en, 2); }, "PAT 3"},
        {"pattern 5 waits",
         [](dk_engine *en) {
             en->playing = 1;
             dk_select_pattern(en, 4);
         },
         "PAT 1 > 5"},
        {"a song, song mode off", [](dk_engine *en) { dk_insert_song_entry(en, 0, 0, 1); },
         "PAT 1"},
        {"song mode",
         [](dk_engine *en) {
             dk_insert_song_entry(en, 0, 2, 1);
             dk_insert_song_entry(en, 1, 4, 2);
             dk_set_song_mode(en, 1);
         },
         "PAT 3  SONG 1/2"},
        {"song mode without a song", [](dk_engine *en) { dk_set_song_mode(en, 1); },
         "PAT 1  SONG EMPTY"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh_engine();
        c.setup(e);
        for (bool sequencer : {false, true}) {
            seq_mode = sequencer;
            shift_on = sequencer;
            fill_sentinel();
            draw_frame();
            if (c.line) {
                EXPECT_TRUE(text_at(c.line, 380, 34, 1, COL_TEXT, COL_PANEL));
                const int end = 380 + 8 * static_cast<int>(std::strlen(c.line));
                EXPECT_TRUE(rect_is(end, 34, 551, 41, COL_PANEL));
            } else {
                EXPECT_TRUE(rect_is(380, 30, 551, 43, COL_PANEL));
            }
            // The help tells the pattern keys at the same time.
            if (sequencer)
                EXPECT_TRUE(c.line ? text_at("   R2 SONG PAGE", 400, 410, 1, COL_TEXT, COL_BG)
                                   : rect_is(400, 410, FB_W - 1, 417, COL_BG));
            else
                EXPECT_TRUE(c.line ? text_at("   R3/SELECT+R3 PATTERN +/-", 360, 424, 1, COL_TEXT,
                                             COL_BG) &&
                                         text_at("   SELECT+R2 SONG", 448, 440, 1, COL_DIM, COL_BG)
                                   : rect_is(360, 424, FB_W - 1, 431, COL_BG) &&
                                         rect_is(448, 440, FB_W - 1, 447, COL_BG));
        }
    }
}

TEST_F(DrawPattern, SongPageShowsTheSettingsTheChainAndTheEntryPlaying)
{
    dk_set_pattern_length(e, 20);
    fill_pattern(4);
    dk_insert_song_entry(e, 0, 0, 2);
    dk_insert_song_entry(e, 1, 4, 1);
    dk_insert_song_entry(e, 2, 0, 3);
    dk_set_song_mode(e, 1);
    play_at(10.0);
    song_page.open = true;
    song_page.row = SONG_SETTINGS + 1;
    song_page.copy_to = 1;
    draw_frame();

    EXPECT_TRUE(text_at("SONG", 16, 20, 2, COL_TEXT, COL_PANEL));
    EXPECT_TRUE(text_at("PAT 1  SONG 1/3", 380, 34, 1, COL_TEXT, COL_PANEL));
    const char *const settings[][2] = {{"PATTERN", "1"},   {"LENGTH", "20 STEPS"},
                                       {"SCALE", "1/16"},  {"BEATS/BAR", "4"},
                                       {"COPY TO", "2  EMPTY"}, {"SONG MODE", "ON"}};
    for (int i = 0; i < SONG_SETTINGS; ++i) {
        EXPECT_TRUE(text_at(settings[i][0], 32, 80 + 16 * i, 1, COL_DIM, COL_BG));
        EXPECT_TRUE(text_at(settings[i][1], 136, 80 + 16 * i, 1, COL_DIM, COL_BG));
    }
    // Pattern 1 (current) on its band, pattern 5 bright for its hit.
    EXPECT_TRUE(text_at(" 1", 32, 220, 1, COL_TEXT, PLAYING_ROW));
    EXPECT_TRUE(text_at(" 5", 160, 220, 1, COL_TEXT, COL_BG));
    EXPECT_TRUE(text_at(" 6", 192, 220, 1, COL_DIM, COL_BG));

    // The list: entry 1 playing on its band, the cursor on entry 2, then the end.
    EXPECT_TRUE(text_at("SONG  3 ENTRIES", 352, 58, 1, COL_DIM, COL_BG));
    EXPECT_TRUE(rect_is(336, 76, 623, 79, PLAYING_ROW));
    EXPECT_TRUE(text_at(" 1  PAT  1  x2", 352, 80, 1, COL_TEXT, PLAYING_ROW));
    EXPECT_TRUE(text_at(">  2  PAT  5  x1", 336, 96, 1, COL_TEXT, COL_BG));
    EXPECT_TRUE(text_at(" 3  PAT  1  x3", 352, 112, 1, COL_DIM, COL_BG));
    EXPECT_TRUE(text_at("    END", 352, 128, 1, COL_DIM, COL_BG));
    EXPECT_TRUE(rect_is(336, 144, 639, 377, COL_BG));
    EXPECT_TRUE(text_at("LEFT/RIGHT PATTERN   X/Y REPEATS +/-   A INSERT COPY   B DELETE", 16,
                        394, 1, COL_TEXT, COL_BG));
    EXPECT_TRUE(text_at("L1 PLAY/STOP   R1 REC (HOLD: CLEAR)   START CLICK   R2 BACK", 16, 410, 1,
                        COL_TEXT, COL_BG));

    // On COPY TO, armed: the warning in red, the cursor beside the row.
    song_page.row = ROW_COPY;
    song_page.copy_armed = true;
    song_page.copy_to = 4;
    draw_frame();
    EXPECT_TRUE(text_at("> COPY TO", 16, 144, 1, COL_TEXT, COL_BG));
    EXPECT_TRUE(text_at("5  1 HIT", 136, 144, 1, COL_TEXT, COL_BG));
    EXPECT_TRUE(text_at("A AGAIN REPLACES PATTERN 5 WITH PATTERN 1", 16, 432, 1, COL_REC, COL_BG));
    EXPECT_TRUE(text_at(" 2  PAT  5  x1", 352, 96, 1, COL_DIM, COL_BG));
}

TEST_F(DrawPattern, SongListShowsTheCursorsEntryOrElseTheOnePlaying)
{
    for (int i = 0; i < 40; ++i)
        dk_insert_song_entry(e, i, i % 16, 1);
    song_page.open = true;
    struct Case {
        int row, position;
        const char *heading, *first;
    };
    const Case cases[] = {
        {SONG_SETTINGS + 30, -1, "SONG  40 ENTRIES, 22-39 SHOWN", "22  PAT  6  x1"},
        {SONG_SETTINGS + 2, -1, "SONG  40 ENTRIES, 1-18 SHOWN", " 1  PAT  1  x1"},
        // The end of the song is the last row: the list stops there.
        {ROW_LENGTH, 38, "SONG  40 ENTRIES, 24-40 SHOWN", "24  PAT  8  x1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.heading);
        song_page.row = c.row;
        if (c.position >= 0) {
            dk_set_song_mode(e, 1);
            dk_set_song_position(e, c.position);
        }
        draw_frame();
        EXPECT_TRUE(text_at(c.heading, 352, 58, 1, COL_DIM, COL_BG));
        EXPECT_TRUE(text_at(c.first, 352, 80, 1, COL_DIM, COL_BG));
    }
    EXPECT_TRUE(text_at("    END", 352, 80 + 16 * 17, 1, COL_DIM, COL_BG));
}

// The sequencer view: cell colours, the playing step's column, the cursor
// frame, the row names and the lines below the grid.
#include "draw_helpers.h"

#include <set>

namespace {

constexpr uint32_t CELL = 0x22262E;
constexpr uint32_t CELL_ALT = 0x1C2027;
// Replaces both empty shades in the column of the playing step.
constexpr uint32_t CELL_PLAYHEAD = 0x3A404B;

// Left edges of the cells. Steps are 16 apart within a beat, 18 across a beat and 22 across the
// bar (346 to 368). With cells 13 wide, that leaves gaps of 3, 5 and 9 columns.
constexpr int CELL_X[32] = {100, 116, 132, 148, 166, 182, 198, 214, 232, 248, 264,
                            280, 298, 314, 330, 346, 368, 384, 400, 416, 434, 450,
                            466, 482, 500, 516, 532, 548, 566, 582, 598, 614};

const char *const NAMES[DK_NUM_INST] = {"KICK",   "SNARE",   "CL HAT", "OP HAT", "HI TOM",
                                        "MID TOM", "LOW TOM", "CLAP",   "CRASH",  "RIDE"};

// Rows are 31 apart and cells 26 high, leaving five background rows between them. Row 9 starts at
// 345 and ends at 370.
int cell_top(int r) { return 66 + 31 * r; }

// The shade changes every four steps, that is every beat: 0..3 are CELL, 4..7 CELL_ALT, 8..11 CELL
// again.
uint32_t empty_colour(int k) { return k % 8 < 4 ? CELL : CELL_ALT; }

::testing::AssertionResult cell_is(int r, int k, uint32_t colour)
{
    // rect_is() takes inclusive corners, so + 12 and + 25 cover a cell of 13x26 pixels.
    return rect_is(CELL_X[k], cell_top(r), CELL_X[k] + 12, cell_top(r) + 25, colour)
           << " (row " << r << ", step " << k << ")";
}

class DrawSeq : public EngineFixture {
protected:
    void SetUp() override
    {
        // The base set-up goes first, so that the switch to the sequencer view has the last word.
        EngineFixture::SetUp();
        seq_mode = true;
    }
};

}  // namespace

TEST_F(DrawSeq, StoppedEmptyGridAlternatesByBeat)
{
    e->position = 100.0;  // a stale position must not highlight a column
    draw_frame();
    for (int r = 0; r < DK_NUM_INST; ++r)
        for (int k = 0; k < 32; ++k) {
            EXPECT_TRUE(cell_is(r, k, empty_colour(k)));
            if (r > 0) {  // the cursor frame sits in row 0's gaps
                EXPECT_EQ(px(CELL_X[k] - 1, cell_top(r) + 5), COL_BG) << r << "," << k;
                EXPECT_EQ(px(CELL_X[k] + 13, cell_top(r) + 5), COL_BG) << r << "," << k;
                EXPECT_EQ(px(CELL_X[k] + 5, cell_top(r) - 1), COL_BG) << r << "," << k;
            }
        }
    // The strip between the last cell row, which ends at 370, and the rule at 382, as wide as the
    // grid: 614 + 12 = 626.
    EXPECT_TRUE(rect_is(100, 371, 626, 381, COL_BG));
}

TEST_F(DrawSeq, FilledCellsAndPlayheadColumn)
{
    // Kick on steps 0, 1, 16 and 31; a snare at tick 760 belongs to step 0.
    for (int tick : {0, 24, 384, 744})
        put_event(tick, DK_KICK);
    // Events go to the nearest step of 24 ticks, not the one they fall in: 760 is 8 ticks short of
    // the loop end at 768, so it rounds to step 32, which wraps to 0.
    put_event(760, DK_SNARE);
    const std::set<int> kick_steps = {0, 1, 16, 31};
    const uint32_t kick = 0xD2372B, kick_lit = 0xE89B95;
    const uint32_t snare = dk_inst_color[DK_SNARE];

    struct Case {
        bool playing;
        double position;
        int step;  // highlighted column, -1 for none
    };
    // The playhead, unlike the events, takes the step it is inside: 200 / 24 = 8.33 gives 8, and
    // 767.9 still gives 31. The first two cases share position 0.0, so the playing flag alone
    // decides whether a column lights up.
    const Case cases[] = {
        {false, 0.0, -1}, {true, 0.0, 0},     {true, 23.99, 0},  {true, 24.0, 1},
        {true, 200.0, 8}, {true, 384.0, 16},  {true, 767.9, 31},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "position " << c.position);
        e->playing = c.playing;
        e->position = c.position;
        draw_frame();
        for (int k = 0; k < 32; ++k) {
            const bool here = k == c.step;
            const uint32_t empty = here ? CELL_PLAYHEAD : empty_colour(k);
            EXPECT_TRUE(cell_is(0, k, kick_steps.count(k) ? (here ? kick_lit : kick) : empty));
            const uint32_t snare_lit = mixc(snare, 0xFFFFFF, 0.5f);
            EXPECT_TRUE(cell_is(1, k, k == 0 ? (here ? snare_lit : snare) : empty));
            // The ride row holds no event, so its cells show the highlight of the column on its
            // own.
            EXPECT_TRUE(cell_is(9, k, empty));
        }
    }
}

TEST_F(DrawSeq, CursorFrame)
{
    struct Case {
        int row, col;
        int x0, y0;  // top-left of the 17x30 frame
    };
    // The frame starts two pixels left of and above its cell: step 9 of row 4 has its cell at 248,
    // 190 and its frame at 246, 188. Two pixels on every side make 13x26 into 17x30.
    const Case cases[] = {{0, 0, 98, 64}, {9, 31, 612, 343}, {4, 9, 246, 188}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "cursor " << c.row << "," << c.col);
        cur_row = c.row;
        cur_col = c.col;
        draw_frame();
        const int x1 = c.x0 + 16, y1 = c.y0 + 29;
        EXPECT_TRUE(rect_is(c.x0, c.y0, x1, c.y0 + 1, COL_TEXT));
        EXPECT_TRUE(rect_is(c.x0, y1 - 1, x1, y1, COL_TEXT));
        EXPECT_TRUE(rect_is(c.x0, c.y0, c.x0 + 1, y1, COL_TEXT));
        EXPECT_TRUE(rect_is(x1 - 1, c.y0, x1, y1, COL_TEXT));
        // The frame surrounds the cell without covering it, so the cell keeps its own colour.
        EXPECT_TRUE(cell_is(c.row, c.col, empty_colour(c.col)));
        EXPECT_TRUE(rect_is(c.x0 - 1, c.y0 - 1, c.x0 - 1, y1 + 1, COL_BG));
        EXPECT_TRUE(rect_is(x1 + 1, c.y0 - 1, x1 + 1, y1 + 1, COL_BG));
        EXPECT_TRUE(rect_is(c.x0, c.y0 - 1, x1, c.y0 - 1, COL_BG));
        EXPECT_TRUE(rect_is(c.x0, y1 + 1, x1, y1 + 1, COL_BG));
        // That frame is the only bright thing right of the names.
        int bright = 0;
        // Column 90 lies right of the names, whose cursor row is bright as well. Rows 60..376 hold
        // the frame in any row, from 64 at the top to 372 at the bottom.
        for (int y = 60; y <= 376; ++y)
            for (int x = 90; x < FB_W; ++x)
                bright += px(x, y) == COL_TEXT;
        // Outer area less the cell inside it: 510 - 338 = 172 pixels.
        EXPECT_EQ(bright, 17 * 30 - 13 * 26);
    }
}

TEST_F(DrawSeq, OnlyTheCursorRowNameIsBright)
{
    for (int row : {0, 9}) {
        cur_row = row;
        draw_frame();
        // The text starts nine rows below the top of its cell row, which centres eight glyph rows
        // in 26.
        for (int r = 0; r < DK_NUM_INST; ++r)
            EXPECT_TRUE(text_at(NAMES[r], 16, 75 + 31 * r, 1, r == row ? COL_TEXT : COL_DIM,
                                COL_BG));
    }
}

TEST_F(DrawSeq, LinesBelowTheGrid)
{
    struct Case {
        int col;
        const char *readout;
    };
    // Counted from one: bar is col / 16 + 1 and beat is col % 16 / 4 + 1. Column 31 gives bar 2
    // and 15 / 4 + 1 = beat 4.
    const Case cases[] = {
        {0, "STEP 1/32  BAR 1  BEAT 1"},
        {7, "STEP 8/32  BAR 1  BEAT 2"},
        {16, "STEP 17/32  BAR 2  BEAT 1"},
        {31, "STEP 32/32  BAR 2  BEAT 4"},
    };
    for (const Case &c : cases) {
        cur_col = c.col;
        draw_frame();
        EXPECT_TRUE(text_at(c.readout, 16, 432, 1, COL_DIM, COL_BG));
    }
    EXPECT_TRUE(rect_is(0, 382, 639, 382, COL_RULE));
    EXPECT_TRUE(rect_is(0, 381, 639, 381, COL_BG));
    EXPECT_TRUE(text_at("D-PAD MOVE   A STEP ON/OFF   B LISTEN   X/Y TEMPO +/-", 16, 394, 1,
                        COL_TEXT, COL_BG));
    EXPECT_TRUE(text_at("L1 PLAY/STOP   R1 REC (HOLD: CLEAR)   L2 QUANTIZE   R2 PADS", 16, 410,
                        1, COL_TEXT, COL_BG));
    EXPECT_TRUE(text_at("RECORDED HITS SNAP TO THE NEAREST STEP HERE", 16, 448, 1, COL_DIM,
                        COL_BG));
    // Nothing of the pads view: no timeline, no footer count.
    EXPECT_TRUE(rect_is(24, 45, 639, 63, COL_BG));
}

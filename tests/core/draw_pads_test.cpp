// The pads view: loop timeline (lines, event marks, playhead, outline), the
// ten pads with their labels and flash, and the footer.
#include "draw_helpers.h"

namespace {

constexpr uint32_t BEAT_LINE = 0x4A505C;

// Columns of the 33 step lines.
constexpr int LINE_X[33] = {24,  42,  61,  79,  98,  116, 135, 153, 172, 190, 209,
                            227, 246, 264, 283, 301, 320, 338, 357, 375, 394, 412,
                            431, 449, 468, 486, 505, 523, 542, 560, 579, 597, 616};

// Rows of each instrument's marks (first row; marks are three rows high).
constexpr int MARK_TOP[DK_NUM_INST] = {61, 65, 69, 73, 77, 82, 86, 90, 94, 99};

class DrawPads : public EngineFixture {};

uint32_t line_colour(int k)
{
    return k % 16 == 0 ? COL_DIM : k % 4 == 0 ? BEAT_LINE : COL_RULE;
}

}  // namespace

TEST_F(DrawPads, EmptyTimeline)
{
    draw_frame();
    // The outline on the panel's edges; line 0 lies under it, line 32 beyond it.
    EXPECT_TRUE(rect_is(24, 58, 615, 58, COL_RULE));
    EXPECT_TRUE(rect_is(24, 103, 615, 103, COL_RULE));
    EXPECT_TRUE(rect_is(24, 58, 24, 103, COL_RULE));
    EXPECT_TRUE(rect_is(615, 58, 615, 103, COL_RULE));
    EXPECT_TRUE(rect_is(616, 58, 616, 103, COL_DIM));
    EXPECT_TRUE(rect_is(617, 58, 617, 103, COL_BG));
    EXPECT_TRUE(rect_is(23, 58, 23, 103, COL_BG));
    EXPECT_TRUE(rect_is(24, 57, 616, 57, COL_BG));
    EXPECT_TRUE(rect_is(24, 104, 616, 104, COL_BG));

    // Interior columns: a line colour at each step column, panel elsewhere.
    int k = 1;
    for (int x = 25; x <= 614; ++x) {
        uint32_t want = COL_PANEL;
        if (x == LINE_X[k]) {
            want = line_colour(k);
            ++k;
        }
        EXPECT_TRUE(rect_is(x, 59, x, 102, want)) << "column " << x;
    }
    EXPECT_EQ(k, 32);
    EXPECT_TRUE(text_at("0 HITS IN LOOP  (2 BARS)", 24, 458, 1, COL_DIM, COL_BG));
}

TEST_F(DrawPads, EventMarks)
{
    // Every instrument on step 5 (tick 120, time column 116 = line 5).
    for (int i = 0; i < DK_NUM_INST; ++i)
        put_event(120, i);
    draw_frame();
    for (int i = 0; i < DK_NUM_INST; ++i) {
        SCOPED_TRACE(::testing::Message() << "instrument " << i);
        const int top = MARK_TOP[i];
        EXPECT_TRUE(rect_is(115, top, 118, top + 2, dk_inst_color[i]));
        EXPECT_EQ(px(114, top), COL_PANEL);
        EXPECT_EQ(px(119, top), COL_PANEL);
    }
    // Between and around the marks the step line shows.
    for (int y : {59, 60, 64, 68, 72, 76, 80, 81, 85, 89, 93, 97, 98, 102})
        EXPECT_EQ(px(116, y), COL_RULE) << "row " << y;
    EXPECT_TRUE(text_at("10 HITS IN LOOP  (2 BARS)", 24, 458, 1, COL_DIM, COL_BG));
}

TEST_F(DrawPads, MarksAtTheLoopEdges)
{
    put_event(0, DK_KICK);
    put_event(384, DK_SNARE);  // bar line 16 at column 320
    put_event(767, DK_RIDE);
    draw_frame();
    const uint32_t kick = dk_inst_color[DK_KICK];
    const uint32_t snare = dk_inst_color[DK_SNARE];
    const uint32_t ride = dk_inst_color[DK_RIDE];

    // Tick 0: columns 23..26; column 24 is under the outline.
    EXPECT_TRUE(rect_is(23, 61, 23, 63, kick));
    EXPECT_TRUE(rect_is(24, 61, 24, 63, COL_RULE));
    EXPECT_TRUE(rect_is(25, 61, 26, 63, kick));
    EXPECT_EQ(px(23, 60), COL_BG);
    EXPECT_EQ(px(25, 60), COL_PANEL);
    EXPECT_EQ(px(25, 64), COL_PANEL);
    EXPECT_EQ(px(27, 62), COL_PANEL);

    EXPECT_TRUE(rect_is(319, 65, 322, 67, snare));
    EXPECT_EQ(px(320, 64), COL_DIM);

    // Tick 767: x = 591, columns 614..617; 615 is the outline, 616 the mark
    // instead of the last step line.
    EXPECT_TRUE(rect_is(614, 99, 614, 101, ride));
    EXPECT_TRUE(rect_is(615, 99, 615, 101, COL_RULE));
    EXPECT_TRUE(rect_is(616, 99, 617, 101, ride));
    EXPECT_EQ(px(616, 98), COL_DIM);
    EXPECT_EQ(px(616, 102), COL_DIM);
    EXPECT_EQ(px(618, 100), COL_BG);
}

TEST_F(DrawPads, Playhead)
{
    struct Case {
        bool playing, recording;
        double position;
        int x;  // first of the two columns
    };
    const Case cases[] = {
        {true, false, 0.0, 24},
        {true, true, 0.0, 24},
        {true, false, 384.0, 320},
        {true, false, 100.0, 101},  // 77.08 truncated
        {true, true, 767.9, 615},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "position " << c.position);
        play_at(c.position, c.recording);
        draw_frame();
        const uint32_t col = c.recording ? COL_REC : COL_TEXT;
        // Rows 55..57 and 104..106 stick out of the panel in both columns.
        EXPECT_TRUE(rect_is(c.x, 55, c.x + 1, 57, col));
        EXPECT_TRUE(rect_is(c.x, 104, c.x + 1, 106, col));
        EXPECT_EQ(px(c.x, 54), COL_BG);
        EXPECT_EQ(px(c.x, 107), COL_BG);
        EXPECT_EQ(px(c.x - 1, 56), COL_BG);
        EXPECT_EQ(px(c.x + 2, 56), COL_BG);
        // The outline (columns 24..615) covers its own columns and rows;
        // column 616 lies beyond it.
        for (int x = c.x; x <= c.x + 1; ++x) {
            SCOPED_TRACE(::testing::Message() << "column " << x);
            if (x == 616) {
                EXPECT_TRUE(rect_is(x, 58, x, 103, col));
                continue;
            }
            const bool edge = x == 24 || x == 615;
            EXPECT_TRUE(rect_is(x, 59, x, 102, edge ? COL_RULE : col));
            EXPECT_EQ(px(x, 58), COL_RULE);
            EXPECT_EQ(px(x, 103), COL_RULE);
        }
    }
}

TEST_F(DrawPads, NoPlayheadWhileStopped)
{
    e->position = 384.0;  // a stale position must not show
    draw_frame();
    EXPECT_TRUE(rect_is(0, 45, 639, 57, COL_BG));
    EXPECT_TRUE(rect_is(0, 104, 639, 110, COL_BG));
}

TEST_F(DrawPads, PadGeometryLabelsAndIdleColour)
{
    struct Pad {
        int inst, left, top, h;
        const char *label;
        int lx, ly;
        const char *key;
        int kx, ky;
    };
    const Pad pads[] = {
        {DK_CRASH, 8, 124, 44, "CRASH", 16, 134, "L2", 48, 156},
        {DK_RIDE, 110, 124, 44, "RIDE", 126, 134, "L3", 150, 156},
        {DK_HIGH_TOM, 106, 186, 64, "TOM 1", 114, 206, "UP", 146, 228},
        {DK_MID_TOM, 4, 258, 64, "TOM 2", 12, 278, "LEFT", 36, 300},
        {DK_CLAP, 208, 258, 64, "CLAP", 224, 278, "RIGHT", 236, 300},
        {DK_LOW_TOM, 106, 330, 64, "TOM 3", 114, 350, "DOWN", 138, 372},
        {DK_OPEN_HAT, 438, 186, 64, "OP HH", 446, 206, "X", 482, 228},
        {DK_CLOSED_HAT, 336, 258, 64, "CL HH", 344, 278, "Y", 380, 300},
        {DK_SNARE, 540, 258, 64, "SNARE", 548, 278, "A", 584, 300},
        {DK_KICK, 438, 330, 64, "KICK", 454, 350, "B", 482, 372},
    };
    draw_frame();
    for (const Pad &p : pads) {
        SCOPED_TRACE(p.label);
        const uint32_t c = dk_inst_color[p.inst];
        const uint32_t body = mixc(COL_BG, c, 0.22f);
        const int right = p.left + 95, bottom = p.top + p.h - 1;
        // Two-pixel border in the instrument colour, body inside, background outside.
        EXPECT_TRUE(rect_is(p.left, p.top, right, p.top + 1, c));
        EXPECT_TRUE(rect_is(p.left, bottom - 1, right, bottom, c));
        EXPECT_TRUE(rect_is(p.left, p.top, p.left + 1, bottom, c));
        EXPECT_TRUE(rect_is(right - 1, p.top, right, bottom, c));
        EXPECT_TRUE(rect_is(p.left + 2, p.top + 2, right - 2, p.ly - 1, body));
        EXPECT_TRUE(rect_is(p.left - 1, p.top, p.left - 1, bottom, COL_BG));
        EXPECT_TRUE(rect_is(right + 1, p.top, right + 1, bottom, COL_BG));
        EXPECT_TRUE(rect_is(p.left, p.top - 1, right, p.top - 1, COL_BG));
        EXPECT_TRUE(rect_is(p.left, bottom + 1, right, bottom + 1, COL_BG));
        EXPECT_TRUE(text_at(p.label, p.lx, p.ly, 2, COL_TEXT, body));
        EXPECT_TRUE(text_at(p.key, p.kx, p.ky, 1, mixc(COL_TEXT, c, 0.5f), body));
    }
    // The kick's colours as numbers.
    EXPECT_EQ(px(445, 335), 0x3A1A1Au);
    EXPECT_TRUE(text_at("B", 482, 372, 1, 0xDF928E, 0x3A1A1A));
}

TEST_F(DrawPads, FlashBrightensOnlyItsPad)
{
    flash[DK_KICK] = 8;
    flash[DK_SNARE] = 4;
    draw_frame();
    EXPECT_EQ(px(445, 335), 0xAF3027u);  // kick just hit
    EXPECT_TRUE(text_at("KICK", 454, 350, 2, COL_TEXT, 0xAF3027));
    EXPECT_TRUE(text_at("B", 482, 372, 1, 0xDF928E, 0xAF3027));
    // Snare half-way through its flash: 0.52 of the way to 0xF2C230.
    EXPECT_EQ(px(545, 263), mixc(COL_BG, 0xF2C230, 0.52f));
    EXPECT_NE(px(545, 263), mixc(COL_BG, 0xF2C230, 0.22f));
    // An idle pad is unaffected.
    EXPECT_EQ(px(445, 191), mixc(COL_BG, dk_inst_color[DK_OPEN_HAT], 0.22f));

}

TEST_F(DrawPads, Footer)
{
    put_event(0, DK_KICK);
    put_event(24, DK_KICK);
    put_event(48, DK_SNARE);
    draw_frame();
    EXPECT_TRUE(rect_is(0, 412, 639, 412, COL_RULE));
    EXPECT_TRUE(rect_is(0, 411, 639, 411, COL_BG));
    EXPECT_TRUE(text_at("L1 PLAY/STOP   R1 REC ON/OFF (HOLD: CLEAR)", 24, 424, 1, COL_TEXT, COL_BG));
    EXPECT_TRUE(text_at("R2 SEQUENCER   START CLICK ON/OFF   SELECT+START QUIT", 24, 440, 1, COL_DIM,
                        COL_BG));
    EXPECT_TRUE(text_at("3 HITS IN LOOP  (2 BARS)", 24, 458, 1, COL_DIM, COL_BG));
}

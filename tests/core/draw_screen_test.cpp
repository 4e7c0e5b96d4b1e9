// The whole-frame drawing: clear, header band and status, transport
// indicator, and the level meter beside the pads view.
#include "draw_helpers.h"

namespace {

// Colour of the bar up to and including level 0.95; above that the bar is expected in COL_REC.
constexpr uint32_t METER_GREEN = 0x3DBB80;

class DrawScreen : public EngineFixture {};

}  // namespace

TEST_F(DrawScreen, NewEngineHeader)
{
    draw_frame();
    // Band, rule, and the background below it; no sentinel survives the clear.
    EXPECT_TRUE(rect_is(348, 0, 379, 43, COL_PANEL));
    EXPECT_TRUE(rect_is(0, 44, 639, 44, COL_RULE));
    EXPECT_EQ(px(0, 45), COL_BG);
    EXPECT_EQ(px(639, 479), COL_BG);
    // ASSERT rather than EXPECT, so that a missing clear stops at the first pixel instead of
    // reporting up to 307200 failures.
    for (uint32_t p : fb)
        ASSERT_NE(p, SENTINEL);

    EXPECT_TRUE(text_at("TINDERMOSS", 16, 8, 1, COL_DIM, COL_PANEL));
    EXPECT_TRUE(text_at("DRUM KIT", 16, 20, 2, COL_TEXT, COL_PANEL));
    // Seven characters at scale 2 take 7 * 16 = 112 columns, 236..347, which is why the plain band
    // above is checked from column 348.
    EXPECT_TRUE(text_at("100 BPM", 236, 14, 2, COL_TEXT, COL_PANEL));
    EXPECT_TRUE(text_at("STOP", 404, 14, 2, COL_DIM, COL_PANEL));
    EXPECT_TRUE(text_at("CLICK ON", 552, 10, 1, COL_TEXT, COL_PANEL));
    EXPECT_TRUE(text_at("QUANT 1/16", 552, 24, 1, COL_TEXT, COL_PANEL));

    // Stop square: columns 380..395, rows 13..28, in the 18x18 indicator area.
    EXPECT_TRUE(rect_is(380, 13, 395, 28, COL_DIM));
    EXPECT_TRUE(rect_is(380, 12, 397, 12, COL_PANEL));
    EXPECT_TRUE(rect_is(380, 29, 397, 29, COL_PANEL));
    EXPECT_TRUE(rect_is(396, 12, 397, 29, COL_PANEL));
}

TEST_F(DrawScreen, TempoAndSwitchTexts)
{
    struct Case {
        double bpm;
        int metronome, quantize;
        const char *tempo;
    };
    // 120.5 must read 121: a half goes up, where printf with %.0f and the usual round-to-even
    // would show 120.
    const Case cases[] = {
        {40.0, 1, 0, "40 BPM"},
        {240.0, 0, 1, "240 BPM"},
        {120.5, 0, 0, "121 BPM"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tempo);
        e->bpm = c.bpm;
        e->metronome = c.metronome;
        e->quantize = c.quantize;
        // Wipes the previous case's picture, so that no check can pass on pixels left over from
        // it.
        fill_sentinel();
        draw_frame();
        EXPECT_TRUE(text_at(c.tempo, 236, 14, 2, COL_TEXT, COL_PANEL));
        EXPECT_TRUE(c.metronome ? text_at("CLICK ON", 552, 10, 1, COL_TEXT, COL_PANEL)
                                : text_at("CLICK OFF", 552, 10, 1, COL_DIM, COL_PANEL));
        EXPECT_TRUE(c.quantize ? text_at("QUANT 1/16", 552, 24, 1, COL_TEXT, COL_PANEL)
                               : text_at("QUANT OFF", 552, 24, 1, COL_DIM, COL_PANEL));
    }
}

TEST_F(DrawScreen, PlayTriangleRuns)
{
    play_at(100.0);
    // The triangle narrows from 18 rows at column 380 to two at column 395. Its slanted edges fall
    // between pixels, so the upper and lower ends do not always move in the same column.
    draw_frame();
    // Inclusive rows of the run in each column 380..395.
    const int runs[16][2] = {{12, 29}, {12, 28}, {13, 28}, {13, 27}, {14, 27}, {14, 26},
                             {15, 26}, {15, 25}, {16, 24}, {17, 24}, {17, 23}, {18, 23},
                             {18, 22}, {19, 22}, {19, 21}, {20, 21}};
    for (int i = 0; i < 16; ++i) {
        const int x = 380 + i;
        SCOPED_TRACE(::testing::Message() << "column " << x);
        // Walks the full height of the indicator, so the rows outside a run are checked too:
        // column 388 is lit on 16..24 and must be panel on 12..15 and 25..29.
        for (int y = 12; y <= 29; ++y) {
            const bool in = y >= runs[i][0] && y <= runs[i][1];
            EXPECT_EQ(px(x, y), in ? COL_TEXT : COL_PANEL) << "row " << y;
        }
    }
    EXPECT_TRUE(rect_is(396, 12, 403, 29, COL_PANEL));
    EXPECT_TRUE(text_at("PLAY", 404, 14, 2, COL_TEXT, COL_PANEL));
}

TEST_F(DrawScreen, RecordingOutranksPlaying)
{
    play_at(100.0, true);
    draw_frame();
    // The recording block fills the whole 18x18 area, two pixels wider and higher than the stop
    // square.
    EXPECT_TRUE(rect_is(380, 12, 397, 29, COL_REC));
    EXPECT_TRUE(rect_is(398, 12, 403, 29, COL_PANEL));
    EXPECT_TRUE(rect_is(380, 11, 397, 11, COL_PANEL));
    EXPECT_TRUE(rect_is(380, 30, 397, 30, COL_PANEL));
    EXPECT_TRUE(text_at("REC", 404, 14, 2, COL_REC, COL_PANEL));
}

TEST_F(DrawScreen, TitleFollowsTheView)
{
    seq_mode = true;
    draw_frame();
    EXPECT_TRUE(text_at("SEQUENCER", 16, 20, 2, COL_TEXT, COL_PANEL));
    // Switching back on the same engine shows that the title is chosen anew for each frame.
    seq_mode = false;
    draw_frame();
    EXPECT_TRUE(text_at("DRUM KIT", 16, 20, 2, COL_TEXT, COL_PANEL));
}

TEST_F(DrawScreen, LevelMeter)
{
    struct Case {
        float level;
        int top;  // first bar row; 172 for no bar
        uint32_t colour;
    };
    // The bar has trunc(level * 120) rows and stands on row 171, so top = 172 - rows: 0.0083 gives
    // 0.996 and no bar, 0.96 gives 115.2, hence 115 rows and top 57. A level of 1.5 would start at
    // row -8 and is cut to 0.
    const Case cases[] = {
        {0.0f, 172, 0},
        {0.0083f, 172, 0},        // just under one row
        {1.0f / 120.0f, 171, METER_GREEN},
        {0.5f, 112, METER_GREEN},
        {0.95f, 58, METER_GREEN},  // not above the overload mark
        {0.96f, 57, COL_REC},
        {1.0f, 52, COL_REC},
        {1.5f, 0, COL_REC},        // 180 rows: the top is pinned to row 0
        {-0.5f, 172, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level);
        e->level = c.level;
        fill_sentinel();
        draw_frame();
        if (c.top < 172) {
            EXPECT_TRUE(rect_is(626, c.top, 631, 171, c.colour));
        }
        // Nothing above the bar, beside it or below it.
        if (c.top > 45) {
            // Row 45 is the first below the header rule; a bar that reaches into the header leaves
            // no background above it to check.
            EXPECT_TRUE(rect_is(626, 45, 631, c.top - 1, COL_BG));
        }
        // The pinned bar runs through the header in columns 626..631, but the band to its right
        // must keep its panel colour.
        EXPECT_TRUE(rect_is(632, 0, 639, 43, COL_PANEL));
        EXPECT_TRUE(rect_is(625, 45, 625, 171, COL_BG));
        EXPECT_TRUE(rect_is(632, 45, 632, 171, COL_BG));
        EXPECT_TRUE(rect_is(626, 172, 631, 180, COL_BG));
    }
}

TEST_F(DrawScreen, NoMeterInTheSequencerView)
{
    // A full level, so that a meter drawn here by mistake would show: in the pads view it would
    // cover rows 52..171.
    e->level = 1.0f;
    seq_mode = true;
    draw_frame();
    // Columns 628..631 lie right of the grid's last cell and its cursor frame.
    EXPECT_TRUE(rect_is(629, 45, 631, 171, COL_BG));
}

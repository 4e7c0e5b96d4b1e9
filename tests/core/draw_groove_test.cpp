// Drawing of the groove and kit state: velocities as brightness while SELECT
// is held, muted rows and pads, the swing in the header and the swung marks
// of the timeline, the sequencer's shift help and the kit page.
#include "draw_helpers.h"

namespace {

constexpr uint32_t CELL = 0x22262E;
constexpr uint32_t CELL_PLAYHEAD = 0x3A404B;
constexpr uint32_t KICK = 0xD2372B;
constexpr int CELL_X[4] = {100, 116, 132, 148};

int cell_top(int r) { return 66 + 31 * r; }

uint32_t brightness(uint32_t c) { return (c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF); }

class DrawGroove : public EngineFixture {};

}  // namespace

TEST_F(DrawGroove, StepVelocitiesShowAsBrightnessWhileSelectIsHeld)
{
    seq_mode = true;
    put_event(0, DK_KICK, 127);
    put_event(24, DK_KICK, 96);
    put_event(48, DK_KICK, 48);
    put_event(72, DK_KICK, 200);  // from a loaded image: plays as 127
    cur_col = 1;

    draw_frame();
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(px(CELL_X[k] + 6, cell_top(0) + 13), KICK) << "step " << k;
    EXPECT_TRUE(text_at("STEP 2/32  BAR 1  BEAT 1", 16, 432, 1, COL_DIM, COL_BG));
    EXPECT_EQ(px(16 + 8 * 24 + 3, 435), COL_BG);  // nothing after the readout

    shift_on = true;
    draw_frame();
    const uint32_t normal = px(CELL_X[1] + 6, cell_top(0) + 13);
    const uint32_t ghost = px(CELL_X[2] + 6, cell_top(0) + 13);
    EXPECT_EQ(px(CELL_X[0] + 6, cell_top(0) + 13), KICK);
    EXPECT_EQ(px(CELL_X[3] + 6, cell_top(0) + 13), KICK);
    EXPECT_EQ(normal, mixc(KICK, CELL, 31.0f / 140.0f));
    EXPECT_EQ(ghost, mixc(KICK, CELL, 79.0f / 140.0f));
    EXPECT_GT(brightness(KICK), brightness(normal) + 30);
    EXPECT_GT(brightness(normal), brightness(ghost) + 30);
    EXPECT_GT(brightness(ghost), brightness(CELL) + 30);
    EXPECT_TRUE(rect_is(CELL_X[1], cell_top(0), CELL_X[1] + 12, cell_top(0) + 25, normal));
    EXPECT_TRUE(text_at("STEP 2/32  BAR 1  BEAT 1  VEL 96", 16, 432, 1, COL_DIM, COL_BG));

    // Under the playhead the highlighted colour is shaded toward that column's
    // empty colour.
    play_at(30.0);
    draw_frame();
    EXPECT_EQ(px(CELL_X[1] + 6, cell_top(0) + 13),
              mixc(mixc(KICK, 0xFFFFFF, 0.5f), CELL_PLAYHEAD, 31.0f / 140.0f));
}

TEST_F(DrawGroove, TimelineMarksShowVelocitiesWhileSelectIsHeld)
{
    put_event(120, DK_SNARE, 48);
    put_event(144, DK_SNARE, 127);
    const uint32_t snare = dk_inst_color[DK_SNARE];
    draw_frame();
    EXPECT_TRUE(rect_is(115, 65, 118, 67, snare));
    EXPECT_TRUE(rect_is(134, 65, 137, 67, snare));

    shift_on = true;
    draw_frame();
    EXPECT_TRUE(rect_is(115, 65, 118, 67, mixc(snare, COL_PANEL, 79.0f / 140.0f)));
    EXPECT_TRUE(rect_is(134, 65, 137, 67, snare));
}

TEST_F(DrawGroove, MutedDrumIsDimmedAndMarkedInBothViews)
{
    put_event(96, DK_KICK);
    put_event(96, DK_SNARE);
    dk_set_mute(e, DK_SNARE, 1);
    const uint32_t snare = dk_inst_color[DK_SNARE];

    // Pads view: the snare's mark and pad dimmed, its key label says so.
    draw_frame();
    EXPECT_TRUE(rect_is(97, 61, 100, 63, KICK));
    EXPECT_TRUE(rect_is(97, 65, 100, 67, mixc(snare, COL_PANEL, 0.6f)));
    const uint32_t body = mixc(mixc(COL_BG, snare, 0.22f), COL_BG, 0.5f);
    const uint32_t border = mixc(snare, COL_BG, 0.5f);
    EXPECT_TRUE(rect_is(540, 258, 635, 259, border));
    EXPECT_TRUE(rect_is(542, 260, 633, 277, body));
    EXPECT_TRUE(text_at("SNARE", 548, 278, 2, COL_DIM, body));
    EXPECT_TRUE(text_at("A MUTED", 560, 300, 1, COL_REC, body));
    EXPECT_EQ(px(445, 335), 0x3A1A1Au);  // the kick pad as ever
    EXPECT_TRUE(text_at("B", 482, 372, 1, 0xDF928E, 0x3A1A1A));

    // Sequencer view: the snare row's cell dimmed toward the empty colour
    // and an M beside its name.
    seq_mode = true;
    fill_sentinel();
    draw_frame();
    EXPECT_EQ(px(166 + 6, cell_top(0) + 13), KICK);
    EXPECT_EQ(px(166 + 6, cell_top(1) + 13), mixc(snare, 0x1C2027, 0.6f));
    EXPECT_TRUE(text_at("SNARE", 16, 106, 1, COL_DIM, COL_BG));
    EXPECT_TRUE(text_at("M", 88, 106, 1, COL_REC, COL_BG));
    EXPECT_TRUE(rect_is(80, 75, 97, 82, COL_BG));  // no mark on the kick row
}

TEST_F(DrawGroove, SwingInTheHeaderAndSwungMarks)
{
    // Straight: nothing under the tempo.
    draw_frame();
    EXPECT_TRUE(rect_is(236, 32, 347, 43, COL_PANEL));

    // At 66 % the second sixteenth of each pair moves from x 18 to x 24:
    // tick 24 sounds at 31.68; ticks 0 and 48 stay.
    put_event(0, DK_CLOSED_HAT);
    put_event(24, DK_KICK);
    put_event(48, DK_SNARE);
    dk_set_swing(e, 66);
    for (bool sequencer : {false, true}) {
        seq_mode = sequencer;
        fill_sentinel();
        draw_frame();
        EXPECT_TRUE(text_at("SWING 66%", 236, 34, 1, COL_TEXT, COL_PANEL)) << sequencer;
    }
    seq_mode = false;
    draw_frame();
    EXPECT_TRUE(rect_is(47, 61, 50, 63, KICK));
    EXPECT_EQ(px(46, 62), COL_PANEL);
    EXPECT_EQ(px(42, 62), COL_RULE);  // step line 1, no longer under a mark
    EXPECT_TRUE(rect_is(60, 65, 63, 67, dk_inst_color[DK_SNARE]));
    EXPECT_TRUE(rect_is(25, 69, 26, 71, dk_inst_color[DK_CLOSED_HAT]));
}

TEST_F(DrawGroove, SequencerHelpShowsTheShiftLayerWhileSelectIsHeld)
{
    seq_mode = true;
    shift_on = true;
    draw_frame();
    EXPECT_TRUE(text_at("D-PAD MOVE   A VELOCITY 127/96/48   X/Y SWING +/-", 16, 394, 1, COL_TEXT,
                        COL_BG));
    EXPECT_TRUE(text_at("R3 MUTE ROW   HOLD L3: KIT SETTINGS   START QUIT", 16, 410, 1, COL_TEXT,
                        COL_BG));
    // An empty cursor step names no velocity.
    EXPECT_TRUE(text_at("STEP 1/32  BAR 1  BEAT 1  ", 16, 432, 1, COL_DIM, COL_BG));
}

TEST_F(DrawGroove, KitPageListsTheCursorRowsSettings)
{
    seq_mode = true;
    kit_open = true;
    cur_row = DK_SNARE;
    kit_param = DK_PARAM_DECAY;
    dk_set_inst_param(e, DK_SNARE, DK_PARAM_LEVEL, -6.0f);
    dk_set_inst_param(e, DK_SNARE, DK_PARAM_TUNE, 3.0f);
    dk_set_inst_param(e, DK_SNARE, DK_PARAM_DECAY, 85.0f);
    dk_set_inst_param(e, DK_SNARE, DK_PARAM_PAN, -0.3f);
    draw_frame();

    // The panel covers everything below the rule; the grid stays.
    EXPECT_TRUE(rect_is(0, 382, 639, 382, COL_RULE));
    EXPECT_TRUE(rect_is(0, 383, 639, 391, COL_PANEL));
    EXPECT_TRUE(rect_is(0, 474, 639, 479, COL_PANEL));
    EXPECT_EQ(px(CELL_X[0] - 2, cell_top(DK_SNARE)), COL_TEXT);  // cursor frame
    EXPECT_TRUE(text_at("KIT: SNARE", 16, 392, 1, dk_inst_color[DK_SNARE], COL_PANEL));
    const struct {
        const char *name, *value;
        uint32_t colour;
    } rows[] = {
        {"LEVEL", "-6.0 DB", COL_DIM},
        {"TUNE", "+3.0 ST", COL_DIM},
        {"DECAY", "85 %", COL_TEXT},
        {"PAN", "L 0.30", COL_DIM},
    };
    for (int p = 0; p < DK_NUM_PARAMS; ++p) {
        SCOPED_TRACE(rows[p].name);
        const int y = 410 + 16 * p;
        EXPECT_TRUE(text_at(p == kit_param ? ">" : " ", 16, y, 1, COL_TEXT, COL_PANEL));
        EXPECT_TRUE(text_at(rows[p].name, 32, y, 1, rows[p].colour, COL_PANEL));
        EXPECT_TRUE(text_at(rows[p].value, 104, y, 1, rows[p].colour, COL_PANEL));
    }
    EXPECT_TRUE(text_at("UP/DOWN     PICK A SETTING", 336, 410, 1, COL_DIM, COL_PANEL));
    EXPECT_TRUE(text_at("RELEASE L3  BACK TO THE GRID", 336, 458, 1, COL_DIM, COL_PANEL));

    // The pan reads as a side and an amount, or the centre.
    const struct {
        float pan;
        const char *text;
    } pans[] = {{0.0f, "CENTRE"}, {1.0f, "R 1.00"}, {-0.05f, "L 0.05"}};
    for (const auto &c : pans) {
        dk_set_inst_param(e, DK_SNARE, DK_PARAM_PAN, c.pan);
        draw_frame();
        EXPECT_TRUE(text_at(c.text, 104, 458, 1, COL_DIM, COL_PANEL)) << c.text;
    }
}

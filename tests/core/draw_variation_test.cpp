// Drawing of steps that vary: the grid's cut corner on steps with
// attributes, the readout's short form of the cursor step's attributes, the
// step page, the keys told once the steps vary, and the header's count-in
// and fill.
#include "draw_helpers.h"

#include <functional>

namespace {

// Sets up an engine and the view state, draws one frame and compares its pixels with rectangles
// and text at fixed places. The view is held in globals such as seq_mode, shift_on, cur_row and
// step_page, and the engine in eng, so a test sets these before it calls draw_frame. A call of
// fill_sentinel before the frame keeps pixels of an earlier picture from passing as freshly drawn
// ones. Where the cases of a table must not affect each other, the loop replaces the engine and
// points both e and eng at the new one.
constexpr uint32_t KICK = 0xD2372B;
constexpr uint32_t FILL = 0xF2C14E;
// Left edges of the 32 cells. They are 16 pixels apart within a beat, 18 from beat to beat (148 to
// 166) and 22 between steps 15 and 16 (346 to 368), so an x is looked up here and not multiplied
// out.
constexpr int CELL_X[32] = {100, 116, 132, 148, 166, 182, 198, 214, 232, 248, 264,
                            280, 298, 314, 330, 346, 368, 384, 400, 416, 434, 450,
                            466, 482, 500, 516, 532, 548, 566, 582, 598, 614};
constexpr int CELL_TOP = 66;  // row 0

// The kick's cell at step k: whole, or with its top right corner cut (a
// triangle five pixels wide on the top row, one narrower on each row below).
::testing::AssertionResult kick_cell(int k, bool cut, uint32_t colour = KICK)
{
    const int x = CELL_X[k];
    for (int i = 0; i < 5; ++i) {
        // For step 5, x is 182: cut, row 0 keeps 182 to 189 and loses 190 to 194, and row 4 loses
        // 194 alone. Uncut, the edge is one past the last column, so the body spans all 13 pixels.
        const int edge = cut ? x + 8 + i : x + 13;  // the first cut column
        auto body = rect_is(x, CELL_TOP + i, edge - 1, CELL_TOP + i, colour);
        if (!body)
            return body << " (step " << k << ", row " << i << ")";
        if (cut) {
            auto corner = rect_is(edge, CELL_TOP + i, x + 12, CELL_TOP + i, COL_BG);
            if (!corner)
                return corner << " (step " << k << ", corner row " << i << ")";
        }
    }
    return rect_is(x, CELL_TOP + 5, x + 12, CELL_TOP + 25, colour) << " (step " << k << ")";
}

using DrawVariation = EngineFixture;

}  // namespace

TEST_F(DrawVariation, GridCutsTheCornerOfStepsThatVary)
{
    seq_mode = true;
    // Puts the cursor on another row than the kick's row 0, whose cells are compared.
    cur_row = 9;
    // Each pair sets one attribute of kick step 5 and puts it back to its default. The cases share
    // one engine, so a reset that left something behind would spoil the cases after it.
    const struct {
        const char *name;
        std::function<void(dk_engine *)> vary, reset;
    } cases[] = {
        {"chance", [](dk_engine *en) { dk_set_step_chance(en, DK_KICK, 5, 50); },
         [](dk_engine *en) { dk_set_step_chance(en, DK_KICK, 5, 100); }},
        {"condition", [](dk_engine *en) { dk_set_step_condition(en, DK_KICK, 5, 1, 2); },
         [](dk_engine *en) { dk_set_step_condition(en, DK_KICK, 5, 1, 1); }},
        {"fill", [](dk_engine *en) { dk_set_step_fill(en, DK_KICK, 5, 1); },
         [](dk_engine *en) { dk_set_step_fill(en, DK_KICK, 5, 0); }},
        {"ratchet", [](dk_engine *en) { dk_set_step_ratchet(en, DK_KICK, 5, 3); },
         [](dk_engine *en) { dk_set_step_ratchet(en, DK_KICK, 5, 1); }},
        {"flam", [](dk_engine *en) { dk_set_step_flam(en, DK_KICK, 5, 1); },
         [](dk_engine *en) { dk_set_step_flam(en, DK_KICK, 5, 0); }},
    };
    // Step 4 stays plain throughout. It shows that the cut belongs to the one step with the
    // attribute and not to its neighbours or the whole row.
    dk_toggle_step(e, DK_KICK, 4);
    dk_toggle_step(e, DK_KICK, 5);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.vary(e);
        fill_sentinel();
        draw_frame();
        EXPECT_TRUE(kick_cell(5, true));
        EXPECT_TRUE(kick_cell(4, false));
        // Back at the default, the cell is whole again.
        c.reset(e);
        fill_sentinel();
        draw_frame();
        EXPECT_TRUE(kick_cell(5, false));
    }

    // On the playing step's column, softer and muted, the corner is cut too.
    dk_set_step_ratchet(e, DK_KICK, 5, 2);
    dk_set_step_velocity(e, DK_KICK, 5, 48);
    dk_set_mute(e, DK_KICK, 1);
    shift_on = true;
    // A step is 24 ticks, so tick 120 is the start of step 5 and its column is the lit one.
    play_at(5 * 24.0);
    draw_frame();
    // The order of mixing matters: the kick's colour goes halfway to white for the playing column,
    // is then weakened for velocity 48, and last is dimmed for the mute. Mixing in another order
    // gives another colour, and the comparison is exact.
    const uint32_t lit = mixc(velocity_colour(mixc(KICK, 0xFFFFFF, 0.5f), 48, 0x3A404B),
                              0x3A404B, MUTE_DIM);
    EXPECT_TRUE(kick_cell(5, true, lit));
}

TEST_F(DrawVariation, ReadoutEndsWithTheCursorStepsAttributes)
{
    // The cursor is left where the fixture has it, on the kick's step 0, which is why the setups
    // below change that step and each readout begins with STEP 1/32.
    seq_mode = true;
    // The attributes read in a fixed order: chance, condition, fill, ratchet, flam. The last case
    // sets the ratchet before the fill and still expects the fill first. It is also the one case
    // with shift on, and the one whose readout names the velocity.
    const struct {
        const char *name;
        std::function<void(dk_engine *)> setup;
        bool shift;
        const char *readout;  // trailing spaces: nothing drawn after it
    } cases[] = {
        {"plain step", [](dk_engine *) {}, false, "STEP 1/32  BAR 1  BEAT 1      "},
        {"chance", [](dk_engine *en) { dk_set_step_chance(en, DK_KICK, 0, 50); }, false,
         "STEP 1/32  BAR 1  BEAT 1  50%  "},
        {"condition and flam",
         [](dk_engine *en) {
             dk_set_step_condition(en, DK_KICK, 0, 2, 4);
             dk_set_step_flam(en, DK_KICK, 0, 1);
         },
         false, "STEP 1/32  BAR 1  BEAT 1  2:4  FLAM  "},
        {"everything",
         [](dk_engine *en) {
             dk_set_step_chance(en, DK_KICK, 0, 99);
             dk_set_step_condition(en, DK_KICK, 0, 8, 8);
             dk_set_step_fill(en, DK_KICK, 0, 2);
             dk_set_step_ratchet(en, DK_KICK, 0, 4);
             dk_set_step_flam(en, DK_KICK, 0, 1);
         },
         false, "STEP 1/32  BAR 1  BEAT 1  99%  8:8  NOT IN FILL  X4  FLAM  "},
        {"after the velocity",
         [](dk_engine *en) {
             dk_set_step_velocity(en, DK_KICK, 0, 96);
             dk_set_step_ratchet(en, DK_KICK, 0, 2);
             dk_set_step_fill(en, DK_KICK, 0, 1);
         },
         true, "STEP 1/32  BAR 1  BEAT 1  VEL 96  ONLY IN FILL  X2  "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // eng is cleared before the engine goes, so the global does not point at a destroyed one,
        // and is set again once the new engine is known to exist. A fresh engine per case keeps
        // one case's attributes out of the next readout.
        eng = nullptr;
        dk_destroy(e);
        e = dk_create(44100.0);
        ASSERT_NE(e, nullptr);
        eng = e;
        // The step has to be on before setup runs, as the attributes are given to a step that
        // exists.
        dk_toggle_step(e, DK_KICK, 0);
        dk_toggle_step(e, DK_SNARE, 1);
        dk_set_step_chance(e, DK_SNARE, 1, 10);  // another step's: not named
        c.setup(e);
        shift_on = c.shift;
        fill_sentinel();
        draw_frame();
        EXPECT_TRUE(text_at(c.readout, 16, 432, 1, COL_DIM, COL_BG));
    }
}

TEST_F(DrawVariation, StepPageShowsTheCursorStepAndWhatEveryPatternShares)
{
    seq_mode = true;
    step_page.open = true;
    step_page.row = STEP_FILL;
    cur_row = DK_SNARE;
    cur_col = 4;
    const uint32_t snare = dk_inst_color[DK_SNARE];
    struct Row {
        const char *label, *value;
        int x, y;  // of the label; the value sits at x + 88 (left) or + 80 (right)
    };
    // Draws a frame and compares the title, the eight rows and the help lines. The index of a row
    // is compared with step_page.row, so the array must list the rows in the order of the page,
    // left column first.
    auto check = [&](const char *title, const Row (&rows)[8]) {
        fill_sentinel();
        draw_frame();
        EXPECT_TRUE(rect_is(0, 383, FB_W - 1, 389, COL_PANEL));
        EXPECT_TRUE(text_at(title, 16, 390, 1, snare, COL_PANEL));
        EXPECT_TRUE(text_at("HUMANISE, COUNT-IN: ALL PATTERNS", 336, 390, 1, COL_DIM, COL_PANEL));
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(rows[i].label);
            const bool chosen = i == step_page.row;
            const uint32_t ink = chosen ? COL_TEXT : COL_DIM;
            // The marker sits 16 pixels left of the label. Rows that are not chosen are compared
            // with a space, so a second marker would fail.
            EXPECT_TRUE(text_at(chosen ? ">" : " ", rows[i].x - 16, rows[i].y, 1, COL_TEXT,
                                COL_PANEL));
            EXPECT_TRUE(text_at(rows[i].label, rows[i].x, rows[i].y, 1, ink, COL_PANEL));
            // Labels at x 32 have their value at 120, those at x 352 at 432; 336 is where the
            // right half begins.
            EXPECT_TRUE(text_at(rows[i].value, rows[i].x + (rows[i].x < 336 ? 88 : 80), rows[i].y,
                                1, ink, COL_PANEL));
        }
        EXPECT_TRUE(text_at("UP/DOWN PICK   LEFT/RIGHT CHANGE", 336, 449, 1, COL_DIM, COL_PANEL));
        EXPECT_TRUE(text_at("A STEP ON/OFF   B BACK TO THE GRID", 336, 464, 1, COL_DIM, COL_PANEL));
    };

    dk_toggle_step(e, DK_SNARE, 4);
    // Column 4 is told as step 5, counted from one. The two spaces after SNARE make sure that NO
    // HIT is not drawn for a step that is on.
    check("STEP 5/32: SNARE  ", {{"CHANCE", "100 %", 32, 404},
                                 {"CONDITION", "1:1  EVERY PASS", 32, 419},
                                 {"FILL", "ALWAYS", 32, 434},
                                 {"RATCHET", "1 HIT", 32, 449},
                                 {"FLAM", "OFF", 32, 464},
                                 {"TIMING", "OFF", 352, 404},
                                 {"VELOCITY", "OFF", 352, 419},
                                 {"COUNT-IN", "OFF", 352, 434}});

    // From here each of the eight settings differs from its default, so a row that shows a fixed
    // text or another row's value is caught.
    dk_set_step_chance(e, DK_SNARE, 4, 37);
    dk_set_step_condition(e, DK_SNARE, 4, 3, 5);
    dk_set_step_fill(e, DK_SNARE, 4, 2);
    dk_set_step_ratchet(e, DK_SNARE, 4, 4);
    dk_set_step_flam(e, DK_SNARE, 4, 1);
    dk_set_humanize(e, 2.5f, 12);
    dk_set_count_in(e, 1);
    // Moves the choice to another row, so the marker and the bright ink are seen to follow
    // step_page.row.
    step_page.row = FEEL_VELOCITY;
    check("STEP 5/32: SNARE  ", {{"CHANCE", "37 %", 32, 404},
                                 {"CONDITION", "3:5  PASS 3 OF 5", 32, 419},
                                 {"FILL", "NOT IN FILL", 32, 434},
                                 {"RATCHET", "4 HITS", 32, 449},
                                 {"FLAM", "ON", 32, 464},
                                 {"TIMING", "+/-2.5 MS", 352, 404},
                                 {"VELOCITY", "+/-12", 352, 419},
                                 {"COUNT-IN", "ON, ONE BAR", 352, 434}});

    // An empty step: dashes, and the shared settings as they are.
    cur_col = 5;
    // A whole number of milliseconds is written without decimals: 7.0 gives +/-7 MS, where 2.5
    // gave +/-2.5 MS.
    dk_set_humanize(e, 7.0f, 12);
    check("STEP 6/32: SNARE  NO HIT", {{"CHANCE", "- ", 32, 404},
                                       {"CONDITION", "- ", 32, 419},
                                       {"FILL", "- ", 32, 434},
                                       {"RATCHET", "- ", 32, 449},
                                       {"FLAM", "- ", 32, 464},
                                       {"TIMING", "+/-7 MS", 352, 404},
                                       {"VELOCITY", "+/-12", 352, 419},
                                       {"COUNT-IN", "ON, ONE BAR", 352, 434}});

    // L3 held: the kit page lies over it.
    kit_open = true;
    // No sentinel here: the step page is still in the picture and step_page.open still true, so
    // the kit page has to cover it.
    draw_frame();
    EXPECT_TRUE(text_at("KIT: SNARE", 16, 392, 1, snare, COL_PANEL));
}

TEST_F(DrawVariation, StepPageAndFillKeysAreToldOnceTheStepsVary)
{
    // Besides a step's attribute, either half of humanise or the count-in alone is enough for the
    // keys to be told. The two humanise cases leave the other value at zero to show this.
    const struct {
        const char *name;
        std::function<void(dk_engine *)> setup;
        bool told;
    } cases[] = {
        {"plain steps", [](dk_engine *) {}, false},
        {"a step's chance", [](dk_engine *en) { dk_set_step_chance(en, DK_KICK, 0, 50); }, true},
        {"humanise timing", [](dk_engine *en) { dk_set_humanize(en, 1.0f, 0); }, true},
        {"humanise velocity", [](dk_engine *en) { dk_set_humanize(en, 0.0f, 1); }, true},
        {"count-in", [](dk_engine *en) { dk_set_count_in(en, 1); }, true},
        // Attributes of another pattern's steps are not this one's.
        {"another pattern's step",
         [](dk_engine *en) {
             dk_select_pattern(en, 3);
             dk_toggle_step(en, DK_KICK, 0);
             dk_set_step_flam(en, DK_KICK, 0, 1);
             // Going back to pattern 0 matters, as the frame shows the selected pattern; left on
             // pattern 3, the flam would rightly bring the keys out.
             dk_select_pattern(en, 0);
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        eng = nullptr;
        dk_destroy(e);
        e = dk_create(44100.0);
        ASSERT_NE(e, nullptr);
        eng = e;
        // Both steps are on in the plain case too, so having steps is not what brings the keys
        // out.
        dk_toggle_step(e, DK_KICK, 0);
        dk_toggle_step(e, DK_SNARE, 4);
        c.setup(e);

        seq_mode = true;
        shift_on = true;
        fill_sentinel();
        draw_frame();
        // With shift held in the sequencer, the line holds the keys or is background up to the
        // right edge.
        EXPECT_TRUE(c.told ? text_at("   B STEP PAGE   L2 FILL ", 408, 394, 1, COL_TEXT, COL_BG)
                           : rect_is(408, 394, FB_W - 1, 401, COL_BG));
        seq_mode = false;
        shift_on = false;
        fill_sentinel();
        draw_frame();
        // In the pads view the hint shows without shift. When it is not told, the check starts at
        // x 256, well left of the text, so a hint drawn further left is found too.
        EXPECT_TRUE(c.told ? text_at("HOLD SELECT+L2: FILL ", 456, 458, 1, COL_DIM, COL_BG)
                           : rect_is(256, 458, FB_W - 1, 465, COL_BG));
    }
}

TEST_F(DrawVariation, HeaderCountsTheCountInDownAndShowsTheFill)
{
    dk_set_count_in(e, 1);
    dk_toggle_record(e);
    // Four beats are left at the start of the count, before any sound has been rendered.
    ASSERT_EQ(dk_counting_in(e), 4);
    const struct {
        double at;  // ticks into the bar of clicks
        const char *label;
    } cases[] = {{0.0, "REC IN 4"}, {95.0, "REC IN 4"}, {96.0, "REC IN 3"}, {300.0, "REC IN 1"}};
    for (bool sequencer : {false, true}) {
        seq_mode = sequencer;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.label);
            // The position is set directly in the engine, so a frame can be drawn at an exact tick
            // without rendering audio up to it.
            e->count_pos = c.at;
            fill_sentinel();
            draw_frame();
            EXPECT_TRUE(text_at(c.label, 404, 14, 2, COL_REC, COL_PANEL));
            EXPECT_TRUE(rect_is(380, 12, 397, 29, COL_REC));
        }
    }
    // Recording without a count-in says REC alone.
    dk_stop(e);
    dk_set_count_in(e, 0);
    dk_toggle_record(e);
    draw_frame();
    EXPECT_TRUE(text_at("REC", 404, 14, 2, COL_REC, COL_PANEL));
    // REC at double size ends at x 451. The last frame had REC IN 1 here and no sentinel was
    // filled in, so the header must have painted over the rest of that label.
    EXPECT_TRUE(rect_is(452, 12, 551, 31, COL_PANEL));

    // The fill while it is on, beside nothing else.
    EXPECT_TRUE(rect_is(560, 34, FB_W - 1, 43, COL_PANEL));
    dk_set_fill(e, 1);
    draw_frame();
    EXPECT_TRUE(text_at("FILL", 600, 34, 1, FILL, COL_PANEL));
    EXPECT_TRUE(rect_is(560, 34, 599, 43, COL_PANEL));
}

// The pointer through retro_run: a press (a touch going down, or the mouse's
// left button) on a pad hits its drum once and on a grid cell switches that
// step, both hit-tested against the rectangles on the picture; presses
// elsewhere, holds, releases, the song page and netplay do nothing, and
// nothing is drawn for the pointer. The mapping of coordinates to pixels
// undoes RetroArch's.
#include "draw_helpers.h"
#include "frontend_fixture.h"
#include "session.h"

#include <string>
#include <vector>

namespace {

// RetroArch's coordinate for the left edge of window pixel w of a window
// `window` pixels across.
int retroarch_coord(int w, int window) { return (int)((int64_t)w * 0xfffe / window) - 0x7fff; }

TEST(PointerMapping, EdgesCentreAndValuesBeyondTheRange)
{
    struct Case {
        int value, size, pixel;
    };
    const Case cases[] = {
        {-0x8000, FB_W, 0},   {-40000, FB_W, 0},   {-0x7fff, FB_W, 0},  {-32666, FB_W, 0},
        {-32665, FB_W, 1},    {0, FB_W, 320},      {0x7ffe, FB_W, 639}, {0x7fff, FB_W, 639},
        {40000, FB_W, 639},   {-0x8000, FB_H, 0},  {-0x7fff, FB_H, 0},  {-32632, FB_H, 0},
        {-32631, FB_H, 1},    {0, FB_H, 240},      {0x7fff, FB_H, 479}, {40000, FB_H, 479},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pointer_pixel(c.value, c.size), c.pixel) << c.value << " over " << c.size;
}

// Every pixel of a window at scale 1 and at whole and quarter scales lands
// on the picture's pixel under it.
TEST(PointerMapping, UndoesRetroArchsTruncationAtEveryPixel)
{
    for (int size : {FB_W, FB_H}) {
        for (int quarters : {4, 5, 6, 8, 9, 12, 16, 24, 64}) {
            const int window = size * quarters / 4;
            for (int w = 0; w < window; w++)
                ASSERT_EQ(pointer_pixel(retroarch_coord(w, window), size), w * size / window)
                    << "pixel " << w << " of " << window;
        }
    }
}

// The pads' bodies as the pads view draws them, in instrument order:
// columns [left, right], rows [top, bottom].
struct PadRect {
    int inst, left, top, right, bottom;
};
const PadRect PAD_RECTS[DK_NUM_INST] = {
    {DK_KICK, 438, 330, 533, 393},     {DK_SNARE, 540, 258, 635, 321},
    {DK_CLOSED_HAT, 336, 258, 431, 321}, {DK_OPEN_HAT, 438, 186, 533, 249},
    {DK_HIGH_TOM, 106, 186, 201, 249}, {DK_MID_TOM, 4, 258, 99, 321},
    {DK_LOW_TOM, 106, 330, 201, 393},  {DK_CLAP, 208, 258, 303, 321},
    {DK_CRASH, 8, 124, 103, 167},      {DK_RIDE, 110, 124, 205, 167},
};

// The grid's rows: 26 pixels high, 31 apart, from row 66.
constexpr int CELL_TOP0 = 66, ROW_PITCH = 31, CELL_H = 26;
int cell_top(int r) { return CELL_TOP0 + ROW_PITCH * r; }

class FrontendPointer : public FrontendTest {
protected:
    // Touch k down at picture pixel (x, y), as RetroArch reports a window at
    // scale 1; or up.
    static void put(int k, int x, int y)
    {
        fe_pointer.touch[k] = {fe_pointer_coord(x, FB_W), fe_pointer_coord(y, FB_H), true};
    }
    static void lift(int k) { fe_pointer.touch[k].down = false; }
    // One press of touch 0 at (x, y): down for a frame with the buttons
    // held, up in the next.
    void press(int x, int y, uint32_t buttons = 0)
    {
        put(0, x, y);
        run(buttons);
        lift(0);
        run();
    }
    static std::vector<int> hit_counts()
    {
        std::vector<int> n;
        for (int i = 0; i < DK_NUM_INST; i++)
            n.push_back(dk_hit_count(eng, i));
        return n;
    }
    // The hits since `before`, one count per drum.
    static std::vector<int> hits_since(const std::vector<int> &before)
    {
        std::vector<int> n = hit_counts();
        for (int i = 0; i < DK_NUM_INST; i++)
            n[i] -= before[i];
        return n;
    }
    static std::vector<int> one_hit(int inst)
    {
        std::vector<int> n(DK_NUM_INST, 0);
        n[inst] = 1;
        return n;
    }
    void to_sequencer()
    {
        tap(pad::R2);
        ASSERT_TRUE(seq_mode);
    }
    // The cells the picture shows on grid row r, as [left, right] column
    // pairs from the left: the runs off the background in the row's middle
    // (row r must not hold a cursor, whose frame fills the gaps).
    static std::vector<std::pair<int, int>> drawn_cells(int r)
    {
        std::vector<std::pair<int, int>> cells;
        const int y = cell_top(r) + CELL_H / 2;
        for (int x = 99; x < FB_W; x++) {
            if (px(x, y) == COL_BG)
                continue;
            const int left = x;
            while (x + 1 < FB_W && px(x + 1, y) != COL_BG)
                x++;
            cells.emplace_back(left, x);
        }
        return cells;
    }
};

TEST_F(FrontendPointer, ATouchOnEachPadHitsItsDrumFromEdgeToEdgeAndNotBeyond)
{
    boot();
    run();
    for (const PadRect &p : PAD_RECTS) {
        SCOPED_TRACE(dk_inst_name[p.inst]);
        // The table is the picture's: the pad's border in its corners, the
        // background beside them.
        ASSERT_EQ(px(p.left, p.top), dk_inst_color[p.inst]);
        ASSERT_EQ(px(p.right, p.bottom), dk_inst_color[p.inst]);
        ASSERT_EQ(px(p.left - 1, p.top), COL_BG);
        ASSERT_EQ(px(p.right + 1, p.bottom), COL_BG);
        const int cx = (p.left + p.right) / 2, cy = (p.top + p.bottom) / 2;
        struct Spot {
            int x, y;
            bool hits;
        };
        const Spot spots[] = {
            {cx, cy, true},           {p.left, p.top, true},        {p.right, p.top, true},
            {p.left, p.bottom, true}, {p.right, p.bottom, true},    {p.left - 1, cy, false},
            {p.right + 1, cy, false}, {cx, p.top - 1, false},       {cx, p.bottom + 1, false},
        };
        for (const Spot &s : spots) {
            SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
            const std::vector<int> before = hit_counts();
            press(s.x, s.y);
            EXPECT_EQ(hits_since(before), s.hits ? one_hit(p.inst) : std::vector<int>(DK_NUM_INST, 0));
        }
    }
}

// A press is the rising edge: a touch held hits once, a second press hits
// again; the mouse's left button presses touch 0's place; the pointer and
// the mouse down together, two touches on one pad, or a touch and the pad's
// button in one frame hit once.
TEST_F(FrontendPointer, OnlyAPressHitsAndADrumSoundsOnceAFrame)
{
    boot();
    const PadRect kick = PAD_RECTS[DK_KICK], snare = PAD_RECTS[DK_SNARE];
    std::vector<int> before = hit_counts();
    put(0, kick.left + 5, kick.top + 5);
    run_frames(20);
    EXPECT_EQ(hits_since(before), one_hit(DK_KICK)) << "held";
    fe_pointer.touch[0].x = fe_pointer_coord(snare.left + 5, FB_W);
    fe_pointer.touch[0].y = fe_pointer_coord(snare.top + 5, FB_H);
    run_frames(5);
    EXPECT_EQ(hits_since(before), one_hit(DK_KICK)) << "moved while held onto another pad";
    lift(0);
    run_frames(5);
    EXPECT_EQ(hits_since(before), one_hit(DK_KICK)) << "released";

    // The mouse alone, then with the pointer's PRESSED at once.
    before = hit_counts();
    fe_pointer.mouse_left = true;
    run();
    fe_pointer.touch[0].down = true;
    run();
    fe_pointer.mouse_left = false;
    run();
    EXPECT_EQ(hits_since(before), one_hit(DK_SNARE)) << "the mouse, then both, then the pointer";
    lift(0);
    run();

    before = hit_counts();
    put(0, snare.left, snare.top);
    put(1, snare.right, snare.bottom);
    run(pad::A);
    lift(0);
    lift(1);
    run();
    EXPECT_EQ(hits_since(before), one_hit(DK_SNARE)) << "two touches and A on the snare";
}

// Ten touches down in one frame, one on each pad, hit every drum once; while
// recording each hit goes into the loop at full velocity, as a button's does.
TEST_F(FrontendPointer, SeveralTouchesEachHitAndRecord)
{
    boot();
    tap(pad::R);
    ASSERT_TRUE(dk_recording(eng));
    const std::vector<int> before = hit_counts();
    for (int k = 0; k < MAX_TOUCHES; k++) {
        const PadRect &p = PAD_RECTS[(k + 3) % DK_NUM_INST];
        put(k, p.left + k, p.bottom - k);
    }
    run();
    EXPECT_EQ(hits_since(before), std::vector<int>(DK_NUM_INST, 1));
    run_frames(3);
    EXPECT_EQ(hits_since(before), std::vector<int>(DK_NUM_INST, 1)) << "held";
    ASSERT_EQ(dk_event_count(eng), DK_NUM_INST);
    bool recorded[DK_NUM_INST] = {};
    for (int i = 0; i < DK_NUM_INST; i++) {
        EXPECT_EQ(dk_events(eng)[i].vel, PLAY_VELOCITY);
        recorded[dk_events(eng)[i].inst] = true;
    }
    for (int i = 0; i < DK_NUM_INST; i++)
        EXPECT_TRUE(recorded[i]) << dk_inst_name[i];
    tap(pad::L);  // stopped: no hit of the loop's from here on
    ASSERT_FALSE(dk_playing(eng));
    // One let go and put down again hits again; the others stay held.
    lift(4);
    run();
    put(4, PAD_RECTS[DK_KICK].left, PAD_RECTS[DK_KICK].top);
    run();
    std::vector<int> want(DK_NUM_INST, 1);
    want[DK_KICK] = 2;
    EXPECT_EQ(hits_since(before), want);
}

// Presses off the pads and the cells (the header, the timeline, the gaps,
// the footer, values beyond the picture), touches held, moved and let go,
// and a press in the frame that switches the view do nothing, and nothing is
// drawn for them: the pictures and the sound are those of the same session
// without the pointer.
TEST_F(FrontendPointer, PressesElsewhereDoNothingAndNothingIsDrawn)
{
    struct Frame {
        uint32_t buttons;
        int x, y;  // touch 0's place; x < 0: up
    };
    const std::vector<Frame> session = {
        {pad::L, -1, 0},      {0, 320, 20},   {0, -1, 0},     {0, 300, 80},   {0, -1, 0},
        {0, 104, 150},        {0, -1, 0},     {0, 320, 240},  {0, 330, 240},  {0, -1, 0},
        {0, 300, 440},        {0, -1, 0},     {0, 0, 0},      {0, -1, 0},     {0, 639, 479},
        {pad::B, -1, 0},      {pad::R2, 486, 362}, {0, -1, 0}, {0, 50, 75},  {0, -1, 0},
        {0, 98, 80},          {0, -1, 0},     {0, 113, 80},   {0, -1, 0},     {0, 150, 64},
        {0, -1, 0},           {0, 150, 92},   {0, -1, 0},     {0, 300, 400},  {0, -1, 0},
        {pad::R2, 150, 80},   {0, -1, 0},     {0, 320, 470},  {0, -1, 0},
    };
    std::vector<uint64_t> pictures[2];
    std::vector<std::vector<int16_t>> sound[2];
    std::vector<uint8_t> image[2];
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1) {
            shutdown();
            reset_core_state();
            fe_reset_record();
            fe_pointer = pointer_input{};
        }
        boot();
        for (const Frame &f : session) {
            if (pass == 0 && f.x >= 0)
                put(0, f.x, f.y);
            else
                lift(0);
            run(f.buttons);
            pictures[pass].push_back(fe_digest(fb, sizeof fb));
            sound[pass].push_back(fe.audio.back());
        }
        // Values beyond the range, off the picture: on its edges.
        for (int16_t v : {(int16_t)-0x8000, (int16_t)0x7fff}) {
            if (pass == 0)
                fe_pointer.touch[0] = {v, v, true};
            run();
            lift(0);
            run();
            pictures[pass].push_back(fe_digest(fb, sizeof fb));
        }
        image[pass] = current_image();
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(sound[0], sound[1]);
    EXPECT_EQ(image[0], image[1]);
}

// In the sequencer a press on a cell switches it on and a second one off,
// from the cell's first column and row to its last and not in the gaps
// around it, for every cell the picture shows: the default grid, the second
// page of 64 steps and a meter of seven triplet beats, whose gaps differ.
TEST_F(FrontendPointer, ATouchOnEachDrawnCellSwitchesItsStep)
{
    struct Case {
        const char *name;
        int length, scale, beats;
        uint32_t to_page;  // pressed before: brings the cursor to the page
        int first;         // the page's first step
    };
    const Case cases[] = {
        {"two bars of sixteenths", 32, 4, 4, 0, 0},
        {"the second page of 64 steps", 64, 4, 4, pad::LEFT, 32},
        {"seven beats of triplets", 48, 3, 7, 0, 0},
    };
    boot();
    to_sequencer();
    const int r = 5;  // the cursor stays on row 0 until the first touch
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dk_clear(eng);
        players[0].cur_row = 0;
        players[0].cur_col = 0;
        dk_set_pattern_length(eng, c.length);
        dk_set_pattern_scale(eng, c.scale);
        dk_set_beats_per_bar(eng, c.beats);
        if (c.to_page)
            tap(c.to_page);
        run();
        const std::vector<std::pair<int, int>> cells = drawn_cells(r);
        ASSERT_EQ((int)cells.size(), std::min(GRID_COLUMNS, c.length - c.first));
        for (size_t j = 0; j < cells.size(); j++) {
            const int step = c.first + (int)j;
            const int left = cells[j].first, right = cells[j].second;
            SCOPED_TRACE(step);
            press(left, cell_top(r));
            EXPECT_EQ(dk_step_mask64(eng, r), 1ull << step) << "on from its top left";
            EXPECT_EQ(players[0].cur_row, r);
            EXPECT_EQ(cursor_step(players[0]), step) << "the cursor follows";
            press(right, cell_top(r) + CELL_H - 1);
            EXPECT_EQ(dk_step_mask64(eng, r), 0u) << "off from its bottom right";
            press(right + 1, cell_top(r) + 3);
            press(left, cell_top(r) - 1);
            press(left, cell_top(r) + CELL_H);
            EXPECT_EQ(dk_step_mask64(eng, r), 0u) << "the gaps around it";
            for (int i = 0; i < DK_NUM_INST; i++)
                ASSERT_EQ(dk_step_mask64(eng, i), 0u) << "row " << i;
        }
    }
}

// While the loop plays, the grid shows the playhead's page: a touch there
// switches the step on that page, even with the cursor on another one; the
// grid then shows the touched step's page. SELECT held makes a touch cycle a
// step's velocity as SELECT+A does; a touch and A on one step in a frame
// switch it once, and touches on the song page and in a frame that opens it
// do nothing.
TEST_F(FrontendPointer, TouchesOnTheGridFollowTheScreenAndTheFirstPlayersShift)
{
    boot();
    dk_set_pattern_length(eng, 64);
    to_sequencer();
    tap(pad::LEFT);  // the cursor on step 64, page 2
    tap(pad::L);
    run_frames(EDIT_PAGE_FRAMES + 10);
    ASSERT_LT(dk_position(eng), DK_LOOP_TICKS) << "the playhead on page 1";
    const std::vector<std::pair<int, int>> cells = drawn_cells(3);
    ASSERT_EQ(cells.size(), (size_t)GRID_COLUMNS);
    press(cells[20].first, cell_top(3) + 1);
    EXPECT_EQ(dk_step_mask64(eng, 3), 1ull << 20);
    EXPECT_EQ(cursor_step(players[0]), 20);
    tap(pad::L);  // stopped: the cursor's page, still page 1
    run();

    // SELECT+touch: 127 -> 96 -> 48; an empty step stays empty.
    press(cells[20].first, cell_top(3) + 1, pad::SELECT);
    EXPECT_EQ(dk_step_velocity(eng, 3, 20), 96);
    press(cells[20].first, cell_top(3) + 1, pad::SELECT);
    EXPECT_EQ(dk_step_velocity(eng, 3, 20), 48);
    press(cells[21].first, cell_top(3) + 1, pad::SELECT);
    EXPECT_EQ(dk_step_mask64(eng, 3), 1ull << 20);

    // A on the cursor's step (now 21) and a touch on it in one frame.
    press(cells[21].first, cell_top(3) + 1, pad::A);
    EXPECT_EQ(dk_step_mask64(eng, 3), 1ull << 20 | 1ull << 21);

    // The song page: opened in the frame of a touch, and touched while open.
    put(0, cells[5].first, cell_top(3) + 1);
    run(pad::SELECT | pad::R2);
    lift(0);
    run();
    ASSERT_TRUE(song_page.open);
    press(cells[5].first, cell_top(3) + 1);
    press(100, 66);
    EXPECT_EQ(dk_step_mask64(eng, 3), 1ull << 20 | 1ull << 21);
    EXPECT_EQ(cursor_step(players[0]), 21);
}

// While netplay runs the pointer is not read: presses do nothing and a touch
// held when it started is let go, so a peer never plays what the others
// cannot see.
TEST_F(FrontendPointer, NetplayLeavesThePointerAlone)
{
    boot();
    const PadRect kick = PAD_RECTS[DK_KICK];
    put(1, kick.left, kick.top);
    run();
    ASSERT_TRUE(pointer.held[1]);
    fe_config.savestate_context = RETRO_SAVESTATE_CONTEXT_ROLLBACK_NETPLAY;
    std::vector<uint8_t> state(retro_serialize_size());
    ASSERT_TRUE(retro_serialize(state.data(), state.size()));
    const std::vector<int> before = hit_counts();
    fe.queries.clear();
    lift(1);
    run();
    put(0, kick.left, kick.top);
    fe_pointer.mouse_left = true;
    run();
    EXPECT_EQ(hits_since(before), std::vector<int>(DK_NUM_INST, 0));
    for (const input_query &q : fe.queries)
        EXPECT_EQ(q.device, (unsigned)RETRO_DEVICE_JOYPAD);
    EXPECT_FALSE(pointer.held[0] || pointer.held[1]);
}

}  // namespace

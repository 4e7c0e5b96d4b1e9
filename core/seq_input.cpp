// The sequencer view's buttons, for each player in turn: its cursor moves
// over the current pattern's step grid (wrapping, holding repeats) and A
// switches the step under it; X/Y change the tempo, B plays the cursor row's
// drum, L2 switches quantize and R3 mutes the cursor row's drum. SELECT is a
// player's shift: A cycles the step's velocity, X/Y change the swing and B
// opens the step page (its buttons are in step_input.cpp). While L3 is held
// the D-pad works the kit page of the cursor row's drum instead of the
// cursor. The tempo, the swing and quantize act once a frame whoever
// presses them; a step, a mute or a drum heard both switch in one frame
// acts once (see input.cpp). A touch on a cell (pointer.cpp) brings the first
// player's cursor there and works the step as that player's A.
#include "core.h"
#include "libretro_api.h"

namespace {

// Step velocities SELECT+A steps through, loudest first: accent, normal, ghost.
constexpr int VEL_NORMAL = 96;
constexpr int VEL_GHOST = 48;

// One press of LEFT/RIGHT on the kit page moves a setting by MUL / DIV of
// its unit: 1 dB, 1 semitone, 5 %, 0.1 of the pan range. The value is
// formed as n * MUL / DIV from a whole n so that steps never drift.
struct KitStep {
    float mul, div;
};
constexpr KitStep KIT_STEP[DK_NUM_PARAMS] = {{1.0f, 1.0f}, {1.0f, 1.0f}, {5.0f, 1.0f}, {1.0f, 10.0f}};

// The grid shows player p's cursor for a while.
void show_cursor(int p) { shared.seq_grid = SeqGrid{EDIT_PAGE_FRAMES, p}; }

// SELECT+A: accent 127 -> normal 96 -> ghost 48 -> accent. A step between
// those levels (recorded or loaded) goes to the next one down; an empty step
// stays empty.
void cycle_velocity(const Player &pl)
{
    const int step = cursor_step(pl);
    const int v = dk_step_velocity(eng, pl.cur_row, step);
    if (v == 0)
        return;
    const int next = v > VEL_NORMAL ? VEL_NORMAL : v > VEL_GHOST ? VEL_GHOST : PLAY_VELOCITY;
    dk_set_step_velocity(eng, pl.cur_row, step, next);
}

// Moves the cursor row's kit setting one step up (dir 1) or down (-1). A
// value off the grid (from a loaded pattern) goes to the nearest grid value
// in that direction; the engine clamps at the ends.
void kit_step(const Player &pl, int param, int dir)
{
    const KitStep k = KIT_STEP[param];
    const float n = grid_next(dk_inst_param(eng, pl.cur_row, param) * k.div / k.mul, dir);
    dk_set_inst_param(eng, pl.cur_row, param, n * k.mul / k.div);
}

// The D-pad while L3 is held: UP/DOWN pick the setting, LEFT/RIGHT change it.
void kit_buttons(Player &pl)
{
    if (repeat_fires(pl, RETRO_DEVICE_ID_JOYPAD_UP))
        pl.kit_param = (pl.kit_param + DK_NUM_PARAMS - 1) % DK_NUM_PARAMS;
    if (repeat_fires(pl, RETRO_DEVICE_ID_JOYPAD_DOWN))
        pl.kit_param = (pl.kit_param + 1) % DK_NUM_PARAMS;
    if (repeat_fires(pl, RETRO_DEVICE_ID_JOYPAD_LEFT))
        kit_step(pl, pl.kit_param, -1);
    if (repeat_fires(pl, RETRO_DEVICE_ID_JOYPAD_RIGHT))
        kit_step(pl, pl.kit_param, 1);
}

// The cursor wraps within the rows and within the current pattern's steps;
// a move brings the grid to the cursor's page.
void cursor_buttons(int p)
{
    Player &pl = players[p];
    const int n = dk_pattern_length(eng);
    const int32_t was_row = pl.cur_row, was_col = pl.cur_col;
    if (repeat_fires(pl, RETRO_DEVICE_ID_JOYPAD_UP))
        pl.cur_row = (pl.cur_row + DK_NUM_INST - 1) % DK_NUM_INST;
    if (repeat_fires(pl, RETRO_DEVICE_ID_JOYPAD_DOWN))
        pl.cur_row = (pl.cur_row + 1) % DK_NUM_INST;
    if (repeat_fires(pl, RETRO_DEVICE_ID_JOYPAD_LEFT))
        pl.cur_col = (cursor_step(pl) + n - 1) % n;
    if (repeat_fires(pl, RETRO_DEVICE_ID_JOYPAD_RIGHT))
        pl.cur_col = (cursor_step(pl) + 1) % n;
    if (pl.cur_row != was_row || pl.cur_col != was_col)
        show_cursor(p);
}

// The kit page held, the step page open or the grid's cursor: what each
// player's D-pad works. The kit page lies over the step page while L3 is
// down.
void page_buttons(int p)
{
    Player &pl = players[p];
    pl.kit_open = pl.held[RETRO_DEVICE_ID_JOYPAD_L3];
    if (pl.kit_open) {
        if (pressed(pl, RETRO_DEVICE_ID_JOYPAD_L3))
            shared.panel = p;
        kit_buttons(pl);
    } else if (pl.step_page.open) {
        step_buttons(p);
    } else {
        cursor_buttons(p);
    }
}

// X raises and Y lowers the tempo, or with the player's SELECT held the
// swing; both follow the autorepeat. Each change acts once a frame.
void tempo_buttons()
{
    bool faster = false, slower = false, wider = false, narrower = false;
    for (Player &pl : players) {
        if (repeat_fires(pl, RETRO_DEVICE_ID_JOYPAD_X))
            (pl.shift_on ? wider : faster) = true;
        if (repeat_fires(pl, RETRO_DEVICE_ID_JOYPAD_Y))
            (pl.shift_on ? narrower : slower) = true;
    }
    if (wider)
        dk_set_swing(eng, dk_swing(eng) + 1);
    if (faster)
        dk_set_bpm(eng, dk_bpm(eng) + 1);
    if (narrower)
        dk_set_swing(eng, dk_swing(eng) - 1);
    if (slower)
        dk_set_bpm(eng, dk_bpm(eng) - 1);
}

// The steps switched in this frame, so that a step switched twice (by both
// players' A, or by a player's A and a touch) changes once.
constexpr int MAX_EDITS = MAX_PLAYERS + MAX_TOUCHES;
struct Edits {
    int count;
    int row[MAX_EDITS], step[MAX_EDITS];
};

// What A does: the step under player p's cursor on or off, with SELECT its
// velocity.
void edit_step(int p, Edits &edits)
{
    const Player &pl = players[p];
    const int s = cursor_step(pl);
    for (int i = 0; i < edits.count; i++)
        if (edits.row[i] == pl.cur_row && edits.step[i] == s)
            return;
    edits.row[edits.count] = pl.cur_row;
    edits.step[edits.count++] = s;
    if (pl.shift_on)
        cycle_velocity(pl);
    else
        dk_toggle_step(eng, pl.cur_row, s);
    show_cursor(p);
}

// A touch on a cell brings the first player's cursor there and works it as
// that player's A.
void touch_cells(const Touches &touches, Edits &edits)
{
    Player &pl = players[0];
    for (int i = 0; i < touches.cells; i++) {
        pl.cur_row = touches.row[i];
        pl.cur_col = touches.step[i];
        edit_step(0, edits);
    }
}

// B: listens on the kit page and off the step page (a drum once a frame);
// SELECT+B opens the step page and B alone closes it.
void b_button(int p, uint32_t &heard)
{
    Player &pl = players[p];
    if (!pressed(pl, RETRO_DEVICE_ID_JOYPAD_B))
        return;
    if (pl.kit_open || (!pl.step_page.open && !pl.shift_on)) {
        if (!(heard >> pl.cur_row & 1u))
            dk_audition(eng, pl.cur_row, PLAY_VELOCITY);
        heard |= 1u << pl.cur_row;
    } else {
        pl.step_page.open = !pl.step_page.open;
        if (pl.step_page.open)
            shared.panel = p;
    }
}

}  // namespace

// The pages come before B so that a kit change and a listen in one frame are
// heard together. The cells touched come after both players' A; since a touch
// moves the first player's cursor, its B and R3 in the same frame act on the
// row touched.
void sequencer_buttons(const Touches &touches)
{
    for (int p = 0; p < MAX_PLAYERS; p++)
        page_buttons(p);
    tempo_buttons();
    Edits edits = {};
    for (int p = 0; p < MAX_PLAYERS; p++)
        if (pressed(players[p], RETRO_DEVICE_ID_JOYPAD_A))
            edit_step(p, edits);
    touch_cells(touches, edits);
    uint32_t heard = 0;
    for (int p = 0; p < MAX_PLAYERS; p++)
        b_button(p, heard);
    bool quantize = false;
    for (const Player &pl : players)
        quantize = quantize || (pressed(pl, RETRO_DEVICE_ID_JOYPAD_L2) && !pl.shift_on);
    if (quantize)
        dk_set_quantize(eng, dk_quantize(eng) == 0);
    uint32_t muted = 0;
    for (const Player &pl : players) {
        if (!pressed(pl, RETRO_DEVICE_ID_JOYPAD_R3) || (muted >> pl.cur_row & 1u))
            continue;
        muted |= 1u << pl.cur_row;
        dk_set_mute(eng, pl.cur_row, dk_mute(eng, pl.cur_row) == 0);
    }
}

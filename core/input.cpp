// Controller input: reads the sixteen joypad buttons of port 0 once per frame
// and turns them into engine calls. Transport, recording, the click and the
// view switch work in every view, and SELECT+R2 opens the song page (its
// buttons are in song_input.cpp); the pads view plays the drums and R3 picks
// the next pattern (SELECT+R3 the previous one), the sequencer view moves a
// cursor over the current pattern's step grid and edits it. In the sequencer
// view SELECT is a shift (A cycles the step's velocity, X/Y change the
// swing, B opens the step page, whose buttons are in step_input.cpp), R3
// mutes the cursor row's drum, and while L3 is held the D-pad works the kit
// page of that drum instead of the cursor. SELECT and L2 held together are
// the fill switch in every view.
#include "core.h"
#include "libretro_api.h"

#include <cmath>

namespace {

constexpr int NUM_BUTTONS = 16;
constexpr int32_t CLEAR_HOLD_FRAMES = 36;  // R held this long clears the loop
constexpr int32_t REPEAT_DELAY = 20;       // frames before a held key repeats
constexpr int32_t REPEAT_PERIOD = 6;       // frames between repeats
constexpr int VELOCITY = 127;
constexpr int FILL_BUTTON = RETRO_DEVICE_ID_JOYPAD_L2;  // with SELECT held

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
// A value this close to a whole step (in steps) counts as on the grid.
constexpr float GRID_SLACK = 0.01f;

}  // namespace

// Everything here is zero at load and is never reset by an entry point: the
// view, the cursor and the counters survive reset and reload.
bool seq_mode;
int32_t cur_row;
int32_t cur_col;
bool kit_open;
int32_t kit_param;
bool shift_on;
SeqGrid seq_grid;
bool held[NUM_BUTTONS];
bool prev_held[NUM_BUTTONS];
int32_t r1_hold;       // frames R has been down in the current press
bool r1_consumed;      // the current press of R has cleared the loop
int32_t repeat_cnt[NUM_BUTTONS];

// The button that plays each instrument in the pads view.
const int32_t INST_BTN[DK_NUM_INST] = {
    RETRO_DEVICE_ID_JOYPAD_B,      // kick
    RETRO_DEVICE_ID_JOYPAD_A,      // snare
    RETRO_DEVICE_ID_JOYPAD_Y,      // closed hat
    RETRO_DEVICE_ID_JOYPAD_X,      // open hat
    RETRO_DEVICE_ID_JOYPAD_UP,     // high tom
    RETRO_DEVICE_ID_JOYPAD_LEFT,   // mid tom
    RETRO_DEVICE_ID_JOYPAD_DOWN,   // low tom
    RETRO_DEVICE_ID_JOYPAD_RIGHT,  // clap
    RETRO_DEVICE_ID_JOYPAD_L2,     // crash
    RETRO_DEVICE_ID_JOYPAD_L3,     // ride
};

bool pressed(int id) { return held[id] && !prev_held[id]; }

// Autorepeat: acts on the first frame of a hold, then after REPEAT_DELAY
// frames and every REPEAT_PERIOD frames after that.
bool repeat_fires(int id)
{
    if (!held[id]) {
        repeat_cnt[id] = 0;
        return false;
    }
    int32_t c = repeat_cnt[id]++;
    return c == 0 || (c >= REPEAT_DELAY && (c - REPEAT_DELAY) % REPEAT_PERIOD == 0);
}

int direction(int minus, int plus)
{
    const int up = repeat_fires(plus) ? 1 : 0;
    return up - (repeat_fires(minus) ? 1 : 0);
}

float grid_next(float units, int dir)
{
    const float whole = std::nearbyint(units);
    if (std::fabs(units - whole) < GRID_SLACK)
        return whole + static_cast<float>(dir);
    return dir > 0 ? std::ceil(units) : std::floor(units);
}

int cursor_step()
{
    const int n = dk_pattern_length(eng);
    return cur_col < n ? cur_col : n - 1;
}

namespace {

bool released(int id) { return !held[id] && prev_held[id]; }

void scan_buttons()
{
    input_poll_cb();
    for (int id = 0; id < NUM_BUTTONS; id++) {
        prev_held[id] = held[id];
        held[id] = input_state_cb(0, RETRO_DEVICE_JOYPAD, 0, (unsigned)id) != 0;
    }
}

// R: a tap toggles recording when it is released; holding it clears the loop
// once, on its 36th frame, and then the release does nothing.
void record_button()
{
    const int R = RETRO_DEVICE_ID_JOYPAD_R;
    if (pressed(R)) {
        r1_consumed = false;
        r1_hold = 1;
    } else if (held[R] && prev_held[R]) {
        if (++r1_hold == CLEAR_HOLD_FRAMES) {
            dk_clear(eng);
            r1_consumed = true;
        }
    } else if (released(R) && !r1_consumed) {
        dk_toggle_record(eng);
    }
}

// SELECT+A: accent 127 -> normal 96 -> ghost 48 -> accent. A step between
// those levels (recorded or loaded) goes to the next one down; an empty step
// stays empty.
void cycle_velocity()
{
    const int step = cursor_step();
    const int v = dk_step_velocity(eng, cur_row, step);
    if (v == 0)
        return;
    const int next = v > VEL_NORMAL ? VEL_NORMAL : v > VEL_GHOST ? VEL_GHOST : VELOCITY;
    dk_set_step_velocity(eng, cur_row, step, next);
}

// Moves the cursor row's kit setting one step up (dir 1) or down (-1). A
// value off the grid (from a loaded pattern) goes to the nearest grid value
// in that direction; the engine clamps at the ends.
void kit_step(int param, int dir)
{
    const KitStep k = KIT_STEP[param];
    const float n = grid_next(dk_inst_param(eng, cur_row, param) * k.div / k.mul, dir);
    dk_set_inst_param(eng, cur_row, param, n * k.mul / k.div);
}

// The D-pad while L3 is held: UP/DOWN pick the setting, LEFT/RIGHT change it.
void kit_buttons()
{
    if (repeat_fires(RETRO_DEVICE_ID_JOYPAD_UP))
        kit_param = (kit_param + DK_NUM_PARAMS - 1) % DK_NUM_PARAMS;
    if (repeat_fires(RETRO_DEVICE_ID_JOYPAD_DOWN))
        kit_param = (kit_param + 1) % DK_NUM_PARAMS;
    if (repeat_fires(RETRO_DEVICE_ID_JOYPAD_LEFT))
        kit_step(kit_param, -1);
    if (repeat_fires(RETRO_DEVICE_ID_JOYPAD_RIGHT))
        kit_step(kit_param, 1);
}

// The cursor wraps within the rows and within the current pattern's steps;
// a move brings the grid to the cursor's page.
void cursor_buttons()
{
    const int n = dk_pattern_length(eng);
    const int32_t was_row = cur_row, was_col = cur_col;
    if (repeat_fires(RETRO_DEVICE_ID_JOYPAD_UP))
        cur_row = (cur_row + DK_NUM_INST - 1) % DK_NUM_INST;
    if (repeat_fires(RETRO_DEVICE_ID_JOYPAD_DOWN))
        cur_row = (cur_row + 1) % DK_NUM_INST;
    if (repeat_fires(RETRO_DEVICE_ID_JOYPAD_LEFT))
        cur_col = (cursor_step() + n - 1) % n;
    if (repeat_fires(RETRO_DEVICE_ID_JOYPAD_RIGHT))
        cur_col = (cursor_step() + 1) % n;
    if (cur_row != was_row || cur_col != was_col)
        seq_grid.edit_frames = EDIT_PAGE_FRAMES;
}

// B: listens on the kit page and off the step page; SELECT+B opens the step
// page and B alone closes it.
void b_button()
{
    if (!pressed(RETRO_DEVICE_ID_JOYPAD_B))
        return;
    if (kit_open || (!step_page.open && !shift_on))
        dk_audition(eng, cur_row, VELOCITY);
    else
        step_page.open = !step_page.open;
}

// The kit page comes before B so that a change and a listen in one frame are
// heard together; X and Y follow the tempo keys' autorepeat for swing too.
// The kit page, held, lies over the step page while L3 is down.
void sequencer_buttons()
{
    kit_open = held[RETRO_DEVICE_ID_JOYPAD_L3];
    if (kit_open)
        kit_buttons();
    else if (step_page.open)
        step_buttons();
    else
        cursor_buttons();
    if (repeat_fires(RETRO_DEVICE_ID_JOYPAD_X)) {
        if (shift_on)
            dk_set_swing(eng, dk_swing(eng) + 1);
        else
            dk_set_bpm(eng, dk_bpm(eng) + 1);
    }
    if (repeat_fires(RETRO_DEVICE_ID_JOYPAD_Y)) {
        if (shift_on)
            dk_set_swing(eng, dk_swing(eng) - 1);
        else
            dk_set_bpm(eng, dk_bpm(eng) - 1);
    }
    if (pressed(RETRO_DEVICE_ID_JOYPAD_A)) {
        if (shift_on)
            cycle_velocity();
        else
            dk_toggle_step(eng, cur_row, cursor_step());
        seq_grid.edit_frames = EDIT_PAGE_FRAMES;
    }
    b_button();
    if (pressed(RETRO_DEVICE_ID_JOYPAD_L2) && !shift_on)
        dk_set_quantize(eng, dk_quantize(eng) == 0);
    if (pressed(RETRO_DEVICE_ID_JOYPAD_R3))
        dk_set_mute(eng, cur_row, dk_mute(eng, cur_row) == 0);
}

// With SELECT held, L2 is the fill, not the crash.
void pad_buttons()
{
    for (int inst = 0; inst < DK_NUM_INST; inst++)
        if (pressed(INST_BTN[inst]) && !(shift_on && INST_BTN[inst] == FILL_BUTTON))
            dk_hit(eng, inst, VELOCITY);
    if (pressed(RETRO_DEVICE_ID_JOYPAD_R3))
        step_pattern(shift_on ? -1 : 1);
}

}  // namespace

void input_step()
{
    scan_buttons();
    // Without an engine the buttons are still tracked, so that no stale edge
    // is seen later, but nothing acts on them.
    if (!eng)
        return;

    if (seq_grid.edit_frames > 0)
        seq_grid.edit_frames--;
    if (pressed(RETRO_DEVICE_ID_JOYPAD_L))
        dk_toggle_play(eng);
    record_button();
    // The switch comes first so that the new view's buttons act in this frame.
    // R2 leaves the song page for the view it was opened from, and closes the
    // step page.
    if (pressed(RETRO_DEVICE_ID_JOYPAD_R2)) {
        step_page.open = false;
        if (song_page.open)
            song_page.open = false;
        else if (held[RETRO_DEVICE_ID_JOYPAD_SELECT])
            open_song_page();
        else
            seq_mode = !seq_mode;
        for (int id = 0; id < NUM_BUTTONS; id++)
            repeat_cnt[id] = 0;
    }
    if (pressed(RETRO_DEVICE_ID_JOYPAD_START) && !held[RETRO_DEVICE_ID_JOYPAD_SELECT])
        dk_set_metronome(eng, dk_metronome(eng) == 0);

    kit_open = false;
    shift_on = held[RETRO_DEVICE_ID_JOYPAD_SELECT];
    // The fill follows the buttons frame by frame: on while both are down.
    dk_set_fill(eng, shift_on && held[FILL_BUTTON]);
    if (song_page.open)
        song_buttons();
    else if (seq_mode)
        sequencer_buttons();
    else
        pad_buttons();
}

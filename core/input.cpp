// Controller input: reads the sixteen joypad buttons of each player's port
// once per frame and turns them into engine calls. Transport, recording, the
// click and the view switch work in every view, and SELECT+R2 opens the song
// page (its buttons are in song_input.cpp); the pads view plays the drums and
// R3 picks the next pattern (SELECT+R3 the previous one), the sequencer view
// moves a cursor over the current pattern's step grid and edits it. In the
// sequencer view SELECT is a shift (A cycles the step's velocity, X/Y change
// the swing, B opens the step page, whose buttons are in step_input.cpp), R3
// mutes the cursor row's drum, and while L3 is held the D-pad works the kit
// page of that drum instead of the cursor. SELECT and L2 held together are
// the fill switch in every view.
//
// Two players: port 0 is player 0 and always read; port 1 is player 1, read
// while the "Second player" option is on or while the frontend runs netplay,
// whose joining player arrives on port 1 in every peer alike (a peer that
// did not read it would play on without that player's hits and part from
// the others, and options do not travel between peers). A port not read
// holds nothing and its player's record stays at zero. Each player has its
// own buttons, autorepeat, R hold, cursor, shift, kit page and step page;
// the view, the grid's page and the song page are shared. Players act in a
// fixed order, player 0 first, so that a frame stays a pure function of the
// state and its input.
//
// A control the players share (play, record and its clear, the click,
// quantize, tempo, swing, the pattern keys, the view, the fill and the song
// page) acts once in a frame however many press it: two hands on one switch
// in the same frame mean one thing, and a second toggle would silently undo
// the first. What a player does through its own cursor acts for each player
// in turn; only a switch both throw on the same target in one frame (a
// drum's pad, the same step on or off or its velocity, the same row's mute,
// the same drum heard with B) acts once. A setting changed on both players'
// kit or step pages in one frame moves once for each.
#include "core.h"
#include "libretro_api.h"
#include "session.h"

#include <cmath>

namespace {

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
// view, the cursors and the counters survive reset and reload.
Player players[MAX_PLAYERS];
Shared shared;

bool &seq_mode = shared.seq_mode;
SeqGrid &seq_grid = shared.seq_grid;
SongPage &song_page = shared.song_page;
int32_t &cur_row = players[0].cur_row;
int32_t &cur_col = players[0].cur_col;
bool &kit_open = players[0].kit_open;
int32_t &kit_param = players[0].kit_param;
bool &shift_on = players[0].shift_on;
StepPage &step_page = players[0].step_page;
int32_t (&repeat_cnt)[JOYPAD_BUTTONS] = players[0].repeat_cnt;
int32_t &r1_hold = players[0].r1_hold;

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

bool pressed(const Player &pl, int id) { return pl.held[id] && !pl.prev_held[id]; }

// Autorepeat: acts on the first frame of a hold, then after REPEAT_DELAY
// frames and every REPEAT_PERIOD frames after that.
bool repeat_fires(Player &pl, int id)
{
    if (!pl.held[id]) {
        pl.repeat_cnt[id] = 0;
        return false;
    }
    int32_t c = pl.repeat_cnt[id]++;
    return c == 0 || (c >= REPEAT_DELAY && (c - REPEAT_DELAY) % REPEAT_PERIOD == 0);
}

int direction(Player &pl, int minus, int plus)
{
    const int up = repeat_fires(pl, plus) ? 1 : 0;
    return up - (repeat_fires(pl, minus) ? 1 : 0);
}

bool any_pressed(int id)
{
    for (const Player &pl : players)
        if (pressed(pl, id))
            return true;
    return false;
}

int any_direction(int minus, int plus)
{
    bool up = false, down = false;
    for (Player &pl : players) {
        up = repeat_fires(pl, plus) || up;
        down = repeat_fires(pl, minus) || down;
    }
    return (up ? 1 : 0) - (down ? 1 : 0);
}

float grid_next(float units, int dir)
{
    const float whole = std::nearbyint(units);
    if (std::fabs(units - whole) < GRID_SLACK)
        return whole + static_cast<float>(dir);
    return dir > 0 ? std::ceil(units) : std::floor(units);
}

int cursor_step(const Player &pl)
{
    const int n = dk_pattern_length(eng);
    return pl.cur_col < n ? pl.cur_col : n - 1;
}

namespace {

bool released(const Player &pl, int id) { return !pl.held[id] && pl.prev_held[id]; }

// The second port is read while the option says so or netplay runs.
bool port_read(int p) { return p == 0 || options.player2 != 0 || netplay_running(); }

// A player not in play (its port not read, or nothing pressed on it yet)
// keeps its record at zero, and the grid and the panel follow player 0
// instead; a player leaving lets go of its buttons without acting on the
// release.
void scan_buttons()
{
    input_poll_cb();
    for (int p = 0; p < MAX_PLAYERS; p++) {
        Player &pl = players[p];
        if (port_read(p)) {
            bool any = false;
            for (int id = 0; id < JOYPAD_BUTTONS; id++) {
                pl.prev_held[id] = pl.held[id];
                pl.held[id] =
                    input_state_cb((unsigned)p, RETRO_DEVICE_JOYPAD, 0, (unsigned)id) != 0;
                any = any || pl.held[id];
            }
            pl.joined = pl.joined || any;
        } else {
            pl.joined = false;
        }
        if (in_play(p))
            continue;
        pl = Player{};
        if (shared.seq_grid.player == p)
            shared.seq_grid.player = 0;
        if (shared.panel == p)
            shared.panel = 0;
    }
}

// R: a tap toggles recording when it is released; holding it clears the loop
// once, on its 36th frame, and then the release does nothing. A clear and a
// tap of the other player's in one frame: the clear, then the tap.
void record_button()
{
    const int R = RETRO_DEVICE_ID_JOYPAD_R;
    bool clear = false, toggle = false;
    for (Player &pl : players) {
        if (pressed(pl, R)) {
            pl.r1_consumed = false;
            pl.r1_hold = 1;
        } else if (pl.held[R] && pl.prev_held[R]) {
            if (++pl.r1_hold == CLEAR_HOLD_FRAMES) {
                clear = true;
                pl.r1_consumed = true;
            }
        } else if (released(pl, R) && !pl.r1_consumed) {
            toggle = true;
        }
    }
    if (clear)
        dk_clear(eng);
    if (toggle)
        dk_toggle_record(eng);
}

// R2 switches the view, with SELECT opens the song page, and leaves the song
// page for the view it was opened from; it closes the step pages. The first
// player who pressed it decides.
void view_button()
{
    for (const Player &pl : players) {
        if (!pressed(pl, RETRO_DEVICE_ID_JOYPAD_R2))
            continue;
        for (Player &q : players)
            q.step_page.open = false;
        if (shared.song_page.open)
            shared.song_page.open = false;
        else if (pl.held[RETRO_DEVICE_ID_JOYPAD_SELECT])
            open_song_page();
        else
            shared.seq_mode = !shared.seq_mode;
        for (Player &q : players)
            for (int id = 0; id < JOYPAD_BUTTONS; id++)
                q.repeat_cnt[id] = 0;
        return;
    }
}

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
    const int next = v > VEL_NORMAL ? VEL_NORMAL : v > VEL_GHOST ? VEL_GHOST : VELOCITY;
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

// A: the step under the cursor on or off, with SELECT its velocity; a step
// under both cursors changes once.
void step_button(int p, int &edits, int (&row)[MAX_PLAYERS], int (&step)[MAX_PLAYERS])
{
    const Player &pl = players[p];
    if (!pressed(pl, RETRO_DEVICE_ID_JOYPAD_A))
        return;
    const int s = cursor_step(pl);
    for (int i = 0; i < edits; i++)
        if (row[i] == pl.cur_row && step[i] == s)
            return;
    row[edits] = pl.cur_row;
    step[edits++] = s;
    if (pl.shift_on)
        cycle_velocity(pl);
    else
        dk_toggle_step(eng, pl.cur_row, s);
    show_cursor(p);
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
            dk_audition(eng, pl.cur_row, VELOCITY);
        heard |= 1u << pl.cur_row;
    } else {
        pl.step_page.open = !pl.step_page.open;
        if (pl.step_page.open)
            shared.panel = p;
    }
}

// The pages come before B so that a kit change and a listen in one frame are
// heard together.
void sequencer_buttons()
{
    for (int p = 0; p < MAX_PLAYERS; p++)
        page_buttons(p);
    tempo_buttons();
    int edits = 0, row[MAX_PLAYERS], step[MAX_PLAYERS];
    for (int p = 0; p < MAX_PLAYERS; p++)
        step_button(p, edits, row, step);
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

// With SELECT held, L2 is the fill, not the crash. A drum hit by both
// players in one frame sounds (and records) once; R3 steps the pattern once,
// the way the first player who pressed it goes.
void pad_buttons()
{
    for (int inst = 0; inst < DK_NUM_INST; inst++) {
        const int button = INST_BTN[inst];
        bool hit = false;
        for (const Player &pl : players)
            hit = hit || (pressed(pl, button) && !(pl.shift_on && button == FILL_BUTTON));
        if (hit)
            dk_hit(eng, inst, VELOCITY);
    }
    for (const Player &pl : players) {
        if (pressed(pl, RETRO_DEVICE_ID_JOYPAD_R3)) {
            step_pattern(pl.shift_on ? -1 : 1);
            break;
        }
    }
}

}  // namespace

void input_step()
{
    scan_buttons();
    // Without an engine the buttons are still tracked, so that no stale edge
    // is seen later, but nothing acts on them.
    if (!eng)
        return;

    if (shared.seq_grid.edit_frames > 0)
        shared.seq_grid.edit_frames--;
    if (any_pressed(RETRO_DEVICE_ID_JOYPAD_L))
        dk_toggle_play(eng);
    record_button();
    // The switch comes first so that the new view's buttons act in this frame.
    view_button();
    bool click = false, fill = false;
    for (Player &pl : players) {
        const bool select = pl.held[RETRO_DEVICE_ID_JOYPAD_SELECT];
        click = click || (pressed(pl, RETRO_DEVICE_ID_JOYPAD_START) && !select);
        pl.kit_open = false;
        pl.shift_on = select;
        // The fill follows the buttons frame by frame: on while a player
        // holds both.
        fill = fill || (select && pl.held[FILL_BUTTON]);
    }
    if (click)
        dk_set_metronome(eng, dk_metronome(eng) == 0);
    dk_set_fill(eng, fill);
    if (shared.song_page.open)
        song_buttons();
    else if (shared.seq_mode)
        sequencer_buttons();
    else
        pad_buttons();
}

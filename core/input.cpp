// Controller input: reads the sixteen joypad buttons of each player's port
// once per frame and turns them into engine calls. Transport, recording, the
// click and the view switch work in every view, and SELECT+R2 opens the song
// page (its buttons are in song_input.cpp); the pads view plays the drums and
// R3 picks the next pattern (SELECT+R3 the previous one), the sequencer view
// moves each player's cursor over the current pattern's step grid and edits
// it (seq_input.cpp). SELECT and L2 held together are the fill switch in
// every view.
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
//
// The pointer (pointer.cpp) is read after both ports, and its presses act
// after both players' buttons of the view: a pad touched sounds with the
// drums the buttons hit (once, whoever hit it), a cell touched is switched
// after the players' A, in touch order.
#include "core.h"
#include "libretro_api.h"
#include "session.h"

#include <cmath>

namespace {

constexpr int32_t CLEAR_HOLD_FRAMES = 36;  // R held this long clears the loop
constexpr int32_t REPEAT_DELAY = 20;       // frames before a held key repeats
constexpr int32_t REPEAT_PERIOD = 6;       // frames between repeats
constexpr int FILL_BUTTON = RETRO_DEVICE_ID_JOYPAD_L2;  // with SELECT held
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

// With SELECT held, L2 is the fill, not the crash. A drum hit by both
// players or by a player and a touch in one frame sounds (and records) once;
// R3 steps the pattern once, the way the first player who pressed it goes.
void pad_buttons(const Touches &touches)
{
    for (int inst = 0; inst < DK_NUM_INST; inst++) {
        const int button = INST_BTN[inst];
        bool hit = (touches.pads >> inst & 1u) != 0;
        for (const Player &pl : players)
            hit = hit || (pressed(pl, button) && !(pl.shift_on && button == FILL_BUTTON));
        if (hit)
            dk_hit(eng, inst, PLAY_VELOCITY);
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
    // The pointer's presses are found on the picture on screen, before any
    // button changes what it shows.
    const Touches touches = pointer_step();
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
    // A touch acts in the view it was found on: in a frame that switches the
    // view or opens the song page it does nothing.
    if (shared.song_page.open)
        song_buttons();
    else if (shared.seq_mode)
        sequencer_buttons(touches);
    else
        pad_buttons(touches);
}

// State and helpers shared by the parts of the libretro front end. Everything
// here is fixed-size, zero when the library is loaded, and used only from the
// frontend's thread inside the retro_ entry points.
#pragma once

#include "dk_engine.h"

#include <cstddef>
#include <cstdint>

// ---- Framebuffer and drawing primitives ------------------------------------

constexpr int FB_W = 640;
constexpr int FB_H = 480;
constexpr int FB_PITCH = FB_W * 4;  // bytes per row

// 0x00RRGGBB pixels, row-major, row 0 at the top.
extern uint32_t fb[FB_W * FB_H];

constexpr uint32_t COL_BG = 0x101216;
constexpr uint32_t COL_PANEL = 0x191C22;
constexpr uint32_t COL_RULE = 0x2B3039;
constexpr uint32_t COL_TEXT = 0xECEEF2;
constexpr uint32_t COL_DIM = 0x8C93A1;
constexpr uint32_t COL_REC = 0xF0503F;

// Clipped solid rectangle: columns [x, x+w), rows [y, y+h).
void fill_rect(int x, int y, int w, int h, uint32_t colour);
// Clipped outline of the same rectangle, bands `thickness` pixels inside it.
void frame_rect(int x, int y, int w, int h, int thickness, uint32_t colour);
// 8x8 bitmap text, each font pixel a scale x scale block; no background.
void text(const char *msg, int x, int y, int scale, uint32_t colour);
// The colour the fraction t of the way from a to b, per channel.
uint32_t mixc(uint32_t a, uint32_t b, float t);

// The public-domain 8x8 glyph table, code points 0..127 (exported).
extern "C" const unsigned char font8x8_basic[128][8];

// ---- Shared front-end state ---------------------------------------------------

extern dk_engine *eng;        // null before retro_init, after retro_deinit, or when creation failed
extern int32_t flash[DK_NUM_INST];  // pad flash frames left, 0..8

// The sequencer grid shows 32 steps at a time: the playhead's page while
// playing, the cursor's while stopped and for a while after each cursor move
// or step edit (the cursor of the player who moved or edited last).
constexpr int GRID_COLUMNS = 32;
constexpr int32_t EDIT_PAGE_FRAMES = 120;  // two seconds of the cursor's page
struct SeqGrid {
    int32_t edit_frames;  // frames the cursor's page still wins over the playhead's
    int32_t player;       // whose cursor's page, 0..MAX_PLAYERS - 1
};

// The song page (SELECT+R2 from either view) lies over the view it was opened
// from and goes back to it. Its cursor walks one list: the current pattern's
// settings, then the song's entries and the end of the song.
enum SongRow {
    ROW_PATTERN,
    ROW_LENGTH,
    ROW_SCALE,
    ROW_BEATS,
    ROW_COPY,
    ROW_SONG_MODE,
    SONG_SETTINGS  // the number of settings rows; the song's entries follow
};
struct SongPage {
    bool open;
    int32_t row;       // a SongRow, or SONG_SETTINGS + entry (0..song length: the end)
    int32_t copy_to;   // COPY TO's pattern, 0..15 (the current one counts as the next)
    bool copy_armed;   // A was pressed once on a COPY TO pattern that holds something
};

// The step page (SELECT+B in the sequencer; B closes it) takes the place of
// the help below the grid. Its cursor picks one row: the cursor step's
// attributes, then the settings every pattern shares.
enum StepRow {
    STEP_CHANCE,
    STEP_CONDITION,
    STEP_FILL,
    STEP_RATCHET,
    STEP_FLAM,
    FEEL_TIMING,    // humanise, for the whole pattern file
    FEEL_VELOCITY,
    FEEL_COUNT_IN,
    STEP_PAGE_ROWS
};
constexpr int FIRST_FEEL_ROW = FEEL_TIMING;
struct StepPage {
    bool open;
    int32_t row;  // a StepRow
};

// ---- The players --------------------------------------------------------------

// Player 0 plays from the first controller port, player 1 from the second
// (see input.cpp for when it is read). Each has its own buttons, cursor,
// shift and pages; they share one engine, one screen and the view.
constexpr int MAX_PLAYERS = 2;
constexpr int JOYPAD_BUTTONS = 16;
struct Player {
    bool held[JOYPAD_BUTTONS];           // the buttons in this frame
    bool prev_held[JOYPAD_BUTTONS];      // and in the one before
    int32_t repeat_cnt[JOYPAD_BUTTONS];  // each button's autorepeat count
    int32_t r1_hold;     // frames R has been down in the current press
    bool r1_consumed;    // the current press of R has cleared the loop
    int32_t cur_row;     // sequencer cursor row (instrument), 0..9
    int32_t cur_col;     // sequencer cursor step, 0..63 (see cursor_step)
    // The sequencer's extra layers, set by the input step each frame for the
    // drawing of the same frame.
    bool kit_open;       // sequencer view with L3 held: the cursor row's kit page
    int32_t kit_param;   // the kit page's chosen setting, a DK_PARAM_ id
    bool shift_on;       // SELECT held: velocities shown, the sequencer's shift help
    StepPage step_page;  // the step page of this player's cursor step
    bool joined;         // player 1: has pressed a button since its port was read (player 0
                         // is always in play)
};
extern Player players[MAX_PLAYERS];

// What the players share: the view, the grid's page, the song page, and
// whose kit or step page the panel under the grid shows when both have one
// open.
struct Shared {
    bool seq_mode;        // false: pads view, true: sequencer view
    SeqGrid seq_grid;
    SongPage song_page;
    int32_t panel;        // the player who opened a kit or step page last
};
extern Shared shared;

// Player 0 is in play from the start; player 1 once it has pressed a button.
// Until then nothing of it is drawn: one player's pictures are the same
// whether the second port is read or not.
inline bool in_play(int p) { return p == 0 || players[p].joined; }
inline bool two_playing() { return players[1].joined; }
// Each player's colour: its cursor frame, its row name and the tag of its
// pages (player 0's is the plain text colour of one player's screen).
extern const uint32_t PLAYER_COLOUR[MAX_PLAYERS];

// The names of the time when one player played, for the code and tests that
// read them: player 0's fields and the shared ones.
extern bool &seq_mode;
extern SeqGrid &seq_grid;
extern SongPage &song_page;
extern int32_t &cur_row;
extern int32_t &cur_col;
extern bool &kit_open;
extern int32_t &kit_param;
extern bool &shift_on;
extern StepPage &step_page;
extern int32_t (&repeat_cnt)[JOYPAD_BUTTONS];
extern int32_t &r1_hold;

// The step a player's sequencer cursor is on: cur_col within the current
// pattern's length (a shorter pattern keeps the column for a longer one).
int cursor_step(const Player &pl);
// COPY TO's pattern: song_page.copy_to, or the one after the current pattern.
int copy_target();
// Pattern 0..15 holds events within its length, or another length, scale or
// beats per bar than a new one.
bool pattern_used(int p);
// Whether a second pattern or the song is in use: the current or waiting
// pattern is not pattern 1, another pattern holds events or another length,
// scale or meter, or song mode is on or the song has entries. Until then
// nothing about patterns is drawn.
bool patterns_in_use();
// Selects the pattern `dir` (1 or -1) after the waiting one, or after the
// current one when none waits; wraps from 16 to 1.
void step_pattern(int dir);
// Whether the steps vary: the current pattern has a step with an attribute
// other than the default, or humanise or the count-in is on. Until then the
// keys of the step page and the fill are not told on screen.
bool variation_in_use();

// ---- The pointer ------------------------------------------------------------------

// Touches on the picture and the mouse's left button, on port 0 (see
// pointer.cpp). The pointer plays as the first player's hand: a touch on a
// pad hits its drum, one on a grid cell switches that step under the first
// player's cursor.
constexpr int MAX_TOUCHES = 10;
struct Pointer {
    // Each touch as last read: down (touch 0 also while the mouse's left
    // button is). A press is a touch found down that was not.
    bool held[MAX_TOUCHES];
};
extern Pointer pointer;

// What this frame's presses landed on, found on the picture on screen (the
// one the previous frame drew) before any button acts: the pads touched,
// one bit per drum, and the grid cells touched, in touch order.
struct Touches {
    uint32_t pads;
    int cells;
    int row[MAX_TOUCHES], step[MAX_TOUCHES];
};
// Reads the pointer (after the joypads) and finds what its presses landed
// on; nothing while netplay runs, and nothing without an engine.
Touches pointer_step();
// The picture's column (size FB_W) or row (size FB_H) that a pointer
// coordinate names; any value is taken, those beyond -0x7fff..0x7fff at the
// edges.
int pointer_pixel(int value, int size);
// The drum whose pad the pads view draws over pixel (x, y), or -1.
int pad_at(int x, int y);
// The step (0..63) of the grid cell the sequencer view draws over pixel
// (x, y) on the page it shows now, with its row (the drum) in `row`; -1 for
// none.
int cell_at(int x, int y, int &row);

// ---- Frame stages --------------------------------------------------------------

// Input poll, button scan and input actions (first stage of retro_run).
void input_step();
// A player's button edges, for the views' own buttons: pressed in this frame;
// pressed with autorepeat (see input.cpp).
bool pressed(const Player &pl, int id);
bool repeat_fires(Player &pl, int id);
// A pair of opposite buttons with autorepeat: 1 when `plus` fires, -1 when
// `minus` does, 0 for both or neither. Both are read every frame so that
// their autorepeat counts stay true to the hold.
int direction(Player &pl, int minus, int plus);
// The same for a control the players share, which acts once in a frame
// however many press it: pressed by any player; `plus` firing for any
// player against `minus` firing for any (every player's counts move on).
bool any_pressed(int id);
int any_direction(int minus, int plus);
// The whole number of steps `dir` (1 or -1) from `units` steps: one step on
// from a value on the grid, else the nearest grid value in that direction.
float grid_next(float units, int dir);
// The sequencer view's buttons (seq_input.cpp), every player's, then the
// cells touched.
void sequencer_buttons(const Touches &touches);
// The song page (song_input.cpp): opening it, and its buttons.
void open_song_page();
void song_buttons();
// The step page (step_input.cpp): player p's D-pad on its own page.
void step_buttons(int p);

// Draws the whole picture into fb from the engine's state. Requires eng.
void draw_frame();
void draw_pads_view();
void draw_seq_view();
void draw_song_view();
void draw_step_page(int p);
// "P1" or "P2" in the player's colour at the right end of row y, on the
// panels a player opens, while two play; nothing while one does.
void draw_player_tag(int p, int y);
// The cursor step's attributes other than the defaults, as the sequencer's
// readout appends them ("  50%  2:4  ONLY IN FILL  X3  FLAM"); empty when it
// has none. Writes at most size bytes, terminated.
void step_summary(char *out, size_t size, int inst, int step);
void draw_meter();

// Step velocities are shown (as brightness, and in the sequencer's readout)
// while a player holds SELECT, the layer that edits them. Patterns loaded
// from elsewhere carry every velocity from 1 to 127, and their pictures stay
// as they always were outside that layer.
inline bool velocities_shown()
{
    for (const Player &pl : players)
        if (pl.shift_on)
            return true;
    return false;
}

// Colour of a lit cell or mark at velocity v (1..255), dimmed toward
// `toward`: velocities of FULL_VELOCITY and above keep `colour` exactly.
constexpr int FULL_VELOCITY = 127;
// What a pad and B's listen play at, and the accent SELECT+A steps to.
constexpr int PLAY_VELOCITY = 127;
uint32_t velocity_colour(uint32_t colour, int v, uint32_t toward);
// How far a muted drum's cells, marks and pads are dimmed.
constexpr float MUTE_DIM = 0.6f;

// Pattern persistence.
void persist_start();   // in retro_init, after the engine was created
void persist_frame();   // autosave bookkeeping, once per retro_run
void save_pattern();    // writes the file when there is a path and an engine
extern int32_t saved_rev;

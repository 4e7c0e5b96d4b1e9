// The sequencer view: ten instrument rows by up to 32 step cells of the
// current pattern, lit where the instrument has an event in the step (dimmer
// for softer steps and for a muted drum, whose row carries a mark), a cut
// corner on steps whose hits vary, the playing step's column highlighted, a
// frame around the cursor cell and the cursor row's name bright (while two
// play, each player's in its own colour, rings of both on a cell both are
// on); the gaps
// between columns follow the pattern's beats and bars, and a pattern longer
// than 32 steps shows one page of them with its number above the grid. Below
// it a rule, two help lines (the shift layer's while SELECT is held), the
// cursor's place in the pattern (with its step's attributes) and a hint (while
// two play, each player's cursor place instead), or, while L3 is held, the
// kit page of the cursor row's drum, or the step page while it is open (the
// page of the player who opened one last). Reads the engine, the players'
// cursors and layers and the grid's page state; writes only fb. The
// pointer's hit test (cell_at) lays the page out as the drawing does.
#include "core.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr uint32_t COL_CELL = 0x22262E;           // empty, odd beats of a bar (1st, 3rd...)
constexpr uint32_t COL_CELL_ALT = 0x1C2027;       // empty, even beats of a bar
constexpr uint32_t COL_CELL_PLAYHEAD = 0x3A404B;  // empty, in the playing step's column

// Grid: rows 31 pixels apart; cells 13x26, 3 pixels apart within a beat, with
// 2 more between beats and 4 more between the bars.
constexpr int ROW_PITCH = 31;
constexpr int CELL_Y = 66, CELL_W = 13, CELL_H = 26;
constexpr int CELL_X = 100, STEP_PITCH = 16, BEAT_GAP = 2, BAR_GAP = 4;
constexpr int NAME_X = 16, NAME_Y = 75;
constexpr int CURSOR_BAND = 2;  // the frame sits in the gaps around the cell
static_assert(CURSOR_BAND % MAX_PLAYERS == 0, "each player's cursor gets a ring of its own");
constexpr int MUTE_MARK_X = 88;  // between the longest name and the grid
constexpr int PAGE_Y = 50;       // "PAGE 2/2  STEPS 33-64" above the grid
// A step whose hits carry attributes has its top right corner cut away: a
// triangle ATTR_CUT pixels wide on the top row, one narrower on each row
// below.
constexpr int ATTR_CUT = 5;

// The gaps a page of 32 columns may add: 18 pixels at four beats of four
// steps a bar (six beat gaps and one bar gap) end the last cell at column 626. A
// meter with more beats or bars on a page takes the first of these narrower
// sets that fits (pixels added at a beat, at a bar); the last always does
// (at most 10 boundaries on a page).
constexpr int GAP_BUDGET = 24;
struct GapSet {
    int beat, bar;
};
constexpr GapSet GAP_SETS[] = {
    {BEAT_GAP, BEAT_GAP + BAR_GAP}, {1, 4}, {1, 3}, {0, 2}};

// Below the grid.
constexpr int RULE_Y = 382;
constexpr int HELP_X = 16;
constexpr int HELP1_Y = 394, HELP2_Y = 410, READOUT_Y = 432, HINT_Y = 448;

// The kit page: a panel over everything below the rule, the settings listed
// on the left and the keys on the right.
constexpr int KIT_Y = RULE_Y + 1, KIT_H = FB_H - KIT_Y;
constexpr int KIT_TITLE_Y = 392;
constexpr int KIT_ROW_Y = 410, KIT_ROW_PITCH = 16;
constexpr int KIT_LABEL_X = 32, KIT_VALUE_X = 104, KIT_KEYS_X = 336;
const char *const KIT_NAMES[DK_NUM_PARAMS] = {"LEVEL", "TUNE", "DECAY", "PAN"};
const char *const KIT_KEYS[] = {"UP/DOWN     PICK A SETTING", "LEFT/RIGHT  CHANGE IT",
                                "B           LISTEN", "RELEASE L3  BACK TO THE GRID"};

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr int CHAR_W = 8;  // a letter at scale 1
// While two play: "P1" or "P2" before each cursor's place, and at the right
// end of the title of a kit or step page.
constexpr int TAG_CHARS = 4;  // "P1" and two spaces
constexpr int PANEL_TAG_X = FB_W - 32;

const char *const SHIFT_HELP1 = "D-PAD MOVE   A VELOCITY 127/96/48   X/Y SWING +/-";
const char *const SHIFT_HELP1_STEPS = "   B STEP PAGE   L2 FILL";
const char *const SHIFT_HELP2 = "R3 MUTE ROW   HOLD L3: KIT SETTINGS   START QUIT";
const char *const SHIFT_HELP2_SONG = "   R2 SONG PAGE";

// The page of the grid being drawn: its first step, its columns and their
// left edges, and the pattern's meter in steps.
struct GridPage {
    int first, columns;
    int scale, bar;  // steps per beat, steps per bar
    int x[GRID_COLUMNS];
};

// Lays out the page of `columns` steps from `first`: each column STEP_PITCH
// after the one before, plus a gap where a beat or a bar begins.
void lay_out(GridPage &g)
{
    int beats = 0, bars = 0;
    for (int j = 1; j < g.columns; ++j) {
        const int k = g.first + j;
        bars += k % g.bar == 0;
        beats += k % g.bar != 0 && k % g.scale == 0;
    }
    const GapSet *gap = &GAP_SETS[0];
    while (gap + 1 < std::end(GAP_SETS) && gap->beat * beats + gap->bar * bars > GAP_BUDGET)
        ++gap;
    int x = CELL_X;
    for (int j = 0; j < g.columns; ++j) {
        const int k = g.first + j;
        if (j > 0)
            x += STEP_PITCH + (k % g.bar == 0 ? gap->bar : k % g.scale == 0 ? gap->beat : 0);
        g.x[j] = x;
    }
}

// The step whose 96 / scale ticks contain the playhead; -1 while stopped.
int playing_step(int scale)
{
    if (!dk_playing(eng))
        return -1;
    const double step_ticks = static_cast<double>(DK_PPQ / scale);
    return static_cast<int>(dk_position(eng) / step_ticks);
}

// The page the grid shows now, laid out: the playhead's while playing, the
// cursor's while stopped or for a while after a cursor move or an edit.
void shown_page(GridPage &g, int play_step)
{
    const int length = dk_pattern_length(eng);
    g.scale = dk_pattern_scale(eng);
    g.bar = g.scale * dk_beats_per_bar(eng);
    const int shown = play_step >= 0 && shared.seq_grid.edit_frames == 0
                          ? play_step
                          : cursor_step(players[shared.seq_grid.player]);
    g.first = shown - shown % GRID_COLUMNS;
    g.columns = std::min(GRID_COLUMNS, length - g.first);
    lay_out(g);
}

uint32_t cell_colour(int r, int k, uint64_t mask, const int *vel, int play_step, bool muted,
                     const GridPage &g)
{
    const bool here = k == play_step;
    const bool even_beat = (k % g.bar / g.scale) & 1;
    const uint32_t empty = here ? COL_CELL_PLAYHEAD : even_beat ? COL_CELL_ALT : COL_CELL;
    if (!(mask >> k & 1u))
        return empty;
    uint32_t c = here ? mixc(dk_inst_color[r], WHITE, 0.5f) : dk_inst_color[r];
    if (velocities_shown())
        c = velocity_colour(c, vel[k], empty);
    if (muted)
        c = mixc(c, empty, MUTE_DIM);
    return c;
}

// "P1" or "P2" in the player's colour while two play.
void player_tag(int p, int x, int y)
{
    static const char *const TAGS[MAX_PLAYERS] = {"P1", "P2"};
    if (two_playing())
        text(TAGS[p], x, y, 1, PLAYER_COLOUR[p]);
}

// A setting as the kit page shows it.
void kit_value(char *out, size_t size, int param, float v)
{
    switch (param) {
    case DK_PARAM_LEVEL:
        std::snprintf(out, size, "%+.1f DB", v);
        break;
    case DK_PARAM_TUNE:
        std::snprintf(out, size, "%+.1f ST", v);
        break;
    case DK_PARAM_DECAY:
        std::snprintf(out, size, "%.0f %%", v);
        break;
    default:
        if (v == 0.0f)
            std::snprintf(out, size, "CENTRE");
        else
            std::snprintf(out, size, "%s %.2f", v < 0.0f ? "L" : "R", std::fabs(v));
        break;
    }
}

void draw_kit_page(int player)
{
    const Player &pl = players[player];
    fill_rect(0, KIT_Y, FB_W, KIT_H, COL_PANEL);
    char line[64];
    std::snprintf(line, sizeof line, "KIT: %s", dk_inst_name[pl.cur_row]);
    text(line, HELP_X, KIT_TITLE_Y, 1, dk_inst_color[pl.cur_row]);
    draw_player_tag(player, KIT_TITLE_Y);
    for (int p = 0; p < DK_NUM_PARAMS; ++p) {
        const int y = KIT_ROW_Y + KIT_ROW_PITCH * p;
        const bool chosen = p == pl.kit_param;
        const uint32_t colour = chosen ? COL_TEXT : COL_DIM;
        if (chosen)
            text(">", HELP_X, y, 1, COL_TEXT);
        text(KIT_NAMES[p], KIT_LABEL_X, y, 1, colour);
        kit_value(line, sizeof line, p, dk_inst_param(eng, pl.cur_row, p));
        text(line, KIT_VALUE_X, y, 1, colour);
    }
    for (int i = 0; i < DK_NUM_PARAMS; ++i)
        text(KIT_KEYS[i], KIT_KEYS_X, KIT_ROW_Y + KIT_ROW_PITCH * i, 1, COL_DIM);
}

// A player's cursor place: "STEP 5/32  BAR 1  BEAT 2", with SELECT held the
// step's velocity, then its attributes.
void cursor_place(const Player &pl, char *out, size_t size)
{
    const int step = cursor_step(pl);
    const int scale = dk_pattern_scale(eng);
    const int bar = scale * dk_beats_per_bar(eng);
    int n = std::snprintf(out, size, "STEP %d/%d  BAR %d  BEAT %d", step + 1,
                          dk_pattern_length(eng), step / bar + 1, step % bar / scale + 1);
    const int v = velocities_shown() ? dk_step_velocity(eng, pl.cur_row, step) : 0;
    if (v > 0)
        n += std::snprintf(out + n, size - n, "  VEL %d", v);
    step_summary(out + n, size - n, pl.cur_row, step);
}

void draw_help()
{
    if (velocities_shown()) {
        text(SHIFT_HELP1, HELP_X, HELP1_Y, 1, COL_TEXT);
        // The step page and the fill are told once the steps vary.
        if (variation_in_use())
            text(SHIFT_HELP1_STEPS, HELP_X + CHAR_W * static_cast<int>(std::strlen(SHIFT_HELP1)),
                 HELP1_Y, 1, COL_TEXT);
        text(SHIFT_HELP2, HELP_X, HELP2_Y, 1, COL_TEXT);
        // SELECT+R2 is told once patterns are in use, when it is of use.
        if (patterns_in_use())
            text(SHIFT_HELP2_SONG, HELP_X + CHAR_W * static_cast<int>(std::strlen(SHIFT_HELP2)),
                 HELP2_Y, 1, COL_TEXT);
    } else {
        text("D-PAD MOVE   A STEP ON/OFF   B LISTEN   X/Y TEMPO +/-", HELP_X, HELP1_Y, 1,
             COL_TEXT);
        text("L1 PLAY/STOP   R1 REC (HOLD: CLEAR)   L2 QUANTIZE   R2 PADS", HELP_X, HELP2_Y, 1,
             COL_TEXT);
    }

    // One player's cursor place and the hint; two players' places, each
    // after its tag.
    char readout[128];
    if (!two_playing()) {
        cursor_place(players[0], readout, sizeof readout);
        text(readout, HELP_X, READOUT_Y, 1, COL_DIM);
        text("RECORDED HITS SNAP TO THE NEAREST STEP HERE", HELP_X, HINT_Y, 1, COL_DIM);
        return;
    }
    const int line_y[MAX_PLAYERS] = {READOUT_Y, HINT_Y};
    for (int p = 0; p < MAX_PLAYERS; ++p) {
        cursor_place(players[p], readout, sizeof readout);
        player_tag(p, HELP_X, line_y[p]);
        text(readout, HELP_X + CHAR_W * TAG_CHARS, line_y[p], 1, COL_DIM);
    }
}

// The player whose layer the panel under the grid shows: the one who opened
// a kit or step page last while it stays open, else any other with one
// open; -1 for none (the help).
int panel_player()
{
    const auto open = [](const Player &pl) { return pl.kit_open || pl.step_page.open; };
    if (open(players[shared.panel]))
        return shared.panel;
    for (int p = 0; p < MAX_PLAYERS; ++p)
        if (open(players[p]))
            return p;
    return -1;
}

// The frames of the players whose cursors are on the cell at (x, y): one
// band for one, rings of equal width from the outside in for several,
// player 0 outermost.
void draw_cursors(int x, int y, const int (&on)[MAX_PLAYERS], int n)
{
    const int band = CURSOR_BAND / n;
    for (int i = 0; i < n; ++i) {
        const int out = CURSOR_BAND - band * i;
        frame_rect(x - out, y - out, CELL_W + 2 * out, CELL_H + 2 * out, band,
                   PLAYER_COLOUR[on[i]]);
    }
}

}  // namespace

// Player 1's magenta is no drum's colour and stands out on every cell.
const uint32_t PLAYER_COLOUR[MAX_PLAYERS] = {COL_TEXT, 0xFF70F0};

void draw_seq_view()
{
    const int length = dk_pattern_length(eng);
    const int play_step = playing_step(dk_pattern_scale(eng));
    GridPage g;
    shown_page(g, play_step);
    // Each cursor's step, -1 for a player not in play.
    int col[MAX_PLAYERS];
    for (int p = 0; p < MAX_PLAYERS; ++p)
        col[p] = in_play(p) ? cursor_step(players[p]) : -1;
    if (length > GRID_COLUMNS) {
        char page[48];
        std::snprintf(page, sizeof page, "PAGE %d/%d  STEPS %d-%d", g.first / GRID_COLUMNS + 1,
                      (length + GRID_COLUMNS - 1) / GRID_COLUMNS, g.first + 1,
                      g.first + g.columns);
        text(page, CELL_X, PAGE_Y, 1, COL_DIM);
    }

    for (int r = 0; r < DK_NUM_INST; ++r) {
        const int y = CELL_Y + ROW_PITCH * r;
        // The cursor row's name in its player's colour, player 0's first.
        uint32_t name = COL_DIM;
        for (int p = MAX_PLAYERS - 1; p >= 0; --p)
            if (col[p] >= 0 && players[p].cur_row == r)
                name = PLAYER_COLOUR[p];
        text(dk_inst_name[r], NAME_X, NAME_Y + ROW_PITCH * r, 1, name);
        const bool muted = dk_mute(eng, r) != 0;
        if (muted)
            text("M", MUTE_MARK_X, NAME_Y + ROW_PITCH * r, 1, COL_REC);
        const uint64_t mask = dk_step_mask64(eng, r);
        const uint64_t varied = dk_step_attr_mask64(eng, r);
        int vel[DK_MAX_PATTERN_STEPS];
        if (velocities_shown())
            dk_step_velocities64(eng, r, vel);
        for (int j = 0; j < g.columns; ++j) {
            const int k = g.first + j;
            const int x = g.x[j];
            fill_rect(x, y, CELL_W, CELL_H, cell_colour(r, k, mask, vel, play_step, muted, g));
            if (varied >> k & 1u)
                for (int i = 0; i < ATTR_CUT; ++i)
                    fill_rect(x + CELL_W - ATTR_CUT + i, y + i, ATTR_CUT - i, 1, COL_BG);
            int on[MAX_PLAYERS], n = 0;
            for (int p = 0; p < MAX_PLAYERS; ++p)
                if (k == col[p] && players[p].cur_row == r)
                    on[n++] = p;
            if (n > 0)
                draw_cursors(x, y, on, n);
        }
    }

    fill_rect(0, RULE_Y, FB_W, 1, COL_RULE);
    const int panel = panel_player();
    if (panel >= 0 && players[panel].kit_open)
        draw_kit_page(panel);
    else if (panel >= 0)
        draw_step_page(panel);
    else
        draw_help();
}

void draw_player_tag(int p, int y) { player_tag(p, PANEL_TAG_X, y); }

int cell_at(int x, int y, int &row)
{
    GridPage g;
    shown_page(g, playing_step(dk_pattern_scale(eng)));
    for (int r = 0; r < DK_NUM_INST; ++r) {
        const int top = CELL_Y + ROW_PITCH * r;
        if (y < top || y >= top + CELL_H)
            continue;
        for (int j = 0; j < g.columns; ++j) {
            if (x >= g.x[j] && x < g.x[j] + CELL_W) {
                row = r;
                return g.first + j;
            }
        }
    }
    return -1;
}

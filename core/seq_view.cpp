// The sequencer view: ten instrument rows by 32 step cells, lit where the
// instrument has an event in the step (dimmer for softer steps and for a
// muted drum, whose row carries a mark), the playing step's column
// highlighted, a frame around the cursor cell and the cursor row's name
// bright; below it a rule, two help lines (the shift layer's while SELECT is
// held), the cursor's place in the loop and a hint, or, while L3 is held, the
// kit page of the cursor row's drum. Reads the engine, the cursor and the
// input layers; writes only fb.
#include "core.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr uint32_t COL_CELL = 0x22262E;           // empty, 1st and 3rd beat of a bar
constexpr uint32_t COL_CELL_ALT = 0x1C2027;       // empty, 2nd and 4th beat of a bar
constexpr uint32_t COL_CELL_PLAYHEAD = 0x3A404B;  // empty, in the playing step's column

// Grid: rows 31 pixels apart; cells 13x26, 3 pixels apart within a beat, with
// 2 more between beats and 4 more between the bars.
constexpr int ROW_PITCH = 31;
constexpr int CELL_Y = 66, CELL_W = 13, CELL_H = 26;
constexpr int CELL_X = 100, STEP_PITCH = 16, BEAT_GAP = 2, BAR_GAP = 4;
constexpr int NAME_X = 16, NAME_Y = 75;
constexpr int CURSOR_BAND = 2;  // the frame sits in the gaps around the cell
constexpr int MUTE_MARK_X = 88;  // between the longest name and the grid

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

int cell_x(int k)
{
    return CELL_X + STEP_PITCH * k + BEAT_GAP * (k / 4) + BAR_GAP * (k / 16);
}

uint32_t cell_colour(int r, int k, uint32_t mask, const int *vel, int play_step, bool muted)
{
    const bool here = k == play_step;
    const uint32_t empty = here ? COL_CELL_PLAYHEAD : (k & 4) ? COL_CELL_ALT : COL_CELL;
    if (!(mask >> k & 1u))
        return empty;
    uint32_t c = here ? mixc(dk_inst_color[r], WHITE, 0.5f) : dk_inst_color[r];
    if (velocities_shown())
        c = velocity_colour(c, vel[k], empty);
    if (muted)
        c = mixc(c, empty, MUTE_DIM);
    return c;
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

void draw_kit_page()
{
    fill_rect(0, KIT_Y, FB_W, KIT_H, COL_PANEL);
    char line[64];
    std::snprintf(line, sizeof line, "KIT: %s", dk_inst_name[cur_row]);
    text(line, HELP_X, KIT_TITLE_Y, 1, dk_inst_color[cur_row]);
    for (int p = 0; p < DK_NUM_PARAMS; ++p) {
        const int y = KIT_ROW_Y + KIT_ROW_PITCH * p;
        const bool chosen = p == kit_param;
        const uint32_t colour = chosen ? COL_TEXT : COL_DIM;
        if (chosen)
            text(">", HELP_X, y, 1, COL_TEXT);
        text(KIT_NAMES[p], KIT_LABEL_X, y, 1, colour);
        kit_value(line, sizeof line, p, dk_inst_param(eng, cur_row, p));
        text(line, KIT_VALUE_X, y, 1, colour);
    }
    for (int i = 0; i < DK_NUM_PARAMS; ++i)
        text(KIT_KEYS[i], KIT_KEYS_X, KIT_ROW_Y + KIT_ROW_PITCH * i, 1, COL_DIM);
}

void draw_help()
{
    if (shift_on) {
        text("D-PAD MOVE   A VELOCITY 127/96/48   X/Y SWING +/-", HELP_X, HELP1_Y, 1, COL_TEXT);
        text("R3 MUTE ROW   HOLD L3: KIT SETTINGS   START QUIT", HELP_X, HELP2_Y, 1, COL_TEXT);
    } else {
        text("D-PAD MOVE   A STEP ON/OFF   B LISTEN   X/Y TEMPO +/-", HELP_X, HELP1_Y, 1,
             COL_TEXT);
        text("L1 PLAY/STOP   R1 REC (HOLD: CLEAR)   L2 QUANTIZE   R2 PADS", HELP_X, HELP2_Y, 1,
             COL_TEXT);
    }

    // With SELECT held the cursor step's velocity follows its place.
    char readout[96];
    const int n = std::snprintf(readout, sizeof readout, "STEP %d/%d  BAR %d  BEAT %d",
                                cur_col + 1, DK_STEPS, cur_col / 16 + 1, cur_col % 16 / 4 + 1);
    const int v = velocities_shown() ? dk_step_velocity(eng, cur_row, cur_col) : 0;
    if (v > 0)
        std::snprintf(readout + n, sizeof readout - n, "  VEL %d", v);
    text(readout, HELP_X, READOUT_Y, 1, COL_DIM);
    text("RECORDED HITS SNAP TO THE NEAREST STEP HERE", HELP_X, HINT_Y, 1, COL_DIM);
}

}  // namespace

void draw_seq_view()
{
    // The step whose 24 ticks contain the playhead; none while stopped.
    const int play_step = dk_playing(eng) ? static_cast<int>(dk_position(eng) / 24.0) : -1;

    for (int r = 0; r < DK_NUM_INST; ++r) {
        const int y = CELL_Y + ROW_PITCH * r;
        text(dk_inst_name[r], NAME_X, NAME_Y + ROW_PITCH * r, 1, r == cur_row ? COL_TEXT : COL_DIM);
        const bool muted = dk_mute(eng, r) != 0;
        if (muted)
            text("M", MUTE_MARK_X, NAME_Y + ROW_PITCH * r, 1, COL_REC);
        const uint32_t mask = dk_step_mask(eng, r);
        int vel[DK_STEPS];
        if (velocities_shown())
            dk_step_velocities(eng, r, vel);
        for (int k = 0; k < DK_STEPS; ++k) {
            const int x = cell_x(k);
            fill_rect(x, y, CELL_W, CELL_H, cell_colour(r, k, mask, vel, play_step, muted));
            if (r == cur_row && k == cur_col)
                frame_rect(x - CURSOR_BAND, y - CURSOR_BAND, CELL_W + 2 * CURSOR_BAND,
                           CELL_H + 2 * CURSOR_BAND, CURSOR_BAND, COL_TEXT);
        }
    }

    fill_rect(0, RULE_Y, FB_W, 1, COL_RULE);
    if (kit_open)
        draw_kit_page();
    else
        draw_help();
}

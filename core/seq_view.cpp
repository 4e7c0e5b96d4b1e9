// The sequencer view: ten instrument rows by 32 step cells, lit where the
// instrument has an event in the step, the playing step's column highlighted,
// a frame around the cursor cell and the cursor row's name bright; below it a
// rule, two help lines, the cursor's place in the loop and a hint. Reads the
// engine, cur_row and cur_col; writes only fb.
#include "core.h"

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

// Below the grid.
constexpr int RULE_Y = 382;
constexpr int HELP_X = 16;
constexpr int HELP1_Y = 394, HELP2_Y = 410, READOUT_Y = 432, HINT_Y = 448;

constexpr uint32_t WHITE = 0xFFFFFF;

int cell_x(int k)
{
    return CELL_X + STEP_PITCH * k + BEAT_GAP * (k / 4) + BAR_GAP * (k / 16);
}

uint32_t cell_colour(int r, int k, uint32_t mask, int play_step)
{
    const bool here = k == play_step;
    if (mask >> k & 1u)
        return here ? mixc(dk_inst_color[r], WHITE, 0.5f) : dk_inst_color[r];
    if (here)
        return COL_CELL_PLAYHEAD;
    return (k & 4) ? COL_CELL_ALT : COL_CELL;
}

}  // namespace

void draw_seq_view()
{
    // The step whose 24 ticks contain the playhead; none while stopped.
    const int play_step = dk_playing(eng) ? static_cast<int>(dk_position(eng) / 24.0) : -1;

    for (int r = 0; r < DK_NUM_INST; ++r) {
        const int y = CELL_Y + ROW_PITCH * r;
        text(dk_inst_name[r], NAME_X, NAME_Y + ROW_PITCH * r, 1, r == cur_row ? COL_TEXT : COL_DIM);
        const uint32_t mask = dk_step_mask(eng, r);
        for (int k = 0; k < DK_STEPS; ++k) {
            const int x = cell_x(k);
            fill_rect(x, y, CELL_W, CELL_H, cell_colour(r, k, mask, play_step));
            if (r == cur_row && k == cur_col)
                frame_rect(x - CURSOR_BAND, y - CURSOR_BAND, CELL_W + 2 * CURSOR_BAND,
                           CELL_H + 2 * CURSOR_BAND, CURSOR_BAND, COL_TEXT);
        }
    }

    fill_rect(0, RULE_Y, FB_W, 1, COL_RULE);
    text("D-PAD MOVE   A STEP ON/OFF   B LISTEN   X/Y TEMPO +/-", HELP_X, HELP1_Y, 1, COL_TEXT);
    text("L1 PLAY/STOP   R1 REC (HOLD: CLEAR)   L2 QUANTIZE   R2 PADS", HELP_X, HELP2_Y, 1,
         COL_TEXT);

    char readout[96];
    std::snprintf(readout, sizeof readout, "STEP %d/%d  BAR %d  BEAT %d", cur_col + 1, DK_STEPS,
                  cur_col / 16 + 1, cur_col % 16 / 4 + 1);
    text(readout, HELP_X, READOUT_Y, 1, COL_DIM);
    text("RECORDED HITS SNAP TO THE NEAREST STEP HERE", HELP_X, HINT_Y, 1, COL_DIM);
}

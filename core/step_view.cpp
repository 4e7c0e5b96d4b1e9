// The step page, over the sequencer's help below the grid: on the left the
// cursor step (its number, drum and whether it holds a hit) with its chance,
// condition, fill mode, ratchet and flam; on the right humanise and the
// count-in, which every pattern shares, and the page's keys; the cursor (">"
// and bright text) on one row. Also the short form of a step's attributes
// for the sequencer's readout. Reads the engine and the cursor and step page
// of the player whose page it is; writes only fb.
#include "core.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A panel over everything below the sequencer's rule (row 382).
constexpr int PANEL_Y = 383, PANEL_H = FB_H - PANEL_Y;
constexpr int TITLE_Y = 390;
constexpr int ROW_Y = 404, ROW_PITCH = 15;

// The step's rows on the left, every pattern's on the right: where the
// cursor's ">", the labels and the values start.
struct Column {
    int mark, label, value;
};
constexpr Column STEP_COLUMN = {16, 32, 120};
constexpr Column FEEL_COLUMN = {336, 352, 432};
constexpr int KEYS_Y = ROW_Y + ROW_PITCH * (STEP_PAGE_ROWS - FIRST_FEEL_ROW);

const char *const ROW_NAMES[STEP_PAGE_ROWS] = {"CHANCE",  "CONDITION", "FILL",     "RATCHET",
                                               "FLAM",    "TIMING",    "VELOCITY", "COUNT-IN"};
const char *const FILL_NAMES[] = {"ALWAYS", "ONLY IN FILL", "NOT IN FILL"};
const char *const FEEL_HEADING = "HUMANISE, COUNT-IN: ALL PATTERNS";
const char *const KEYS[] = {"UP/DOWN PICK   LEFT/RIGHT CHANGE", "A STEP ON/OFF   B BACK TO THE GRID"};

// A row's value; the step's rows show a dash for an empty step.
void row_value(char *out, size_t size, int row, int inst, int step)
{
    if (row < FIRST_FEEL_ROW && !dk_step_on(eng, inst, step)) {
        std::snprintf(out, size, "-");
        return;
    }
    switch (row) {
    case STEP_CHANCE:
        std::snprintf(out, size, "%d %%", dk_step_chance(eng, inst, step));
        break;
    case STEP_CONDITION: {
        int b = 1;
        const int a = dk_step_condition(eng, inst, step, &b);
        if (b == 1)
            std::snprintf(out, size, "1:1  EVERY PASS");
        else
            std::snprintf(out, size, "%d:%d  PASS %d OF %d", a, b, a, b);
        break;
    }
    case STEP_FILL:
        std::snprintf(out, size, "%s", FILL_NAMES[dk_step_fill(eng, inst, step)]);
        break;
    case STEP_RATCHET: {
        const int n = dk_step_ratchet(eng, inst, step);
        std::snprintf(out, size, n == 1 ? "%d HIT" : "%d HITS", n);
        break;
    }
    case STEP_FLAM:
        std::snprintf(out, size, "%s", dk_step_flam(eng, inst, step) ? "ON" : "OFF");
        break;
    case FEEL_TIMING: {
        const float t = dk_humanize_timing(eng);
        if (t == 0.0f)
            std::snprintf(out, size, "OFF");
        else
            std::snprintf(out, size, t == std::floor(t) ? "+/-%.0f MS" : "+/-%.1f MS",
                          static_cast<double>(t));
        break;
    }
    case FEEL_VELOCITY: {
        const int v = dk_humanize_velocity(eng);
        if (v == 0)
            std::snprintf(out, size, "OFF");
        else
            std::snprintf(out, size, "+/-%d", v);
        break;
    }
    default:  // FEEL_COUNT_IN
        std::snprintf(out, size, "%s", dk_count_in(eng) ? "ON, ONE BAR" : "OFF");
        break;
    }
}

void append(char *out, size_t size, const char *piece)
{
    const size_t n = std::strlen(out);
    std::snprintf(out + n, size - n, "%s", piece);
}

}  // namespace

void step_summary(char *out, size_t size, int inst, int step)
{
    out[0] = '\0';
    if (!(dk_step_attr_mask64(eng, inst) >> step & 1u))
        return;
    char piece[24];
    const int chance = dk_step_chance(eng, inst, step);
    if (chance < 100) {
        std::snprintf(piece, sizeof piece, "  %d%%", chance);
        append(out, size, piece);
    }
    int b = 1;
    const int a = dk_step_condition(eng, inst, step, &b);
    if (b > 1) {
        std::snprintf(piece, sizeof piece, "  %d:%d", a, b);
        append(out, size, piece);
    }
    const int fill = dk_step_fill(eng, inst, step);
    if (fill != 0) {
        std::snprintf(piece, sizeof piece, "  %s", FILL_NAMES[fill]);
        append(out, size, piece);
    }
    const int ratchet = dk_step_ratchet(eng, inst, step);
    if (ratchet > 1) {
        std::snprintf(piece, sizeof piece, "  X%d", ratchet);
        append(out, size, piece);
    }
    if (dk_step_flam(eng, inst, step))
        append(out, size, "  FLAM");
}

void draw_step_page(int p)
{
    const Player &pl = players[p];
    const int inst = pl.cur_row;
    fill_rect(0, PANEL_Y, FB_W, PANEL_H, COL_PANEL);
    const int step = cursor_step(pl);
    char line[64];
    std::snprintf(line, sizeof line, dk_step_on(eng, inst, step) ? "STEP %d/%d: %s"
                                                                 : "STEP %d/%d: %s  NO HIT",
                  step + 1, dk_pattern_length(eng), dk_inst_name[inst]);
    text(line, STEP_COLUMN.mark, TITLE_Y, 1, dk_inst_color[inst]);
    text(FEEL_HEADING, FEEL_COLUMN.mark, TITLE_Y, 1, COL_DIM);
    draw_player_tag(p, TITLE_Y);

    for (int row = 0; row < STEP_PAGE_ROWS; ++row) {
        const bool feel = row >= FIRST_FEEL_ROW;
        const Column &c = feel ? FEEL_COLUMN : STEP_COLUMN;
        const int y = ROW_Y + ROW_PITCH * (feel ? row - FIRST_FEEL_ROW : row);
        const bool chosen = row == pl.step_page.row;
        const uint32_t colour = chosen ? COL_TEXT : COL_DIM;
        if (chosen)
            text(">", c.mark, y, 1, COL_TEXT);
        text(ROW_NAMES[row], c.label, y, 1, colour);
        row_value(line, sizeof line, row, inst, step);
        text(line, c.value, y, 1, colour);
    }
    int y = KEYS_Y;
    for (const char *keys : KEYS) {
        text(keys, FEEL_COLUMN.mark, y, 1, COL_DIM);
        y += ROW_PITCH;
    }
}

// The step page's buttons (SELECT+B in the sequencer opens it, B closes it):
// UP/DOWN pick a row, LEFT/RIGHT change it, holding either repeats. The rows
// are the cursor step's chance, condition, fill mode, ratchet and flam, then
// humanise (timing and velocity) and the count-in, which every pattern
// shares. The other sequencer buttons keep working meanwhile. Each player has
// a page of its own, on its own cursor's step. Everything goes through the
// engine, which keeps the attributes with the step's events and the rest in
// the pattern image. Also what counts as the steps varying.
#include "core.h"
#include "libretro_api.h"

namespace {

constexpr float CHANCE_UNIT = 5.0f;  // a press moves the chance by 5 %
constexpr int MAX_PASSES = 8;        // the b of a condition a:b
constexpr int NUM_CONDITIONS = MAX_PASSES * (MAX_PASSES + 1) / 2;

// Conditions in the order LEFT/RIGHT walk them: 1:1, 1:2, 2:2, 1:3 ... 8:8.
// The last one of b passes, b:b, is number b(b+1)/2 - 1.
int condition_number(int a, int b) { return b * (b - 1) / 2 + a - 1; }

void step_condition(int inst, int step, int dir)
{
    int b = 1;
    const int a = dk_step_condition(eng, inst, step, &b);
    const int n = condition_number(a, b) + dir;
    if (n < 0 || n >= NUM_CONDITIONS)
        return;
    int nb = 1;
    while (condition_number(nb, nb) < n)
        ++nb;
    dk_set_step_condition(eng, inst, step, n - condition_number(1, nb) + 1, nb);
}

// One row `dir` (1 or -1) on; the engine clamps each value to its range and
// leaves an empty step alone.
void change(const Player &pl, int row, int dir)
{
    const int inst = pl.cur_row;
    const int step = cursor_step(pl);
    switch (row) {
    case STEP_CHANCE: {
        const float units = static_cast<float>(dk_step_chance(eng, inst, step)) / CHANCE_UNIT;
        dk_set_step_chance(eng, inst, step,
                           static_cast<int>(grid_next(units, dir) * CHANCE_UNIT));
        break;
    }
    case STEP_CONDITION:
        if (dk_step_on(eng, inst, step))
            step_condition(inst, step, dir);
        break;
    case STEP_FILL:  // 0 always, 1 only in a fill, 2 never in one; others ignored
        dk_set_step_fill(eng, inst, step, dk_step_fill(eng, inst, step) + dir);
        break;
    case STEP_RATCHET:
        dk_set_step_ratchet(eng, inst, step, dk_step_ratchet(eng, inst, step) + dir);
        break;
    case STEP_FLAM:
        dk_set_step_flam(eng, inst, step, dir > 0);
        break;
    case FEEL_TIMING:  // whole milliseconds
        dk_set_humanize(eng, grid_next(dk_humanize_timing(eng), dir), dk_humanize_velocity(eng));
        break;
    case FEEL_VELOCITY:
        dk_set_humanize(eng, dk_humanize_timing(eng), dk_humanize_velocity(eng) + dir);
        break;
    default:  // FEEL_COUNT_IN
        dk_set_count_in(eng, dir > 0);
        break;
    }
}

}  // namespace


bool variation_in_use()
{
    if (dk_count_in(eng) || dk_humanize_velocity(eng) > 0 || dk_humanize_timing(eng) > 0.0f)
        return true;
    for (int inst = 0; inst < DK_NUM_INST; ++inst)
        if (dk_step_attr_mask64(eng, inst) != 0)
            return true;
    return false;
}

// While the page is open the grid shows the cursor's page, where its step
// is; with both players' pages open, the cursor of the one opened last.
void step_buttons(int p)
{
    Player &pl = players[p];
    const int vertical = direction(pl, RETRO_DEVICE_ID_JOYPAD_UP, RETRO_DEVICE_ID_JOYPAD_DOWN);
    pl.step_page.row = (pl.step_page.row + vertical + STEP_PAGE_ROWS) % STEP_PAGE_ROWS;
    const int dir = direction(pl, RETRO_DEVICE_ID_JOYPAD_LEFT, RETRO_DEVICE_ID_JOYPAD_RIGHT);
    if (dir != 0)
        change(pl, pl.step_page.row, dir);
    if (p == shared.panel || !players[shared.panel].step_page.open)
        shared.seq_grid = SeqGrid{EDIT_PAGE_FRAMES, p};
}

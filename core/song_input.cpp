// Patterns and the song from the player's side: stepping to the next or
// previous pattern, what counts as patterns being in use, and the song page's
// buttons. The song page's cursor walks the current pattern's settings
// (UP/DOWN pick, LEFT/RIGHT change, as on the kit page) and then the song's
// entries, where LEFT/RIGHT change the pattern, X/Y the repeats, A inserts
// and B deletes. The page is shared: either player's buttons work it, and a
// button both press in one frame acts once (a copy over a used pattern
// still takes two presses). Everything it changes goes through the engine,
// which keeps patterns and the song in the pattern image.
#include "core.h"
#include "libretro_api.h"

namespace {

// A pattern at these is one nobody has touched (with no events).
constexpr int DEFAULT_LENGTH = DK_STEPS;
constexpr int DEFAULT_SCALE = 4;
constexpr int DEFAULT_BEATS = 4;

// The scales in the order the SCALE row steps through them: steps per beat.
constexpr int SCALES[] = {3, 4, 6, 8};
constexpr int NUM_SCALES = sizeof SCALES / sizeof SCALES[0];

int wrap_pattern(int p) { return (p + DK_NUM_PATTERNS) % DK_NUM_PATTERNS; }

void step_scale(int dir)
{
    const int now = dk_pattern_scale(eng);
    int i = 0;
    while (i + 1 < NUM_SCALES && SCALES[i] != now)
        ++i;
    i += dir;
    if (i >= 0 && i < NUM_SCALES)
        dk_set_pattern_scale(eng, SCALES[i]);
}

// A copy over a pattern that holds something waits for a second A.
void copy_button()
{
    const int to = copy_target();
    if (pattern_used(to) && !shared.song_page.copy_armed) {
        shared.song_page.copy_armed = true;
        return;
    }
    dk_copy_pattern(eng, dk_pattern(eng), to);
    shared.song_page.copy_armed = false;
}

void setting_buttons(int row, int dir)
{
    switch (row) {
    case ROW_PATTERN:
        if (dir != 0)
            step_pattern(dir);
        break;
    case ROW_LENGTH:
        if (dir != 0)
            dk_set_pattern_length(eng, dk_pattern_length(eng) + dir);
        break;
    case ROW_SCALE:
        if (dir != 0)
            step_scale(dir);
        break;
    case ROW_BEATS:
        if (dir != 0)
            dk_set_beats_per_bar(eng, dk_beats_per_bar(eng) + dir);
        break;
    case ROW_COPY:
        if (dir != 0) {
            int to = wrap_pattern(copy_target() + dir);
            if (to == dk_pattern(eng))
                to = wrap_pattern(to + dir);
            shared.song_page.copy_to = to;
            shared.song_page.copy_armed = false;
        }
        if (any_pressed(RETRO_DEVICE_ID_JOYPAD_A))
            copy_button();
        break;
    default:  // ROW_SONG_MODE
        if (dir != 0)
            dk_set_song_mode(eng, dir > 0);
        if (any_pressed(RETRO_DEVICE_ID_JOYPAD_A))
            dk_set_song_mode(eng, dk_song_mode(eng) == 0);
        break;
    }
}

// Entry i of the song, or the end of the song (i == its length), where A
// appends the current pattern.
void entry_buttons(int i, int dir)
{
    const int repeats_dir = any_direction(RETRO_DEVICE_ID_JOYPAD_Y, RETRO_DEVICE_ID_JOYPAD_X);
    if (i >= dk_song_length(eng)) {
        if (any_pressed(RETRO_DEVICE_ID_JOYPAD_A))
            dk_insert_song_entry(eng, i, dk_pattern(eng), 1);
        return;
    }
    int repeats = 1;
    const int p = dk_song_entry(eng, i, &repeats);
    // The engine keeps repeats within 1..16.
    dk_set_song_entry(eng, i, wrap_pattern(p + dir), repeats + repeats_dir);
    if (any_pressed(RETRO_DEVICE_ID_JOYPAD_A)) {
        const int now = dk_song_entry(eng, i, &repeats);
        dk_insert_song_entry(eng, i, now, repeats);  // a copy before it, under the cursor
    } else if (any_pressed(RETRO_DEVICE_ID_JOYPAD_B)) {
        dk_remove_song_entry(eng, i);
    }
}

}  // namespace

bool pattern_used(int p)
{
    int length = 0, scale = 0, beats = 0;
    const int n = dk_pattern_info(eng, p, &length, &scale, &beats);
    return n > 0 || length != DEFAULT_LENGTH || scale != DEFAULT_SCALE || beats != DEFAULT_BEATS;
}

int copy_target()
{
    const int cur = dk_pattern(eng);
    return shared.song_page.copy_to != cur ? shared.song_page.copy_to : wrap_pattern(cur + 1);
}

bool patterns_in_use()
{
    if (dk_pattern(eng) != 0 || dk_queued_pattern(eng) >= 0 || dk_song_mode(eng) != 0 ||
        dk_song_length(eng) > 0)
        return true;
    for (int p = 1; p < DK_NUM_PATTERNS; ++p)
        if (pattern_used(p))
            return true;
    return false;
}

void step_pattern(int dir)
{
    const int queued = dk_queued_pattern(eng);
    const int from = queued >= 0 ? queued : dk_pattern(eng);
    dk_select_pattern(eng, wrap_pattern(from + dir));
}

// COPY TO starts on the first pattern after the current one that holds
// nothing (the next one when all do).
void open_song_page()
{
    shared.song_page.open = true;
    shared.song_page.copy_armed = false;
    const int cur = dk_pattern(eng);
    shared.song_page.copy_to = wrap_pattern(cur + 1);
    for (int k = 1; k < DK_NUM_PATTERNS; ++k) {
        const int p = wrap_pattern(cur + k);
        if (!pattern_used(p)) {
            shared.song_page.copy_to = p;
            break;
        }
    }
}

void song_buttons()
{
    // Entries removed elsewhere (a loaded pattern file) shorten the list.
    const int rows = SONG_SETTINGS + dk_song_length(eng) + 1;
    if (shared.song_page.row >= rows)
        shared.song_page.row = rows - 1;
    const int32_t was = shared.song_page.row;
    const int vertical = any_direction(RETRO_DEVICE_ID_JOYPAD_UP, RETRO_DEVICE_ID_JOYPAD_DOWN);
    shared.song_page.row = (shared.song_page.row + vertical + rows) % rows;
    if (shared.song_page.row != was)
        shared.song_page.copy_armed = false;

    const int dir = any_direction(RETRO_DEVICE_ID_JOYPAD_LEFT, RETRO_DEVICE_ID_JOYPAD_RIGHT);
    if (shared.song_page.row < SONG_SETTINGS)
        setting_buttons(shared.song_page.row, dir);
    else
        entry_buttons(shared.song_page.row - SONG_SETTINGS, dir);
}

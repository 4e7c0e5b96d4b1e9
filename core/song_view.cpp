// The song page: on the left the current pattern's settings (the pattern
// playing and the one waiting, its length, scale and beats per bar, the
// pattern COPY TO copies it into, and song mode) and the sixteen patterns
// (bright where one holds something, the current one and the waiting one on
// bands), on the right the song's
// chain of entries (number, pattern, repeats) with the entry playing on a
// lighter band and the end of the song after the last; the cursor (">" and
// bright text) walks both lists. Below the rule, the keys of the cursor's row
// and a line about what happens next. Reads the engine and the song page's
// state; writes only fb.
#include "core.h"

#include <cstdio>

namespace {

constexpr uint32_t COL_PLAYING_ROW = 0x3A404B;  // band behind the entry playing

// Both lists: a heading, then rows 16 pixels apart.
constexpr int HEADING_Y = 58;
constexpr int ROW_Y = 80, ROW_PITCH = 16;
constexpr int MARK_DX = -16;  // the cursor's ">" left of a row's text
// The settings on the left: labels and values.
constexpr int SETTING_LABEL_X = 32, SETTING_VALUE_X = 136;
// The sixteen patterns under the settings, two rows of eight.
constexpr int SLOTS_HEADING_Y = 200, SLOTS_Y = 220;
constexpr int SLOT_W = 32, SLOTS_PER_ROW = 8;
constexpr int SLOT_BAND_DX = -4, SLOT_BAND_W = 24;
// The song on the right: the entries shown at a time, centred on the cursor
// (or on the entry playing while the cursor is on the settings).
constexpr int SONG_X = 352;
constexpr int SONG_ROWS_SHOWN = 18;
constexpr int BAND_X = 336, BAND_W = 288, BAND_DY = -4, BAND_H = 16;

// Below the grid's rule, as in the sequencer.
constexpr int RULE_Y = 382;
constexpr int HELP_X = 16;
constexpr int HELP1_Y = 394, HELP2_Y = 410, STATUS_Y = 432;

const char *const SETTING_NAMES[SONG_SETTINGS] = {"PATTERN", "LENGTH",  "SCALE",
                                                  "BEATS/BAR", "COPY TO", "SONG MODE"};
// The keys of each settings row, then of an entry and of the song's end.
const char *const SETTING_KEYS[SONG_SETTINGS] = {
    "UP/DOWN PICK A ROW   LEFT/RIGHT PATTERN -/+ (WAITS WHILE PLAYING)",
    "UP/DOWN PICK A ROW   LEFT/RIGHT STEPS -/+",
    "UP/DOWN PICK A ROW   LEFT/RIGHT STEPS PER BEAT -/+",
    "UP/DOWN PICK A ROW   LEFT/RIGHT BEATS -/+",
    "UP/DOWN PICK A ROW   LEFT/RIGHT PICK A PATTERN   A COPY INTO IT",
    "UP/DOWN PICK A ROW   LEFT/RIGHT OFF/ON   A SWITCH",
};
const char *const ENTRY_KEYS = "LEFT/RIGHT PATTERN   X/Y REPEATS +/-   A INSERT COPY   B DELETE";
const char *const END_KEYS = "UP/DOWN PICK A ROW   A ADD THE CURRENT PATTERN";
const char *const COMMON_KEYS = "L1 PLAY/STOP   R1 REC (HOLD: CLEAR)   START CLICK   R2 BACK";
const char *const SONG_MODE_NOTE = "SONG MODE: THE SONG PICKS THE PATTERNS, STOP RESTARTS IT";
const char *const PATTERN_NOTE = "WHILE PLAYING, A NEW PATTERN WAITS FOR THE END OF THE PASS";

// A scale as players read it: what one step is.
const char *scale_name(int steps_per_beat)
{
    switch (steps_per_beat) {
    case 3:
        return "1/8 TRIPLETS";
    case 6:
        return "1/16 TRIPLETS";
    case 8:
        return "1/32";
    default:
        return "1/16";
    }
}

void setting_value(char *out, size_t size, int row)
{
    switch (row) {
    case ROW_PATTERN: {
        const int queued = dk_queued_pattern(eng);
        if (queued >= 0)
            std::snprintf(out, size, "%d > %d", dk_pattern(eng) + 1, queued + 1);
        else
            std::snprintf(out, size, "%d", dk_pattern(eng) + 1);
        break;
    }
    case ROW_LENGTH:
        std::snprintf(out, size, "%d STEPS", dk_pattern_length(eng));
        break;
    case ROW_SCALE:
        std::snprintf(out, size, "%s", scale_name(dk_pattern_scale(eng)));
        break;
    case ROW_BEATS:
        std::snprintf(out, size, "%d", dk_beats_per_bar(eng));
        break;
    case ROW_COPY: {
        const int to = copy_target();
        const int hits = dk_pattern_info(eng, to, nullptr, nullptr, nullptr);
        if (hits > 0)
            std::snprintf(out, size, hits == 1 ? "%d  %d HIT" : "%d  %d HITS", to + 1, hits);
        else
            std::snprintf(out, size, "%d  EMPTY", to + 1);
        break;
    }
    default:  // ROW_SONG_MODE
        std::snprintf(out, size, "%s", dk_song_mode(eng) ? "ON" : "OFF");
        break;
    }
}

void draw_settings()
{
    char line[48];
    text("PATTERN", HELP_X, HEADING_Y, 1, COL_DIM);
    for (int row = 0; row < SONG_SETTINGS; ++row) {
        const int y = ROW_Y + ROW_PITCH * row;
        const bool chosen = row == shared.song_page.row;
        const uint32_t colour = chosen ? COL_TEXT : COL_DIM;
        if (chosen)
            text(">", SETTING_LABEL_X + MARK_DX, y, 1, COL_TEXT);
        text(SETTING_NAMES[row], SETTING_LABEL_X, y, 1, colour);
        setting_value(line, sizeof line, row);
        text(line, SETTING_VALUE_X, y, 1, colour);
    }
}

void draw_slots()
{
    text("PATTERNS (BRIGHT ONES HOLD SOMETHING)", HELP_X, SLOTS_HEADING_Y, 1, COL_DIM);
    const int current = dk_pattern(eng), queued = dk_queued_pattern(eng);
    char number[8];
    for (int p = 0; p < DK_NUM_PATTERNS; ++p) {
        const int x = SETTING_LABEL_X + SLOT_W * (p % SLOTS_PER_ROW);
        const int y = SLOTS_Y + ROW_PITCH * (p / SLOTS_PER_ROW);
        if (p == current || p == queued)
            fill_rect(x + SLOT_BAND_DX, y + BAND_DY, SLOT_BAND_W, BAND_H,
                      p == current ? COL_PLAYING_ROW : COL_RULE);
        std::snprintf(number, sizeof number, "%2d", p + 1);
        text(number, x, y, 1, pattern_used(p) ? COL_TEXT : COL_DIM);
    }
}

void draw_song_list()
{
    const int length = dk_song_length(eng);
    const int playing = dk_song_position(eng);
    const int rows = length + 1;  // the entries and the end
    const int cursor = shared.song_page.row - SONG_SETTINGS;
    const int centre = cursor >= 0 ? cursor : playing > 0 ? playing : 0;
    int top = centre - SONG_ROWS_SHOWN / 2;
    if (top > rows - SONG_ROWS_SHOWN)
        top = rows - SONG_ROWS_SHOWN;
    if (top < 0)
        top = 0;
    const int shown = rows - top < SONG_ROWS_SHOWN ? rows - top : SONG_ROWS_SHOWN;

    char line[64];
    if (rows > SONG_ROWS_SHOWN)
        std::snprintf(line, sizeof line, "SONG  %d ENTRIES, %d-%d SHOWN", length, top + 1,
                      top + shown < length ? top + shown : length);
    else
        std::snprintf(line, sizeof line, "SONG  %d ENTRIES", length);
    text(line, SONG_X, HEADING_Y, 1, COL_DIM);

    for (int i = top; i < top + shown; ++i) {
        const int y = ROW_Y + ROW_PITCH * (i - top);
        const bool chosen = i == cursor;
        if (i == playing)
            fill_rect(BAND_X, y + BAND_DY, BAND_W, BAND_H, COL_PLAYING_ROW);
        if (chosen)
            text(">", SONG_X + MARK_DX, y, 1, COL_TEXT);
        int repeats = 1;
        const int p = dk_song_entry(eng, i, &repeats);
        if (p >= 0)
            std::snprintf(line, sizeof line, "%2d  PAT %2d  x%d", i + 1, p + 1, repeats);
        else
            std::snprintf(line, sizeof line, "    END");
        text(line, SONG_X, y, 1, chosen || i == playing ? COL_TEXT : COL_DIM);
    }
}

// What the next press or the end of the pass will do.
void draw_status()
{
    if (shared.song_page.copy_armed && shared.song_page.row == ROW_COPY) {
        char line[64];
        std::snprintf(line, sizeof line, "A AGAIN REPLACES PATTERN %d WITH PATTERN %d",
                      copy_target() + 1, dk_pattern(eng) + 1);
        text(line, HELP_X, STATUS_Y, 1, COL_REC);
    } else {
        text(dk_song_mode(eng) ? SONG_MODE_NOTE : PATTERN_NOTE, HELP_X, STATUS_Y, 1, COL_DIM);
    }
}

}  // namespace

void draw_song_view()
{
    draw_settings();
    draw_slots();
    draw_song_list();

    fill_rect(0, RULE_Y, FB_W, 1, COL_RULE);
    const int entry = shared.song_page.row - SONG_SETTINGS;
    const char *keys = entry < 0 ? SETTING_KEYS[shared.song_page.row]
                       : entry < dk_song_length(eng) ? ENTRY_KEYS
                                                     : END_KEYS;
    text(keys, HELP_X, HELP1_Y, 1, COL_TEXT);
    text(COMMON_KEYS, HELP_X, HELP2_Y, 1, COL_TEXT);
    draw_status();
}

// The whole picture, redrawn every frame: the clear, the header shared by the
// views (brand, view title, tempo and swing, transport indicator with the
// beats of a count-in and the pattern playing and waiting under it once
// patterns are in use, click and quantise status and the fill while it is
// on), then the current view (the song page over the others while it is
// open), then the output level meter beside the pads view. Reads the engine,
// the view and the song page's state; writes only fb.
#include "core.h"
#include "midi.h"

#include <cstdio>

namespace {

constexpr uint32_t COL_METER = 0x3DBB80;  // meter bar up to the overload mark

// Header band and its rule.
constexpr int HEADER_H = 44;
constexpr int HEADER_RULE_Y = 44;

constexpr int BRAND_X = 16, BRAND_Y = 8;
constexpr int TITLE_X = 16, TITLE_Y = 20;
constexpr int TEMPO_X = 236, TEMPO_Y = 14;
constexpr int SWING_Y = 34;  // under the tempo, only when the groove is swung
constexpr int PATTERN_Y = 34;  // under the transport, only once patterns are in use
constexpr int STRAIGHT = 50;

// Velocity shading: a step or mark at velocity v is (127 - v) / 140 of the
// way from its colour toward the background it stands on (ghost notes at 48
// a little over half).
constexpr float VELOCITY_SPAN = 140.0f;

// Transport indicator: a shape in columns 380..397, then its label.
constexpr int TRANSPORT_X = 380;
constexpr int TRANSPORT_LABEL_X = 404, TRANSPORT_LABEL_Y = 14;
constexpr int REC_SQUARE_Y = 12, REC_SQUARE_SIZE = 18;
constexpr int STOP_SQUARE_Y = 13, STOP_SQUARE_SIZE = 16;
constexpr int PLAY_TOP = 12, PLAY_H = 18, PLAY_RUNS = 16;

constexpr int STATUS_X = 552;
constexpr int CLICK_Y = 10;
constexpr int QUANT_Y = 24;
// "FILL" while the fill switch is on, under the status, ending where
// "QUANT 1/16" ends (the pattern line may reach column 563).
constexpr int FILL_X = 600, FILL_Y = 34;
constexpr uint32_t COL_FILL = 0xF2C14E;

// Level meter: one pixel row per 1/120 of full scale, growing up from row 171.
constexpr int METER_X = 626, METER_W = 6;
constexpr int METER_BOTTOM = 172;  // first row below the bar
constexpr float METER_ROWS_PER_UNIT = 120.0f;
constexpr float METER_OVERLOAD = 0.95f;

// A right-pointing triangle as vertical runs, each centred on the tallest.
void draw_play_triangle(uint32_t colour)
{
    for (int i = 0; i < PLAY_RUNS; ++i) {
        const int d = PLAY_H * i / PLAY_RUNS;
        fill_rect(TRANSPORT_X + i, PLAY_TOP + d / 2, 1, PLAY_H - d, colour);
    }
}

// "PAT 3 > 5  SONG 2/4": the pattern playing, the one waiting for the end of
// the pass, and in song mode the entry playing (or starting) and the entries.
void draw_pattern_status()
{
    char line[48];
    size_t n = static_cast<size_t>(std::snprintf(line, sizeof line, "PAT %d", dk_pattern(eng) + 1));
    const int queued = dk_queued_pattern(eng);
    if (queued >= 0)
        n += static_cast<size_t>(std::snprintf(line + n, sizeof line - n, " > %d", queued + 1));
    if (dk_song_mode(eng)) {
        const int at = dk_song_position(eng);
        if (at >= 0)
            std::snprintf(line + n, sizeof line - n, "  SONG %d/%d", at + 1, dk_song_length(eng));
        else
            std::snprintf(line + n, sizeof line - n, "  SONG EMPTY");
    }
    text(line, TRANSPORT_X, PATTERN_Y, 1, COL_TEXT);
}

void draw_header()
{
    fill_rect(0, 0, FB_W, HEADER_H, COL_PANEL);
    fill_rect(0, HEADER_RULE_Y, FB_W, 1, COL_RULE);

    text("TINDERMOSS", BRAND_X, BRAND_Y, 1, COL_DIM);
    text(shared.song_page.open ? "SONG" : shared.seq_mode ? "SEQUENCER" : "DRUM KIT", TITLE_X,
         TITLE_Y, 2, COL_TEXT);

    char tempo[64];
    std::snprintf(tempo, sizeof tempo, "%d BPM", shown_bpm());
    text(tempo, TEMPO_X, TEMPO_Y, 2, COL_TEXT);
    if (dk_swing(eng) != STRAIGHT) {
        char swing[32];
        std::snprintf(swing, sizeof swing, "SWING %d%%", dk_swing(eng));
        text(swing, TEMPO_X, SWING_Y, 1, COL_TEXT);
    }

    // Recording outranks playing; a count-in counts its beats down.
    if (dk_recording(eng)) {
        fill_rect(TRANSPORT_X, REC_SQUARE_Y, REC_SQUARE_SIZE, REC_SQUARE_SIZE, COL_REC);
        char label[24] = "REC";
        const int beats = dk_counting_in(eng);
        if (beats > 0)
            std::snprintf(label, sizeof label, "REC IN %d", beats);
        text(label, TRANSPORT_LABEL_X, TRANSPORT_LABEL_Y, 2, COL_REC);
    } else if (dk_playing(eng)) {
        draw_play_triangle(COL_TEXT);
        text("PLAY", TRANSPORT_LABEL_X, TRANSPORT_LABEL_Y, 2, COL_TEXT);
    } else {
        fill_rect(TRANSPORT_X, STOP_SQUARE_Y, STOP_SQUARE_SIZE, STOP_SQUARE_SIZE, COL_DIM);
        text("STOP", TRANSPORT_LABEL_X, TRANSPORT_LABEL_Y, 2, COL_DIM);
    }

    if (patterns_in_use())
        draw_pattern_status();

    if (dk_metronome(eng))
        text("CLICK ON", STATUS_X, CLICK_Y, 1, COL_TEXT);
    else
        text("CLICK OFF", STATUS_X, CLICK_Y, 1, COL_DIM);

    if (dk_quantize(eng))
        text("QUANT 1/16", STATUS_X, QUANT_Y, 1, COL_TEXT);
    else
        text("QUANT OFF", STATUS_X, QUANT_Y, 1, COL_DIM);

    if (dk_fill(eng))
        text("FILL", FILL_X, FILL_Y, 1, COL_FILL);
}

}  // namespace

uint32_t velocity_colour(uint32_t colour, int v, uint32_t toward)
{
    if (v >= FULL_VELOCITY)
        return colour;
    return mixc(colour, toward, static_cast<float>(FULL_VELOCITY - v) / VELOCITY_SPAN);
}

void draw_meter()
{
    const float level = dk_level(eng);
    const float rows = level * METER_ROWS_PER_UNIT;
    // Below one row (or NaN) there is no bar; at or above the bar's full
    // height the top is pinned to the first row. In between, the row count
    // is the product truncated toward zero.
    if (!(rows >= 1.0f))
        return;
    const int top = rows >= static_cast<float>(METER_BOTTOM)
                        ? 0
                        : METER_BOTTOM - static_cast<int>(rows);
    const uint32_t colour = level > METER_OVERLOAD ? COL_REC : COL_METER;
    fill_rect(METER_X, top, METER_W, METER_BOTTOM - top, colour);
}

void draw_frame()
{
    fill_rect(0, 0, FB_W, FB_H, COL_BG);
    // Without an engine there is nothing to show but the background.
    if (!eng)
        return;

    draw_header();
    if (shared.song_page.open) {
        draw_song_view();
    } else if (shared.seq_mode) {
        draw_seq_view();
    } else {
        draw_pads_view();
        draw_meter();
    }
}

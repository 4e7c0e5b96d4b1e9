// The pads view: the loop timeline of the current pattern (panel, step lines
// brighter at its beats and bars, one mark per event within its length where
// it sounds under the swing, dimmer for softer and muted hits, playhead,
// outline), the ten pads laid out like the controller's buttons, lit by the
// flash counters and dimmed and marked when muted, and the footer with help
// lines, the hit count and, once the steps vary, the fill key. Reads the engine and flash; writes only fb.
// The pointer's hit test (pad_at) reads the same pad table.
#include "core.h"
#include "exact_fma.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t COL_BEAT = 0x4A505C;  // beat lines of the timeline

// Pad label and button label per instrument id.
const char *const INST_SHORT[DK_NUM_INST] = {
    "KICK", "SNARE", "CL HH", "OP HH", "TOM 1", "TOM 2", "TOM 3", "CLAP", "CRASH", "RIDE"};
const char *const INST_KEY[DK_NUM_INST] = {
    "B", "A", "Y", "X", "UP", "LEFT", "DOWN", "RIGHT", "L2", "L3"};

// Timeline panel: the pattern's ticks (768 at the default) across 592 pixels.
constexpr int TL_X = 24, TL_Y = 58, TL_W = 592, TL_H = 46;
constexpr double TL_SPAN_PIXELS = 592.0;
constexpr int MARK_DX = -1, MARK_Y = 61, MARK_W = 4, MARK_H = 3;
constexpr int MARK_ROW_NUM = 38, MARK_ROW_DEN = 9;  // mark row offset per instrument
constexpr int PLAYHEAD_Y = 55, PLAYHEAD_W = 2, PLAYHEAD_H = 52;

// Pads: width, border, flash blend and label offsets from the centre.
constexpr int PAD_W = 96;
constexpr int PAD_BORDER = 2;
constexpr float PAD_IDLE_MIX = 0.22f;
constexpr float PAD_FLASH_MIX = 0.6f;
constexpr float PAD_FLASH_FRAMES = 8.0f;
constexpr int PAD_LABEL_DY = -12;
constexpr int PAD_KEY_DY = 10;
constexpr float PAD_MUTE_MIX = 0.5f;  // a muted pad's body and border, toward the background

struct PadPlace {
    int inst, cx, cy, h;
};

// Crash and ride at the top left, the D-pad cross on the left, the face
// buttons on the right; drawn in this order.
constexpr PadPlace PADS[DK_NUM_INST] = {
    {DK_CRASH, 56, 146, 44},      {DK_RIDE, 158, 146, 44},
    {DK_HIGH_TOM, 154, 218, 64},  {DK_MID_TOM, 52, 290, 64},
    {DK_CLAP, 256, 290, 64},      {DK_LOW_TOM, 154, 362, 64},
    {DK_OPEN_HAT, 486, 218, 64},  {DK_CLOSED_HAT, 384, 290, 64},
    {DK_SNARE, 588, 290, 64},     {DK_KICK, 486, 362, 64},
};

// A pad's body: what is drawn and what a touch hits.
int pad_left(const PadPlace &p) { return p.cx - PAD_W / 2; }
int pad_top(const PadPlace &p) { return p.cy - p.h / 2; }

// Footer.
constexpr int FOOTER_RULE_Y = 412;
constexpr int FOOTER_X = 24;
constexpr int FOOTER_LINE1_Y = 424, FOOTER_LINE2_Y = 440, FOOTER_COUNT_Y = 458;
constexpr int CHAR_W = 8;  // a letter at scale 1
const char *const FOOTER_HELP1 = "L1 PLAY/STOP   R1 REC ON/OFF (HOLD: CLEAR)";
const char *const FOOTER_HELP2 = "R2 SEQUENCER   START CLICK ON/OFF   SELECT+START QUIT";
const char *const FOOTER_HELP1_PATTERNS = "   R3/SELECT+R3 PATTERN +/-";
const char *const FOOTER_HELP2_SONG = "   SELECT+R2 SONG";
const char *const FOOTER_FILL = "HOLD SELECT+L2: FILL";
constexpr int FOOTER_RIGHT = 616;  // the fill key ends under the timeline's right edge

// Pixel offset of the playhead, at `at` ticks of a pattern of `span` ticks,
// from the timeline's left edge.
int tick_x(double at, int span)
{
    return static_cast<int>(at * TL_SPAN_PIXELS / static_cast<double>(span));
}

// The same for a stored tick below `span`, in integers, as thousands of marks
// are drawn every frame. tick x 592 / span is a multiple of 1/span (span is
// at most 64 steps of 32 ticks); when it is not whole it lies at least 1/2048
// below the next integer, far more than the double division's rounding, so
// both forms truncate to the same column. The default length divides by a
// constant.
int event_x(int tick, int span)
{
    return span == DK_LOOP_TICKS ? tick * TL_W / DK_LOOP_TICKS : tick * TL_W / span;
}

// One event mark with its top-left pixel at (x, y). The events drawn lie
// within the pattern's ticks, on instruments 0..9, so every mark lies inside
// the timeline's rows 61..103 and columns 23..617 and needs none of
// fill_rect's clipping; with thousands of marks a frame, the plain stores are
// what keeps the picture cheap.
void mark(int x, int y, uint32_t colour)
{
    uint32_t *row = fb + y * FB_W + x;
    for (int r = 0; r < MARK_H; ++r, row += FB_W)
        for (int k = 0; k < MARK_W; ++k)
            row[k] = colour;
}

// The event marks of a pattern of `span` ticks.
void draw_marks(int span)
{
    // Marks keep their drum's plain colour unless the drum is muted or, with
    // SELECT held, their velocity is below 127; those are shaded once per
    // drum and velocity each frame.
    const dk_event *ev = dk_events(eng);
    const int count = dk_event_count(eng);
    const bool straight = dk_swing(eng) == 50;
    bool muted[DK_NUM_INST];
    bool any_muted = false;
    for (int i = 0; i < DK_NUM_INST; ++i) {
        muted[i] = dk_mute(eng, i) != 0;
        any_muted = any_muted || muted[i];
    }
    if (straight && !any_muted && !velocities_shown()) {
        // Straight and nothing shaded, the usual picture: each mark in its
        // drum's colour, by a loop that tests nothing else per mark.
        for (int i = 0; i < count; ++i) {
            const int inst = ev[i].inst;
            mark(TL_X + MARK_DX + event_x(ev[i].tick, span),
                 MARK_Y + MARK_ROW_NUM * inst / MARK_ROW_DEN, dk_inst_color[inst]);
        }
        return;
    }
    uint32_t shade[DK_NUM_INST][256];
    bool shaded[DK_NUM_INST][256] = {};
    for (int i = 0; i < count; ++i) {
        const int inst = ev[i].inst;
        const int vel = ev[i].vel;
        const int x = straight ? event_x(ev[i].tick, span)
                               : tick_x(dk_swung_tick(eng, ev[i].tick), span);
        const int dy = MARK_ROW_NUM * inst / MARK_ROW_DEN;
        uint32_t colour = dk_inst_color[inst];
        if ((velocities_shown() && vel < FULL_VELOCITY) || muted[inst]) {
            if (!shaded[inst][vel]) {
                uint32_t c = velocities_shown() ? velocity_colour(colour, vel, COL_PANEL) : colour;
                if (muted[inst])
                    c = mixc(c, COL_PANEL, MUTE_DIM);
                shade[inst][vel] = c;
                shaded[inst][vel] = true;
            }
            colour = shade[inst][vel];
        }
        mark(TL_X + MARK_DX + x, MARK_Y + dy, colour);
    }
}

void draw_timeline()
{
    fill_rect(TL_X, TL_Y, TL_W, TL_H, COL_PANEL);

    // A line at every step, brighter at beats and brightest at bars and at
    // the pattern's end, where it starts again.
    const int length = dk_pattern_length(eng);
    const int scale = dk_pattern_scale(eng);
    const int bar = scale * dk_beats_per_bar(eng);
    const int span = dk_pattern_ticks(eng);
    for (int k = 0; k <= length; ++k) {
        const uint32_t colour = k % bar == 0 || k == length ? COL_DIM
                                : k % scale == 0              ? COL_BEAT
                                                              : COL_RULE;
        fill_rect(TL_X + TL_W * k / length, TL_Y, 1, TL_H, colour);
    }

    draw_marks(span);

    if (dk_playing(eng)) {
        const int x = tick_x(dk_position(eng), span);
        const uint32_t colour = dk_recording(eng) ? COL_REC : COL_TEXT;
        fill_rect(TL_X + x, PLAYHEAD_Y, PLAYHEAD_W, PLAYHEAD_H, colour);
    }

    frame_rect(TL_X, TL_Y, TL_W, TL_H, 1, COL_RULE);
}

// A muted drum's pad is dimmed toward the background and its key label
// says MUTED; live hits still sound and flash it.
void pad(const PadPlace &p)
{
    const int inst = p.inst, cx = p.cx, cy = p.cy, h = p.h;
    const uint32_t c = dk_inst_color[inst];
    const bool muted = dk_mute(eng, inst) != 0;
    // flash / 8 is exact; the blend amount is one fused multiply-add.
    const float t = dk_fmaf(static_cast<float>(flash[inst]) / PAD_FLASH_FRAMES,
                              PAD_FLASH_MIX, PAD_IDLE_MIX);
    const int left = pad_left(p);
    const int top = pad_top(p);
    uint32_t body = mixc(COL_BG, c, t);
    uint32_t border = c;
    if (muted) {
        body = mixc(body, COL_BG, PAD_MUTE_MIX);
        border = mixc(c, COL_BG, PAD_MUTE_MIX);
    }
    fill_rect(left, top, PAD_W, h, body);
    frame_rect(left, top, PAD_W, h, PAD_BORDER, border);

    const char *label = INST_SHORT[inst];
    text(label, cx - 8 * static_cast<int>(std::strlen(label)), cy + PAD_LABEL_DY, 2,
         muted ? COL_DIM : COL_TEXT);
    char key[16];
    std::snprintf(key, sizeof key, muted ? "%s MUTED" : "%s", INST_KEY[inst]);
    text(key, cx - 4 * static_cast<int>(std::strlen(key)), cy + PAD_KEY_DY, 1,
         muted ? COL_REC : mixc(COL_TEXT, c, 0.5f));
}

void draw_footer()
{
    fill_rect(0, FOOTER_RULE_Y, FB_W, 1, COL_RULE);
    text(FOOTER_HELP1, FOOTER_X, FOOTER_LINE1_Y, 1, COL_TEXT);
    text(FOOTER_HELP2, FOOTER_X, FOOTER_LINE2_Y, 1, COL_DIM);
    // The pattern keys are told once patterns are in use.
    if (patterns_in_use()) {
        text(FOOTER_HELP1_PATTERNS, FOOTER_X + CHAR_W * static_cast<int>(std::strlen(FOOTER_HELP1)),
             FOOTER_LINE1_Y, 1, COL_TEXT);
        text(FOOTER_HELP2_SONG, FOOTER_X + CHAR_W * static_cast<int>(std::strlen(FOOTER_HELP2)),
             FOOTER_LINE2_Y, 1, COL_DIM);
    }
    // The loop's length in bars when it is whole bars, else in steps.
    const int length = dk_pattern_length(eng);
    const int bar = dk_pattern_scale(eng) * dk_beats_per_bar(eng);
    char size[24];
    if (length == bar)
        std::snprintf(size, sizeof size, "1 BAR");
    else if (length % bar == 0)
        std::snprintf(size, sizeof size, "%d BARS", length / bar);
    else
        std::snprintf(size, sizeof size, "%d STEPS", length);
    char line[64];
    std::snprintf(line, sizeof line, "%d HITS IN LOOP  (%s)", dk_event_count(eng), size);
    text(line, FOOTER_X, FOOTER_COUNT_Y, 1, COL_DIM);
    if (variation_in_use())
        text(FOOTER_FILL, FOOTER_RIGHT - CHAR_W * static_cast<int>(std::strlen(FOOTER_FILL)),
             FOOTER_COUNT_Y, 1, COL_DIM);
}

}  // namespace

void draw_pads_view()
{
    draw_timeline();
    for (const PadPlace &p : PADS)
        pad(p);
    draw_footer();
}

int pad_at(int x, int y)
{
    for (const PadPlace &p : PADS) {
        const int left = pad_left(p), top = pad_top(p);
        if (x >= left && x < left + PAD_W && y >= top && y < top + p.h)
            return p.inst;
    }
    return -1;
}

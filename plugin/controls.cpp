// The control table and how a changed control reaches the engine.
#include "instrument.h"

#include <cmath>

namespace dkp {

namespace {

void apply_volume(dk_engine *e, int, float v) { dk_set_volume(e, v); }
void apply_metronome(dk_engine *e, int, float v) { dk_set_metronome(e, on(v)); }
void apply_quantize(dk_engine *e, int, float v) { dk_set_quantize(e, on(v)); }
void apply_recording(dk_engine *e, int, float v) { dk_set_recording(e, on(v)); }
void apply_mute(dk_engine *e, int inst, float v) { dk_set_mute(e, inst, on(v)); }
void apply_level(dk_engine *e, int inst, float v) { dk_set_inst_param(e, inst, DK_PARAM_LEVEL, v); }
void apply_tune(dk_engine *e, int inst, float v) { dk_set_inst_param(e, inst, DK_PARAM_TUNE, v); }
void apply_decay(dk_engine *e, int inst, float v) { dk_set_inst_param(e, inst, DK_PARAM_DECAY, v); }
void apply_pan(dk_engine *e, int inst, float v) { dk_set_inst_param(e, inst, DK_PARAM_PAN, v); }
void apply_fill(dk_engine *e, int, float v) { dk_set_fill(e, on(v)); }
// The humaniser is one engine setting of two values: each control sets its
// own and keeps the other as the engine holds it.
void apply_humanize_ms(dk_engine *e, int, float v) { dk_set_humanize(e, v, dk_humanize_velocity(e)); }

// The nearest whole percent (apply_controls passes no value that is not a
// number).
void apply_swing(dk_engine *e, int, float v)
{
    dk_set_swing(e, (int)std::lround(v < 50.0f ? 50.0f : (v > 75.0f ? 75.0f : v)));
}
// The nearest whole number, 0..30.
void apply_humanize_vel(dk_engine *e, int, float v)
{
    dk_set_humanize(e, dk_humanize_timing(e), (int)std::lround(v < 0.0f ? 0.0f : (v > 30.0f ? 30.0f : v)));
}
void (*const apply_transport)(dk_engine *, int, float) = nullptr;

// Pattern 1..16 to dk_select_pattern's 0..15, the nearest whole number.
void select_pattern(dk_engine *e, float v)
{
    const float last = (float)DK_NUM_PATTERNS;
    dk_select_pattern(e, (int)std::lround(v < 1.0f ? 1.0f : (v > last ? last : v)) - 1);
}

// Whether a control's value differs from the one last applied. A value that
// is not a number is ignored (it would otherwise differ from everything, even
// from itself, and count as a change on every block: a NaN play switch would
// stop the loop each time); the control keeps its last value.
inline bool differs(float value, float applied)
{
    return (value != applied) & (value == value);
}

} // namespace

const ControlInfo CONTROLS[C_COUNT] = {
#define DK_CONTROL(id, symbol, name, kind, lo, hi, def, unit, setter, arg) \
    {symbol, name, kind, lo, hi, def, unit, apply_##setter, arg},
#define DK_CONTROLS_AFTER_STEMS(id)
#include "controls.def"
#undef DK_CONTROLS_AFTER_STEMS
#undef DK_CONTROL
};

const DrumInfo DRUMS[DK_NUM_INST] = {
#define DK_DRUM(id, symbol, name) {symbol, name},
#include "drums.def"
#undef DK_DRUM
};

// Applies the controls that changed since the last block (all of them when
// forced). Song mode and the pattern go first, so that a song or pattern
// chosen with play (or restored with a stopped transport) starts at once
// rather than after a pass of another; leaving the song, the pattern
// control selects its pattern again (the song's last pattern would play on
// otherwise). Then the count-in, which decides what the record switch does
// from a stopped loop, and the transport switches: turning follow off
// hands the loop back to the play switch, and recording, which starts
// playback when stopped (after a count-in when it is on), comes after
// them.
void apply_controls(Instrument *in, const float *values)
{
    // Most blocks change nothing: one pass that only counts changes first,
    // written as a sum so that the compiler compares several at a time.
    if (!in->force_controls) {
        int changes = 0;
        for (int c = 0; c < C_COUNT; c++)
            changes += differs(values[c], in->applied[c]);
        if (changes == 0)
            return;
    }
    bool changed[C_COUNT];
    for (int c = 0; c < C_COUNT; c++) {
        changed[c] = differs(values[c], in->applied[c]);
        if (changed[c])
            in->applied[c] = values[c];
        changed[c] |= in->force_controls;
    }
    in->force_controls = false;
    dk_engine *e = in->eng;
    const float *v = in->applied;
    if (changed[C_SONG])
        dk_set_song_mode(e, on(v[C_SONG]));
    if (changed[C_PATTERN] || (changed[C_SONG] && !on(v[C_SONG])))
        select_pattern(e, v[C_PATTERN]);
    if (changed[C_COUNT_IN])
        dk_set_count_in(e, on(v[C_COUNT_IN]));
    if (changed[C_PLAY] || (changed[C_FOLLOW] && !on(v[C_FOLLOW]))) {
        if (on(v[C_PLAY]))
            dk_play(e);
        else
            dk_stop(e);
    }
    for (int c = 0; c < C_COUNT; c++)
        if (changed[c] && CONTROLS[c].apply)
            CONTROLS[c].apply(e, CONTROLS[c].arg, v[c]);
}

} // namespace dkp

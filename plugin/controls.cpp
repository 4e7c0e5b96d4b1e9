// The control table and how a changed control reaches the engine.
#include "instrument.h"

namespace dkp {

namespace {

void apply_volume(dk_engine *e, int, float v) { dk_set_volume(e, v); }
void apply_metronome(dk_engine *e, int, float v) { dk_set_metronome(e, on(v)); }
void apply_quantize(dk_engine *e, int, float v) { dk_set_quantize(e, on(v)); }
void apply_recording(dk_engine *e, int, float v) { dk_set_recording(e, on(v)); }
void (*const apply_transport)(dk_engine *, int, float) = nullptr;

} // namespace

const ControlInfo CONTROLS[C_COUNT] = {
#define DK_CONTROL(id, symbol, name, kind, lo, hi, def, unit, setter, arg) \
    {symbol, name, kind, lo, hi, def, unit, apply_##setter, arg},
#include "controls.def"
#undef DK_CONTROL
};

// Applies the controls that changed since the last block (all of them when
// forced). The transport switches go first: turning follow off hands the loop
// back to the play switch, and recording, which starts playback when
// stopped, comes after them.
void apply_controls(Instrument *in, const float *values)
{
    bool changed[C_COUNT];
    for (int c = 0; c < C_COUNT; c++) {
        changed[c] = in->force_controls || values[c] != in->applied[c];
        in->applied[c] = values[c];
    }
    in->force_controls = false;
    dk_engine *e = in->eng;
    const float *v = in->applied;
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

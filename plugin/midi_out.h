// The layer's own units, behind instrument.h: control application, rendering
// with MIDI out.
#ifndef DK_PLUGIN_MIDI_OUT_H
#define DK_PLUGIN_MIDI_OUT_H

#include "instrument.h"

namespace dkp {

void apply_controls(Instrument *in, const float *values);

void midi_out_begin(Instrument *in);
// A hit of `inst` at `frame`: its note-on (ending the drum's previous note
// first) and a pending note-off.
void midi_out_note(Instrument *in, int inst, int velocity, uint32_t frame);
// Renders frames [from, to) of the block, sending the loop's notes at the
// frames and velocities the engine played them.
void render_span(Instrument *in, uint32_t from, uint32_t to);
// Sends the note-offs due in this block, carries the rest over, and puts the
// block's messages in time order.
void midi_out_end(Instrument *in, uint32_t frames);

} // namespace dkp

#endif

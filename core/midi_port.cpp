// The frontend's MIDI port: the interface is asked for when the game loads
// (into a record the core owns) and watched once per final frame, and the
// player is told when an input or output comes up. The frontend enables
// them only after the load, so they are read every frame.
#include "core.h"
#include "libretro_api.h"
#include "session.h"

namespace {

retro_midi_interface midi;
bool have_midi;
bool input_up, output_up;

}  // namespace

void midi_port_start()
{
    midi = retro_midi_interface{};
    have_midi = env_cb(RETRO_ENVIRONMENT_GET_MIDI_INTERFACE, &midi) && midi.input_enabled &&
                midi.output_enabled;
    input_up = output_up = false;
}

void midi_port_frame()
{
    if (!have_midi || !frame_final())
        return;
    const bool in = midi.input_enabled(), out = midi.output_enabled();
    if ((in && !input_up) || (out && !output_up))
        message(MSG_MIDI_CONNECTED, "MIDI %s connected",
                in && out ? "input and output" : in ? "input" : "output");
    input_up = in;
    output_up = out;
}

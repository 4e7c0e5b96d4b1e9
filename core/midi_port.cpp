// The frontend's MIDI port: the interface is asked for when the game loads
// (into a record the core owns) and watched once per final frame, and the
// player is told when an input or output comes up. The frontend enables
// them only after the load, so they are asked every frame; run-ahead's
// second instance never reads or writes (its bytes belong to the first).
#include "core.h"
#include "libretro_api.h"
#include "midi.h"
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
                midi.output_enabled && midi.read && midi.write && midi.flush;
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

bool midi_input_up() { return have_midi && !second_instance() && midi.input_enabled(); }
bool midi_output_up() { return have_midi && !second_instance() && midi.output_enabled(); }
bool midi_read(uint8_t *byte) { return midi.read(byte); }
bool midi_write(uint8_t byte, uint32_t delta_us) { return midi.write(byte, delta_us); }
void midi_flush() { midi.flush(); }

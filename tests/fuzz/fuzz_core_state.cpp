// Fuzz target: save states handed to the libretro core's retro_unserialize,
// as a file or a netplay peer would hand them.
//
// The core is started once with a save directory (and MIDI in, the clock
// option "follow"), and four real states are taken from sessions at start: a
// fresh core following a MIDI clock (its transport standing) with half a
// note received; a recorded loop playing in the
// sequencer view with a button held; the song page open over a song of three
// patterns, one swung and with a shaped kit; the densest pattern playing
// with R held toward the clear; and, with the second player's option on,
// two players in the sequencer, the second with its step page open, its
// shift and D-pad held and its cursor apart from the first's; and touches
// held (touch 0 on a pad, touch 3 off the pads, the mouse's button down).
// Each input
// starts from one of them (loaded, so the core holds exactly that state)
// and damages a copy of it:
//
//   byte 0     bits 0-1: the base state; bits 2-3: its size (as it is, one
//              byte short, one long, the header only); bits 4-5: the
//              context of the load (normal, run-ahead, second instance,
//              netplay); bit 6: the two players' base instead (the option
//              on for the frames after the load, both ports holding the
//              buttons); bit 7: the touches' base instead (bit 6 clear;
//              the frames after the load hold the same touches)
//   byte 1-2   the buttons held in the frames run after a load (u16)
//   then       records: u32 place, u8 length (1..16, from its low four
//              bits), that many bytes written there. The place's top two
//              bits pick a region: the state's first 4096 bytes (header and
//              the engine's fields), its last 8192 (the engine's last arrays
//              and the core's block), or anywhere; the rest is the offset
//              within it.
//
// A refused state must leave the core exactly as it was: its own state,
// serialized again, byte for byte the same. A state taken must play: four
// frames within the hand-over contract that leave what fuzz_core.h checks
// (with any tempo a state may bring, 20..400), after which the core's own
// state loads again.
#include "core.h"
#include "fake_frontend.h"
#include "fuzz_common.h"
#include "fuzz_core.h"
#include "midi.h"
#include "session.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t HEAD_REGION = 4096;
constexpr size_t TAIL_REGION = 8192;
constexpr int FRAMES_AFTER = 4;

core_api core;
constexpr int TWO_PLAYERS_BASE = 4;
constexpr int TOUCHES_BASE = 5;
Bytes bases[6];
pointer_input base_touches;  // what the touches' base holds, and its frames after a load

Bytes state_now()
{
    Bytes s(core.serialize_size());
    FUZZ_CHECK(core.serialize(s.data(), s.size()));
    return s;
}

// While a base is made with a MIDI clock: 100 BPM, two clocks in three frames.
bool clocking;
int clock_phase;

void frames(int n, uint16_t buttons, uint16_t port1 = 0)
{
    for (int i = 0; i < n; i++) {
        if (clocking && ++clock_phase % 3 != 0)
            fe_midi_in.push_back(0xF8);
        FUZZ_CHECK(fe_frame(core, buttons, port1));
        check_core_frame(20, 400);
    }
}

// The second player's option, from the next frame on.
void second_player(bool on)
{
    fe_config.option_values["drumkit_player2"] = on ? "enabled" : "disabled";
    fe_config.options_updated = true;
}

// Frames [from, to) with the buttons held on each port.
struct Hold {
    int frames;
    uint16_t buttons;
    uint16_t port1 = 0;
};

Bytes session(std::initializer_list<Hold> holds)
{
    for (const Hold &h : holds)
        frames(h.frames, h.buttons, h.port1);
    return state_now();
}

constexpr uint16_t B(int id) { return (uint16_t)(1u << id); }

void start_core()
{
    fuzz_use_save_dir("state");
    fe_config.same_channels = false;
    fe_config.peak_limit = 32767;
    fe_config.offer_midi = fe_config.midi_input = true;
    fe_config.option_values["drumkit_midi_clock"] = "follow";
    core = fuzz_start_linked_core();

    const uint16_t L = B(RETRO_DEVICE_ID_JOYPAD_L), R = B(RETRO_DEVICE_ID_JOYPAD_R),
                   R2 = B(RETRO_DEVICE_ID_JOYPAD_R2), R3 = B(RETRO_DEVICE_ID_JOYPAD_R3),
                   SEL = B(RETRO_DEVICE_ID_JOYPAD_SELECT), X = B(RETRO_DEVICE_ID_JOYPAD_X),
                   A = B(RETRO_DEVICE_ID_JOYPAD_A), DOWN = B(RETRO_DEVICE_ID_JOYPAD_DOWN),
                   RIGHT = B(RETRO_DEVICE_ID_JOYPAD_RIGHT), L3 = B(RETRO_DEVICE_ID_JOYPAD_L3),
                   KICK = B(RETRO_DEVICE_ID_JOYPAD_B);
    clocking = true;
    frames(90, 0);
    fe_midi_in.insert(fe_midi_in.end(), {0x99, 36});
    bases[0] = session({{1, 0}});
    clocking = false;
    FUZZ_CHECK(midi_follower.locked && midi_parser.count == 1);
    bases[1] = session({{1, L}, {1, 0}, {2, R}, {3, 0}, {1, KICK}, {4, 0}, {1, A | KICK}, {2, 0},
                        {1, R2}, {1, 0}, {25, RIGHT}, {1, A}, {30, X}});
    dk_stop(eng);
    bases[2] = session({{1, R2}, {1, 0}, {1, SEL}, {1, SEL | R2}, {1, 0}, {5, DOWN}, {1, 0},
                        {1, A}, {1, 0}, {1, R3}, {1, 0}, {1, A}, {1, 0}, {40, L3 | RIGHT},
                        {1, SEL | X}, {1, R3}, {1, A}, {1, 0}, {8, DOWN}, {1, A}, {1, 0}});
    std::vector<uint8_t> dense(DK_MAX_IMAGE_BYTES);
    const uint8_t head[11] = {'T', 'M', 'D', 'K', 2, 0, 200, 0, 3, 0x00, 0x10};
    std::memcpy(dense.data(), head, sizeof head);
    for (int i = 0; i < DK_MAX_EVENTS; i++) {
        uint8_t *rec = dense.data() + 11 + 4 * i;
        const int tick = i * DK_LOOP_TICKS / DK_MAX_EVENTS;
        rec[0] = (uint8_t)tick, rec[1] = (uint8_t)(tick >> 8);
        rec[2] = (uint8_t)(i % DK_NUM_INST), rec[3] = (uint8_t)(30 + i % 97);
    }
    FUZZ_CHECK(dk_load(eng, dense.data(), dense.size()) == 1);
    bases[3] = session({{1, R2}, {1, L}, {60, 0}, {20, R}});
    second_player(true);
    const uint16_t Y = B(RETRO_DEVICE_ID_JOYPAD_Y), UP = B(RETRO_DEVICE_ID_JOYPAD_UP);
    bases[TWO_PLAYERS_BASE] =
        session({{1, 0}, {1, L, KICK}, {1, 0}, {1, 0, R2}, {1, 0}, {12, RIGHT, DOWN}, {1, A, A},
                 {1, 0, SEL}, {1, 0, SEL | KICK}, {1, 0}, {30, UP, DOWN | Y}, {1, SEL, SEL}});
    FUZZ_CHECK(players[1].joined && players[1].step_page.open && players[1].shift_on &&
               players[1].cur_row != players[0].cur_row);
    second_player(false);
    frames(1, 0);
    if (seq_mode)
        frames(1, R2);
    base_touches.touch[0] = {fe_pointer_coord(486, FB_W), fe_pointer_coord(362, FB_H), true};
    base_touches.touch[3] = {fe_pointer_coord(320, FB_W), fe_pointer_coord(20, FB_H), true};
    base_touches.mouse_left = true;
    fe_pointer = base_touches;
    bases[TOUCHES_BASE] = session({{3, 0}});
    FUZZ_CHECK(!seq_mode && pointer.held[0] && pointer.held[3]);
    fe_pointer = pointer_input{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!eng)
        start_core();
    byte_reader in(data, size);
    const uint8_t head = in.u8();
    const uint16_t buttons = in.u16();
    const bool two = (head & 0x40) != 0;
    const bool touches = !two && (head & 0x80) != 0;
    const Bytes &base = bases[two ? TWO_PLAYERS_BASE : touches ? TOUCHES_BASE : head & 3];
    second_player(two);
    fe_pointer = touches ? base_touches : pointer_input{};
    fe_config.savestate_context = RETRO_SAVESTATE_CONTEXT_NORMAL;
    FUZZ_CHECK(core.unserialize(base.data(), base.size()));
    const Bytes before = state_now();

    Bytes bad = base;
    while (in.left() >= 5) {
        const uint32_t place = in.u32();
        const size_t len = 1 + (in.u8() & 15);
        const size_t within = place & 0x3FFFFFFFu;
        size_t at;
        switch (place >> 30) {
        case 0: at = within % HEAD_REGION; break;
        case 1: at = bad.size() - TAIL_REGION + within % TAIL_REGION; break;
        default: at = within % bad.size(); break;
        }
        for (size_t k = 0; k < len && at + k < bad.size(); k++)
            bad[at + k] = in.u8();
    }
    switch ((head >> 2) & 3) {
    case 1: bad.pop_back(); break;
    case 2: bad.push_back(0); break;
    case 3: bad.resize(16); break;
    default: break;
    }

    fe_config.savestate_context = (head >> 4) & 3;
    const bool taken = core.unserialize(bad.data(), bad.size());
    fe_config.savestate_context = RETRO_SAVESTATE_CONTEXT_NORMAL;
    if (!taken) {
        FUZZ_CHECK(state_now() == before);
        return 0;
    }
    frames(FRAMES_AFTER / 2, 0);
    frames(FRAMES_AFTER / 2, buttons, two ? buttons : 0);
    const Bytes again = state_now();
    FUZZ_CHECK(core.unserialize(again.data(), again.size()));
    return 0;
}

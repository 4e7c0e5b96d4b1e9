// Fuzz target: arbitrary controller input fed to the libretro core.
//
// The core is started once, with a save directory so that the autosave runs
// as it would for a player, and plays one long session: each input adds a
// few frames to it. A full frame (input, audio, the whole picture) costs
// about a millisecond under the sanitizers, so short inputs on a running
// session reach deep states (recording, long holds, autorepeat, autosave)
// while keeping executions cheap.
//
// Input: one header byte, then records: the 16 joypad buttons held on port 0
// (u16, low byte first), with header bit 1 also those on port 1 (u16), with
// header bit 2 the pointer (a byte: bits 0-6 touches 0-6 down, bit 7 the
// mouse's left button; then x and y of touch 0 and of the others, i16 each,
// any value), and how many frames to hold them (1 + low two bits of a byte);
// without header bit 2 no touch is down. Header bit 1 is
// a session of two players: the second player's option is on and port 1
// plays; without it the option is off and port 1 is not read. Header bit 0,
// or a header whose bit 1 differs from the running session's, starts from
// the start state instead of going on: one frame with nothing held (in
// which the option takes effect), then the engine as right after start-up
// (trigger counts kept, so no pad lights from the reset), the pads view with
// the song and step pages closed, every player's record at zero, no pad lit.
// A session goes on for at most 4096 frames.
//
// Every frame must hand over exactly one audio batch of 735 stereo frames
// within +-30000 and one 640x480 picture, with left equal to right whenever
// no voice sounds off-centre (no panned voice rings on from earlier frames
// and every drum's pan is centred after the frame's input), the fill
// switch on exactly while a player plays with SELECT and L2 held, port 1
// never read in a one-player session, and leave what fuzz_core.h checks.
//
// When a check fails or a sanitizer stops the program, the whole session
// since its start is written as one input with header bits 0 and 2 set (to
// $DK_FUZZ_SESSION_OUT, default core_input-session.bin), which replays the
// finding on its own.
#include "core.h"
#include "engine_internal.h"
#include "fake_frontend.h"
#include "fuzz_common.h"
#include "fuzz_core.h"

#include <string>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define HAVE_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HAVE_SANITIZER_RUNTIME 1
#endif
#endif
#ifdef HAVE_SANITIZER_RUNTIME
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

constexpr size_t MAX_SESSION_FRAMES = 4096;

core_api core;
dk_engine start_state;
bool two_players;                // the running session's second player is on

// One frame's input: port 0's buttons | port 1's << 16, and the pointer.
constexpr int FUZZ_TOUCHES = 7;
struct FrameInput {
    uint32_t buttons;
    uint8_t pointer;  // bits 0-6 touches down, bit 7 the mouse's left button
    int16_t x0, y0, x, y;  // touch 0's place, the others'
};
std::vector<FrameInput> session;  // every frame since the start

void write_session()
{
    const char *out = std::getenv("DK_FUZZ_SESSION_OUT");
    FILE *f = std::fopen(out ? out : "core_input-session.bin", "wb");
    if (!f)
        return;
    std::fputc(two_players ? 7 : 5, f);
    for (const FrameInput &in : session) {
        // The buttons of the ports in play, the pointer, then a hold of one
        // frame.
        const int ports = two_players ? 2 : 1;
        for (int i = 0; i < 2 * ports; i++)
            std::fputc((int)(in.buttons >> (8 * i) & 0xFF), f);
        std::fputc(in.pointer, f);
        for (int16_t v : {in.x0, in.y0, in.x, in.y}) {
            std::fputc(v & 0xFF, f);
            std::fputc((uint16_t)v >> 8, f);
        }
        std::fputc(0, f);
    }
    std::fclose(f);
    std::fprintf(stderr, "core_input: session of %zu frames written to %s\n", session.size(),
                 out ? out : "core_input-session.bin");
}

void start_core()
{
    fuzz_use_save_dir("core");
    fuzz_failure_hook = write_session;
#ifdef HAVE_SANITIZER_RUNTIME
    __sanitizer_set_death_callback(write_session);
#endif
    fe_config.same_channels = false;  // checked per frame below
    core = fuzz_start_linked_core();
    std::memcpy(&start_state, eng, sizeof start_state);
}

bool panned_voice_active()
{
    for (const dk_voice &v : eng->voice)
        if (v.active && v.panned)
            return true;
    return false;
}

bool every_pan_centred()
{
    for (int i = 0; i < DK_NUM_INST; i++)
        if (dk_inst_param(eng, i, DK_PARAM_PAN) != 0.0f)
            return false;
    return true;
}

void frame(uint16_t buttons, uint16_t port1, const FrameInput &pointer_in)
{
    FrameInput in = pointer_in;
    in.buttons = buttons | (uint32_t)port1 << 16;
    session.push_back(in);
    for (int k = 0; k < FUZZ_TOUCHES; k++) {
        const bool first = k == 0;
        fe_pointer.touch[k] = {first ? in.x0 : in.x, first ? in.y0 : in.y, (in.pointer >> k & 1) != 0};
    }
    fe_pointer.mouse_left = (in.pointer & 0x80) != 0;
    const bool panned_before = panned_voice_active();
    fe.channels_differ = false;
    fe.ports_read = 0;
    FUZZ_CHECK(fe_frame(core, buttons, port1));
    if (!panned_before && every_pan_centred())
        FUZZ_CHECK(!fe.channels_differ);
    const uint16_t fill_buttons = 1u << RETRO_DEVICE_ID_JOYPAD_SELECT | 1u << RETRO_DEVICE_ID_JOYPAD_L2;
    const bool fill = (buttons & fill_buttons) == fill_buttons ||
                      (two_players && (port1 & fill_buttons) == fill_buttons);
    FUZZ_CHECK(dk_fill(eng) == fill);
    FUZZ_CHECK(fe.ports_read == (two_players ? 3u : 1u));
    check_core_frame();
}

void restart_session(bool two)
{
    two_players = two;
    fe_config.option_values["drumkit_player2"] = two ? "enabled" : "disabled";
    fe_config.options_updated = true;
    session.clear();
    frame(0, 0, FrameInput{});
    int32_t counts[DK_NUM_INST];
    std::memcpy(counts, eng->hit_count, sizeof counts);
    std::memcpy(eng, &start_state, sizeof start_state);
    std::memcpy(eng->hit_count, counts, sizeof counts);
    saved_rev = dk_revision(eng);
    for (Player &pl : players)
        pl = Player{};
    shared = Shared{};
    pointer = Pointer{};
    for (int32_t &f : flash)
        f = 0;
    session.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!eng)
        start_core();
    byte_reader in(data, size);
    const uint8_t head = in.u8();
    const bool two = (head & 2) != 0;
    const bool touches = (head & 4) != 0;
    if ((head & 1) || two != two_players || session.size() >= MAX_SESSION_FRAMES)
        restart_session(two);
    const size_t record = (two ? 5u : 3u) + (touches ? 9u : 0u);
    while (in.left() >= record) {
        const uint16_t buttons = in.u16();
        const uint16_t port1 = two ? in.u16() : 0;
        FrameInput pointer_in = {};
        if (touches) {
            pointer_in.pointer = in.u8();
            pointer_in.x0 = (int16_t)in.u16();
            pointer_in.y0 = (int16_t)in.u16();
            pointer_in.x = (int16_t)in.u16();
            pointer_in.y = (int16_t)in.u16();
        }
        const int hold = 1 + (in.u8() & 3);
        for (int i = 0; i < hold; i++)
            frame(buttons, port1, pointer_in);
    }
    return 0;
}

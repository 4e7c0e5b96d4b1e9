// Fuzz target: arbitrary MIDI bytes fed to the libretro core's MIDI in, with
// every MIDI option, on one long session as the controller target plays.
//
// Input: one header byte, then records.
//   header   bit 0: start from the start state (the engine as right after
//            start-up, the MIDI parser, follower and output forgotten);
//            bits 1-2: the clock option (off, send, follow, follow);
//            bit 3: send every hit; bits 4-7: the input channel (0 all)
//   record   u8: bits 0-4 how many MIDI bytes follow (0..31), bit 5 L held
//            (play and stop), bit 6 B held (a kick), bit 7 the frame is run
//            four times (the bytes arrive before the first); then the bytes
// A session goes on for at most 4096 frames.
//
// Every frame must keep the hand-over contract and leave what fuzz_core.h
// checks (the tempo in 20..400 while a clock may be followed), and what the
// core wrote to MIDI out must be well formed: whole messages; only note-ons
// (velocity 1..127) and note-offs (velocity 0) of the kit's General MIDI
// notes on channel 10, the clock (only while sending it), Start, Continue,
// Stop and the song position; each at a time within the frame that wrote
// it; no note begun while it sounds, and none sounding longer than 50 ms.
// Every 64th frame the core's own state must load back.
#include "core.h"
#include "engine_internal.h"
#include "fake_frontend.h"
#include "fuzz_common.h"
#include "fuzz_core.h"
#include "midi.h"
#include "session.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t MAX_SESSION_FRAMES = 4096;
constexpr int FRAME_SAMPLES = 735;
constexpr int64_t NOTE_OFF_SAMPLES = 2205;
constexpr int STATE_EVERY = 64;

core_api core;
dk_engine start_state;
size_t session_frames;
std::vector<uint8_t> state;

// What MIDI out said so far, from the last start.
struct OutChecker {
    size_t seen;          // bytes of fe.midi_out checked
    uint64_t frame;       // frames since the output's timeline started
    uint64_t us;          // the time of the last byte
    int status, missing;  // the message being read and its data bytes to come
    uint8_t data[2];
    int64_t on_since[DK_NUM_INST];  // the sample each sounding note began at, -1 none
};
OutChecker out;

void forget_output()
{
    fe.midi_out.clear();
    out = OutChecker{};
    for (int64_t &s : out.on_since)
        s = -1;
}

void start_core()
{
    fuzz_use_save_dir("midi");
    fe_config.same_channels = false;
    fe_config.peak_limit = 32767;
    fe_config.offer_midi = fe_config.midi_input = fe_config.midi_output = true;
    core = fuzz_start_linked_core();
    std::memcpy(&start_state, eng, sizeof start_state);
    state.resize(core.serialize_size());
    forget_output();
}

int inst_of_note(int note)
{
    for (int i = 0; i < DK_NUM_INST; i++)
        if (dk_inst_gm_note[i] == note)
            return i;
    return -1;
}

int data_bytes(int status)
{
    if (status == 0x99 || status == 0x89 || status == 0xF2)
        return 2;
    return 0;
}

void message_done()
{
    if (out.status == 0x99 || out.status == 0x89) {
        const int inst = inst_of_note(out.data[0]);
        FUZZ_CHECK(inst >= 0);
        const int64_t at = (int64_t)out.us * 44100 / 1000000;
        if (out.status == 0x99) {
            FUZZ_CHECK(out.data[1] >= 1 && out.data[1] <= 127);
            FUZZ_CHECK(out.on_since[inst] < 0);
            out.on_since[inst] = at;
        } else {
            FUZZ_CHECK(out.data[1] == 0);
            out.on_since[inst] = -1;
        }
    }
    out.status = 0;
}

void check_output()
{
    const uint64_t start = out.frame * FRAME_SAMPLES * 1000000 / 44100;
    const uint64_t end = (out.frame + 1) * FRAME_SAMPLES * 1000000 / 44100 + 1;
    for (; out.seen < fe.midi_out.size(); out.seen++) {
        const midi_byte &b = fe.midi_out[out.seen];
        out.us += b.delta;
        if (b.byte & 0x80) {
            FUZZ_CHECK(out.missing == 0);
            FUZZ_CHECK(out.us >= start && out.us <= end);
            const int s = b.byte;
            FUZZ_CHECK(s == 0x99 || s == 0x89 || s == 0xF2 || s == 0xF8 || s == 0xFA || s == 0xFB || s == 0xFC);
            if (s == 0xF8)
                FUZZ_CHECK(options.midi_clock == MIDI_CLOCK_SEND);
            out.status = s;
            out.missing = data_bytes(s);
            if (out.missing == 0)
                message_done();
            continue;
        }
        FUZZ_CHECK(b.delta == 0 && out.missing > 0);
        out.data[2 - out.missing] = b.byte;
        if (--out.missing == 0)
            message_done();
    }
    FUZZ_CHECK(out.missing == 0);
    out.frame++;
    const int64_t frame_end = (int64_t)out.frame * FRAME_SAMPLES;
    for (int64_t since : out.on_since)
        FUZZ_CHECK(since < 0 || frame_end - since <= NOTE_OFF_SAMPLES + 1);
}

void frame(uint16_t buttons)
{
    session_frames++;
    FUZZ_CHECK(fe_frame(core, buttons));
    check_core_frame(20, 400);
    check_output();
    if (session_frames % STATE_EVERY == 0) {
        FUZZ_CHECK(core.serialize(state.data(), state.size()));
        FUZZ_CHECK(core.unserialize(state.data(), state.size()));
    }
}

void restart_session()
{
    frame(0);
    int32_t counts[DK_NUM_INST];
    std::memcpy(counts, eng->hit_count, sizeof counts);
    std::memcpy(eng, &start_state, sizeof start_state);
    std::memcpy(eng->hit_count, counts, sizeof counts);
    saved_rev = dk_revision(eng);
    seq_mode = false;
    song_page = SongPage{};
    step_page = StepPage{};
    midi_state_reset();
    out_reset();
    fe_midi_in.clear();
    forget_output();
    session_frames = 0;
}

void set_options(uint8_t header)
{
    static const char *const CLOCK[] = {"off", "send", "follow", "follow"};
    static char channel[4];
    const int ch = header >> 4;
    if (ch == 0)
        std::snprintf(channel, sizeof channel, "all");
    else
        std::snprintf(channel, sizeof channel, "%d", ch);
    fe_config.option_values["drumkit_midi_clock"] = CLOCK[(header >> 1) & 3];
    fe_config.option_values["drumkit_midi_out"] = header & 8 ? "enabled" : "disabled";
    fe_config.option_values["drumkit_midi_channel"] = channel;
    fe_config.options_updated = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!eng)
        start_core();
    byte_reader in(data, size);
    const uint8_t header = in.u8();
    if ((header & 1) || session_frames >= MAX_SESSION_FRAMES)
        restart_session();
    set_options(header);
    while (!in.empty()) {
        const uint8_t head = in.u8();
        for (int n = head & 31; n > 0; n--)
            fe_midi_in.push_back(in.u8());
        const uint16_t buttons = (uint16_t)((head & 32 ? 1u << RETRO_DEVICE_ID_JOYPAD_L : 0u) |
                                            (head & 64 ? 1u << RETRO_DEVICE_ID_JOYPAD_B : 0u));
        for (int i = 0; i < (head & 128 ? 4 : 1); i++)
            frame(buttons);
    }
    fe_midi_in.clear();  // what a frame could not take does not reach the next input
    return 0;
}

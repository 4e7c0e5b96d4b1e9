// MIDI in: the frame's bytes and what they do. Bytes are outside input and
// parsed defensively: a running-status parser that takes channel messages
// and system common ones, lets real-time bytes (0xF8..0xFF) through wherever
// they fall, skips system exclusive messages and drops data bytes that
// belong to no status.
//
// What the messages do, in the order they arrived, after the controller's
// buttons of the same frame:
// - a note-on (velocity 1..127) of a General MIDI drum note on the chosen
//   channel (all, or 1..16) plays its drum at its velocity, as a pad does:
//   recorded into the loop while recording;
// - a note-on of notes 0..15, on any channel, selects pattern 1..16 (as a
//   pad's pattern keys do: at the end of the pass while playing);
// - with the clock option "follow", Start, Continue, Stop, the clock and
//   the song position pointer go to the follower (midi_follow.cpp).
// Everything else (note-offs, controllers, system exclusive) is ignored.
//
// A frame's bytes are input, read once: the frame as it finally stands reads
// them from the port (up to MAX_FRAME_BYTES; more wait for the next frame);
// run-ahead's frames ahead and its second instance read nothing (their
// results are thrown away or never heard). The bytes are not part of the
// save state: MIDI in plays on the machine it is plugged into, and a state
// carries no notes to a later session.
//
// Netplay carries only the controllers' buttons to the other player, so a
// note played here alone would put the two machines' patterns apart: while
// netplay runs the port is still read (nothing piles up in it) but what it
// brings is dropped, and the player is told so once. (So netplay's replays
// of a frame never need the bytes it had: it had none.)
#include "core.h"
#include "midi.h"
#include "session.h"

namespace {

constexpr int MAX_FRAME_BYTES = 128;

constexpr uint8_t STATUS_BIT = 0x80;
constexpr uint8_t NOTE_ON = 0x90;
constexpr uint8_t SYSEX_START = 0xF0;
constexpr uint8_t SONG_POSITION = 0xF2;
constexpr uint8_t SYSEX_END = 0xF7;
constexpr uint8_t FIRST_REALTIME = 0xF8;
constexpr uint8_t CLOCK = 0xF8, START = 0xFA, CONTINUE = 0xFB, STOP = 0xFC;
constexpr int PATTERN_NOTES = DK_NUM_PATTERNS;  // notes 0..15 select the patterns

struct FrameBytes {
    int32_t count;
    uint8_t bytes[MAX_FRAME_BYTES];
};

FrameBytes this_frame;
bool netplay_told;  // the player knows MIDI in is dropped in this session

// Reads the port dry while netplay runs; tells the player when it held bytes.
void drop_for_netplay()
{
    uint8_t b;
    bool any = false;
    for (int n = 0; n < MAX_FRAME_BYTES && midi_read(&b); n++)
        any = true;
    if (any && !netplay_told) {
        netplay_told = true;
        message(MSG_MIDI_DROPPED, "MIDI in is not played during netplay");
    }
}

const FrameBytes &frame_bytes()
{
    this_frame.count = 0;
    if (!frame_final() || !midi_input_up())
        return this_frame;
    if (netplay_running()) {
        drop_for_netplay();
        return this_frame;
    }
    uint8_t b;
    while (this_frame.count < MAX_FRAME_BYTES && midi_read(&b))
        this_frame.bytes[this_frame.count++] = b;
    return this_frame;
}

// Data bytes a status takes: channel messages by their kind, system common
// messages by their number (0xF4..0xF6 none); none for anything else.
int data_bytes(int status)
{
    if (status < STATUS_BIT)
        return 0;
    if (status < 0xF0)
        return (status & 0xE0) == 0xC0 ? 1 : 2;  // program change, channel pressure: 1
    if (status == 0xF1 || status == 0xF3)
        return 1;
    return status == SONG_POSITION ? 2 : 0;
}

bool following() { return options.midi_clock == MIDI_CLOCK_FOLLOW; }

void note_on(int channel, int note, int velocity)
{
    if (velocity == 0)
        return;  // a note-off
    if (note < PATTERN_NOTES) {
        dk_select_pattern(eng, note);
        return;
    }
    if (options.midi_channel != 0 && options.midi_channel != channel + 1)
        return;
    const int inst = dk_gm_note_to_inst(note);
    if (inst >= 0)
        dk_hit(eng, inst, velocity);
}

void message(int status, const int32_t *data)
{
    if ((status & 0xF0) == NOTE_ON)
        note_on(status & 0x0F, data[0], data[1]);
    else if (status == SONG_POSITION && following())
        follow_song_position(data[0] | data[1] << 7);
}

void realtime(uint8_t b)
{
    if (!following())
        return;
    switch (b) {
    case CLOCK: follow_clock(); break;
    case START: follow_start(); break;
    case CONTINUE: follow_continue(); break;
    case STOP: follow_stop(); break;
    default: break;  // active sensing, reset, undefined
    }
}

void parse(uint8_t b)
{
    MidiParser &p = midi_parser;
    if (b >= FIRST_REALTIME) {
        realtime(b);
        return;
    }
    if (b & STATUS_BIT) {
        // Any status ends a system exclusive message; system common ones
        // also end the running status.
        p.sysex = b == SYSEX_START;
        p.status = b == SYSEX_START || b == SYSEX_END ? MIDI_NO_STATUS : b;
        p.count = 0;
        if (p.status != MIDI_NO_STATUS && data_bytes(b) == 0) {
            message(b, p.data);
            p.status = MIDI_NO_STATUS;
        }
        return;
    }
    const int need = data_bytes(p.status);
    if (p.sysex || p.count >= need) {
        p.count = 0;  // no status takes it (a loaded state may say anything)
        return;
    }
    p.data[p.count++] = b;
    if (p.count == need) {
        p.count = 0;
        message(p.status, p.data);
        if (p.status >= 0xF0)
            p.status = MIDI_NO_STATUS;
    }
}

}  // namespace

MidiParser midi_parser;

void midi_start()
{
    midi_state_reset();
    this_frame.count = 0;
    netplay_told = false;
    out_reset();
}

void midi_in_frame()
{
    const FrameBytes &in = frame_bytes();
    if (!eng)
        return;
    for (int i = 0; i < in.count; i++)
        parse(in.bytes[i]);
    follow_frame();
    out_take_start();
}

// MIDI through the frontend's MIDI interface: drum notes and pattern notes
// in, every drum heard out as a note, and a MIDI clock sent or followed.
// retro_run calls it at two fixed points: midi_in_frame after the
// controller's input (the frame's bytes act after the buttons, in the order
// they arrived, all at the start of the frame), midi_out_frame after the
// render (what the frame played goes out, timed within the frame).
//
//   midi_port.cpp    the frontend's interface: asked for at load, read and written
//   midi_in.cpp      a frame's bytes (read once, kept for the frame's replays),
//                    the parser and what the notes do
//   midi_follow.cpp  the clock follower: an outside transport and tempo
//   midi_out.cpp     notes, clock and transport out, each at its time in the frame
//
// What decides what the core does next (the parser, the follower) is part
// of the save state (midi_walk in savestate.cpp's walk); what went out (the
// output's timeline, the note-offs owed, the clock's phase and the transport
// the receiver was told) is not: no replay and no load changes what a
// receiving device has heard.
#pragma once

#include <cstdint>

// ---- The frontend's interface (midi_port.cpp; start and frame in session.h) -------

bool midi_input_up();   // the frontend reads MIDI in (asked every frame)
bool midi_output_up();  // the frontend sends MIDI out (asked every frame)
// One byte from MIDI in; false when none is waiting.
bool midi_read(uint8_t *byte);
// One byte out, delta_us after the byte before it; false when refused.
bool midi_write(uint8_t byte, uint32_t delta_us);
void midi_flush();

// ---- The state's records ---------------------------------------------------------------

constexpr int32_t MIDI_NO_STATUS = 0;

// The incoming stream's parser: the running status and the message being
// collected, kept across frames (a message may straddle two).
struct MidiParser {
    int32_t status;   // the status of the message being collected: 0x80..0xEF
                      // (running status), 0xF1..0xF3, or MIDI_NO_STATUS
    int32_t data[2];  // its data bytes so far
    int32_t count;    // how many, 0..1
    bool sysex;       // inside a system exclusive message: skipped to its end
};

// The clock follower (option "follow"). The clocks' count is steered by a
// phase-locked loop: `smooth` is where the loop puts the count at the start
// of this frame, `rate` its clocks per frame (the tempo is rate * 150 BPM).
// While the outside transport runs, the song position is
// place + (smooth - origin) / 24 beats.
struct MidiFollower {
    bool locked;          // clocks are coming in
    bool running;         // the outside transport plays (from the first clock after Start or Continue)
    bool armed;           // Start or Continue came: the next clock starts the transport
    int32_t quiet;        // frames since the last clock
    int32_t span;         // frames the rate is measured over (from the measure's start)
    double clocks;        // clocks counted since the lock began
    double measure_from;  // the clock count at the measure's start
    int32_t anchor_age[2];    // frames since two recent clocks, older first
    double anchor_clocks[2];  // the count at each of them
    double smooth;        // the loop's clock count at this frame's start
    double rate;          // clocks per frame
    double error;         // the loop's low-passed phase error, in clocks
    double origin;        // `smooth` at the song position `place`
    double place;         // song position in beats: where the transport starts or stands
    double lag;           // clocks the playhead still makes up after a start
};

// The ranges the state's reader holds the follower's numbers to.
constexpr double MIDI_MAX_COUNT = 1e15;  // clocks and beats
constexpr double MIDI_MAX_RATE = 400.0 / 150.0;  // clocks a frame at 400 BPM
constexpr double MIDI_MAX_ERROR = 1e6;

extern MidiParser midi_parser;
extern MidiFollower midi_follower;

// Sets both records to their defaults (zero), as a freshly loaded core has them.
void midi_state_reset();

// ---- The frame (midi_in.cpp, midi_follow.cpp, midi_out.cpp) ----------------------------

void midi_start();       // in retro_load_game: a new session's parser, follower and output
void midi_in_frame();    // after input_step: the frame's bytes and what they do
void midi_out_frame();   // after the render: what the frame played, out

// The parser's dispatch into the follower (only with the option "follow").
void follow_start();               // 0xFA
void follow_continue();            // 0xFB
void follow_stop();                // 0xFC
void follow_clock();               // 0xF8
void follow_song_position(int sixteenths);  // 0xF2
// Once per frame after the bytes: the tempo and the transport into the engine.
void follow_frame();
// The tempo the header shows: the follower's while it follows a clock, else
// the engine's (dk_bpm).
int shown_bpm();

// The output's bookkeeping (midi_out.cpp): forgotten when a session starts;
// the transport as the render starts (midi_in_frame takes it last, after
// every input), for the clock sender.
void out_reset();
void out_take_start();

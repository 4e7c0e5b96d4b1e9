// Standard MIDI File reading (formats 0 and 1, any ticks-per-quarter-note
// division) and writing (format 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One note-on with a velocity above 0. Note-offs, and note-ons with velocity
// 0 (which are note-offs), are not collected.
struct midi_note {
    uint64_t time;  // absolute time in the file's ticks
    uint32_t seq;   // order of appearance in the file (tracks in file order)
    int channel;    // 0..15
    int note;       // 0..127
    int velocity;   // 1..127
};

struct midi_song {
    int format = 0;
    int tracks = 0;
    int division = 0;            // ticks per quarter note
    std::vector<midi_note> notes;  // sorted by time, then by seq
    bool has_tempo = false;
    uint32_t tempo_us = 0;       // first tempo in time order, microseconds per quarter
    bool has_time_sig = false;
    int time_sig_num = 4;        // first time signature in time order
    int time_sig_den = 4;        // denominator as a note value (4: quarter notes)
};

// Parses a whole file. On failure returns false and sets `err` to one line
// saying what is wrong and where (byte offset in the file).
bool midi_read(const uint8_t *data, size_t size, midi_song &song, std::string &err);

// One note to write: note-on at `tick`, note-off at `off_tick` (> tick).
struct midi_out_note {
    uint32_t tick;
    uint32_t off_tick;
    int note;
    int velocity;  // 1..127
};

// A format 0 file with `division` ticks per quarter note: a track name, a 4/4
// time signature and the tempo at tick 0, then the notes on `channel` (0..15)
// in the given order (sorted by tick; equal ticks keep their order, note-offs
// go before note-ons of the same tick), and the end of track at `end_tick`
// or at the last note-off, whichever is later.
std::vector<uint8_t> midi_write(const std::vector<midi_out_note> &notes, int division,
                                uint32_t tempo_us, int channel, uint32_t end_tick,
                                const char *track_name);

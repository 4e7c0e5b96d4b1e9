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

// One time signature event: numerator over a denominator given as a note
// value (4: quarter notes; 0 when the file's power of two is out of range).
struct midi_meter {
    uint64_t time;  // absolute time in the file's ticks
    uint32_t seq;   // order of appearance in the file
    int num;        // 0..255
    int den;
};

struct midi_song {
    int format = 0;
    int tracks = 0;
    int division = 0;            // ticks per quarter note
    std::vector<midi_note> notes;  // sorted by time, then by seq
    bool has_tempo = false;
    uint32_t tempo_us = 0;       // first tempo in time order, microseconds per quarter
    std::vector<midi_meter> meters;  // time signatures, sorted by time, then by seq
    uint64_t end_time = 0;       // where the longest track ends (its end-of-track event)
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

// A time signature to write: num over 2^den_power from `tick` on, with the
// click on every quarter note.
struct midi_out_meter {
    uint32_t tick;
    int num;        // 1..255
    int den_power;  // 0..7
};

// A format 0 file with `division` ticks per quarter note: a track name, the
// first time signature (4/4 when `meters` is empty) and the tempo at tick 0,
// then the notes on `channel` (0..15) in the given order (sorted by tick;
// equal ticks keep their order, note-offs go before note-ons of the same
// tick) with the further time signatures (sorted by tick, each before the
// notes of its tick), and the end of track at `end_tick` or at the last
// note-off, whichever is later.
std::vector<uint8_t> midi_write(const std::vector<midi_out_note> &notes,
                                const std::vector<midi_out_meter> &meters, int division,
                                uint32_t tempo_us, int channel, uint32_t end_tick,
                                const char *track_name);

// Standard MIDI File reading (formats 0 and 1, any ticks-per-quarter-note
// division). The whole file is checked; its note-ons and time signatures go
// to the caller one at a time in file order, and nothing is kept here.
#pragma once

#include "import_text.h"

#include <cstddef>
#include <cstdint>

namespace midi_import {

// One note-on with a velocity above 0. Note-offs, and note-ons with velocity
// 0 (which are note-offs), are not handed on.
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

// What the file says about itself.
struct midi_facts {
    int format;
    int tracks;
    int division;       // ticks per quarter note
    bool has_tempo;
    uint32_t tempo_us;  // first tempo in time order, microseconds per quarter
    uint64_t end_time;  // where the longest track ends (its end-of-track event)
};

// Where the events go, in file order.
struct midi_sink {
    void *ctx;
    void (*note)(void *ctx, const midi_note &n);
    void (*meter)(void *ctx, const midi_meter &m);
};

// Parses a whole file. On failure returns false and sets `err` to one line
// saying what is wrong and where (byte offset in the file); the sink may
// have seen events before the fault.
bool midi_read(const uint8_t *data, size_t size, const midi_sink &sink, midi_facts &facts,
               report_text &err);

}  // namespace midi_import

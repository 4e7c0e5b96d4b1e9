// Standard MIDI File writing (format 0). Reading is the import's
// (import/midi_read.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

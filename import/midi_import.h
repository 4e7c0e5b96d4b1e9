// The whole-file import of a Standard MIDI File as patterns and a song: what
// `drumkit import-midi` writes and what the libretro core opens as content.
// It works in storage its caller provides and allocates nothing: fixed
// records bounded by the engine's limits (import_result), and the file's
// drum notes and time signatures in room the caller sizes (import_storage).
#pragma once

#include "image_build.h"
#include "import_plan.h"
#include "import_text.h"
#include "meter_cut.h"
#include "midi_read.h"

#include <cstddef>
#include <cstdint>

namespace midi_import {

// A larger file is no drum groove.
constexpr size_t MAX_MIDI_BYTES = (size_t)64 << 20;

struct import_options {
    int bars;      // bars per pattern, 1..64
    int scale;     // steps per beat: 3, 4, 6 or 8
    int bpm;       // 40..240, or 0 for the file's first tempo
    int channel;   // MIDI channel 1..16 read, or 0 for any
    bool quantize; // snap the notes to the scale's steps
};
// import-midi's defaults, which a file opened in the core gets.
constexpr import_options DEFAULT_IMPORT = {2, 4, 0, 10, false};

// The caller's room for the file's drum notes and time signatures, and for
// the sections of its meters (one more than the time signatures).
struct import_storage {
    kept_note *notes;
    size_t note_room;
    midi_meter *meters;
    meter_section *sections;
    size_t meter_room;  // meters; sections holds meter_room + 1
};

enum import_status {
    IMPORT_DONE,
    IMPORT_UNREADABLE,  // not a MIDI file this reads (err says why)
    IMPORT_NEEDS_ROOM,  // more drum notes or time signatures than the room (nothing told yet)
    IMPORT_UNCUT,       // a bar cannot become a pattern (err says why)
};

// What an import found and made.
struct import_result {
    midi_facts facts;
    size_t notes_found;   // notes that map to a drum on the channel read
    size_t meters_found;  // time signatures
    long other_channel;   // notes on other channels
    long unmapped;        // notes without an instrument
    bool unmapped_note[128];
    int tempo;            // the patterns' tempo, 40..240
    midi_slice slices[MAX_SLICES];
    size_t slice_count;
    bool song_mode;       // more than one slice: a song of the patterns, song mode on
    placement placed;
    song_plan plan;
    report_text err;
    plan_scratch scratch;
};

// Imports the file: reads it whole, keeps the notes that map to a drum
// (General MIDI drum map) on the channel, the tempo (the file's first, 120
// without one, brought within 40..240 unless opt.bpm is given), cuts the
// file into slices of whole bars and plans the patterns and the song.
// Warnings (a tempo brought within range, time signatures off a bar line or
// unusable) go to `warnings` in order. With IMPORT_NEEDS_ROOM, notes_found
// and meters_found say how much room a second call needs.
import_status import_midi(const uint8_t *data, size_t size, const import_options &opt,
                          const import_storage &room, const warning_sink &warnings,
                          import_result &out);

}  // namespace midi_import

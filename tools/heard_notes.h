// The notes of a pattern file as a render hears them: the engine plays the
// passes and every drum it starts becomes a note, at the time it sounds and
// with the velocity it plays at. What export-midi writes for steps that vary
// and for humanise.
#pragma once

#include "midi.h"

#include <cstdint>
#include <string>
#include <vector>

// Frames the engine renders a tick: every hit lands within 1/256 of a tick
// of when it is due, at any tempo.
const int HEARD_FRAMES_PER_TICK = 128;

struct heard_notes {
    std::vector<midi_out_note> notes;  // in time order; each ends NOTE_TICKS after it starts
    long merged = 0;  // hits left out: their drum's previous note is on the same tick
    bool too_many = false;  // stopped at more than max_notes notes
};

// Loads `image` into an engine at HEARD_FRAMES_PER_TICK frames a tick of its
// tempo `bpm`, with the fill switch as given, plays it from the start
// through the passes whose lengths in ticks `pass_ticks` holds and whose
// patterns `pass_patterns` names (what the engine plays of the image: its
// song, or its current pattern), and stops just before the next pass would
// start. Each hit becomes a note `note_ticks` long on its drum's General MIDI
// note, at the middle of the frame the engine starts it in, rounded to the
// nearest tick (half-way up) and kept within its pass (never on the next
// pass's first tick); a hit that rounds onto its drum's previous note's tick
// is counted in `merged` instead. False with `err` set when the engine
// cannot be made or its passes disagree with the ones given, or when there
// would be more than `max_notes` notes (then with `too_many` set).
bool hear_notes(const std::vector<uint8_t> &image, int bpm, bool fill,
                const std::vector<int> &pass_ticks, const std::vector<int> &pass_patterns,
                uint32_t note_ticks, long long max_notes, heard_notes &out, std::string &err);

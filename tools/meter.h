// The time signature a pattern is written with (export-midi). Positions are
// in engine ticks, 96 to the quarter note. Cutting a file into patterns of
// whole bars is the import's (import/meter_cut.h).
#pragma once

#include "midi.h"
#include "song_view.h"

// The time signature a pattern is written with: beats per bar over 4 when
// the pattern is a whole number of its bars; otherwise the whole pattern as
// one bar of quarter, eighth, sixteenth or thirty-second notes (the first of
// them that comes out whole); otherwise beats per bar over 4 again.
midi_out_meter pattern_meter(const pattern_view &p);

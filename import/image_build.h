// The pattern image of an import's patterns and song, laid out as dk_save
// documents it, for the engine to load (and to save again in its own form).
#pragma once

#include "import_plan.h"

#include <cstddef>
#include <cstdint>

namespace midi_import {

// The largest image an import builds: the header, every event of sixteen
// full patterns as 4-byte records (pattern 1's split between the records
// and its chunk), the extension with a pattern chunk each and a song chunk
// of 64 entries.
constexpr size_t IMPORT_IMAGE_BYTES = 11 + 8 + DK_NUM_PATTERNS * (8 + 4) +
                                      (size_t)DK_NUM_PATTERNS * DK_MAX_EVENTS * 4 +
                                      (8 + 2 + 2 * DK_MAX_SONG_ENTRIES);

// The image of the plan's patterns (the first is pattern 1) and, when
// `song_mode` is set, its song in a song chunk (pattern 1 selected), at
// `tempo` with click and quantise on: pattern 1's events up to tick 767 in
// the records, every pattern's shape and its other events in pattern
// chunks. Returns its size, or 0 when it does not fit in `capacity`.
size_t build_image(const song_plan &plan, bool song_mode, int tempo, uint8_t *out,
                   size_t capacity);

}  // namespace midi_import

// The heaviest pattern the engine can hold, as a pattern image: 4096 events
// spread evenly over the loop, five or six instruments on every tick.
#pragma once

#include "dk_engine.h"

#include <cstddef>
#include <cstdint>

// Writes the image into buf (at least DK_MAX_IMAGE_BYTES long) and returns
// its length, 11 + 4 * 4096 bytes (no swing or kit extension).
size_t dense_pattern_image(uint8_t *buf, int bpm);

// Loads the dense pattern into an engine; the click and quantise are on.
// Returns dk_load's answer.
int load_dense_pattern(dk_engine *e, int bpm);

// The engine record and the helpers its parts share. Only the engine's own
// sources (and white-box tests) include this; hosts see an opaque handle.
#pragma once

#include "dk_engine.h"

#include <cstdint>

struct dk_voice {
    int32_t inst;  // sample id 0..11
    int32_t pos;   // next frame to play
    float gain;    // linear gain
    int32_t active;
};

struct dk_engine {
    double sample_rate;
    float *sample[DK_NUM_SAMPLES];
    int32_t sample_len[DK_NUM_SAMPLES];
    dk_voice voice[DK_MAX_VOICES];
    dk_event event[DK_MAX_EVENTS];
    int32_t event_pass[DK_MAX_EVENTS];
    int32_t event_count;
    int32_t next_event;
    int32_t playing;
    int32_t recording;
    int32_t metronome;
    int32_t quantize;
    double bpm;
    double position;
    int32_t pass;
    int32_t restarted;
    int32_t host_sync;
    float volume;
    float level;
    int32_t hit_count[DK_NUM_INST];
    int32_t revision;
    uint32_t rng;

    // The dk_render call in progress (all zero between calls): its output
    // buffers (mix_out2 null unless it is a separate buffer) and meter decay.
    // Frames before mix_done are mixed; frames from mix_done up to mix_next
    // have been clocked but not yet mixed. Only the mixer uses these.
    float *mix_out;
    float *mix_out2;
    float mix_decay;
    int32_t mix_done;
    int32_t mix_next;
};

// Sound durations as factors of the sample rate, and the buffer lengths they
// give (truncated toward zero).
int32_t sample_length(double sample_rate, int id);

// Fills sample[id] (already allocated, zeroed, sample_len[id] long) with its
// synthesised sound and normalises it; draws noise from e->rng.
void synthesize(dk_engine *e, int id);

// Scales buf so that its largest magnitude equals peak.
void normalize(float *buf, int32_t count, float peak);

// Starts one voice on sample id 0..11 at the given gain.
void sound(dk_engine *e, int id, float gain);

// Inside dk_render: mixes the frames that are clocked but not yet mixed, with
// the voices as they are. Does nothing outside dk_render.
void mix_pending(dk_engine *e);

// Velocity 1..127 (clamped) to linear gain.
float velocity_gain(int velocity);

// One frame of the loop clock: advances the playhead by inc ticks, fires due
// events and the metronome. Runs only while playing.
void clock_step(dk_engine *e, double inc);

// Inserts one event into the sorted store (duplicate and capacity rules).
void add_event(dk_engine *e, int32_t inst, int32_t tick, int32_t vel, int32_t stamp);

// Index of the first event whose tick lies strictly after the playhead while
// playing, 0 while stopped.
int32_t cursor_after_position(const dk_engine *e);

// Stores a live hit while recording (quantise, stamp, add_event).
void record_hit(dk_engine *e, int inst, int velocity);

// Adds one to a counter (revision, trigger count, pass) with two's-complement
// wrap-around instead of signed overflow, so a host that runs for weeks cannot
// reach undefined behaviour.
inline int32_t counter_next(int32_t v) { return (int32_t)((uint32_t)v + 1u); }

// The engine record and the helpers its parts share. Only the engine's own
// sources (and white-box tests) include this; hosts see an opaque handle.
#pragma once

#include "dk_engine.h"

#include <cstdint>

struct dk_voice {
    int32_t inst;  // sample id 0..11
    int32_t pos;   // next frame to play (of a shaped voice: output frames played)
    float gain;    // linear gain, the drum's level included
    int32_t active;

    // The drum's kit settings as they were when the voice started. A voice
    // whose fields below are all zero plays its buffer frame by frame to the
    // end at the centre: every click, and every drum at the default kit.
    int32_t shaped;   // 1: tuned and/or faded (see kit.cpp)
    int32_t panned;   // 1: gain_l and gain_r differ from gain
    float gain_l, gain_r;
    uint64_t phase;   // read position in the buffer, 32.32 fixed point
    uint64_t step;    // phase advance per output frame
    int32_t end;      // output frames the voice sounds
    int32_t fade_from;  // output frame where the fade to silence starts
    float fade_step;  // envelope fall per output frame after fade_from
};

// One drum's settings, as set and as the voices use them.
struct dk_kit_drum {
    float param[DK_NUM_PARAMS];  // level dB, tune semitones, decay %, pan
    float level_gain;            // 10^(dB/20)
    float pan_l, pan_r;          // balance gains
    uint64_t step;               // buffer frames per output frame, 32.32
    double decay;                // share of the length played, 0.05..1
    // What step and decay give a voice (see kit_shape_voice), worked out
    // when they change rather than at every hit.
    int32_t end, fade_from;
    float fade_step;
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

    // Groove: swing 50..75 (50 plays straight) with the warp it gives, and
    // the mutes (performance state, not part of the pattern image).
    int32_t swing;
    double swing_s;    // where the off-beat sixteenth of a 48-tick pair sounds
    double swing_k1;   // s / 24: warp slope before the off-beat
    double swing_k2;   // (48 - s) / 24: warp slope after it
    double swing_at[2 * DK_STEP_TICKS];  // where each tick of a pair sounds in it
    int32_t mute[DK_NUM_INST];

    // The kit: level, tune, decay and pan per drum.
    dk_kit_drum kit[DK_NUM_INST];

    // Tuned frames of each drum, kept for the voices that follow: every
    // voice reads its buffer from the start at its drum's step, so its k-th
    // output frame depends only on the drum and the step, and the frames
    // one voice interpolates serve every later voice at that step. tuned[i]
    // (in sample[i]'s allocation, right after the sound) holds sample_len[i]
    // frames, of which [0, tuned_done[i]) are filled, read at tuned_step[i]
    // (0: none yet).
    float *tuned[DK_NUM_INST];
    uint64_t tuned_step[DK_NUM_INST];
    int32_t tuned_done[DK_NUM_INST];

    // The dk_render call in progress (all zero between calls): its output
    // buffers (mix_out2 null unless it is a separate buffer, mix_stems null
    // unless dk_render_multi asked for stems) and meter decay.
    // Frames before mix_done are mixed; frames from mix_done up to mix_next
    // have been clocked but not yet mixed. Only the mixer uses these.
    float *mix_out;
    float *mix_out2;
    float *const *mix_stems;
    float mix_decay;
    int32_t mix_done;
    int32_t mix_next;
    double clock_due;  // next_due() of the render in progress, kept by the clock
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

// When the event at the playback cursor sounds (its swung tick), infinity
// when the cursor is past the last event.
double next_due(const dk_engine *e);

// One frame of the loop clock: advances the playhead by inc ticks, fires due
// events and the metronome. Runs only while playing, inside dk_render, which
// sets clock_due = next_due() first: nothing else moves the cursor or changes
// the events while a render runs.
void clock_step(dk_engine *e, double inc);

// Inserts one event into the sorted store (duplicate and capacity rules).
void add_event(dk_engine *e, int32_t inst, int32_t tick, int32_t vel, int32_t stamp);

// Index of the first event whose tick lies strictly after the playhead while
// playing, 0 while stopped.
int32_t cursor_after_position(const dk_engine *e);

// Stores a live hit while recording (quantise, stamp, add_event).
void record_hit(dk_engine *e, int inst, int velocity);

// Swing: the playhead position at which a stored tick sounds, and the stored
// (straight) position that a playhead position corresponds to. Both are the
// identity at swing 50.
double swung(const dk_engine *e, int32_t tick);
double unswung(const dk_engine *e, double position);

// Sets swing 50..75 without touching the revision (dk_load's way).
void apply_swing(dk_engine *e, int32_t percent);

// Resets every drum of the kit to its default settings.
void kit_reset(dk_engine *e);
// Stores one setting (already checked and clamped) and what it gives.
void kit_store(dk_engine *e, int inst, int param, float value);
// Gives a voice just started on a drum that drum's settings (and makes the
// drum's kept tuned frames those of its step).
void kit_shape_voice(dk_engine *e, dk_voice &v);
// The fade over a run of a shaped voice's frames: frame k from `from` on is
// multiplied by (float)(left - k) * fall.
struct KitFade {
    int from;
    int32_t left;
    float fall;
};
// Plays up to n frames of a shaped voice and returns them before the fade
// (in tmp, from the drum's kept tuned frames, or straight from the buffer
// where the drum is not tuned) and the fade to apply in *fade. Sets *played
// to the number of frames and frees the voice at its end.
const float *kit_read(dk_engine *e, dk_voice &v, float *tmp, int n, int *played, KitFade *fade);

// Kit setting ranges and defaults, by DK_PARAM_ id.
extern const float KIT_MIN[DK_NUM_PARAMS];
extern const float KIT_MAX[DK_NUM_PARAMS];
extern const float KIT_DEFAULT[DK_NUM_PARAMS];

// The step an event of this tick belongs to: the nearest grid tick, half-way
// ticks going to the later step, the last twelve ticks wrapping to step 0.
inline uint32_t step_of(uint32_t tick) { return ((tick + 12u) / DK_STEP_TICKS) & 31u; }

// Adds one to a counter (revision, trigger count, pass) with two's-complement
// wrap-around instead of signed overflow, so a host that runs for weeks cannot
// reach undefined behaviour.
inline int32_t counter_next(int32_t v) { return (int32_t)((uint32_t)v + 1u); }

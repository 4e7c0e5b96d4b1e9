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

// A pattern while it is not the current one: its stored events, sorted by
// tick (those past its length included). The current pattern's events live
// in the engine's own event store instead, where the clock and the editors
// find them.
struct dk_pattern_bank {
    dk_event event[DK_MAX_EVENTS];
    uint32_t attr[DK_MAX_EVENTS];  // each event's step attributes (attr_ below)
    int32_t count;
};

// A step's attributes, packed into one word per event so that 0 is every
// default: chance 100 %, condition 1:1, fill mode 0, no ratchet, no flam.
constexpr uint32_t ATTR_CHANCE_MASK = 0x7Fu;   // 100 - chance, 0..99
constexpr int ATTR_A_SHIFT = 7;                // a - 1, 0..7
constexpr int ATTR_B_SHIFT = 10;               // b - 1, 0..7
constexpr int ATTR_FILL_SHIFT = 13;            // fill mode 0..2
constexpr int ATTR_RATCHET_SHIFT = 15;         // ratchet count - 1, 0..3
constexpr uint32_t ATTR_FLAM = 1u << 17;
inline int attr_chance(uint32_t a) { return 100 - (int)(a & ATTR_CHANCE_MASK); }
inline int attr_a(uint32_t a) { return 1 + (int)(a >> ATTR_A_SHIFT & 7u); }
inline int attr_b(uint32_t a) { return 1 + (int)(a >> ATTR_B_SHIFT & 7u); }
inline int attr_fill(uint32_t a) { return (int)(a >> ATTR_FILL_SHIFT & 3u); }
inline int attr_ratchet(uint32_t a) { return 1 + (int)(a >> ATTR_RATCHET_SHIFT & 3u); }

// A hit the varied clock has worked out ahead of time: a flam's grace note,
// a ratchet's repeats, a humanised event. `time` is in ticks of the current
// pass (a hit of the next pass, worked out before the wrap, lies past its
// end until the wrap takes the pass's length off).
struct dk_pending {
    double time;
    uint32_t seq;      // order of scheduling: equal times keep it
    int32_t inst;
    float gain;        // the loop's gain, 0.9 included
    int32_t next_pass; // 1: belongs to the pass after the current one
    int32_t vel;       // the velocity it plays at, 1..127
    int32_t unused;    // always 0: the record has no padding of indeterminate bytes
};
constexpr int DK_MAX_PENDING = 1024;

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

    // Groove: swing 50..75 (50 plays straight) with the warp it gives the
    // current pattern's pairs of steps, and the mutes (performance state,
    // not part of the pattern image).
    int32_t swing;
    int32_t swing_on;    // the warp moves anything: swing is not 50, the scale 4 or 8
    int32_t swing_pair;  // 2T ticks: one pair of steps
    int32_t swing_end;   // ticks covered by whole pairs; the rest plays straight
    double swing_s;    // where the off-beat step of a pair sounds
    double swing_k1;   // s / T: warp slope before the off-beat
    double swing_k2;   // (2T - s) / T: warp slope after it
    double swing_at[2 * DK_PPQ / 3];  // where each tick of a pair sounds in it (the longest pair: triplets)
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

    // Patterns. The current one (`pattern`) plays and is edited; its events
    // are event[0 .. event_total), sorted, of which the first event_count lie
    // within its length (those past it stay stored for when it grows again).
    // The others wait in bank[]; bank[pattern] is not used meanwhile.
    int32_t event_total;
    int32_t pattern;   // 0..15
    int32_t queued;    // pattern waiting for the end of the pass, or -1
    int32_t selected;  // the pattern the player chose (stored in the image)
    int32_t pat_length[DK_NUM_PATTERNS];  // steps, 1..64
    int32_t pat_scale[DK_NUM_PATTERNS];   // steps per beat: 3, 4, 6 or 8
    int32_t pat_beats[DK_NUM_PATTERNS];   // beats per bar, 1..16
    // What the current pattern's length and scale give.
    int32_t step_ticks;  // T = 96 / scale
    int32_t loop_ticks;  // length * T
    double loop_len;     // loop_ticks as the clock compares it
    dk_pattern_bank bank[DK_NUM_PATTERNS];

    // The song: up to 64 entries (pattern, repeats); the first entry whose
    // pattern is -1 ends it (song_len entries before it).
    int32_t song_pattern[DK_MAX_SONG_ENTRIES];
    int32_t song_repeats[DK_MAX_SONG_ENTRIES];
    int32_t song_len;
    int32_t song_mode;
    int32_t song_pos;   // entry playing (or to play from when stopped), -1 for none
    int32_t song_rep;   // passes of that entry already played
    int32_t song_next;  // entry chosen to play from the end of the pass, or -1

    // Step variation. Attributes of the current pattern's events, parallel
    // to event[] (the others' in their banks), and how many of each
    // pattern's events carry one that is not the default.
    uint32_t event_attr[DK_MAX_EVENTS];
    int32_t pat_varied[DK_NUM_PATTERNS];
    int32_t fill;           // the fill switch, performance state like the mutes
    float humanize_ms;      // 0..20
    int32_t humanize_vel;   // 0..30
    uint32_t seed;
    int32_t count_in;       // the setting: a bar of clicks before recording from stop
    int32_t counting;       // 1 while the count-in plays
    double count_pos;       // ticks of the count-in played
    double count_len;       // its length: one bar of the current pattern
    // Which pass this is, for conditions (the pattern's passes since it
    // started, or the song entry's) and for the keyed draws of chance and
    // humanise (the same, counted through the whole song in song mode).
    int32_t cond_pass;
    uint32_t pass_key;
    int32_t song_loops;     // times the song has started again since it began
    // The varied clock's schedule: hits worked out ahead of time (in the
    // order they sound: by time, then seq), how far ahead it looks (ticks), the cursor
    // into the next pass's events and the pattern that pass was taken to be,
    // and the playhead below which hits of the current pass are dropped.
    dk_pending pending[DK_MAX_PENDING];
    int32_t pending_head;   // the first hit waiting (those before it are played)
    int32_t pending_count;
    uint32_t pending_seq;
    int32_t varied;         // this render runs the varied clock
    double sched_wake;      // within a render: the playhead at which it has work again
    double sched_lead;
    int32_t ahead_next;
    int32_t ahead_pattern;  // -1: nothing of the next pass scheduled yet
    double sched_floor;

    // What the last render played (dk_render_hits): the drums it started,
    // after those hit live since the render before. Live hits wait in
    // live_log until the next render begins.
    dk_hit_info hit_log[DK_MAX_RENDER_HITS];
    int32_t hit_log_count;
    dk_hit_info live_log[DK_MAX_RENDER_HITS];
    int32_t live_log_count;
    int32_t rendering;  // inside dk_render: hits are the render's, at mix_next

    // Following a host in pattern mode: a pattern that took over at the end
    // of a pass starts where that pass ended, not at a multiple of its own
    // length from the host's beat 0. host_pass_start is the host tick at
    // which the current pass began, host_offset the host tick (modulo the
    // loop) at which the current pattern's passes begin: 0 until a switch.
    double host_pass_start;
    double host_offset;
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
// Notes a drum started at velocity vel (1..255) for dk_render_hits: a live
// one between renders, the loop's inside one.
void log_hit(dk_engine *e, int inst, int vel, int live);

// Inside dk_render: mixes the frames that are clocked but not yet mixed, with
// the voices as they are. Does nothing outside dk_render.
void mix_pending(dk_engine *e);

// Velocity 1..127 (clamped) to linear gain.
float velocity_gain(int velocity);

// When the event at the playback cursor sounds (its swung tick), infinity
// when the cursor is past the last event.
double next_due(const dk_engine *e);

// Ticks the playhead moves per frame at the current tempo.
inline double clock_increment(const dk_engine *e) { return ((e->bpm * 96.0) / 60.0) / e->sample_rate; }

// One frame of the loop clock: advances the playhead by inc ticks, fires due
// events and the metronome. Runs only while playing, inside dk_render, which
// sets clock_due = next_due() first: nothing else moves the cursor or changes
// the events while a render runs.
void clock_step(dk_engine *e, double inc);

// Inserts one event into the sorted store (duplicate and capacity rules),
// the tick taken modulo the current pattern's length.
void add_event(dk_engine *e, int32_t inst, int32_t tick, int32_t vel, int32_t stamp);
// The same with the tick as it is (0 .. DK_MAX_PATTERN_STEPS * T - 1: past the
// pattern's length it is stored but does not play).
void insert_event(dk_engine *e, int32_t inst, int32_t tick, int32_t vel, int32_t stamp);
// Sorted insertion into any event array of `*count` events, with its
// attributes and (unless null) stamps, without touching the rest of the
// engine; false for a duplicate or a full array.
bool store_event(dk_event *events, uint32_t *attrs, int32_t *stamps, int32_t *count, int32_t inst,
                 int32_t tick, int32_t vel, int32_t stamp, uint32_t attr);
// Places the playback cursors after a change to the current pattern's
// events (or to what the varied clock looks ahead to).
void cursors_after_edit(dk_engine *e);
// Removes the current pattern's event at index i (cursor and revision follow).
void remove_event(dk_engine *e, int32_t i);
// Number of leading events of a sorted array whose tick is at or below t.
int32_t count_at_or_below(const dk_event *events, int32_t count, int32_t t);

// Index of the first event whose tick lies strictly after the playhead while
// playing, 0 while stopped.
int32_t cursor_after_position(const dk_engine *e);

// Stores a live hit while recording (quantise, stamp, add_event).
void record_hit(dk_engine *e, int inst, int velocity);

// Swing: the playhead position at which a stored tick sounds, and the stored
// (straight) position that a playhead position corresponds to. Both are the
// identity at swing 50. The clock asks the first for every event it plays.
inline double swung(const dk_engine *e, int32_t tick)
{
    if (!e->swing_on || tick >= e->swing_end)
        return (double)tick;
    const int32_t p = tick % e->swing_pair;
    return (double)(tick - p) + e->swing_at[p];
}
double unswung(const dk_engine *e, double position);

// Sets swing 50..75 without touching the revision (dk_load's way).
void apply_swing(dk_engine *e, int32_t percent);

// Patterns and the song (patterns.cpp, song.cpp).
// Resets every pattern and the song to their defaults, pattern 0 current
// and empty (dk_create, dk_load).
void patterns_reset(dk_engine *e);
// Works out what the current pattern's length and scale give: the step and
// loop ticks, the events within the length, the swing table.
void pattern_refresh(dk_engine *e);
// Makes pattern p (0..15) the current one; the caller places the cursor.
void switch_pattern(dk_engine *e, int32_t p);
// Brings a playhead past a shortened loop back into it, and places the
// cursor after the playhead.
void fit_position(dk_engine *e);
// The events of any pattern: the current one's store or its bank.
const dk_event *pattern_events(const dk_engine *e, int32_t p, int32_t *count);
// What the pass after the current one is: its pattern, the song's place
// and the pass numbers that key its conditions and draws.
struct PassPlace {
    int32_t pattern, song_pos, song_rep, song_loops, cond_pass;
    uint32_t pass_key;
};
PassPlace next_pass(const dk_engine *e);
// End of a pass, from the clock's wrap: the song moves on or a queued
// pattern takes over.
void pass_end(dk_engine *e);
// The pattern the pass after this one plays.
int32_t next_pass_pattern(const dk_engine *e);
// The pass numbers of a pass that starts the song's entry `pos` (or the
// pattern, outside the song) afresh, after `loops` times through the song.
void start_pass_keys(dk_engine *e);

// Step variation (variation.cpp).
// Whether the clock must work hits out ahead: a varied step in the current
// or the next pattern, or humanise on.
bool variation_active(const dk_engine *e);
// How far ahead (ticks) the varied clock looks at the current tempo.
double variation_lead(const dk_engine *e);
// Forgets every hit worked out ahead (transport starts, stops, jumps).
void schedule_reset(dk_engine *e);
// One frame of the varied clock after the playhead moved to e->position:
// works out the hits of the events now within reach and plays those due.
void varied_step(dk_engine *e);
// Takes a wrap: hits of the next pass become the current pass's (dropped
// when another pattern than the one they were worked out for starts).
void schedule_wrap(dk_engine *e, double loop);
// Puts the hits worked out ahead in the order they sound (after a load:
// a state may hold them in any order a heap allows).
void schedule_sort(dk_engine *e);
// Stops the transport as dk_stop does, leaving the revision to the caller.
void stop_transport(dk_engine *e);
// Starts the transport at tick 0 of a new pass, as dk_play does from stop.
void start_from_zero(dk_engine *e);
// One frame of a count-in; true while it goes on.
bool count_in_step(dk_engine *e, double inc);
// Whether the song drives the patterns: song mode with at least one entry.
inline bool song_active(const dk_engine *e) { return e->song_mode && e->song_len > 0; }
// Brings the song's position in line with its entries after a change (and
// at once, while stopped, the current pattern with the song's).
void song_settle(dk_engine *e);
// The transport stopped: the song goes back to its first entry, a queued
// pattern takes over at once.
void patterns_on_stop(dk_engine *e);
// Following a host: where its position p (ticks from its beat 0) falls in
// the song, then the playhead and pattern there. song_locate gives the entry,
// its pass, the ticks into that pass and the times the song went through
// before; false without a song.
bool song_locate(const dk_engine *e, double p, int32_t *entry, int32_t *rep, double *within,
                 int32_t *loops);
// Ticks from the song's start to the current place (entry, pass, playhead).
double song_place(const dk_engine *e);
// Ticks of one pass through the whole song.
double song_ticks(const dk_engine *e);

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

// Ticks of one step at each scale: 96 / scale.
inline int32_t scale_step_ticks(int32_t scale) { return DK_PPQ / scale; }

// (tick + T/2) / T for the four step sizes, each a division by a constant.
inline uint32_t step_quotient(uint32_t tick, int32_t step_ticks)
{
    switch (step_ticks) {
    case 12: return (tick + 6u) / 12u;
    case 16: return (tick + 8u) / 16u;
    case 32: return (tick + 16u) / 32u;
    default: return (tick + 12u) / 24u;
    }
}

// The step of the current pattern an event of this tick (within the length)
// belongs to: the nearest grid tick, half-way ticks going to the later step,
// the last half step wrapping to step 0.
inline uint32_t step_of(const dk_engine *e, uint32_t tick)
{
    const uint32_t q = step_quotient(tick, e->step_ticks);
    return q >= (uint32_t)e->pat_length[e->pattern] ? q - (uint32_t)e->pat_length[e->pattern] : q;
}

// Adds one to a counter (revision, trigger count, pass) with two's-complement
// wrap-around instead of signed overflow, so a host that runs for weeks cannot
// reach undefined behaviour.
inline int32_t counter_next(int32_t v) { return (int32_t)((uint32_t)v + 1u); }

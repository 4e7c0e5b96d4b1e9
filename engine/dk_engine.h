/*
 * dk_engine: a synthesised drum machine engine with a two-bar loop sequencer.
 *
 * Plain C interface over a C++ implementation; include it from C99 or C++.
 *
 * Contract
 * - Every function takes the engine handle first (only dk_gm_note_to_inst takes
 *   none) and requires a valid handle; only dk_destroy accepts NULL.
 * - One engine must not be called from two threads at once: rendering, hitting,
 *   editing, saving and loading must be serialised by the caller. Separate
 *   engines share nothing.
 * - Only dk_create allocates. Rendering, triggering, editing, saving and
 *   loading never touch the heap, never block and never touch files.
 * - No function reports an error. Out-of-range ids and steps make a call do
 *   nothing (or answer 0 / -1); velocities, tempos and volume are clamped.
 *   Flag arguments count as on when non-zero.
 * - dk_save and dk_load work on caller memory only.
 */
#ifndef DK_ENGINE_H
#define DK_ENGINE_H

#include <stddef.h>
#include <stdint.h>

/* On Windows the DLL's exports are listed in its module definition file;
 * programs using the DLL import through this header, programs linking the
 * engine statically define DK_ENGINE_STATIC. */
#if defined(_WIN32) && defined(DK_ENGINE_STATIC)
#define DK_API
#elif defined(_WIN32)
#define DK_API __declspec(dllimport)
#elif defined(__GNUC__)
#define DK_API __attribute__((visibility("default")))
#else
#define DK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Instrument ids. */
#define DK_KICK 0
#define DK_SNARE 1
#define DK_CLOSED_HAT 2
#define DK_OPEN_HAT 3
#define DK_HIGH_TOM 4
#define DK_MID_TOM 5
#define DK_LOW_TOM 6
#define DK_CLAP 7
#define DK_CRASH 8
#define DK_RIDE 9
#define DK_NUM_INST 10

/* Sample ids of the metronome clicks (never hit, counted or stored). */
#define DK_CLICK_ACCENT 10
#define DK_CLICK 11
#define DK_NUM_SAMPLES 12

#define DK_MAX_VOICES 32
#define DK_PPQ 96          /* ticks per beat */
#define DK_LOOP_TICKS 768  /* two bars of four beats */
#define DK_STEP_TICKS 24   /* one sixteenth-note step */
#define DK_STEPS 32        /* steps per loop */
#define DK_MAX_EVENTS 4096      /* per pattern */

/* Patterns and the song. */
#define DK_NUM_PATTERNS 16
#define DK_MAX_PATTERN_STEPS 64
#define DK_MAX_SONG_ENTRIES 64

/* Largest pattern image dk_save can produce: the 11-byte header and 4096
 * event records of 4 bytes for pattern 1, and the extension (8 bytes) with a
 * swing and a kit chunk (9 + 168 bytes), a pattern chunk for each of the
 * sixteen patterns (12 bytes each, and 4096 records of 4 bytes for each of
 * patterns 2..16), a song chunk with 64 entries (8 + 2 + 128 bytes), a step
 * chunk for each pattern with 4096 records of 7 bytes (9 + 28672 bytes
 * each) and a feel chunk (18 bytes). See dk_save for the layout. */
#define DK_MAX_IMAGE_BYTES 721584

/* Kit settings, one set per instrument (dk_set_inst_param). */
#define DK_PARAM_LEVEL 0   /* dB, -60 .. +6, default 0 */
#define DK_PARAM_TUNE 1    /* semitones, -12 .. +12, default 0 */
#define DK_PARAM_DECAY 2   /* percent of the drum's natural length, 5 .. 100, default 100 */
#define DK_PARAM_PAN 3     /* -1 (left) .. +1 (right), default 0 */
#define DK_NUM_PARAMS 4

/* One loop event: tick 0..767 (in a pattern of another length or scale,
 * 0 .. its length in ticks - 1), instrument 0..9, velocity 1..127 (a loaded
 * image may bring 128..255, which plays as 127). */
typedef struct dk_event {
    uint16_t tick;
    uint8_t inst;
    uint8_t vel;
} dk_event;

typedef struct dk_engine dk_engine;

/* Creates an engine rendering at sample_rate Hz (8000..384000 inclusive) and
 * synthesises its twelve sounds. Returns NULL for any other rate (NaN
 * included) or when memory runs out; nothing is leaked then. */
DK_API dk_engine *dk_create(double sample_rate);

/* Frees an engine; NULL is allowed. */
DK_API void dk_destroy(dk_engine *eng);

DK_API double dk_sample_rate(const dk_engine *eng);

/* Plays instrument 0..9 now at velocity 1..127 (clamped); while playing and
 * recording the hit is also stored in the loop. Other ids do nothing. */
DK_API void dk_hit(dk_engine *eng, int inst, int velocity);

/* Plays instrument 0..9 now; never stored. */
DK_API void dk_audition(dk_engine *eng, int inst, int velocity);

/* Output gain 0..1.5 (clamped; NaN keeps the current volume). */
DK_API void dk_set_volume(dk_engine *eng, float volume);

/* Advances the loop clock and writes `frames` samples. With out2 NULL (or
 * equal to out) out gets the mono mix, pans ignored; with a separate out2,
 * out gets the left channel and out2 the right (both the mono mix while
 * every pan is 0). frames <= 0 does nothing. */
DK_API void dk_render(dk_engine *eng, float *out, float *out2, int frames);

/* Renders exactly what dk_render(eng, left, right, frames) renders and, when
 * stems is non-NULL, writes into each non-NULL stems[i] (i = 0..9, one mono
 * buffer of `frames` floats per instrument) that drum's voices after level
 * and decay, before pan, scaled by 0.9 * volume (the mix's gain for a quiet
 * signal; no saturation). The metronome clicks are only in the mix. */
DK_API void dk_render_multi(dk_engine *eng, float *left, float *right,
                            float *const *stems, int frames);

/* What the last dk_render (or dk_render_multi) call played: every drum it
 * started, in order, with the frame of the call it starts in and the
 * velocity it plays at (after humanise; a stored 128..255 counts as 127).
 * Hits and auditions made since the render before come first, at frame 0
 * (they sound from the render's first frame); the clicks are not listed.
 * Copies up to max entries into out and returns how many there were (up
 * to DK_MAX_RENDER_HITS are kept). */
#define DK_MAX_RENDER_HITS 1024
typedef struct dk_hit_info {
    int32_t frame;
    uint8_t inst;
    uint8_t vel;
    uint8_t live;  /* 1: dk_hit or dk_audition (or a step set while stopped), 0: the loop */
    uint8_t reserved;
} dk_hit_info;
DK_API int dk_render_hits(const dk_engine *eng, dk_hit_info *out, int max);

/* Output peak meter, 0..volume. */
DK_API float dk_level(const dk_engine *eng);

/* How many times instrument 0..9 was triggered; 0 for other ids. */
DK_API int dk_hit_count(const dk_engine *eng, int inst);
/* How many times any of instruments 0..9 was triggered: the sum of the ten
 * dk_hit_count values, wrapping as they do. One call tells a host whether
 * anything was triggered since it last looked. */
DK_API int dk_hit_total(const dk_engine *eng);

/* Transport. */
DK_API void dk_play(dk_engine *eng);
DK_API void dk_stop(dk_engine *eng);
DK_API void dk_toggle_play(dk_engine *eng);
DK_API void dk_set_recording(dk_engine *eng, int on);
DK_API void dk_toggle_record(dk_engine *eng);

/* Follows an outside transport: tempo host_bpm (20..400, ignored when not
 * positive), position host_beats in beats. Call before rendering each block. */
DK_API void dk_host_sync(dk_engine *eng, int host_playing, double host_beats,
                         double host_bpm);

/* Tempo 40..240 beats per minute (clamped). */
DK_API void dk_set_bpm(dk_engine *eng, int bpm);
/* Tempo rounded half up to a whole number. */
DK_API int dk_bpm(const dk_engine *eng);

DK_API void dk_set_metronome(dk_engine *eng, int on);
DK_API int dk_metronome(const dk_engine *eng);
DK_API void dk_set_quantize(dk_engine *eng, int on);
DK_API int dk_quantize(const dk_engine *eng);
DK_API int dk_playing(const dk_engine *eng);
DK_API int dk_recording(const dk_engine *eng);

/* Playhead in ticks within the current pattern, 0 <= position < its length
 * in ticks (768 at the default); 0.0 while stopped. */
DK_API double dk_position(const dk_engine *eng);

/* How many of the next `limit` frames dk_render plays before the frame in
 * which the current pass ends (the next pass, perhaps of another pattern,
 * starts within that frame): 0..limit; limit while stopped or when the pass
 * goes on past them; 0 for limit <= 0. Lets a host render each stretch
 * within one pass of one pattern. */
DK_API int dk_frames_left_in_pass(const dk_engine *eng, int limit);

/* Deletes every event of the current pattern and switches recording off;
 * playback goes on. */
DK_API void dk_clear(dk_engine *eng);

/* Step view of the current pattern, T = 96 / scale ticks a step (24 at the
 * default): step s covers ticks T*s - T/2 .. T*s + T/2 - 1, the last half
 * step of the pattern belongs to step 0. dk_step_mask has bit s for steps
 * 0..31, dk_step_mask64 for all steps 0..63. */
DK_API int dk_step_on(const dk_engine *eng, int inst, int step);
DK_API uint32_t dk_step_mask(const dk_engine *eng, int inst);
DK_API uint64_t dk_step_mask64(const dk_engine *eng, int inst);
/* Removes the instrument's events in step 0..length-1, or inserts one at T*step
 * (velocity 127), auditioning it when stopped. */
DK_API void dk_toggle_step(dk_engine *eng, int inst, int step);

/* Patterns. Sixteen patterns (0..15), each with its own events, a length of
 * 1..64 steps, a scale (steps per beat: 4 sixteenths, 3 eighth-note
 * triplets, 6 sixteenth-note triplets, 8 thirty-seconds) and a number of
 * beats per bar; it loops after length * 96 / scale ticks. Everything above
 * that plays, records, edits or queries events works on the current pattern.
 * While stopped dk_select_pattern switches at once; while playing the switch
 * waits for the end of the current pass (selecting the current pattern
 * again cancels it). In song mode (with a song) it does nothing. */
DK_API void dk_select_pattern(dk_engine *eng, int pattern);
/* The pattern that plays and is edited. */
DK_API int dk_pattern(const dk_engine *eng);
/* The pattern that takes over at the end of the pass, or -1. */
DK_API int dk_queued_pattern(const dk_engine *eng);
/* The current pattern's length, 1..64 steps (clamped; default 32). Events
 * past a shortened length are kept, silent, for when it grows again. */
DK_API void dk_set_pattern_length(dk_engine *eng, int steps);
DK_API int dk_pattern_length(const dk_engine *eng);
/* The current pattern's scale: 3, 4 (default), 6 or 8 steps per beat;
 * other values are ignored. Steps stay steps: every event moves with its
 * step (to the nearest tick of the new grid). */
DK_API void dk_set_pattern_scale(dk_engine *eng, int steps_per_beat);
DK_API int dk_pattern_scale(const dk_engine *eng);
/* The current pattern's beats per bar, 1..16 (clamped; default 4): the
 * click's accent falls on the first beat of each bar. */
DK_API void dk_set_beats_per_bar(dk_engine *eng, int beats);
DK_API int dk_beats_per_bar(const dk_engine *eng);
/* The current pattern's length in ticks: length * 96 / scale. */
DK_API int dk_pattern_ticks(const dk_engine *eng);
/* Copies pattern `from` over pattern `to` (0..15, different): its events,
 * length, scale and beats per bar. */
DK_API void dk_copy_pattern(dk_engine *eng, int from, int to);
/* Pattern 0..15's length, scale and beats per bar into the non-null
 * pointers; returns the number of its events within its length, or -1 for
 * another id (the pointers then untouched). */
DK_API int dk_pattern_info(const dk_engine *eng, int pattern, int *length, int *scale,
                           int *beats_per_bar);

/* All stored events of pattern 0..15 (those past its length included,
 * which do not play), sorted by tick, with their number in *count; NULL
 * and 0 for another id. Valid until the next call that changes, switches or
 * loads patterns. */
DK_API const dk_event *dk_pattern_events(const dk_engine *eng, int pattern, int *count);

/* The song: a chain of up to 64 entries, each a pattern played `repeats`
 * times (1..16, clamped). Setting an entry's pattern to -1 ends the song
 * there; index 0..63, pattern -1..15, others ignored. In song mode the song
 * plays from its first entry after dk_stop, moves on at the end of each
 * pass and starts again after its last entry; an empty song plays the
 * current pattern as if song mode were off. */
DK_API void dk_set_song_entry(dk_engine *eng, int index, int pattern, int repeats);
/* Entry index's pattern (and its repeats into *repeats when non-null), or -1
 * past the end of the song. */
DK_API int dk_song_entry(const dk_engine *eng, int index, int *repeats);
/* Entries before the first end. */
DK_API int dk_song_length(const dk_engine *eng);
/* Inserts an entry before entry index (0..song length; pattern 0..15), the
 * later ones moving up; nothing when the song holds 64 entries. */
DK_API void dk_insert_song_entry(dk_engine *eng, int index, int pattern, int repeats);
/* Removes entry index (0..song length - 1), the later ones moving down. */
DK_API void dk_remove_song_entry(dk_engine *eng, int index);
DK_API void dk_set_song_mode(dk_engine *eng, int on);
DK_API int dk_song_mode(const dk_engine *eng);
/* In song mode with a song: the entry playing (while stopped, the one play
 * starts at); otherwise -1. */
DK_API int dk_song_position(const dk_engine *eng);
/* In song mode: the entry to play from, at once while stopped, else from
 * the end of the pass. Other indices and outside song mode: nothing. */
DK_API void dk_set_song_position(dk_engine *eng, int index);

/* Groove. Swing 50 (straight) .. 75, clamped: in each pair of steps the
 * second one sounds later (sixteenths at 66 nearly on the triplet); beats do
 * not move. It has no effect at the triplet scales 3 and 6, nor on the last
 * step of a pattern of an odd length. Events stay stored at their straight
 * ticks. Part of the pattern image. */
DK_API void dk_set_swing(dk_engine *eng, int percent);
DK_API int dk_swing(const dk_engine *eng);
/* The playhead position (ticks) at which an event stored at a tick of the
 * current pattern sounds under the current swing: the tick itself at swing
 * 50. */
DK_API double dk_swung_tick(const dk_engine *eng, int tick);

/* Sets the velocity (clamped 1..127) of the instrument's events in step
 * 0..length-1 (the step view's window). Empty steps and bad ids do nothing. */
DK_API void dk_set_step_velocity(dk_engine *eng, int inst, int step, int velocity);
/* The velocity of the instrument's first event in the step; 0 when none. */
DK_API int dk_step_velocity(const dk_engine *eng, int inst, int step);
/* dk_step_velocity of steps 0..31 of instrument 0..9 in one pass over the
 * events, into vel[0..31]; all 0 for other ids. */
DK_API void dk_step_velocities(const dk_engine *eng, int inst, int vel[DK_STEPS]);
/* The same for all 64 steps, into vel[0..63] (0 past the pattern's length). */
DK_API void dk_step_velocities64(const dk_engine *eng, int inst,
                                 int vel[DK_MAX_PATTERN_STEPS]);

/* Step variation: attributes of the instrument's events in step
 * 0..length-1 of the current pattern (as dk_set_step_velocity works on
 * them). An empty step or a bad id does nothing; the getters answer for the
 * step's first event, 0 for an empty step. Part of the pattern image.
 * - chance 1..100 % (clamped, default 100): drawn for every pass from a
 *   generator keyed by the seed, the pattern, the pass and the event's tick
 *   and instrument, so every render of the same pattern, seed and transport
 *   makes the same choices, whatever the block size or sample rate;
 * - condition a:b (b clamped 1..8, a to 1..b; 1:1 default): plays on the
 *   a-th of every b passes of the pattern (counted from the start of
 *   playback, or from the host's position; in song mode from the start of
 *   the song's entry); dk_step_condition returns a and writes b;
 * - fill mode 0 always (default), 1 only while the fill switch is on, 2 only
 *   while it is off (others ignored);
 * - ratchet 1..4 (clamped): the step plays that many times, evenly spaced
 *   over the step's length, each at the event's velocity;
 * - flam: a grace note at 60 % of the velocity 20 ms before the hit (for
 *   a hit at the start of the pattern, at the end of the pass before; none
 *   before the playhead where playback starts). */
DK_API void dk_set_step_chance(dk_engine *eng, int inst, int step, int percent);
DK_API int dk_step_chance(const dk_engine *eng, int inst, int step);
DK_API void dk_set_step_condition(dk_engine *eng, int inst, int step, int a, int b);
DK_API int dk_step_condition(const dk_engine *eng, int inst, int step, int *b);
DK_API void dk_set_step_fill(dk_engine *eng, int inst, int step, int mode);
DK_API int dk_step_fill(const dk_engine *eng, int inst, int step);
DK_API void dk_set_step_ratchet(dk_engine *eng, int inst, int step, int count);
DK_API int dk_step_ratchet(const dk_engine *eng, int inst, int step);
DK_API void dk_set_step_flam(dk_engine *eng, int inst, int step, int on);
DK_API int dk_step_flam(const dk_engine *eng, int inst, int step);
/* Steps 0..63 of instrument 0..9 whose events carry any attribute other
 * than the default, as a bit mask. */
DK_API uint64_t dk_step_attr_mask64(const dk_engine *eng, int inst);

/* The fill switch: performance state like the mutes (not saved, no
 * revision change). */
DK_API void dk_set_fill(dk_engine *eng, int on);
DK_API int dk_fill(const dk_engine *eng);
/* Humanise: every loop event moves by up to +-timing_ms (0..20, clamped;
 * NaN ignored) earlier or later and its velocity by up to +-velocity (0..30,
 * clamped), both drawn from the keyed generator; live hits never move. One
 * setting for the whole image; 0 and 0 by default. */
DK_API void dk_set_humanize(dk_engine *eng, float timing_ms, int velocity);
DK_API float dk_humanize_timing(const dk_engine *eng);
DK_API int dk_humanize_velocity(const dk_engine *eng);
/* The seed of the keyed generator, one for the whole image. A new engine
 * has DK_DEFAULT_SEED. */
#define DK_DEFAULT_SEED 0x5EED5EEDu
DK_API void dk_set_seed(dk_engine *eng, uint32_t seed);
DK_API uint32_t dk_seed(const dk_engine *eng);
/* Count-in: with it on, switching recording on while stopped plays one bar
 * of clicks of the current pattern's meter (accent first), then starts
 * playback and recording at tick 0; hits during the count-in sound and are
 * not recorded. Saved in the image. */
DK_API void dk_set_count_in(dk_engine *eng, int on);
DK_API int dk_count_in(const dk_engine *eng);
/* Beats of the count-in still to come (1..16) while it plays, else 0. The
 * transport reports playing and recording while it plays, with the
 * playhead at 0. */
DK_API int dk_counting_in(const dk_engine *eng);

/* Mutes instrument 0..9 for loop playback: its stored events do not sound
 * (live hits and auditions still do). Not saved; no revision change. */
DK_API void dk_set_mute(dk_engine *eng, int inst, int on);
DK_API int dk_mute(const dk_engine *eng, int inst);

/* Kit: sets DK_PARAM_ setting `param` of instrument 0..9 (clamped to its
 * range; NaN and bad ids ignored). Applies to voices started afterwards. */
DK_API void dk_set_inst_param(dk_engine *eng, int inst, int param, float value);
/* The setting's value; 0 for bad ids. */
DK_API float dk_inst_param(const dk_engine *eng, int inst, int param);

DK_API int dk_event_count(const dk_engine *eng);
/* The event array, sorted by tick; valid for the engine's life. Read only. */
DK_API const dk_event *dk_events(const dk_engine *eng);

/* Writes the pattern image into buffer when it holds capacity >= the size
 * needed; always returns the size needed (11 + 4 * the count below, plus
 * the extension when anything differs from its default).
 *
 * The image, all numbers little-endian:
 *   0  "TMDK"            4 bytes
 *   4  version           u16, 2 (version 1, 3-byte records without velocity,
 *                        is read too)
 *   6  tempo             u16, whole beats per minute
 *   8  flags             u8: bit 0 click, bit 1 quantise
 *   9  count n           u16
 *  11  n event records   tick u16, instrument u8, velocity u8: pattern 1's
 *                        events at ticks 0..767, in tick order
 * Written only when something below is not at its default, the extension
 * follows the records (a reader that knows only the records ignores it):
 *   E = 11 + 4n:  "TMDX", then u32 L, then L bytes of chunks; each chunk is a
 *                 4-byte tag, a u32 payload length P and P bytes. Readers skip
 *                 chunks whose tag they do not know; the chunks must fill the
 *                 L bytes exactly or the extension is ignored as damaged.
 *   "SWNG"  P = 1:   swing percent, 50..75
 *   "KIT "  P = 160: for instruments 0..9 in order, level, tune, decay and
 *                    pan as IEEE single-precision floats, within their ranges
 *   "PATN"  P = 4 + 4m, one per pattern not at its defaults (events, or
 *                    another length, scale or beats per bar), in pattern
 *                    order: pattern index u8 (0 = pattern 1), length u8
 *                    (1..64), scale u8 (3, 4, 6 or 8), beats per bar u8
 *                    (1..16), then m event records as above with ticks
 *                    below 64 steps of the scale (64 * 96 / scale), in tick
 *                    order: all of the pattern's events, for pattern 1 those
 *                    after tick 767 (the base records hold the rest). Events
 *                    at or past the length are kept there, silent.
 *   "SONG"  P = 2 + 2k, when a pattern other than 1 is selected, song mode
 *                    is on or the song has entries: the selected pattern
 *                    u8 (0..15), song mode u8 (0 or 1), then k entries of
 *                    pattern u8 (0..15) and repeats u8 (1..16), k <= 64.
 *   "STEP"  P = 1 + 7m, one per pattern with varied steps, after the pattern
 *                    chunks: pattern index u8, then m records of tick u16
 *                    and instrument u8 (naming one of the pattern's
 *                    events), chance u8 (1..100), condition u8 (a << 4 | b,
 *                    1 <= a <= b <= 8), ratchet u8 (1..4) and flags u8 (bits
 *                    0-1 fill mode 0..2, bit 2 flam); only events with an
 *                    attribute other than the default.
 *   "FEEL"  P = 10, when seed, humanise or count-in is not the default:
 *                    seed u32, humanise timing f32 (0..20 ms), humanise
 *                    velocity u8 (0..30), count-in u8 (0 or 1).
 * Each chunk is written only when it differs from the default. */
DK_API size_t dk_save(const dk_engine *eng, void *buffer, size_t capacity);

/* Replaces every pattern (with its step attributes), the song, tempo,
 * switches, swing, kit, seed, humanise and count-in from an image. Returns 1
 * when it was accepted, 0 when it was rejected (and nothing changed). What
 * the image does not hold goes to its default: an image without an extension
 * is pattern 1 alone at 32 steps, straight, with the default kit; a damaged
 * chunk leaves only its own part at the defaults (records out of range
 * inside a chunk are skipped; a second chunk for one pattern is ignored).
 * The selected pattern becomes the current one (in song mode with a song,
 * the song's first entry). Mutes, transport and voices are left alone; a
 * playhead past the new pattern's length wraps. */
DK_API int dk_load(dk_engine *eng, const void *data, size_t size);

/* The engine's whole state, for save states, rewind and replays: what it
 * plays from here on (patterns, song, transport, playhead, pass stamps,
 * voices, meter, counters, switches, mutes, groove, kit, variation and the
 * hits worked out ahead), not the sounds, which follow from the sample rate.
 * Fixed in size (dk_state_size, the same for every engine), versioned,
 * little-endian, one layout on every platform. dk_save_state writes it
 * into buffer when capacity is enough and returns the size either way;
 * dk_load_state takes a state of an engine at the same sample rate: it
 * checks all of it and returns 1 when it took it, 0 (and changes nothing)
 * for anything malformed, short or long, of another version or rate. After
 * a load the engine renders exactly what the saved one rendered after the
 * save. The pattern image (dk_save) stays the format for storing patterns. */
DK_API size_t dk_state_size(const dk_engine *eng);
DK_API size_t dk_save_state(const dk_engine *eng, void *buffer, size_t capacity);
DK_API int dk_load_state(dk_engine *eng, const void *data, size_t size);

/* Change counter of the stored pattern state; grows by one per change. */
DK_API int dk_revision(const dk_engine *eng);

/* General MIDI drum note to instrument id, or -1. */
DK_API int dk_gm_note_to_inst(int note);

DK_API extern const char *const dk_inst_name[DK_NUM_INST];
DK_API extern const uint32_t dk_inst_color[DK_NUM_INST];
/* The General MIDI drum note a host sends for each instrument (kick 36,
 * snare 38, closed hat 42, open hat 46, toms 50/47/43, clap 39, crash 49,
 * ride 51); dk_gm_note_to_inst maps each back. */
DK_API extern const int dk_inst_gm_note[DK_NUM_INST];

#ifdef __cplusplus
}
#endif

#endif /* DK_ENGINE_H */

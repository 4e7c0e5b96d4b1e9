// The drum kit as a plugin, whatever the format: what the LV2 plugin and the
// DPF (VST3, CLAP) plugin share, over the public dk_ engine interface only.
// Each format's adapter translates its host's ports, events, parameters and
// state into these calls:
//
//   audio thread, per block:  begin_block, then for each event in frame order
//                             block_seek to its frame and midi_in or
//                             follow_host, then block_finish and end_block
//                             (the MIDI to send is then in out[0..out_count));
//   any thread, while the audio thread plays: snapshot_read (state saving),
//                             check_image on a scratch engine of its own,
//                             mailbox_post;
//   audio thread, or while it is stopped: load_image, mailbox_take.
//
// Nothing here allocates, locks or does I/O except init (which creates the
// engine) and check_image (which creates the scratch engine on first use).
#ifndef DK_PLUGIN_INSTRUMENT_H
#define DK_PLUGIN_INSTRUMENT_H

#include "dk_engine.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace dkp {

enum ControlKind { TOGGLE, INTEGER, CONTINUOUS };

// Control indices, in table order.
enum Control {
#define DK_CONTROL(id, ...) C_##id,
#define DK_CONTROLS_AFTER_STEMS(id)
#include "controls.def"
#undef DK_CONTROLS_AFTER_STEMS
#undef DK_CONTROL
    C_COUNT
};

// The first control added after the multi-out plugins' drum outputs: the
// LV2 multi-out plugin lists it and those after it behind its drum outputs.
#define DK_CONTROL(id, ...)
#define DK_CONTROLS_AFTER_STEMS(id) const int C_FIRST_AFTER_STEMS = C_##id;
#include "controls.def"
#undef DK_CONTROLS_AFTER_STEMS
#undef DK_CONTROL

struct ControlInfo {
    const char *symbol;
    const char *name;
    ControlKind kind;
    float minimum, maximum, def;
    const char *unit;                          // "" when none
    void (*apply)(dk_engine *, int, float);    // nullptr for the transport rows
    int arg;                                   // the instrument of a per-drum row
};

extern const ControlInfo CONTROLS[C_COUNT];

// The drums' symbols and names, in instrument order (drums.def).
struct DrumInfo {
    const char *symbol;
    const char *name;
};

extern const DrumInfo DRUMS[DK_NUM_INST];

// A switch is on above half way.
inline bool on(float v) { return v > 0.5f; }

const int MAX_OUT_EVENTS = 1024;
const int MAX_RENDER_CHUNK = 4096;  // frames per dk_render call
const double NOTE_OFF_SECONDS = 0.05;

// One outgoing MIDI message of the current block.
struct OutEvent {
    uint32_t frame;
    uint8_t msg[3];
};

struct Instrument {
    Instrument();

    dk_engine *eng = nullptr;
    double rate = 0.0;

    // Controls as last applied (their defaults in a new Instrument); force
    // makes the next block apply them all.
    float applied[C_COUNT];
    bool force_controls = true;

    // MIDI out: notes of every drum heard, note-offs a fixed time later.
    dk_hit_info hits[DK_MAX_RENDER_HITS];  // what the last dk_render call played
    int64_t off_at[DK_NUM_INST] = {};  // frame of the pending note-off, -1 for none
    uint32_t note_off_frames = 0;
    OutEvent out[MAX_OUT_EVENTS];
    int out_count = 0;

    // The block being rendered (between begin_block and block_finish).
    float *out_l = nullptr, *out_r = nullptr;
    float *stems[DK_NUM_INST] = {};  // the drums' own outputs, each null when not wanted
    bool any_stem = false;
    uint32_t frames = 0, done = 0;

    // Copy of the pattern image for state saving, which a host may run while
    // the audio thread plays: written by the audio thread under a sequence
    // lock, read through snapshot_read.
    std::atomic<uint32_t> snap_seq{0};
    uint8_t snap[DK_MAX_IMAGE_BYTES] = {};
    size_t snap_size = 0;
    int snap_revision = -1;
    int snap_bpm = -1;

    // A checked image handed from another thread to the audio thread
    // (mailbox_post, mailbox_take): 0 empty, 1 being written, 2 ready, 3 being
    // loaded.
    std::atomic<int> mail_state{0};
    uint8_t mail[DK_MAX_IMAGE_BYTES] = {};
    size_t mail_size = 0;
};

// Creates the engine at `rate`; false when the engine cannot be made (a rate
// outside 8000..384000 Hz, no memory). The controls keep the values last
// applied, so an engine made again for a new sample rate plays as the old
// one did even while the host holds a control at a value that is not a
// number; the next block applies them all to the new engine.
bool init(Instrument *in, double rate);
void destroy(Instrument *in);

// Starts a block of `frames` frames into out_l and out_r (the stereo mix;
// with out_r null or equal to out_l, out_l gets the mono mix) and, when
// stems is not null, into stems[0..DK_NUM_INST) (each drum on its own,
// before pan: dk_render_multi's stems; a null entry is left out). Applies
// the controls in `values` (C_COUNT of them, in table order) that changed
// since the last block, all of them on the first block and after a loaded
// image, so the controls win over the switches, swing and kit stored in an
// image. A format whose host tells the plugin of each change may pass null
// for `values` when nothing changed since the last block: the controls last
// applied stand (and are applied again where a loaded image asks for it).
void begin_block(Instrument *in, const float *values, float *out_l, float *out_r,
                 float *const *stems, uint32_t frames);

// Renders up to the frame of an event at `at` and returns the frame the
// event acts at: events out of order or past the block (which a host must
// not send) act at the earliest frame still open, at most the last.
uint32_t block_seek(Instrument *in, int64_t at);

// A MIDI message at `frame`: a note-on (any channel, velocity 1..127) of a
// General MIDI drum note hits its drum and is echoed on MIDI out; one of
// notes 0..15 selects pattern 1..16 as dk_select_pattern does (nothing is
// echoed); anything else does nothing.
void midi_in(Instrument *in, const uint8_t *msg, uint32_t size, uint32_t frame);

// The host's transport at the current frame: playing, position in beats,
// tempo (0 when unknown). Followed only while the follow switch is on.
void follow_host(Instrument *in, bool playing, double beats, double bpm);

// Renders the rest of the block; then end_block settles the note-offs, puts
// the block's MIDI in time order and refreshes the snapshot.
void block_finish(Instrument *in);
void end_block(Instrument *in);

// The pattern image as the audio thread last left it, copied into dst
// (DK_MAX_IMAGE_BYTES); returns its size.
size_t snapshot_read(Instrument *in, uint8_t *dst);
// Rewrites the snapshot (always, or when the pattern or tempo changed).
void snapshot_update(Instrument *in, bool always);

// Loads an image into the playing engine; on success the next block applies
// every control and the snapshot follows. False (nothing changed) for an
// image the engine refuses.
bool load_image(Instrument *in, const void *data, size_t size);

enum ImageCheck { IMAGE_OK, IMAGE_INVALID, IMAGE_NO_MEMORY };
// Checks an image on a scratch engine (created in *scratch on first use, at
// the cheapest rate: an image does not depend on it), off the audio thread.
ImageCheck check_image(dk_engine **scratch, const void *data, size_t size);

// Hands a checked image to the audio thread, which loads it at its next
// mailbox_take; a later post replaces one not yet taken. Never blocks the
// audio thread; waits only while that thread copies an image out.
void mailbox_post(Instrument *in, const void *data, size_t size);
// Loads the image posted, if any; true when one was loaded.
bool mailbox_take(Instrument *in);
// The image posted and not yet taken, copied into dst; 0 when none.
size_t mailbox_peek(Instrument *in, uint8_t *dst);

// Base64 (RFC 4648, with padding) for formats whose state is text. encode
// writes 4 * ceil(size / 3) characters and a terminating zero into dst;
// decode accepts exactly that form (no spaces, no other characters) and
// returns the byte count, or -1 for anything else or more than capacity.
size_t base64_size(size_t bytes);
void base64_encode(const uint8_t *data, size_t size, char *dst);
long base64_decode(const char *text, uint8_t *dst, size_t capacity);

} // namespace dkp

#endif

// The drum kit as an LV2 instrument: the instance record shared by the
// plugin's units (run loop, MIDI output, state, pattern files). The plugin is
// a thin host of the engine: everything it plays comes from dk_render.
#ifndef DK_LV2_PLUGIN_H
#define DK_LV2_PLUGIN_H

#include "dk_engine.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#define DK_LV2_URI "urn:tindermoss:drumkit"
#define DK_LV2_PATTERN DK_LV2_URI "#pattern"
#define DK_LV2_FILE DK_LV2_URI "#file"

// Port indices, in the order of the Turtle description.
enum PortIndex {
    PORT_CONTROL = 0,
    PORT_NOTIFY,
    PORT_OUT_L,
    PORT_OUT_R,
    PORT_VOLUME,
    PORT_PLAY,
    PORT_FOLLOW,
    PORT_METRONOME,
    PORT_RECORD,
    PORT_QUANTIZE,
    PORT_COUNT
};

// The input controls, indexed from PORT_VOLUME.
enum Control { C_VOLUME = 0, C_PLAY, C_FOLLOW, C_METRONOME, C_RECORD, C_QUANTIZE, C_COUNT };

// Every URID the plugin uses, mapped once at instantiation.
struct Uris {
    LV2_URID atom_Blank, atom_Chunk, atom_Double, atom_Float, atom_Int, atom_Long, atom_Object,
        atom_Path, atom_String, atom_URID;
    LV2_URID midi_Event;
    LV2_URID time_Position, time_bar, time_barBeat, time_beatsPerBar, time_beatsPerMinute,
        time_speed;
    LV2_URID patch_Error, patch_Get, patch_Set, patch_property, patch_value;
    LV2_URID rdfs_comment;
    LV2_URID dk_pattern, dk_file;
};

void map_uris(LV2_URID_Map *map, Uris *u);

const int MAX_PATH_BYTES = 4096;
const int MAX_OUT_EVENTS = 1024;
const int MAX_RENDER_CHUNK = 4096;  // frames per dk_render call
const double NOTE_OFF_SECONDS = 0.05;

// One outgoing MIDI message, kept until the end of run() so the notify
// sequence can be written in time order.
struct OutEvent {
    uint32_t frame;
    uint8_t msg[3];
};

// What the worker tells run() about a pattern file it read.
struct FileResult {
    int32_t ok;
    uint32_t size;
    char reason[120];
};

struct Plugin {
    dk_engine *eng = nullptr;
    dk_engine *scratch = nullptr;  // worker only, made on first use: checks pattern files
    double rate = 0.0;

    const LV2_Atom_Sequence *control = nullptr;
    LV2_Atom_Sequence *notify = nullptr;
    float *out_l = nullptr;
    float *out_r = nullptr;
    const float *ctl[C_COUNT] = {};

    LV2_URID_Map *map = nullptr;
    Uris uris{};
    LV2_Atom_Forge forge{};
    LV2_Log_Logger logger{};
    LV2_Worker_Schedule *schedule = nullptr;

    // Controls as last applied; force makes the next run apply them all.
    float applied[C_COUNT] = {};
    bool force_controls = true;

    // Last host position heard; fields a position leaves out keep their value.
    double host_speed = 0.0, host_bpm = 0.0, host_bar = 0.0, host_bar_beat = 0.0,
           host_beats_per_bar = 4.0;

    // MIDI output.
    int counts[DK_NUM_INST] = {};     // dk_hit_count as last seen
    int64_t off_at[DK_NUM_INST] = {}; // frame of the pending note-off, -1 for none
    uint32_t note_off_frames = 0;
    OutEvent out[MAX_OUT_EVENTS];
    int out_count = 0;

    // Pattern file parameter. requested/file_buf belong to the worker while
    // busy; run() reads them only after the worker answered.
    char file_path[MAX_PATH_BYTES] = {};      // the file last loaded
    char requested[MAX_PATH_BYTES] = {};      // the file being read
    char pending_path[MAX_PATH_BYTES] = {};   // asked for while busy
    bool busy = false, pending = false;
    uint8_t file_buf[DK_MAX_IMAGE_BYTES] = {};
    FileResult result{};
    bool reply_file = false, reply_error = false;
    char error_path[MAX_PATH_BYTES] = {};
    char error_reason[sizeof(FileResult::reason)] = {};

    // Snapshot of the pattern image for state saving, which a host may run
    // while run() plays: written by the audio thread under a sequence lock.
    std::atomic<uint32_t> snap_seq{0};
    uint8_t snap[DK_MAX_IMAGE_BYTES] = {};
    size_t snap_size = 0;
    uint8_t save_buf[DK_MAX_IMAGE_BYTES] = {};  // save()'s own copy
    int snap_revision = -1;
    int snap_bpm = -1;
};

// Units of the plugin.
void midi_out_begin(Plugin *p);
void midi_out_note(Plugin *p, int inst, int velocity, uint32_t frame);
void render_span(Plugin *p, uint32_t from, uint32_t to);
void midi_out_end(Plugin *p, uint32_t frames);
void notify_write(Plugin *p);

void snapshot_update(Plugin *p, bool always);
extern const LV2_State_Interface state_interface;

void file_request(Plugin *p, const char *path, uint32_t len);
void file_start_pending(Plugin *p);
extern const LV2_Worker_Interface worker_interface;

#endif

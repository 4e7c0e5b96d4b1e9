// The drum kit as an LV2 instrument: the instance record shared by the
// plugin's units (run loop, notify port, state, pattern files). The plugin is
// a thin adapter over the shared plugin layer (plugin/instrument.h): it turns
// ports, atoms, URIDs and the worker into the layer's calls.
#ifndef DK_LV2_PLUGIN_H
#define DK_LV2_PLUGIN_H

#include "instrument.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstddef>
#include <cstdint>

#define DK_LV2_URI "urn:tindermoss:drumkit"
#define DK_LV2_MULTI_URI DK_LV2_URI "#multi"
#define DK_LV2_PATTERN DK_LV2_URI "#pattern"
#define DK_LV2_FILE DK_LV2_URI "#file"

// Port indices, in the order of the Turtle description: the control ports
// follow the audio outputs in the order of the layer's control table. The
// multi-out plugin has the same ports at the same indices up to the drum
// outputs, one mono output per drum (its stem) in instrument order, which
// keep the indices they were released with (61 to 70); the controls added
// after them (dkp::C_FIRST_AFTER_STEMS on) follow them there, and follow the
// other controls in the plugin.
enum PortIndex {
    PORT_CONTROL = 0,
    PORT_NOTIFY,
    PORT_OUT_L,
    PORT_OUT_R,
    PORT_FIRST_CONTROL,
    PORT_COUNT = PORT_FIRST_CONTROL + dkp::C_COUNT,
    PORT_FIRST_STEM = PORT_FIRST_CONTROL + dkp::C_FIRST_AFTER_STEMS,
    PORT_COUNT_MULTI = PORT_COUNT + DK_NUM_INST
};
static_assert(PORT_FIRST_STEM == 61, "the multi-out plugin's drum outputs keep their indices");

// The control at a port of either plugin, or -1.
inline int port_control(bool multi, uint32_t port)
{
    if (port < PORT_FIRST_CONTROL)
        return -1;
    uint32_t c = port - PORT_FIRST_CONTROL;
    if (multi && c >= (uint32_t)dkp::C_FIRST_AFTER_STEMS) {
        if (c < (uint32_t)(dkp::C_FIRST_AFTER_STEMS + DK_NUM_INST))
            return -1;  // a drum output
        c -= DK_NUM_INST;
    }
    return c < (uint32_t)dkp::C_COUNT ? (int)c : -1;
}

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

// What the worker tells run() about a pattern file it read.
struct FileResult {
    int32_t ok;
    uint32_t size;
    char reason[120];
};

struct Plugin {
    dkp::Instrument inst;
    dk_engine *scratch = nullptr;          // worker only, made on first use: checks pattern files
    dk_engine *restore_scratch = nullptr;  // restore() only, made at instantiation: checks states

    const LV2_Atom_Sequence *control = nullptr;
    LV2_Atom_Sequence *notify = nullptr;
    float *out_l = nullptr;
    float *out_r = nullptr;
    const float *ctl[dkp::C_COUNT] = {};
    bool multi = false;                     // the multi-out plugin: stems too
    float *stem[DK_NUM_INST] = {};          // null: not connected

    LV2_URID_Map *map = nullptr;
    Uris uris{};
    LV2_Atom_Forge forge{};
    LV2_Log_Logger logger{};
    LV2_Worker_Schedule *schedule = nullptr;

    // Last host position heard; fields a position leaves out keep their value.
    double host_speed = 0.0, host_bpm = 0.0, host_bar = 0.0, host_bar_beat = 0.0,
           host_beats_per_bar = 4.0;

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

    uint8_t save_buf[DK_MAX_IMAGE_BYTES] = {};  // save()'s copy of the snapshot
};

// Units of the plugin.
void notify_write(Plugin *p);

extern const LV2_State_Interface state_interface;

void file_request(Plugin *p, const char *path, uint32_t len);
void file_start_pending(Plugin *p);
extern const LV2_Worker_Interface worker_interface;

#endif

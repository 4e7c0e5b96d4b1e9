// The scripted libretro frontend that every in-process test of the core uses:
// the core's unit tests, the reliability tests, the controller fuzzer and the
// memcheck driver. It answers the environment as configured, holds the
// buttons and the pointer it is told to hold, and records what the core
// hands over, so that every frame can be checked against the hand-over
// contract: one poll, one audio batch of 735 stereo frames within +-30000
// (with left equal to right unless the session may pan a drum), one 640x480
// picture. With keep_frames it also keeps every batch, picture and input
// query for tests that look at them.
//
// The core is reached through a table of entry points, filled either from the
// statically linked core (linked_core) or from a shared library opened at run
// time.
#pragma once

#include "libretro_api.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct core_api {
    decltype(&retro_set_environment) set_environment;
    decltype(&retro_set_video_refresh) set_video_refresh;
    decltype(&retro_set_audio_sample) set_audio_sample;
    decltype(&retro_set_audio_sample_batch) set_audio_sample_batch;
    decltype(&retro_set_input_poll) set_input_poll;
    decltype(&retro_set_input_state) set_input_state;
    decltype(&retro_init) init;
    decltype(&retro_deinit) deinit;
    decltype(&retro_load_game) load_game;
    decltype(&retro_unload_game) unload_game;
    decltype(&retro_reset) reset;
    decltype(&retro_run) run;
    decltype(&retro_serialize_size) serialize_size;
    decltype(&retro_serialize) serialize;
    decltype(&retro_unserialize) unserialize;
};

// The core linked into this program (linked_core.cpp, library
// dk_fake_frontend_linked).
core_api linked_core();

// How the frontend answers the save-directory request.
enum class save_dir_answer { refuse, null_dir, empty_dir, path };

struct frontend_config {
    save_dir_answer save_dir = save_dir_answer::refuse;
    std::string save_dir_path;        // used with save_dir_answer::path
    bool offer_log = true;            // answer the log-interface request
    bool accept_pixel_format = true;  // accept XRGB8888
    bool keep_frames = false;         // keep every audio batch, picture and query
    // Left must equal right: true while every drum's pan stays centred. Off
    // for sessions that may pan a drum (random buttons reach the kit page).
    bool same_channels = true;
    // The largest sample magnitude a frame may hold (above full volume the
    // core saturates at 32767).
    int peak_limit = 30000;
    // Also fold every picture into a digest (frontend_record::pictures).
    bool digest_pictures = false;

    // Core options: what GET_CORE_OPTIONS_VERSION answers (0: refused), the
    // values GET_VARIABLE gives (a key not here: none), and the answer the
    // next GET_VARIABLE_UPDATE gives (it is cleared when asked).
    unsigned options_version = 2;
    std::map<std::string, std::string> option_values;
    bool options_updated = false;
    // GET_MESSAGE_INTERFACE_VERSION's answer (0: refused, so SET_MESSAGE).
    unsigned message_version = 1;
    // What a frame and a state are for: GET_SAVESTATE_CONTEXT's answer,
    // GET_AUDIO_VIDEO_ENABLE's bits (-1: refused) and the throttle mode.
    int savestate_context = 0;
    int av_enable = 3;
    unsigned throttle_mode = 0;
    // A MIDI interface for GET_MIDI_INTERFACE, with its enabled flags. Its
    // read hands out the bytes of fe_midi_in one per call; its write keeps
    // each byte in frontend_record::midi_out.
    bool offer_midi = false;
    bool midi_input = false, midi_output = false;
    // What GET_GAME_INFO_EXT answers about the content (null: refused).
    const retro_game_info_ext *game_info_ext = nullptr;
};

struct video_call {
    const void *data;
    unsigned width, height;
    size_t pitch;
};

struct input_query {
    unsigned port, device, index, id;
};

// A core option as the core declared it (v2, or the plain list).
struct declared_option {
    std::string key, category, default_value;
    std::vector<std::string> values;
};

// A byte the core wrote to MIDI out: its delta (microseconds since the byte
// before) and the frame it was written in (frontend_record::video_frames then).
struct midi_byte {
    uint8_t byte;
    uint32_t delta;
    int frame;
};

struct shown_message {
    std::string text;
    bool ext;  // through SET_MESSAGE_EXT
    unsigned duration;  // milliseconds (ext) or frames
    int level;          // ext only
};

// What the core did since the last fe_reset_record().
struct frontend_record {
    std::vector<unsigned> env_commands;  // every environment command, in order
    bool no_game_flag = false;           // the value SET_SUPPORT_NO_GAME passed
    int pixel_format = -1;               // the format SET_PIXEL_FORMAT asked for
    std::vector<retro_input_descriptor> descriptors;  // up to and including the terminator
    std::vector<std::pair<int, std::string>> logs;    // (level, text)
    int polls = 0;
    unsigned ports_read = 0;       // the joypad ports queried, one bit each
    int audio_batches = 0;
    int video_frames = 0;
    int single_samples = 0;        // calls of the one-sample audio callback
    size_t last_audio_frames = 0;
    int peak_sample = 0;           // largest sample magnitude seen
    bool channels_differ = false;  // some frame had left != right
    bool bad_video = false;        // null data or a size other than 640x480, pitch 2560
    bool bad_audio = false;        // null data or a batch other than 735 frames

    std::vector<std::string> option_categories;   // SET_CORE_OPTIONS_V2's categories
    std::vector<declared_option> options;         // SET_CORE_OPTIONS_V2 or SET_VARIABLES
    bool plain_options = false;                   // they came as SET_VARIABLES
    std::vector<shown_message> messages;
    std::vector<uint64_t> pictures;               // with digest_pictures
    std::vector<midi_byte> midi_out;              // what the core wrote to MIDI out
    int midi_flushes = 0;

    // Only with frontend_config::keep_frames.
    std::vector<std::vector<int16_t>> audio;  // one entry per batch, interleaved L/R
    std::vector<video_call> video;
    std::vector<input_query> queries;
};

// The pointer on port 0 as the frontend reports it, until changed: each
// touch's place (-0x7fff..0x7fff over the picture, or any value a frontend
// might send) and whether it is down, and the mouse's left button. The
// pointer's COUNT is the number of touches down; the mouse's motion is 0.
constexpr int FE_TOUCHES = 16;
struct fe_touch {
    int16_t x = 0, y = 0;
    bool down = false;
};
struct pointer_input {
    fe_touch touch[FE_TOUCHES];
    bool mouse_left = false;
};

extern frontend_config fe_config;
extern frontend_record fe;
// The bytes waiting on MIDI in, read by the core from the front.
extern std::vector<uint8_t> fe_midi_in;

extern pointer_input fe_pointer;

// The pointer coordinate RetroArch gives for pixel p of a picture `size`
// pixels across shown at scale 1: floor(p * 0xfffe / size) - 0x7fff.
int16_t fe_pointer_coord(int p, int size);

// Hands every callback to the core (the environment first, as a frontend
// must before retro_init).
void fe_attach(const core_api &core);

// The fake's environment callback, for a test that answers some commands
// itself and hands the rest on.
bool fe_environment(unsigned cmd, void *data);

// FNV-1a over 32-bit words.
uint64_t fe_digest(const void *data, size_t bytes);

// Clears the record, keeping the configuration.
void fe_reset_record();

// Runs one frame with the given joypad buttons held (bit id = button id) on
// port 0, and port1's on port 1.
// Returns false when the frame broke the hand-over contract: not exactly one
// poll, one audio batch and one picture, a bad size, a sample beyond the peak limit,
// different channels (with same_channels) or the one-sample audio callback
// used.
bool fe_frame(const core_api &core, uint16_t buttons, uint16_t port1 = 0);

// Button bits by libretro joypad id.
constexpr uint16_t BTN(int id) { return (uint16_t)(1u << id); }

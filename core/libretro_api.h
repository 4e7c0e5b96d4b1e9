// The subset of the libretro application interface (API version 1) that this
// core uses: records, callback types, command and device numbers, and the
// prototypes of every retro_ entry point. Names and values follow the
// published interface so the library is ABI-compatible with any frontend.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#define RETRO_API_VERSION 1

// Entry points must stay visible although the core is built with hidden
// visibility by default. A Windows DLL exports what its module definition
// file lists instead.
#if defined(_WIN32)
#define RETRO_API extern "C"
#else
#define RETRO_API extern "C" __attribute__((visibility("default")))
#endif

// ---- Devices and joypad buttons ----------------------------------------------

#define RETRO_DEVICE_JOYPAD 1

#define RETRO_DEVICE_ID_JOYPAD_B 0
#define RETRO_DEVICE_ID_JOYPAD_Y 1
#define RETRO_DEVICE_ID_JOYPAD_SELECT 2
#define RETRO_DEVICE_ID_JOYPAD_START 3
#define RETRO_DEVICE_ID_JOYPAD_UP 4
#define RETRO_DEVICE_ID_JOYPAD_DOWN 5
#define RETRO_DEVICE_ID_JOYPAD_LEFT 6
#define RETRO_DEVICE_ID_JOYPAD_RIGHT 7
#define RETRO_DEVICE_ID_JOYPAD_A 8
#define RETRO_DEVICE_ID_JOYPAD_X 9
#define RETRO_DEVICE_ID_JOYPAD_L 10
#define RETRO_DEVICE_ID_JOYPAD_R 11
#define RETRO_DEVICE_ID_JOYPAD_L2 12
#define RETRO_DEVICE_ID_JOYPAD_R2 13
#define RETRO_DEVICE_ID_JOYPAD_L3 14
#define RETRO_DEVICE_ID_JOYPAD_R3 15

// The mouse: X and Y are motion since the last poll; the buttons are held
// while down.
#define RETRO_DEVICE_MOUSE 2
#define RETRO_DEVICE_ID_MOUSE_X 0
#define RETRO_DEVICE_ID_MOUSE_Y 1
#define RETRO_DEVICE_ID_MOUSE_LEFT 2

// The pointer (a touch screen, or the mouse over the picture): the index is
// the touch; X and Y run from -0x7fff at the picture's left or top edge to
// 0x7fff at its right or bottom edge.
#define RETRO_DEVICE_POINTER 6
#define RETRO_DEVICE_ID_POINTER_X 0
#define RETRO_DEVICE_ID_POINTER_Y 1
#define RETRO_DEVICE_ID_POINTER_PRESSED 2

#define RETRO_REGION_NTSC 0

// ---- Environment commands ----------------------------------------------------

#define RETRO_ENVIRONMENT_SET_PIXEL_FORMAT 10     // const enum retro_pixel_format *
#define RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS 11  // const struct retro_input_descriptor *
#define RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME 18  // const bool *
#define RETRO_ENVIRONMENT_GET_LOG_INTERFACE 27    // struct retro_log_callback *
#define RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY 31   // const char **

// Commands of the interface's experimental range carry this bit.
#define RETRO_ENVIRONMENT_EXPERIMENTAL 0x10000

#define RETRO_ENVIRONMENT_SET_MESSAGE 6                // const struct retro_message *
#define RETRO_ENVIRONMENT_GET_VARIABLE 15              // struct retro_variable *
#define RETRO_ENVIRONMENT_SET_VARIABLES 16             // const struct retro_variable * (ends with a null key)
#define RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE 17       // bool *
#define RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE (47 | RETRO_ENVIRONMENT_EXPERIMENTAL)  // int *
#define RETRO_ENVIRONMENT_GET_MIDI_INTERFACE (48 | RETRO_ENVIRONMENT_EXPERIMENTAL)  // struct retro_midi_interface *
#define RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION 52  // unsigned *
#define RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION 59  // unsigned *
#define RETRO_ENVIRONMENT_SET_MESSAGE_EXT 60           // const struct retro_message_ext *
#define RETRO_ENVIRONMENT_GET_GAME_INFO_EXT 66         // const struct retro_game_info_ext **
#define RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2 67       // const struct retro_core_options_v2 *
#define RETRO_ENVIRONMENT_GET_THROTTLE_STATE (71 | RETRO_ENVIRONMENT_EXPERIMENTAL)  // struct retro_throttle_state *
#define RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT (72 | RETRO_ENVIRONMENT_EXPERIMENTAL)  // int *

// GET_AUDIO_VIDEO_ENABLE's bits.
#define RETRO_AV_ENABLE_VIDEO 1
#define RETRO_AV_ENABLE_AUDIO 2
#define RETRO_AV_ENABLE_FAST_SAVESTATES 4
#define RETRO_AV_ENABLE_HARD_DISABLE_AUDIO 8

// GET_SAVESTATE_CONTEXT's answers: what a state being saved or loaded is for.
enum retro_savestate_context {
    RETRO_SAVESTATE_CONTEXT_NORMAL = 0,                  // the player's, or rewind
    RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE = 1,  // run-ahead in this instance
    RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_BINARY = 2,    // run-ahead's second instance
    RETRO_SAVESTATE_CONTEXT_ROLLBACK_NETPLAY = 3,        // netplay
    RETRO_SAVESTATE_CONTEXT_UNKNOWN = INT_MAX
};

// GET_THROTTLE_STATE's modes (the ones this core looks at).
#define RETRO_THROTTLE_NONE 0
#define RETRO_THROTTLE_REWINDING 4

// Passed by pointer, so it must have the size of an int.
enum retro_pixel_format {
    RETRO_PIXEL_FORMAT_0RGB1555 = 0,
    RETRO_PIXEL_FORMAT_XRGB8888 = 1,
    RETRO_PIXEL_FORMAT_RGB565 = 2,
    RETRO_PIXEL_FORMAT_UNKNOWN = INT_MAX
};

enum retro_log_level {
    RETRO_LOG_DEBUG = 0,
    RETRO_LOG_INFO = 1,
    RETRO_LOG_WARN = 2,
    RETRO_LOG_ERROR = 3,
    RETRO_LOG_DUMMY = INT_MAX
};

// ---- Records -----------------------------------------------------------------

struct retro_game_info {
    const char *path;
    const void *data;
    size_t size;
    const char *meta;
};

// What GET_GAME_INFO_EXT tells about each piece of loaded content.
struct retro_game_info_ext {
    const char *full_path;     // null for content inside an archive
    const char *archive_path;
    const char *archive_file;
    const char *dir;
    const char *name;          // the file's name without directories or extension
    const char *ext;           // its extension without the dot, in lower case
    const char *meta;
    const void *data;
    size_t size;
    bool file_in_archive;
    bool persistent_data;
};

struct retro_system_info {
    const char *library_name;
    const char *library_version;
    const char *valid_extensions;  // '|'-separated, empty for none
    bool need_fullpath;
    bool block_extract;
};

struct retro_game_geometry {
    unsigned base_width;
    unsigned base_height;
    unsigned max_width;
    unsigned max_height;
    float aspect_ratio;
};

struct retro_system_timing {
    double fps;
    double sample_rate;
};

struct retro_system_av_info {
    struct retro_game_geometry geometry;
    struct retro_system_timing timing;
};

// A table of these ends with an entry whose description is null.
struct retro_input_descriptor {
    unsigned port;
    unsigned device;
    unsigned index;
    unsigned id;
    const char *description;
};

typedef void (*retro_log_printf_t)(enum retro_log_level level, const char *fmt, ...);

struct retro_log_callback {
    retro_log_printf_t log;
};

struct retro_throttle_state {
    unsigned mode;  // a RETRO_THROTTLE_ value
    float rate;     // frames the frontend runs per second
};

// ---- On-screen messages ---------------------------------------------------------

struct retro_message {
    const char *msg;
    unsigned frames;  // how long to show it
};

enum retro_message_target {
    RETRO_MESSAGE_TARGET_ALL = 0,  // on screen and in the log
    RETRO_MESSAGE_TARGET_OSD = 1,
    RETRO_MESSAGE_TARGET_LOG = 2
};

enum retro_message_type {
    RETRO_MESSAGE_TYPE_NOTIFICATION = 0,
    RETRO_MESSAGE_TYPE_NOTIFICATION_ALT = 1,
    RETRO_MESSAGE_TYPE_STATUS = 2,
    RETRO_MESSAGE_TYPE_PROGRESS = 3
};

struct retro_message_ext {
    const char *msg;
    unsigned duration;  // milliseconds
    unsigned priority;
    enum retro_log_level level;
    enum retro_message_target target;
    enum retro_message_type type;
    int8_t progress;  // -1: none
};

// ---- Core options ------------------------------------------------------------------

// GET_VARIABLE: the frontend fills value for key (null when it has none).
// SET_VARIABLES: value is "Description; first|second|..." with the default first.
struct retro_variable {
    const char *key;
    const char *value;
};

#define RETRO_NUM_CORE_OPTION_VALUES_MAX 128

// A table of these ends with an entry whose value is null.
struct retro_core_option_value {
    const char *value;
    const char *label;  // null: the value is shown
};

// A table of these ends with an entry whose key is null.
struct retro_core_option_v2_category {
    const char *key;
    const char *desc;
    const char *info;
};

// A table of these ends with an entry whose key is null.
struct retro_core_option_v2_definition {
    const char *key;
    const char *desc;
    const char *desc_categorized;  // the name within its category (null: desc)
    const char *info;
    const char *info_categorized;
    const char *category_key;
    struct retro_core_option_value values[RETRO_NUM_CORE_OPTION_VALUES_MAX];
    const char *default_value;
};

struct retro_core_options_v2 {
    struct retro_core_option_v2_category *categories;
    struct retro_core_option_v2_definition *definitions;
};

// ---- MIDI ----------------------------------------------------------------------------

// Filled by the frontend into a record the core owns.
struct retro_midi_interface {
    bool (*input_enabled)(void);
    bool (*output_enabled)(void);
    bool (*read)(uint8_t *byte);
    bool (*write)(uint8_t byte, uint32_t delta_time);  // microseconds since the last event
    bool (*flush)(void);
};

// ---- Frontend callbacks --------------------------------------------------------

typedef bool (*retro_environment_t)(unsigned cmd, void *data);
typedef void (*retro_video_refresh_t)(const void *data, unsigned width, unsigned height,
                                      size_t pitch);
typedef void (*retro_audio_sample_t)(int16_t left, int16_t right);
typedef size_t (*retro_audio_sample_batch_t)(const int16_t *data, size_t frames);
typedef void (*retro_input_poll_t)(void);
typedef int16_t (*retro_input_state_t)(unsigned port, unsigned device, unsigned index,
                                       unsigned id);

// ---- Entry points --------------------------------------------------------------

RETRO_API void retro_set_environment(retro_environment_t cb);
RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb);
RETRO_API void retro_set_audio_sample(retro_audio_sample_t cb);
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb);
RETRO_API void retro_set_input_poll(retro_input_poll_t cb);
RETRO_API void retro_set_input_state(retro_input_state_t cb);

RETRO_API void retro_init(void);
RETRO_API void retro_deinit(void);
RETRO_API unsigned retro_api_version(void);
RETRO_API void retro_get_system_info(struct retro_system_info *info);
RETRO_API void retro_get_system_av_info(struct retro_system_av_info *info);
RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device);
RETRO_API void retro_reset(void);
RETRO_API void retro_run(void);

RETRO_API size_t retro_serialize_size(void);
RETRO_API bool retro_serialize(void *data, size_t size);
RETRO_API bool retro_unserialize(const void *data, size_t size);
RETRO_API void retro_cheat_reset(void);
RETRO_API void retro_cheat_set(unsigned index, bool enabled, const char *code);

RETRO_API bool retro_load_game(const struct retro_game_info *game);
RETRO_API bool retro_load_game_special(unsigned game_type, const struct retro_game_info *info,
                                       size_t num_info);
RETRO_API void retro_unload_game(void);
RETRO_API unsigned retro_get_region(void);
RETRO_API void *retro_get_memory_data(unsigned id);
RETRO_API size_t retro_get_memory_size(unsigned id);

// ---- The frontend's callbacks as stored by the core (entry.cpp) ----------------

extern retro_environment_t env_cb;
extern retro_log_printf_t log_cb;  // null when the frontend offers no log interface
extern retro_input_poll_t input_poll_cb;
extern retro_input_state_t input_state_cb;

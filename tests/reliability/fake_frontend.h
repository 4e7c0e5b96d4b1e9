// A scripted libretro frontend for the reliability tests, the controller
// fuzzer and the memcheck driver. It answers the environment as configured,
// holds the buttons it is told to hold, and records what the core hands over
// so that every frame can be checked: one audio batch of 735 stereo frames,
// one 640x480 picture, samples within +-30000 with left equal to right.
//
// The core is reached through a table of entry points, filled either from the
// statically linked core or from a shared library opened at run time.
#pragma once

#include "libretro_api.h"

#include <cstdint>
#include <string>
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
};

// The core linked into this program (linked_core.cpp).
core_api linked_core();

// How the frontend answers the save-directory request.
enum class save_dir_answer { refuse, null_dir, empty_dir, path };

struct frontend_config {
    save_dir_answer save_dir = save_dir_answer::refuse;
    std::string save_dir_path;        // used with save_dir_answer::path
    bool offer_log = true;            // answer the log-interface request
    bool accept_pixel_format = true;  // accept XRGB8888
};

// What the core did during the frames since the last fe_reset_record().
struct frontend_record {
    std::vector<std::string> log_lines;  // "<level>:<text>"
    std::vector<unsigned> env_commands;  // every environment command, in order
    int polls = 0;
    int audio_batches = 0;
    int video_frames = 0;
    size_t last_audio_frames = 0;
    int peak_sample = 0;           // largest sample magnitude seen
    bool channels_differ = false;  // some frame had left != right
    bool bad_video = false;        // null data or a size other than 640x480, pitch 2560
    bool bad_audio = false;        // null data or a batch other than 735 frames
};

extern frontend_config fe_config;
extern frontend_record fe;

// Hands every callback to the core (the environment first, as a frontend
// must before retro_init).
void fe_attach(const core_api &core);

// Clears the record, keeping the configuration.
void fe_reset_record();

// Runs one frame with the given joypad buttons held (bit id = button id).
// Returns false when the frame broke the hand-over contract: not exactly one
// poll, one audio batch and one picture, a bad size, a sample beyond +-30000
// or different channels.
bool fe_frame(const core_api &core, uint16_t buttons);

// Button bits by libretro joypad id.
constexpr uint16_t BTN(int id) { return (uint16_t)(1u << id); }

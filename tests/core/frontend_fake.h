// A scripted libretro frontend for driving the core in-process: it records
// every environment call, audio batch, video frame, log line and pattern-file
// open, and answers the joypad queries from a button mask set per frame.
#pragma once

#include "core.h"
#include "libretro_api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Button masks, one bit per joypad id.
namespace pad {
constexpr uint32_t B = 1u << RETRO_DEVICE_ID_JOYPAD_B;
constexpr uint32_t Y = 1u << RETRO_DEVICE_ID_JOYPAD_Y;
constexpr uint32_t SELECT = 1u << RETRO_DEVICE_ID_JOYPAD_SELECT;
constexpr uint32_t START = 1u << RETRO_DEVICE_ID_JOYPAD_START;
constexpr uint32_t UP = 1u << RETRO_DEVICE_ID_JOYPAD_UP;
constexpr uint32_t DOWN = 1u << RETRO_DEVICE_ID_JOYPAD_DOWN;
constexpr uint32_t LEFT = 1u << RETRO_DEVICE_ID_JOYPAD_LEFT;
constexpr uint32_t RIGHT = 1u << RETRO_DEVICE_ID_JOYPAD_RIGHT;
constexpr uint32_t A = 1u << RETRO_DEVICE_ID_JOYPAD_A;
constexpr uint32_t X = 1u << RETRO_DEVICE_ID_JOYPAD_X;
constexpr uint32_t L = 1u << RETRO_DEVICE_ID_JOYPAD_L;
constexpr uint32_t R = 1u << RETRO_DEVICE_ID_JOYPAD_R;
constexpr uint32_t L2 = 1u << RETRO_DEVICE_ID_JOYPAD_L2;
constexpr uint32_t R2 = 1u << RETRO_DEVICE_ID_JOYPAD_R2;
constexpr uint32_t L3 = 1u << RETRO_DEVICE_ID_JOYPAD_L3;
constexpr uint32_t R3 = 1u << RETRO_DEVICE_ID_JOYPAD_R3;
}  // namespace pad

struct video_call {
    const void *data;
    unsigned width, height;
    size_t pitch;
};

struct input_query {
    unsigned port, device, index, id;
};

struct file_open {
    std::string path, mode;
};

struct fake_frontend {
    // Answers.
    bool accept_pixel_format = true;
    bool offer_log = true;
    bool answer_save_dir = true;  // false: GET_SAVE_DIRECTORY returns false
    const char *save_dir = nullptr;
    uint32_t joypad = 0;

    // Records.
    std::vector<unsigned> env_calls;
    bool no_game_flag = false;
    int pixel_format = -1;
    std::vector<retro_input_descriptor> descriptors;  // up to and including the terminator
    std::vector<std::pair<int, std::string>> logs;
    std::vector<std::vector<int16_t>> audio;  // one entry per batch, interleaved L/R
    std::vector<video_call> video;
    int polls = 0;
    std::vector<input_query> queries;
};

extern fake_frontend fe;
extern std::vector<file_open> opens;  // every fopen call of the core and the tests, in order

// Hands the fake's callbacks to the core (environment first).
void connect_frontend();

// Zeroes the core's state kept across runs (view, cursor, buttons, counters,
// path), as a freshly loaded library has it.
void reset_core_state();

std::vector<uint8_t> read_file(const std::string &path);
void write_file(const std::string &path, const std::vector<uint8_t> &bytes);
bool file_exists(const std::string &path);

// The engine's current pattern image.
std::vector<uint8_t> current_image();

// A test that runs the core with a fresh fake frontend and its own temporary
// save directory, and shuts the core down afterwards if it is still up.
class FrontendTest : public ::testing::Test {
protected:
    std::string dir;   // temporary save directory
    std::string file;  // dir + "/tindermoss-drumkit.dat"

    void SetUp() override;
    void TearDown() override;

    // retro_set_environment .. retro_load_game, with save_dir as directory.
    void boot(const char *save_dir);
    void boot() { boot(dir.c_str()); }
    void shutdown();
    // One retro_run with these buttons held.
    void run(uint32_t buttons = 0);
    void run_frames(int n, uint32_t buttons = 0);
    // Holds the buttons for one frame and releases them in the next.
    void tap(uint32_t buttons);
};

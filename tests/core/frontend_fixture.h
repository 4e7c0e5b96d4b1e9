// The core's frontend tests: the shared fake frontend (tests/frontend) with
// every frame kept, a log of every file the core opens, and a fixture
// that boots the statically linked core with its own save directory.
#pragma once

#include "core.h"
#include "fake_frontend.h"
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
// The same buttons on the second controller (port 1), in the high half.
constexpr uint32_t p2(uint32_t buttons) { return buttons << 16; }
}  // namespace pad

// Every fopen of the process, in order, with its mode.
struct file_open {
    std::string path, mode;
};
extern std::vector<file_open> opens;

// Hands the fake's callbacks to the linked core (environment first).
void connect_frontend();

// Zeroes the core's state kept across runs (view, cursor, buttons, counters,
// path), as a freshly loaded library has it.
void reset_core_state();

std::vector<uint8_t> read_file(const std::string &path);
void write_file(const std::string &path, const std::vector<uint8_t> &bytes);
bool file_exists(const std::string &path);
// Removes the file. Emscripten's in-memory file system keeps a file's older
// versions under its name after renames over it, and each remove brings the
// one before back: this removes until none is left.
void remove_file(const std::string &path);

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

    // false: the frontend refuses the save-directory request at boot.
    bool answer_save_dir = true;

    // Sets the save-directory answer: save_dir, or a null pointer.
    void answer(const char *save_dir);
    // retro_set_environment .. retro_load_game, with save_dir as directory.
    void boot(const char *save_dir);
    void boot() { boot(dir.c_str()); }
    void shutdown();
    // One retro_run with these buttons held (the low half on port 0, the
    // high half on port 1, see pad::p2); fails the test when the frame
    // breaks the hand-over contract (see fe_frame).
    void run(uint32_t buttons = 0);
    void run_frames(int n, uint32_t buttons = 0);
    // Holds the buttons for one frame and releases them in the next.
    void tap(uint32_t buttons);
};

// A fresh process for the core's state tests: starts the core as a frontend
// does (with a save directory of its own), loads a state, runs frames with
// the given buttons and writes each frame's sound and picture digests, so
// that the test can compare them with what the process that saved the state
// produced after saving it.
//
// Usage: core_state_replay SAVE_DIR STATE_FILE BUTTONS_FILE OUT_FILE [KEY=VALUE...]
//   BUTTONS_FILE  one record per frame, little-endian: a u32 of port 0's
//                 buttons in the low half, port 1's in the high half (bit id =
//                 joypad button), then for pointer touches 0 and 1 each its
//                 x and y (i16) and whether it is down (u8)
//   OUT_FILE      per frame: the sound's digest, then the picture's (u64 each)
//   KEY=VALUE     core options the frontend answers
// Exits 0 when every frame kept the hand-over contract, 3 when the core
// refused the state, 1 on any other failure.
#include "fake_frontend.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr int TOUCHES = 2;
constexpr size_t TOUCH_BYTES = 5;
constexpr size_t RECORD_BYTES = 4 + TOUCH_BYTES * TOUCHES;

std::vector<unsigned char> read_all(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s SAVE_DIR STATE_FILE BUTTONS_FILE OUT_FILE [KEY=VALUE...]\n",
                     argv[0]);
        return 1;
    }
    for (int i = 5; i < argc; i++) {
        const char *eq = std::strchr(argv[i], '=');
        if (!eq)
            return 1;
        fe_config.option_values[std::string(argv[i], (size_t)(eq - argv[i]))] = eq + 1;
    }
    const std::vector<unsigned char> state = read_all(argv[2]);
    const std::vector<unsigned char> buttons = read_all(argv[3]);
    fe_config.save_dir = save_dir_answer::path;
    fe_config.save_dir_path = argv[1];
    fe_config.keep_frames = true;
    fe_config.digest_pictures = true;
    fe_config.same_channels = false;
    const core_api core = linked_core();
    fe_attach(core);
    core.init();
    retro_game_info none = {};
    if (!core.load_game(&none))
        return 1;
    if (!core.unserialize(state.data(), state.size()))
        return 3;
    std::vector<uint64_t> out;
    bool kept = true;
    for (size_t i = 0; i + RECORD_BYTES <= buttons.size(); i += RECORD_BYTES) {
        const unsigned char *r = &buttons[i];
        for (int k = 0; k < TOUCHES; k++) {
            const unsigned char *t = r + 4 + TOUCH_BYTES * k;
            fe_pointer.touch[k] = {(int16_t)(t[0] | t[1] << 8), (int16_t)(t[2] | t[3] << 8),
                                   t[4] != 0};
        }
        fe_reset_record();
        kept = fe_frame(core, (uint16_t)(r[0] | r[1] << 8), (uint16_t)(r[2] | r[3] << 8)) && kept;
        if (fe.audio.size() != 1 || fe.pictures.size() != 1)
            return 1;
        out.push_back(fe_digest(fe.audio[0].data(), fe.audio[0].size() * sizeof(int16_t)));
        out.push_back(fe.pictures[0]);
    }
    core.unload_game();
    core.deinit();
    FILE *f = std::fopen(argv[4], "wb");
    if (!f)
        return 1;
    const bool written = std::fwrite(out.data(), sizeof(uint64_t), out.size(), f) == out.size();
    return std::fclose(f) == 0 && written && kept ? 0 : 1;
}

// A minimal frontend that opens the built core (drumkit_libretro.so) the way
// a libretro frontend does and plays it with scripted and pseudo-random
// controller input: live recording, hold-to-clear, the sequencer with its
// cursor, tempo and step edits, the click, every button at once, and a save
// state taken and loaded back. The pattern
// is autosaved into the given directory, then the core is shut down, started
// again (loading what it saved) and shut down once more. Meant to run under
// valgrind memcheck; exits 1 when the core breaks the hand-over contract
// (one audio batch of 735 frames within +-30000 and one 640x480 picture per
// frame), will not start, or leaves a file open.
//
// Usage: core_driver CORE.so [RANDOM_FRAMES [SAVE_DIR]]
// Without SAVE_DIR a fresh directory under /tmp is used and removed.
#include "fake_frontend.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

template <typename T>
void bind(void *lib, T &fn, const char *name)
{
    fn = reinterpret_cast<T>(dlsym(lib, name));
    if (!fn) {
        std::fprintf(stderr, "core_driver: %s missing from the core\n", name);
        std::exit(1);
    }
}

core_api open_core(void *lib)
{
    core_api c;
    bind(lib, c.set_environment, "retro_set_environment");
    bind(lib, c.set_video_refresh, "retro_set_video_refresh");
    bind(lib, c.set_audio_sample, "retro_set_audio_sample");
    bind(lib, c.set_audio_sample_batch, "retro_set_audio_sample_batch");
    bind(lib, c.set_input_poll, "retro_set_input_poll");
    bind(lib, c.set_input_state, "retro_set_input_state");
    bind(lib, c.init, "retro_init");
    bind(lib, c.deinit, "retro_deinit");
    bind(lib, c.load_game, "retro_load_game");
    bind(lib, c.unload_game, "retro_unload_game");
    bind(lib, c.reset, "retro_reset");
    bind(lib, c.run, "retro_run");
    bind(lib, c.serialize_size, "retro_serialize_size");
    bind(lib, c.serialize, "retro_serialize");
    bind(lib, c.unserialize, "retro_unserialize");
    return c;
}

struct step {
    uint16_t buttons;
    int frames;
};

constexpr uint16_t B = BTN(RETRO_DEVICE_ID_JOYPAD_B), A = BTN(RETRO_DEVICE_ID_JOYPAD_A),
                   Y = BTN(RETRO_DEVICE_ID_JOYPAD_Y), X = BTN(RETRO_DEVICE_ID_JOYPAD_X),
                   UP = BTN(RETRO_DEVICE_ID_JOYPAD_UP), DOWN = BTN(RETRO_DEVICE_ID_JOYPAD_DOWN),
                   LEFT = BTN(RETRO_DEVICE_ID_JOYPAD_LEFT),
                   RIGHT = BTN(RETRO_DEVICE_ID_JOYPAD_RIGHT), L = BTN(RETRO_DEVICE_ID_JOYPAD_L),
                   R = BTN(RETRO_DEVICE_ID_JOYPAD_R), L2 = BTN(RETRO_DEVICE_ID_JOYPAD_L2),
                   R2 = BTN(RETRO_DEVICE_ID_JOYPAD_R2), L3 = BTN(RETRO_DEVICE_ID_JOYPAD_L3),
                   START = BTN(RETRO_DEVICE_ID_JOYPAD_START),
                   SELECT = BTN(RETRO_DEVICE_ID_JOYPAD_SELECT);

int open_fds()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            n++;
        closedir(d);
    }
    return n;
}

const step SCRIPT[] = {
    {L, 1}, {0, 2}, {R, 3}, {0, 5},                          // play, record
    {B, 1}, {0, 7}, {A, 1}, {0, 7}, {B | Y, 1}, {0, 7},      // pads
    {UP | LEFT | RIGHT | DOWN, 1}, {0, 3}, {L2 | L3 | X, 1}, {0, 3},
    {R, 40}, {0, 2},                                         // hold: clear
    {START, 1}, {SELECT | START, 1}, {0, 2},                 // click
    {R2, 1}, {RIGHT, 30}, {DOWN, 26}, {A, 1}, {0, 1},       // sequencer edits
    {LEFT | UP, 22}, {A, 1}, {0, 1}, {X, 45}, {Y, 3}, {L2, 1}, {B, 1}, {0, 1},
    {0xFFFF, 10}, {0, 35},                                   // everything, then autosave
    {R2, 1}, {0, 1},
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORE.so [RANDOM_FRAMES [SAVE_DIR]]\n", argv[0]);
        return 2;
    }
    int random_frames = argc > 2 ? std::atoi(argv[2]) : 300;
    char made_dir[] = "/tmp/dk-core-driver-XXXXXX";
    std::string save_dir;
    if (argc > 3) {
        save_dir = argv[3];
    } else if (mkdtemp(made_dir)) {
        save_dir = made_dir;
    } else {
        std::perror("core_driver: mkdtemp");
        return 1;
    }
    const int fds_before = open_fds();
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "core_driver: %s\n", dlerror());
        return 1;
    }
    core_api core = open_core(lib);
    fe_config.save_dir = save_dir_answer::path;
    fe_config.save_dir_path = save_dir;
    fe_config.same_channels = false;  // random buttons may pan a drum on the kit page
    fe_attach(core);
    core.init();
    retro_game_info none = {};
    if (!core.load_game(&none)) {
        std::fprintf(stderr, "core_driver: the core refused to start\n");
        return 1;
    }

    int frames = 0, broken = 0;
    for (const step &s : SCRIPT)
        for (int i = 0; i < s.frames; i++, frames++)
            broken += !fe_frame(core, s.buttons);
    // Pseudo-random states, each held for a few frames.
    uint32_t rng = 0x2545F491u;
    for (int i = 0; i < random_frames;) {
        rng = rng * 1664525u + 1013904223u;
        uint16_t buttons = (uint16_t)(rng >> 16);
        for (int hold = 1 + (int)(rng & 7); hold > 0 && i < random_frames; hold--, i++, frames++)
            broken += !fe_frame(core, buttons);
    }
    core.reset();
    broken += !fe_frame(core, 0);
    frames++;
    // A save state taken and loaded back, and played on.
    std::vector<unsigned char> state(core.serialize_size());
    if (!core.serialize(state.data(), state.size()) || !core.unserialize(state.data(), state.size()))
        broken++;
    for (int i = 0; i < 20; i++, frames++)
        broken += !fe_frame(core, i == 2 ? B : 0);
    core.unload_game();
    core.deinit();

    // Start again: the saved pattern comes back, and is saved again only
    // after a change.
    core.init();
    if (!core.load_game(&none))
        broken++;
    for (int i = 0; i < 40; i++, frames++)
        broken += !fe_frame(core, i == 3 ? X : 0);
    core.unload_game();
    core.deinit();
    dlclose(lib);
    if (argc <= 3) {
        unlink((save_dir + "/tindermoss-drumkit.dat").c_str());
        unlink((save_dir + "/tindermoss-drumkit.dat.tmp").c_str());
        rmdir(save_dir.c_str());
    }

    // Every file the core opened (for loading and for each save) is closed.
    const int fds_after = open_fds();
    std::printf("core_driver: %d frames, %d broken, peak sample %d, %zu log lines, "
                "%d file descriptors left open\n",
                frames, broken, fe.peak_sample, fe.logs.size(), fds_after - fds_before);
    return broken || fds_after != fds_before ? 1 : 0;
}

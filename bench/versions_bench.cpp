// Today's core and engine beside the commits their speed goals name. Every
// side is a build's own shared library (drumkit_libretro.so, libdk_engine.so)
// loaded with dlopen and driven through its exported entry points alone, so
// both sides are the same kind of code called the same way. The old builds
// come from bench/CMakeLists.txt; a commit it could not build is left out.
//
// The cores run the pads view stopped with the densest pattern, which each
// reads at retro_init from a save directory made for the purpose (and removed
// right after): the state BM_retro_run/pads_idle measures, reached through the
// frontend interface, which every commit has. Each case reports whether its
// picture is today's (same_picture): the comparison is only of equal work
// while it is.
#include "dense_pattern.h"
#include "libretro_api.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int SETTLE_FRAMES = 300;
constexpr int AUDIO_FRAMES_PER_RUN = 735;

// ---- A stub frontend shared by every core -----------------------------------

const char *save_dir;   // offered while a core starts, null otherwise
bool save_dir_asked;
const void *last_picture;
size_t last_pitch;
int64_t video_frames;
int64_t audio_frames;

bool environment(unsigned cmd, void *data)
{
    if (cmd == RETRO_ENVIRONMENT_SET_PIXEL_FORMAT)
        return true;
    if (cmd == RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY && save_dir) {
        *static_cast<const char **>(data) = save_dir;
        save_dir_asked = true;
        return true;
    }
    return false;  // no log interface, nothing else
}

void video_refresh(const void *data, unsigned, unsigned, size_t pitch)
{
    last_picture = data;
    last_pitch = pitch;
    video_frames++;
}

size_t audio_batch(const int16_t *data, size_t frames)
{
    benchmark::DoNotOptimize(data);
    audio_frames += (int64_t)frames;
    return frames;
}

void input_poll() {}
int16_t input_state(unsigned, unsigned, unsigned, unsigned) { return 0; }

// FNV-1a over the picture's 640 x 480 pixels.
uint64_t picture_hash()
{
    uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < 480; y++) {
        const uint8_t *row = static_cast<const uint8_t *>(last_picture) + y * last_pitch;
        for (int i = 0; i < 640 * 4; i++)
            h = (h ^ row[i]) * 1099511628211ull;
    }
    return h;
}

// ---- Cores ------------------------------------------------------------------------

struct Core {
    const char *path;
    void (*run)();
    uint64_t picture;  // hash of the settled picture
};

template <typename F> bool find(void *lib, const char *name, F *fn)
{
    *fn = reinterpret_cast<F>(dlsym(lib, name));
    return *fn != nullptr;
}

// The pattern file the core reads at retro_init, in a new directory.
bool write_save_dir(char *dir, size_t size)
{
    const char *tmp = std::getenv("TMPDIR");
    std::snprintf(dir, size, "%s/drumkit-bench-XXXXXX", tmp && tmp[0] ? tmp : "/tmp");
    if (!mkdtemp(dir))
        return false;
    static uint8_t image[DK_MAX_IMAGE_BYTES];
    const size_t n = dense_pattern_image(image, 120);
    char file[1100];
    std::snprintf(file, sizeof file, "%s/tindermoss-drumkit.dat", dir);
    FILE *f = std::fopen(file, "wb");
    const bool ok = f && std::fwrite(image, 1, n, f) == n;
    if (f)
        std::fclose(f);
    return ok;
}

void remove_save_dir(const char *dir)
{
    char file[1100];
    std::snprintf(file, sizeof file, "%s/tindermoss-drumkit.dat", dir);
    unlink(file);
    rmdir(dir);
}

// Loads the core at path once, starts it as a frontend would and lets the
// stopped pads view settle; null when any step fails.
Core *core_at(const char *path)
{
    static Core cores[4];
    for (Core &c : cores)
        if (c.path && std::strcmp(c.path, path) == 0)
            return c.run ? &c : nullptr;
    Core *c = nullptr;
    for (Core &k : cores)
        if (!k.path && !c)
            c = &k;
    if (!c)
        return nullptr;
    c->path = path;

    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    void (*set_environment)(retro_environment_t);
    void (*set_video_refresh)(retro_video_refresh_t);
    void (*set_audio_sample_batch)(retro_audio_sample_batch_t);
    void (*set_input_poll)(retro_input_poll_t);
    void (*set_input_state)(retro_input_state_t);
    void (*init)();
    bool (*load_game)(const retro_game_info *);
    void (*run)();
    if (!lib || !find(lib, "retro_set_environment", &set_environment) ||
        !find(lib, "retro_set_video_refresh", &set_video_refresh) ||
        !find(lib, "retro_set_audio_sample_batch", &set_audio_sample_batch) ||
        !find(lib, "retro_set_input_poll", &set_input_poll) ||
        !find(lib, "retro_set_input_state", &set_input_state) ||
        !find(lib, "retro_init", &init) || !find(lib, "retro_load_game", &load_game) ||
        !find(lib, "retro_run", &run))
        return nullptr;

    char dir[1024];
    if (!write_save_dir(dir, sizeof dir)) {
        remove_save_dir(dir);
        return nullptr;
    }
    save_dir = dir;
    save_dir_asked = false;
    set_environment(environment);
    set_video_refresh(video_refresh);
    set_audio_sample_batch(audio_batch);
    set_input_poll(input_poll);
    set_input_state(input_state);
    init();
    save_dir = nullptr;
    remove_save_dir(dir);
    if (!save_dir_asked || !load_game(nullptr))
        return nullptr;

    for (int i = 0; i < SETTLE_FRAMES; i++)
        run();
    c->picture = picture_hash();
    c->run = run;
    return c;
}

void BM_pads_idle_so(benchmark::State &state, const char *path)
{
    Core *today = core_at(DK_CORE_TODAY);
    Core *c = core_at(path);
    if (!c || !today) {
        state.SkipWithError("a core did not load or start");
        return;
    }
    for (int i = 0; i < SETTLE_FRAMES; i++)
        c->run();
    const int64_t video_before = video_frames;
    const int64_t audio_before = audio_frames;
    for (auto _ : state)
        c->run();
    if (video_frames - video_before != state.iterations() ||
        audio_frames - audio_before != AUDIO_FRAMES_PER_RUN * state.iterations()) {
        state.SkipWithError("retro_run did not hand over one picture and 735 audio frames");
        return;
    }
    // Still the settled picture: the frame under test did not change.
    const uint64_t picture = picture_hash();
    if (picture != c->picture)
        state.SkipWithError("the picture changed while timing");
    state.counters["same_picture"] = picture == today->picture;
}

// ---- Engines ----------------------------------------------------------------------

void BM_create_so(benchmark::State &state, const char *path)
{
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    dk_engine *(*create)(double);
    void (*destroy)(dk_engine *);
    if (!lib || !find(lib, "dk_create", &create) || !find(lib, "dk_destroy", &destroy)) {
        state.SkipWithError("the engine library did not load");
        return;
    }
    for (auto _ : state) {
        dk_engine *e = create(44100.0);
        state.PauseTiming();
        if (!e) {
            state.SkipWithError("dk_create failed");
            break;
        }
        destroy(e);
        state.ResumeTiming();
    }
}

BENCHMARK_CAPTURE(BM_pads_idle_so, today, DK_CORE_TODAY)->Unit(benchmark::kMicrosecond);
#ifdef DK_AT_68AADD0
BENCHMARK_CAPTURE(BM_pads_idle_so, 68aadd0, DK_AT_68AADD0 "/drumkit_libretro.so")
    ->Unit(benchmark::kMicrosecond);
#endif
#ifdef DK_AT_2048D81
BENCHMARK_CAPTURE(BM_pads_idle_so, 2048d81, DK_AT_2048D81 "/drumkit_libretro.so")
    ->Unit(benchmark::kMicrosecond);
#endif

BENCHMARK_CAPTURE(BM_create_so, today, DK_ENGINE_TODAY)->Unit(benchmark::kMillisecond);
#ifdef DK_AT_81BBC65
BENCHMARK_CAPTURE(BM_create_so, 81bbc65, DK_AT_81BBC65 "/libdk_engine.so")
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

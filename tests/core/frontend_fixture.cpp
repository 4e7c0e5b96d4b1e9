// The fixture of frontend_fixture.h, and an fopen that logs every file the
// program opens before handing the call on to the C library.
#include "frontend_fixture.h"
#include "session.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

// The core's own state that survives retro_deinit (with the frame statics
// of session.h); zeroed between tests so that each one starts like a freshly
// loaded library.
extern char save_path[1024];

std::vector<file_open> opens;

// The core opens its pattern file only through platform_fopen (core/platform.h).
// The test program is linked with --wrap for that function's symbol, so each
// of the core's opens lands here first, on every platform alike.
extern "C" FILE *__real__Z14platform_fopenPKcS0_(const char *path, const char *mode);
extern "C" FILE *__wrap__Z14platform_fopenPKcS0_(const char *path, const char *mode)
{
    opens.push_back({path, mode});
    return __real__Z14platform_fopenPKcS0_(path, mode);
}

void connect_frontend() { fe_attach(linked_core()); }

void reset_core_state()
{
    for (Player &pl : players)
        pl = Player{};
    shared = Shared{};
    pointer = Pointer{};
    std::memset(flash, 0, sizeof flash);
    std::memset(seen_hits, 0, sizeof seen_hits);
    std::memset(save_path, 0, sizeof save_path);
    saved_rev = 0;
    last_rev = 0;
    dirty_frames = 0;
    log_cb = nullptr;
    options_end();  // the options are declared again, as by a new library
}

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
    ASSERT_TRUE(out.good()) << path;
}

bool file_exists(const std::string &path) { return std::filesystem::exists(path); }

void remove_file(const std::string &path)
{
    std::error_code ec;
    while (std::filesystem::remove(path, ec)) {
    }
}

std::vector<uint8_t> current_image()
{
    std::vector<uint8_t> image(dk_save(eng, nullptr, 0));
    dk_save(eng, image.data(), image.size());
    return image;
}

void FrontendTest::SetUp()
{
    ASSERT_EQ(eng, nullptr) << "a previous test left the core running";
    reset_core_state();
    fe_config = frontend_config{};
    fe_config.keep_frames = true;
    fe_pointer = pointer_input{};
    fe_reset_record();
    fe_midi_in.clear();
    opens.clear();
    // A fresh folder of the test's own under the system's temporary folder.
    static unsigned serial;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path();
    const std::string stem = "dkfront." + std::to_string(std::random_device{}()) + ".";
    std::error_code ec;
    std::filesystem::path made;
    while (made.empty() && !ec) {
        const std::filesystem::path p = tmp / (stem + std::to_string(++serial));
        if (std::filesystem::create_directory(p, ec))
            made = p;
    }
    ASSERT_FALSE(made.empty()) << ec.message();
    dir = made.generic_string();
    file = dir + "/tindermoss-drumkit.dat";
}

void FrontendTest::TearDown()
{
    if (eng)
        shutdown();
    std::filesystem::remove_all(dir);
}

void FrontendTest::answer(const char *save_dir)
{
    fe_config.save_dir = !answer_save_dir ? save_dir_answer::refuse
                         : save_dir      ? save_dir_answer::path
                                         : save_dir_answer::null_dir;
    fe_config.save_dir_path = save_dir ? save_dir : "";
}

void FrontendTest::boot(const char *save_dir)
{
    answer(save_dir);
    connect_frontend();
    retro_init();
    ASSERT_TRUE(retro_load_game(nullptr));
}

void FrontendTest::shutdown()
{
    retro_unload_game();
    retro_deinit();
}

void FrontendTest::run(uint32_t buttons)
{
    EXPECT_TRUE(fe_frame(linked_core(), (uint16_t)buttons, (uint16_t)(buttons >> 16)))
        << "frame " << fe.video_frames;
}

void FrontendTest::run_frames(int n, uint32_t buttons)
{
    for (int i = 0; i < n; i++)
        run(buttons);
}

void FrontendTest::tap(uint32_t buttons)
{
    run(buttons);
    run(0);
}

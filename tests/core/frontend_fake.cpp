// The scripted frontend of frontend_fake.h, and an fopen that logs every file
// the program opens before handing the call on to the C library.
#include "frontend_fake.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

// The core's own state that survives retro_deinit; zeroed between tests so
// that each one starts like a freshly loaded library.
extern bool held[16];
extern bool prev_held[16];
extern int32_t r1_hold;
extern bool r1_consumed;
extern int32_t repeat_cnt[16];
extern int32_t seen_hits[DK_NUM_INST];
extern char save_path[1024];
extern int32_t last_rev;
extern int32_t dirty_frames;

fake_frontend fe;
std::vector<file_open> opens;

namespace {
// Raised only while a stream constructor below opens its file, so test-side opens never show up in
// the log that tests check.
bool helper_io;  // the test's own file helpers are at work: not logged
}  // namespace

// The test programs are linked with --wrap=fopen, so every fopen call linked
// into them lands here (the linker's way works on every platform). Where the
// C++ library is linked in statically, its file streams come here too; the
// helpers below keep theirs out of the log.
extern "C" FILE *__real_fopen(const char *path, const char *mode);
extern "C" FILE *__wrap_fopen(const char *path, const char *mode)
{
    // Logged before the real call, so an open that fails is recorded as well.
    if (!helper_io)
        opens.push_back({path, mode});
    return __real_fopen(path, mode);
}

namespace {

void fake_log(retro_log_level level, const char *fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    // A message longer than 511 characters is cut to fit, still null-terminated.
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    fe.logs.emplace_back((int)level, line);
}

bool fake_environment(unsigned cmd, void *data)
{
    // Recorded before the switch, so refused and unknown commands show up too.
    fe.env_calls.push_back(cmd);
    switch (cmd) {
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        fe.no_game_flag = *static_cast<const bool *>(data);
        return true;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        if (!fe.offer_log)
            return false;
        static_cast<retro_log_callback *>(data)->log = fake_log;
        return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
        if (!fe.answer_save_dir)
            return false;
        *static_cast<const char **>(data) = fe.save_dir;
        return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        // The requested format is kept even when the answer is a refusal.
        fe.pixel_format = (int)*static_cast<const retro_pixel_format *>(data);
        return fe.accept_pixel_format;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS: {
        const auto *d = static_cast<const retro_input_descriptor *>(data);
        // Stops at the entry with a null description, which is stored as well, or after 64
        // entries.
        for (int i = 0; i < 64; i++) {
            fe.descriptors.push_back(d[i]);
            if (!d[i].description)
                break;
        }
        return true;
    }
    default:
        return false;
    }
}

void fake_video(const void *data, unsigned width, unsigned height, size_t pitch)
{
    // Keeps the pointer, not the pixels: reading through it later shows whatever the buffer holds
    // by then.
    fe.video.push_back({data, width, height, pitch});
}

size_t fake_audio_batch(const int16_t *data, size_t frames)
{
    // A frame is one left and one right sample, so 735 frames copy 1470 values. Returning the full
    // count reports the whole batch as consumed.
    fe.audio.emplace_back(data, data + 2 * frames);
    return frames;
}

void fake_poll() { fe.polls++; }

int16_t fake_input(unsigned port, unsigned device, unsigned index, unsigned id)
{
    fe.queries.push_back({port, device, index, id});
    // Only port 0's joypad has buttons; the id limit also keeps the shift below inside the 32-bit
    // mask. The query was logged first, so unusual ones stay visible to tests.
    if (port != 0 || device != RETRO_DEVICE_JOYPAD || index != 0 || id > 15)
        return 0;
    return (fe.joypad >> id) & 1u ? 1 : 0;
}

void fake_single_sample(int16_t, int16_t) { ADD_FAILURE() << "single-sample audio used"; }

}  // namespace

void connect_frontend()
{
    retro_set_environment(fake_environment);
    retro_set_video_refresh(fake_video);
    retro_set_audio_sample(fake_single_sample);
    retro_set_audio_sample_batch(fake_audio_batch);
    retro_set_input_poll(fake_poll);
    retro_set_input_state(fake_input);
}

void reset_core_state()
{
    std::memset(held, 0, sizeof held);
    std::memset(prev_held, 0, sizeof prev_held);
    r1_hold = 0;
    r1_consumed = false;
    std::memset(repeat_cnt, 0, sizeof repeat_cnt);
    seq_mode = false;
    cur_row = 0;
    cur_col = 0;
    std::memset(flash, 0, sizeof flash);
    std::memset(seen_hits, 0, sizeof seen_hits);
    std::memset(save_path, 0, sizeof save_path);
    saved_rev = 0;
    last_rev = 0;
    dirty_frames = 0;
    // Drops a logger left from an earlier boot, so a test with offer_log false does not start with
    // one.
    log_cb = nullptr;
}

std::vector<uint8_t> read_file(const std::string &path)
{
    helper_io = true;
    std::ifstream in(path, std::ios::binary);
    helper_io = false;
    // A file that could not be opened gives an empty vector, just like an empty file; file_exists
    // tells them apart.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    helper_io = true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    helper_io = false;
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
    ASSERT_TRUE(out.good()) << path;
}

bool file_exists(const std::string &path) { return std::filesystem::exists(path); }

std::vector<uint8_t> current_image()
{
    // The first call passes no buffer and only supplies the size; the second fills the vector.
    std::vector<uint8_t> image(dk_save(eng, nullptr, 0));
    dk_save(eng, image.data(), image.size());
    return image;
}

void FrontendTest::SetUp()
{
    // On failure the test body is skipped but TearDown still runs, and it shuts the leftover core
    // down.
    ASSERT_EQ(eng, nullptr) << "a previous test left the core running";
    reset_core_state();
    fe = fake_frontend{};
    opens.clear();
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/dkfront.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    file = dir + "/tindermoss-drumkit.dat";
}

void FrontendTest::TearDown()
{
    if (eng)
        shutdown();
    std::filesystem::remove_all(dir);
}

void FrontendTest::boot(const char *save_dir)
{
    // Only the pointer is stored, so the string must stay alive while the core may ask for it; it
    // is set before the core starts.
    fe.save_dir = save_dir;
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
    // Set before retro_run, since fake_input reads the mask during that call.
    fe.joypad = buttons;
    retro_run();
}

void FrontendTest::run_frames(int n, uint32_t buttons)
{
    for (int i = 0; i < n; i++)
        run(buttons);
}

void FrontendTest::tap(uint32_t buttons)
{
    run(buttons);
    // The empty frame lets a following tap of the same button count as a new press; each tap
    // therefore advances the core by two frames.
    run(0);
}

// Frontends that do not give the core what it asks for, and pattern files
// that the engine cannot take as they are.
#include "core.h"
#include "fake_frontend.h"
#include "isolated.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool dir_is_empty(const std::string &path)
{
    return std::filesystem::is_empty(std::filesystem::path(path));
}

// A session with edits that would be saved: live recording in the pads view,
// step edits and tempo changes in the sequencer, then shut-down.
void play_and_edit(const core_api &core)
{
    const uint16_t L = BTN(RETRO_DEVICE_ID_JOYPAD_L), R = BTN(RETRO_DEVICE_ID_JOYPAD_R),
                   R2 = BTN(RETRO_DEVICE_ID_JOYPAD_R2), A = BTN(RETRO_DEVICE_ID_JOYPAD_A),
                   B = BTN(RETRO_DEVICE_ID_JOYPAD_B), X = BTN(RETRO_DEVICE_ID_JOYPAD_X);
    const uint16_t script[] = {L, 0, R, 0, B, 0, A, 0, B | A, 0, R2, 0, A, 0, X, X, 0, R, 0};
    for (uint16_t buttons : script)
        CHILD_CHECK(fe_frame(core, buttons));
    for (int i = 0; i < 40; i++)
        CHILD_CHECK(fe_frame(core, 0));
    core.unload_game();
    core.deinit();
}

TEST(FrontendFault, NoUsableSaveDirectoryMeansNoFileAnywhere)
{
    const struct {
        const char *name;
        save_dir_answer answer;
    } cases[] = {
        {"request refused", save_dir_answer::refuse},
        {"null directory", save_dir_answer::null_dir},
        {"empty directory", save_dir_answer::empty_dir},
    };
    const std::string root_file = std::string("/") + PATTERN_FILE;
    const bool root_file_before = file_exists(root_file);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir cwd;
        child_result r = run_isolated([&] {
            CHILD_CHECK(chdir(cwd.path().c_str()) == 0);
            fe_config.save_dir = c.answer;
            fe_config.offer_log = false;
            core_api core = linked_core();
            fe_attach(core);
            core.init();
            CHILD_CHECK(eng != nullptr);
            retro_game_info none = {};
            CHILD_CHECK(core.load_game(&none));
            play_and_edit(core);
        });
        EXPECT_TRUE(r.exited_cleanly()) << r.describe();
        EXPECT_TRUE(dir_is_empty(cwd.path()));
        if (!root_file_before) {
            EXPECT_FALSE(file_exists(root_file));
        }
    }
}

TEST(FrontendFault, SaveDirectoryTooLongForThePathIsNotCutShort)
{
    // The directory fits, the file name behind it does not: a path cut at
    // the limit would name a different file in the same directory.
    temp_dir top;
    std::string dir = top.path();
    while (dir.size() < 1010)
        dir += "/" + std::string(std::min<size_t>(200, 1010 - dir.size() - 1), 'd');
    std::filesystem::create_directories(dir);
    ASSERT_EQ(dir.size(), 1010u);
    ASSERT_GT(dir.size() + 1 + std::string(PATTERN_FILE).size(), 1023u);

    child_result r = run_isolated([&] {
        fe_config.save_dir = save_dir_answer::path;
        fe_config.save_dir_path = dir;
        core_api core = linked_core();
        fe_attach(core);
        core.init();
        retro_game_info none = {};
        CHILD_CHECK(core.load_game(&none));
        play_and_edit(core);
    });
    EXPECT_TRUE(r.exited_cleanly()) << r.describe();
    EXPECT_TRUE(dir_is_empty(dir));
}

TEST(FrontendFault, RefusedPixelFormatEndsTheLoadWithoutFurtherRequests)
{
    child_result r = run_isolated([&] {
        fe_config.accept_pixel_format = false;
        core_api core = linked_core();
        fe_attach(core);
        core.init();
        fe_reset_record();
        retro_game_info none = {};
        CHILD_CHECK(!core.load_game(&none));
        CHILD_CHECK(fe.env_commands.size() == 1);
        CHILD_CHECK(fe.env_commands.front() == RETRO_ENVIRONMENT_SET_PIXEL_FORMAT);
        core.deinit();
    });
    EXPECT_TRUE(r.exited_cleanly()) << r.describe();
}

// A file the engine cannot take as it is stays as it is until the player
// changes something: a newer version, a damaged header, a cut-off record.
TEST(FrontendFault, UnreadableOrDamagedFileIsKeptUntilTheFirstChange)
{
    bytes future = sample_pattern(5);
    future[4] = 3;
    bytes bad_magic = sample_pattern(5);
    bad_magic[0] = 'X';
    bytes cut = sample_pattern(5);
    cut.resize(cut.size() - 2);
    const struct {
        const char *name;
        bytes image;
    } cases[] = {
        {"newer version", future},
        {"wrong magic", bad_magic},
        {"header cut short", bytes(future.begin(), future.begin() + 7)},
        {"last record cut short", cut},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_file(dir.file(PATTERN_FILE), c.image);
        child_result r = run_isolated([&] {
            fe_config.save_dir = save_dir_answer::path;
            fe_config.save_dir_path = dir.path();
            core_api core = linked_core();
            fe_attach(core);
            core.init();
            retro_game_info none = {};
            CHILD_CHECK(core.load_game(&none));
            for (int i = 0; i < 60; i++)
                CHILD_CHECK(fe_frame(core, i == 0 ? BTN(RETRO_DEVICE_ID_JOYPAD_B) : 0));
            core.unload_game();
            core.deinit();
        });
        EXPECT_TRUE(r.exited_cleanly()) << r.describe();
        EXPECT_EQ(read_file(dir.file(PATTERN_FILE)), c.image);
    }
}

}  // namespace

// The pattern save through the core on this platform's file system: many
// saves over an existing file, each leaving exactly the engine's image and no
// temporary file, in a save directory whose name is not ASCII.
#include "core.h"
#include "fake_frontend.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int SAVE_FRAMES = 40;  // the autosave lands 29 frames after a change

std::vector<unsigned char> engine_image()
{
    std::vector<unsigned char> image(dk_save(eng, nullptr, 0));
    dk_save(eng, image.data(), image.size());
    return image;
}

std::vector<unsigned char> file_bytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// A directory named in UTF-8 with characters outside ASCII (and outside any
// single Windows code page), inside a scratch directory of the test's own.
fs::path fresh_dir(const char *utf8_leaf)
{
    const fs::path scratch = scratch_dir("dk-platform");
    if (scratch.empty())
        return {};
    const fs::path dir = scratch / fs::u8path(utf8_leaf);
    fs::create_directory(dir);
    return dir;
}

class SaveTest : public ::testing::Test {
protected:
    core_api core = linked_core();

    void start(const fs::path &dir)
    {
        fe_config = frontend_config();
        fe_config.save_dir = save_dir_answer::path;
        fe_config.save_dir_path = dir.u8string();
        fe_attach(core);
        core.init();
        ASSERT_NE(eng, nullptr);
        retro_game_info none = {};
        ASSERT_TRUE(core.load_game(&none));
    }
    void frames(int n)
    {
        for (int i = 0; i < n; i++)
            ASSERT_TRUE(fe_frame(core, 0));
    }
    void TearDown() override
    {
        core.unload_game();
        core.deinit();
    }
};

TEST_F(SaveTest, RepeatedSavesReplaceTheFileUnderANonAsciiDirectory)
{
    const fs::path dir = fresh_dir(u8"Sp\u00e4icher \u0434\u0440\u0430\u043c \u592a\u9f13");
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    const fs::path file = dir / "tindermoss-drumkit.dat";
    start(dir);
    for (int round = 0; round < 12; round++) {
        dk_toggle_step(eng, round % DK_NUM_INST, (round * 5) % DK_STEPS);
        dk_set_bpm(eng, 90 + round);
        frames(SAVE_FRAMES);
        ASSERT_TRUE(fs::exists(file)) << "round " << round;
        EXPECT_EQ(file_bytes(file), engine_image()) << "round " << round;
        EXPECT_EQ(saved_rev, dk_revision(eng)) << "round " << round;
        // Only the pattern file: the temporary file was moved, not copied.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
            << "round " << round;
    }
    // A fresh start reads back the last save.
    const std::vector<unsigned char> last = engine_image();
    core.unload_game();
    core.deinit();
    start(dir);
    EXPECT_EQ(engine_image(), last);
    EXPECT_EQ(dk_bpm(eng), 101);
    fs::remove_all(dir.parent_path());
}

}  // namespace

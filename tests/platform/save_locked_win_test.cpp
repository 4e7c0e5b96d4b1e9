// Windows: while another program holds the pattern file open without
// FILE_SHARE_DELETE it cannot be replaced. The save must then fail without
// touching the old file or leaving the temporary file behind, be tried again
// every frame, and succeed on the first frame after the file is released.
#include "core.h"
#include "fake_frontend.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> file_bytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::vector<unsigned char> engine_image()
{
    std::vector<unsigned char> image(dk_save(eng, nullptr, 0));
    dk_save(eng, image.data(), image.size());
    return image;
}

TEST(SaveLockedWin, HeldTargetKeepsTheOldFileAndIsRetriedUntilReleased)
{
    const fs::path dir = scratch_dir(u8"dk-locked-\u00f8");
    ASSERT_FALSE(dir.empty());
    const fs::path file = dir / "tindermoss-drumkit.dat";

    core_api core = linked_core();
    fe_config = frontend_config();
    fe_config.save_dir = save_dir_answer::path;
    fe_config.save_dir_path = dir.u8string();
    fe_attach(core);
    core.init();
    ASSERT_NE(eng, nullptr);
    retro_game_info none = {};
    ASSERT_TRUE(core.load_game(&none));

    dk_toggle_step(eng, DK_KICK, 0);
    for (int i = 0; i < 40; i++)
        ASSERT_TRUE(fe_frame(core, 0));
    const std::vector<unsigned char> old = file_bytes(file);
    ASSERT_EQ(old, engine_image());

    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    dk_toggle_step(eng, DK_SNARE, 4);
    for (int i = 0; i < 60; i++)
        ASSERT_TRUE(fe_frame(core, 0));
    EXPECT_NE(saved_rev, dk_revision(eng));
    EXPECT_EQ(file_bytes(file), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    CloseHandle(held);
    ASSERT_TRUE(fe_frame(core, 0));
    EXPECT_EQ(saved_rev, dk_revision(eng));
    EXPECT_EQ(file_bytes(file), engine_image());
    EXPECT_NE(file_bytes(file), old);

    core.unload_game();
    core.deinit();
    fs::remove_all(dir);
}

}  // namespace

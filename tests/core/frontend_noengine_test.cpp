// The core when its engine cannot be created: one log line, then silence and
// a cleared picture every frame, no engine call and no file anywhere. The
// failure is provoked by a calloc that refuses while the test asks it to: the
// program is linked with --wrap=calloc, so the statically linked engine's
// calloc calls come here.
#include "frontend_fixture.h"

#include <cstdlib>

namespace {

bool refuse_calloc = false;

}  // namespace

extern "C" void *__real_calloc(size_t n, size_t size);

extern "C" void *__wrap_calloc(size_t n, size_t size)
{
    if (refuse_calloc)
        return nullptr;
    return __real_calloc(n, size);
}

namespace {

class FrontendNoEngine : public FrontendTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FrontendNoEngine, LogsOnceThenRunsSilentlyWithABlankPicture)
{
    const bool log_offered = GetParam();
    fe_config.offer_log = log_offered;
    answer(dir.c_str());
    write_file(file, {'T', 'M', 'D', 'K', 2, 0, 150, 0, 0, 0, 0});
    connect_frontend();
    fe.env_commands.clear();

    refuse_calloc = true;
    retro_init();
    refuse_calloc = false;
    ASSERT_EQ(eng, nullptr);
    EXPECT_TRUE(fe.env_commands.empty()) << "no save directory is asked for";
    if (log_offered) {
        ASSERT_EQ(fe.logs.size(), 1u);
        EXPECT_EQ(fe.logs[0].first, 3);  // RETRO_LOG_ERROR
        EXPECT_EQ(fe.logs[0].second, "drumkit: out of memory\n");
    } else {
        EXPECT_TRUE(fe.logs.empty());
    }
    ASSERT_TRUE(retro_load_game(nullptr));

    // Every button, pressed, held and released: an engine call would crash.
    const uint32_t script[] = {0xFFFF, 0xFFFF, 0, pad::R, 0, pad::R2 | pad::B, 0};
    for (size_t f = 0; f < std::size(script); f++) {
        SCOPED_TRACE(f);
        std::fill(fb, fb + FB_W * FB_H, 0xDEADBEEFu);
        run(script[f]);
        ASSERT_EQ(fe.audio.size(), f + 1);
        ASSERT_EQ(fe.audio.back().size(), 2u * 735u);
        for (int16_t s : fe.audio.back())
            ASSERT_EQ(s, 0);
        ASSERT_EQ(fe.video.size(), f + 1);
        EXPECT_EQ(fe.video.back().data, static_cast<const void *>(fb));
        for (int i = 0; i < FB_W * FB_H; i++)
            ASSERT_EQ(fb[i], COL_BG) << "pixel " << i;
    }
    retro_reset();
    retro_unload_game();
    retro_deinit();
    EXPECT_TRUE(opens.empty()) << opens.front().path;
}

INSTANTIATE_TEST_SUITE_P(LogInterface, FrontendNoEngine, ::testing::Bool());

}  // namespace

// Running out of memory while the engine is created: every allocation of
// dk_create failing in turn, directly and inside the core's start-up.
#include "core.h"
#include "fake_frontend.h"
#include "fault_hooks.h"
#include "isolated.h"

#include <gtest/gtest.h>

namespace {

// The record and the twelve sample buffers.
constexpr int CREATE_ALLOCATIONS = 1 + DK_NUM_SAMPLES;

TEST(EngineAllocationFailure, CreateAllocatesRecordAndTwelveBuffersAndFreesThemAll)
{
    alloc_track_start(0);
    dk_engine *e = dk_create(8000.0);
    alloc_track_stop();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(alloc_attempts(), CREATE_ALLOCATIONS);
    EXPECT_EQ(alloc_live_blocks(), CREATE_ALLOCATIONS);
    dk_destroy(e);
    EXPECT_EQ(alloc_live_blocks(), 0);
}

TEST(EngineAllocationFailure, EachFailingAllocationGivesNullAndLeaksNothing)
{
    for (int nth = 1; nth <= CREATE_ALLOCATIONS; nth++) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
        alloc_track_start(nth);
        dk_engine *e = dk_create(8000.0);
        alloc_track_stop();
        EXPECT_EQ(e, nullptr);
        EXPECT_EQ(alloc_attempts(), nth);  // it gives up at the first failure
        EXPECT_EQ(alloc_live_blocks(), 0);
        dk_destroy(e);
    }
}

// The core when its engine cannot be created: one log line when the frontend
// offers a log interface, no save directory asked for, silent frames, a
// clean shut-down, and a working engine at the next start.
void core_start_without_memory(int nth, bool offer_log)
{
    temp_dir dir;
    bytes pattern = sample_pattern(1);
    write_file(dir.file(PATTERN_FILE), pattern);

    child_result r = run_isolated([&] {
        fe_config.save_dir = save_dir_answer::path;
        fe_config.save_dir_path = dir.path();
        fe_config.offer_log = offer_log;
        core_api core = linked_core();
        fe_attach(core);
        fe_reset_record();

        alloc_track_start(nth);
        core.init();
        alloc_track_stop();
        CHILD_CHECK(eng == nullptr);
        CHILD_CHECK(alloc_live_blocks() == 0);
        if (offer_log) {
            CHILD_CHECK(fe.logs.size() == 1);
            CHILD_CHECK(!fe.logs.empty() && fe.logs[0].first == RETRO_LOG_ERROR &&
                        fe.logs[0].second == "drumkit: out of memory\n");
        } else {
            CHILD_CHECK(fe.logs.empty());
        }
        for (unsigned cmd : fe.env_commands)
            CHILD_CHECK(cmd != RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY);

        retro_game_info none = {};
        CHILD_CHECK(core.load_game(&none));
        // Every button, pressed and held, in both views.
        for (int f = 0; f < 60; f++)
            CHILD_CHECK(fe_frame(core, f % 3 ? 0xFFFF : BTN(RETRO_DEVICE_ID_JOYPAD_R2)));
        CHILD_CHECK(fe.peak_sample == 0);
        core.reset();
        core.unload_game();
        core.deinit();
        CHILD_CHECK(read_file(dir.file(PATTERN_FILE)) == pattern);

        // Memory is back: the next start loads the pattern.
        core.init();
        CHILD_CHECK(eng != nullptr);
        if (eng) {
            bytes now(dk_save(eng, nullptr, 0));
            dk_save(eng, now.data(), now.size());
            CHILD_CHECK(now == pattern);
        }
        CHILD_CHECK(fe_frame(core, 0));
        core.deinit();
    });
    EXPECT_TRUE(r.exited_cleanly()) << r.describe();
}

TEST(CoreAllocationFailure, EachFailingAllocationLeavesTheCoreRunningWithoutAnEngine)
{
    for (int nth : {1, 2, 7, CREATE_ALLOCATIONS}) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
        core_start_without_memory(nth, true);
    }
}

TEST(CoreAllocationFailure, WithoutALogInterfaceTheMessageIsDropped)
{
    core_start_without_memory(1, false);
}

}  // namespace

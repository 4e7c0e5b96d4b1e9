// The replay rule through the entry points, with the calls RetroArch 1.14
// makes: run-ahead in one instance and with a second instance, netplay going
// back and replaying, a second instance known only by its audio bit. Each
// plays what the plain run plays, and the pattern file is written once, by
// the frame as it finally stands. A frame the frontend does not show is not
// drawn.
#include "dynlib.h"
#include "frontend_fixture.h"
#include "session.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

struct Frame {
    std::vector<int16_t> audio;
    uint64_t picture;
};

size_t writes_opened()
{
    return (size_t)std::count_if(opens.begin(), opens.end(),
                                 [](const file_open &o) { return o.mode.find('w') != std::string::npos; });
}

size_t writes_logged()
{
    return (size_t)std::count_if(fe.logs.begin(), fe.logs.end(), [](const auto &l) {
        return l.second.find("drumkit: wrote") != std::string::npos;
    });
}

// START (the click, a change to the pattern) in frame 5, L (play) in frame 8.
uint16_t script(int frame)
{
    return frame == 5 ? (uint16_t)pad::START : frame == 8 ? (uint16_t)pad::L : 0;
}
constexpr int WRITE_FRAME = 5 + SAVE_DELAY_FRAMES - 1;
constexpr int FRAMES = 80;

class FrontendReplay : public FrontendTest {
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        fe_config.digest_pictures = true;
        fe_config.av_enable = 0;  // as RetroArch with its null drivers answers
    }

    Frame frame(const core_api &core, uint16_t buttons)
    {
        fe.audio.clear();
        fe.pictures.clear();
        fe.video.clear();
        fe.queries.clear();
        EXPECT_TRUE(fe_frame(core, buttons));
        return {fe.audio.at(0), fe.pictures.at(0)};
    }

    Bytes save(const core_api &core, int context)
    {
        fe_config.savestate_context = context;
        Bytes s(retro_serialize_size());
        EXPECT_TRUE(core.serialize(s.data(), s.size()));
        fe_config.savestate_context = RETRO_SAVESTATE_CONTEXT_NORMAL;
        return s;
    }

    void load(const core_api &core, const Bytes &s, int context)
    {
        fe_config.savestate_context = context;
        EXPECT_TRUE(core.unserialize(s.data(), s.size()));
        fe_config.savestate_context = RETRO_SAVESTATE_CONTEXT_NORMAL;
    }

    // The frames of a plain run of the script, and the file it leaves.
    std::vector<Frame> plain;
    Bytes plain_file;

    void run_plain()
    {
        boot();
        for (int f = 0; f < FRAMES; f++)
            plain.push_back(frame(linked_core(), script(f)));
        plain_file = read_file(file);
        EXPECT_EQ(writes_opened(), 1u);
        shutdown();
        remove_file(file);
        reset_core_state();
        fe_reset_record();
        opens.clear();
    }
};

TEST_F(FrontendReplay, RunAheadInOneInstancePlaysThePlainRunAndWritesOnce)
{
    run_plain();
    boot();
    const core_api core = linked_core();
    Frame shown{};
    for (int f = 0; f < FRAMES; f++) {
        SCOPED_TRACE(f);
        // The frame that stands (not shown), a state, the next frame ahead
        // with the same input (shown), and back.
        const Frame stands = frame(core, script(f));
        EXPECT_EQ(stands.audio, plain[(size_t)f].audio);
        if (f > 0) {
            EXPECT_EQ(stands.picture, shown.picture) << "a frame not shown is not drawn";
        }
        const Bytes s = save(core, RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE);
        shown = frame(core, script(f));
        if (f + 1 < FRAMES && script(f) == script(f + 1)) {
            EXPECT_EQ(shown.picture, plain[(size_t)f + 1].picture);
            EXPECT_EQ(shown.audio, plain[(size_t)f + 1].audio);
        }
        load(core, s, RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE);
        EXPECT_EQ(file_exists(file), f >= WRITE_FRAME);
    }
    EXPECT_EQ(writes_opened(), 1u);
    EXPECT_EQ(read_file(file), plain_file);
    EXPECT_TRUE(fe.messages.empty());
}

// RetroArch's default: the library copied and loaded again as a second
// instance that runs a frame ahead (shown), taking the first one's state
// whenever the input changed; the first runs every frame (not shown).
TEST_F(FrontendReplay, RunAheadSecondInstanceShowsTheFrameAheadAndNeverWrites)
{
    run_plain();
    const std::string copy = dir + "/second_instance" + std::filesystem::path(DK_CORE_LIBRARY).extension().string();
    std::filesystem::copy_file(DK_CORE_LIBRARY, copy);
    void *lib = dynlib_open(copy);
    ASSERT_NE(lib, nullptr) << copy;
    auto sym = [&](const char *name) { return dynlib_symbol(lib, name); };
    core_api second;
    second.set_environment = reinterpret_cast<decltype(second.set_environment)>(sym("retro_set_environment"));
    second.set_video_refresh = reinterpret_cast<decltype(second.set_video_refresh)>(sym("retro_set_video_refresh"));
    second.set_audio_sample = reinterpret_cast<decltype(second.set_audio_sample)>(sym("retro_set_audio_sample"));
    second.set_audio_sample_batch =
        reinterpret_cast<decltype(second.set_audio_sample_batch)>(sym("retro_set_audio_sample_batch"));
    second.set_input_poll = reinterpret_cast<decltype(second.set_input_poll)>(sym("retro_set_input_poll"));
    second.set_input_state = reinterpret_cast<decltype(second.set_input_state)>(sym("retro_set_input_state"));
    second.init = reinterpret_cast<decltype(second.init)>(sym("retro_init"));
    second.deinit = reinterpret_cast<decltype(second.deinit)>(sym("retro_deinit"));
    second.load_game = reinterpret_cast<decltype(second.load_game)>(sym("retro_load_game"));
    second.unload_game = reinterpret_cast<decltype(second.unload_game)>(sym("retro_unload_game"));
    second.run = reinterpret_cast<decltype(second.run)>(sym("retro_run"));
    second.unserialize = reinterpret_cast<decltype(second.unserialize)>(sym("retro_unserialize"));
    ASSERT_TRUE(second.run && second.unserialize && second.deinit);

    boot();
    const core_api first = linked_core();
    fe_attach(second);
    second.init();
    retro_game_info none = {};
    ASSERT_TRUE(second.load_game(&none));
    uint16_t last = 0xFFFF;
    for (int f = 0; f < FRAMES; f++) {
        SCOPED_TRACE(f);
        fe_config.av_enable = 0;
        const Frame stands = frame(first, script(f));
        EXPECT_EQ(stands.audio, plain[(size_t)f].audio);
        fe_config.av_enable = RETRO_AV_ENABLE_HARD_DISABLE_AUDIO;
        if (script(f) != last) {
            const Bytes s = save(first, RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_BINARY);
            load(second, s, RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_BINARY);
            last = script(f);
        }
        const Frame ahead = frame(second, script(f));
        if (f + 1 < FRAMES && script(f) == script(f + 1)) {
            EXPECT_EQ(ahead.picture, plain[(size_t)f + 1].picture);
        }
    }
    EXPECT_EQ(writes_opened(), 1u);
    EXPECT_EQ(writes_logged(), 1u) << "the second instance wrote";
    EXPECT_EQ(read_file(file), plain_file);
    // The second instance's pattern is the first one's at the last input
    // change, never saved by it: it still writes nothing when it stops.
    second.unload_game();
    second.deinit();
    shutdown();
    EXPECT_EQ(writes_logged(), 1u);
    EXPECT_TRUE(fe.messages.empty());
    dynlib_close(lib);
}

// Netplay saves every frame and, when a late input arrives, goes back and
// replays the frames since. Replayed frames play as before and write
// nothing; a replay that changes the pattern gets it written once a frame
// stands again.
TEST_F(FrontendReplay, NetplayReplaysWriteNothingAndTheFileFollowsTheReplay)
{
    run_plain();
    boot();
    const core_api core = linked_core();
    std::vector<Bytes> states;  // states[f]: before frame f
    for (int f = 0; f < 70; f++) {
        states.push_back(save(core, RETRO_SAVESTATE_CONTEXT_ROLLBACK_NETPLAY));
        frame(core, script(f));
    }
    ASSERT_EQ(writes_opened(), 1u);

    // The same input again from frame 30 (over the write in frame 34).
    load(core, states[30], RETRO_SAVESTATE_CONTEXT_ROLLBACK_NETPLAY);
    for (int f = 30; f < 70; f++) {
        SCOPED_TRACE(f);
        EXPECT_EQ(frame(core, script(f)).audio, plain[(size_t)f].audio);
    }
    frame(core, 0);  // frame 70, run for the first time
    EXPECT_EQ(writes_opened(), 1u) << "the file already held the replayed pattern";

    // A late START in frame 31 switches the click back on: its write falls
    // due in frame 60, a replayed one, so it waits for frame 71, the first
    // not run before.
    load(core, states[30], RETRO_SAVESTATE_CONTEXT_ROLLBACK_NETPLAY);
    for (int f = 30; f <= 70; f++)
        frame(core, f == 31 ? (uint16_t)pad::START : script(f));
    EXPECT_EQ(writes_opened(), 1u);
    frame(core, 0);
    EXPECT_EQ(writes_opened(), 2u);
    EXPECT_EQ(read_file(file), current_image());
    EXPECT_EQ(dk_metronome(eng), 1);
}

TEST_F(FrontendReplay, AnInstanceWithAudioHardDisabledNeverWrites)
{
    boot();
    fe_config.av_enable = RETRO_AV_ENABLE_HARD_DISABLE_AUDIO;
    for (int f = 0; f < 60; f++)
        frame(linked_core(), script(f));
    shutdown();
    EXPECT_EQ(writes_opened(), 0u);
    EXPECT_FALSE(file_exists(file));
}

// A frontend that reports its pictures: a frame it says it does not show is
// not drawn (the framebuffer keeps what it held), and plays on all the same.
TEST_F(FrontendReplay, FramesTheFrontendDoesNotShowAreNotDrawn)
{
    boot();
    fe_config.av_enable = 0;  // never reported: every frame is drawn
    const Frame first = frame(linked_core(), 0);
    std::fill(std::begin(fb), std::end(fb), 0xABCDEFu);
    frame(linked_core(), pad::B);
    EXPECT_NE(fb[0], 0xABCDEFu);

    fe_config.av_enable = RETRO_AV_ENABLE_VIDEO | RETRO_AV_ENABLE_AUDIO;
    frame(linked_core(), 0);
    std::fill(std::begin(fb), std::end(fb), 0xABCDEFu);
    fe_config.av_enable = RETRO_AV_ENABLE_AUDIO;
    const Frame hidden = frame(linked_core(), pad::A);
    EXPECT_TRUE(std::all_of(std::begin(fb), std::end(fb), [](uint32_t p) { return p == 0xABCDEFu; }));
    EXPECT_NE(hidden.audio, first.audio) << "the snare still sounds";
    EXPECT_EQ(flash[DK_SNARE], FLASH_FRAMES);

    fe_config.av_enable = -1;  // refused: drawn
    frame(linked_core(), 0);
    EXPECT_NE(fb[0], 0xABCDEFu);
}

}  // namespace

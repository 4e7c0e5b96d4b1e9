// Entry points and the frame loop, seen from a frontend: what the core reports,
// which environment calls it makes, and what each retro_run hands over.
#include "frontend_fixture.h"

#include <cmath>
#include <cstring>

namespace {

// Sample frames in one video frame: 44100 / 60 = 735, with no remainder to carry over.
constexpr size_t RUN_FRAMES = 735;

TEST(FrontendInfo, ReportsTheCoreAt640x480And44100HzOpeningSongsAndPatterns)
{
    EXPECT_EQ(retro_api_version(), 1u);

    retro_system_info sys;
    std::memset(&sys, 0xAA, sizeof sys);
    retro_get_system_info(&sys);
    EXPECT_STREQ(sys.library_name, "tindermoss Drum Kit");
    EXPECT_STREQ(sys.library_version, "1.0.0");
    ASSERT_NE(sys.valid_extensions, nullptr);
    EXPECT_STREQ(sys.valid_extensions, "mid|midi|dkp");
    EXPECT_FALSE(sys.need_fullpath);
    EXPECT_FALSE(sys.block_extract);

    retro_system_av_info av;
    std::memset(&av, 0xAA, sizeof av);
    retro_get_system_av_info(&av);
    EXPECT_EQ(av.geometry.base_width, 640u);
    EXPECT_EQ(av.geometry.base_height, 480u);
    EXPECT_EQ(av.geometry.max_width, 640u);
    EXPECT_EQ(av.geometry.max_height, 480u);
    uint32_t aspect_bits;
    std::memcpy(&aspect_bits, &av.geometry.aspect_ratio, sizeof aspect_bits);
    EXPECT_EQ(aspect_bits, 0x3FAAAAABu);
    EXPECT_EQ(av.timing.fps, 60.0);
    EXPECT_EQ(av.timing.sample_rate, 44100.0);

    EXPECT_EQ(retro_get_region(), 0u);
    EXPECT_EQ(retro_serialize_size(), 0u);
    char state[16];
    EXPECT_FALSE(retro_serialize(state, sizeof state));
    EXPECT_FALSE(retro_unserialize(state, sizeof state));
    for (unsigned id = 0; id < 4; id++) {
        EXPECT_EQ(retro_get_memory_data(id), nullptr);
        EXPECT_EQ(retro_get_memory_size(id), 0u);
    }
    EXPECT_FALSE(retro_load_game_special(0, nullptr, 0));
}

TEST_F(FrontendTest, EnvironmentAsksForNoGameAndTakesTheLogOnlyWhenOffered)
{
    connect_frontend();
    // SET_SUPPORT_NO_GAME, GET_LOG_INTERFACE, GET_CORE_OPTIONS_VERSION,
    // SET_CORE_OPTIONS_V2.
    EXPECT_EQ(fe.env_commands, (std::vector<unsigned>{18, 27, 52, 67}));
    EXPECT_TRUE(fe.no_game_flag);
    retro_log_printf_t offered = log_cb;
    EXPECT_NE(offered, nullptr);

    // A frontend that refuses the log interface leaves the earlier one in
    // place; the options it has are not declared again.
    fe_config.offer_log = false;
    fe_reset_record();
    connect_frontend();
    EXPECT_EQ(log_cb, offered);
    EXPECT_EQ(fe.env_commands, (std::vector<unsigned>{18, 27}));
}

TEST_F(FrontendTest, LoadGameSetsXrgb8888ThenTheDescriptorTable)
{
    boot();
    // set_environment (18, 27, the options: 52, 67), init (31), load_game
    // (10, 11, the MIDI interface: 48 | 0x10000).
    const std::vector<unsigned> expected_calls = {18, 27, 52, 67, 31, 10, 11, 0x10030};
    EXPECT_EQ(fe.env_commands, expected_calls);
    EXPECT_EQ(fe.pixel_format, 1);

    struct row {
        unsigned id;
        const char *text;
    };
    const row expected[] = {
        {0, "Kick / Listen (with SELECT: step page)"},
        {8, "Snare / Step on-off"},
        {1, "Closed hat / Tempo -"},
        {9, "Open hat / Tempo +"},
        {4, "High tom"},
        {6, "Mid tom"},
        {5, "Low tom"},
        {7, "Clap"},
        {12, "Crash / Quantize (held with SELECT: fill)"},
        {14, "Ride"},
        {10, "Play / Stop"},
        {11, "Loop record (hold: clear)"},
        {13, "Sequencer (with SELECT: song page)"},
        {3, "Metronome"},
        {2, "Shift: velocity (A), swing (X/Y), song page (R2)"},
        {15, "Mute row / Next pattern (with SELECT: previous)"},
    };
    // The whole layout on port 0, then again on port 1 for the second player.
    const size_t n = std::size(expected);
    ASSERT_EQ(fe.descriptors.size(), 2 * n + 1);
    for (size_t i = 0; i < 2 * n; i++) {
        const retro_input_descriptor &d = fe.descriptors[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(d.port, i / n);
        EXPECT_EQ(d.device, 1u);
        EXPECT_EQ(d.index, 0u);
        EXPECT_EQ(d.id, expected[i % n].id);
        EXPECT_STREQ(d.description, expected[i % n].text);
    }
    const retro_input_descriptor &end = fe.descriptors.back();
    EXPECT_EQ(end.port | end.device | end.index | end.id, 0u);
    EXPECT_EQ(end.description, nullptr);
}

TEST_F(FrontendTest, RefusedPixelFormatFailsTheLoadWithNoFurtherCall)
{
    // Has to be set before retro_load_game(), which is where the pixel format is requested.
    fe_config.accept_pixel_format = false;
    answer(dir.c_str());
    connect_frontend();
    retro_init();
    EXPECT_FALSE(retro_load_game(nullptr));
    ASSERT_FALSE(fe.env_commands.empty());
    // The format request is the last call made: after the refusal the core must not go on to send
    // its descriptors.
    EXPECT_EQ(fe.env_commands.back(), 10u);
    EXPECT_TRUE(fe.descriptors.empty());
    // Pairs with the retro_init() above, although the load in between failed.
    retro_deinit();
}

// With nothing pressed the pointer is only asked whether it is: the mouse's
// left button, then each touch's PRESSED (their places are read for a press).
TEST_F(FrontendTest, EachRunPollsOnceReadsSixteenButtonsAndThePointerAndHandsOverOneBatchAndOnePicture)
{
    boot();
    for (int frame = 0; frame < 3; frame++) {
        SCOPED_TRACE(frame);
        std::fill(fb, fb + FB_W * FB_H, 0xDEADBEEFu);
        fe.queries.clear();
        run();

        EXPECT_EQ(fe.polls, frame + 1);
        ASSERT_EQ(fe.queries.size(), 16u + 1u + MAX_TOUCHES);
        for (unsigned id = 0; id < 16; id++) {
            const input_query &q = fe.queries[id];
            EXPECT_EQ(q.port, 0u);
            EXPECT_EQ(q.device, 1u);
            EXPECT_EQ(q.index, 0u);
            EXPECT_EQ(q.id, id);
        }
        const input_query &mouse = fe.queries[16];
        EXPECT_EQ(mouse.port, 0u);
        EXPECT_EQ(mouse.device, 2u);
        EXPECT_EQ(mouse.id, 2u);
        for (unsigned k = 0; k < MAX_TOUCHES; k++) {
            const input_query &q = fe.queries[17 + k];
            EXPECT_EQ(q.port, 0u);
            EXPECT_EQ(q.device, 6u);
            EXPECT_EQ(q.index, k);
            EXPECT_EQ(q.id, 2u);
        }

        ASSERT_EQ(fe.audio.size(), (size_t)frame + 1);
        ASSERT_EQ(fe.audio.back().size(), 2 * RUN_FRAMES);
        for (int16_t s : fe.audio.back())
            ASSERT_EQ(s, 0) << "silence expected while nothing sounds";

        ASSERT_EQ(fe.video.size(), (size_t)frame + 1);
        const video_call &v = fe.video.back();
        EXPECT_EQ(v.data, static_cast<const void *>(fb));
        EXPECT_EQ(v.width, 640u);
        EXPECT_EQ(v.height, 480u);
        EXPECT_EQ(v.pitch, 2560u);
        // Drawn over the sentinel in the corners and the middle.
        EXPECT_NE(fb[0], 0xDEADBEEFu);
        EXPECT_NE(fb[FB_W * FB_H - 1], 0xDEADBEEFu);
        EXPECT_NE(fb[240 * FB_W + 320], 0xDEADBEEFu);
    }
}

// The samples handed over must be a second engine's output, driven by the
// same calls, scaled by 30000 in single precision and truncated toward zero,
// with left equal to right.
TEST_F(FrontendTest, AudioIsTheEngineOutputTimes30000TruncatedOnBothChannels)
{
    boot();
    // Runs at the core's own rate and must get the same hits and the same number of rendered
    // samples from the first frame on; one skipped frame would put the two engines out of step.
    dk_engine *ref = dk_create(44100.0);
    ASSERT_NE(ref, nullptr);

    // Buttons go down for a single frame each. The frames in between let the sounds ring on and
    // overlap, and they check output that no new hit has started.
    const uint32_t script[] = {pad::B | pad::A, 0, 0, pad::RIGHT, pad::Y, 0, 0, 0};
    std::vector<float> out(RUN_FRAMES);
    bool saw_positive_fraction = false, saw_negative_fraction = false;
    for (size_t f = 0; f < std::size(script); f++) {
        SCOPED_TRACE(f);
        // Pads view: each newly pressed button hits its instrument, lowest id first.
        uint32_t prev = f ? script[f - 1] : 0;
        // Keeps the bits that are set now and were not in the previous frame, so a held button
        // would hit just once.
        uint32_t now = script[f] & ~prev;
        // These tests run in the order B, A, Y, RIGHT, which is ascending by id for the script's
        // one chord, B (0) with A (8). A chord of A and Y would need Y (1) moved ahead.
        if (now & pad::B) dk_hit(ref, DK_KICK, 127);
        if (now & pad::A) dk_hit(ref, DK_SNARE, 127);
        if (now & pad::Y) dk_hit(ref, DK_CLOSED_HAT, 127);
        if (now & pad::RIGHT) dk_hit(ref, DK_CLAP, 127);
        dk_render(ref, out.data(), nullptr, (int)RUN_FRAMES);
        run(script[f]);

        const std::vector<int16_t> &got = fe.audio.back();
        ASSERT_EQ(got.size(), 2 * RUN_FRAMES);
        for (size_t i = 0; i < RUN_FRAMES; i++) {
            // Stays in float, since a double product could truncate to a neighbouring value.
            // Truncation takes 2.7 to 2 and -2.7 to -2, where rounding would give 3 and -3.
            float scaled = out[i] * 30000.0f;
            int16_t expected = (int16_t)std::trunc(scaled);
            ASSERT_EQ(got[2 * i], expected) << "sample " << i << " engine " << out[i];
            ASSERT_EQ(got[2 * i + 1], expected) << "sample " << i;
            // Only scaled values beyond 1 or -1 with a fraction count as proof; those closer to
            // zero all truncate to 0 and say nothing about the sign.
            if (scaled != std::trunc(scaled)) {
                saw_positive_fraction |= scaled > 1.0f;
                saw_negative_fraction |= scaled < -1.0f;
            }
        }
    }
    // The script must exercise truncation on both sides of zero.
    EXPECT_TRUE(saw_positive_fraction);
    EXPECT_TRUE(saw_negative_fraction);
    dk_destroy(ref);
}

TEST_F(FrontendTest, PadFlashStartsAtEightAndCountsDownToZero)
{
    boot();
    run(pad::B);
    EXPECT_EQ(flash[DK_KICK], 8);
    // The run with the hit ends at 8, so the countdown starts in the next one and takes eight runs
    // to reach 0.
    for (int left = 7; left >= 0; left--) {
        run();
        EXPECT_EQ(flash[DK_KICK], left);
    }
    for (int i = 0; i < DK_NUM_INST; i++)
        EXPECT_EQ(flash[i], 0) << i;

    // A stored step played by the loop lights its pad the same way.
    tap(pad::R2);              // sequencer view, cursor on the kick at step 0
    tap(pad::A);               // step on (auditioned while stopped)
    ASSERT_EQ(dk_event_count(eng), 1);
    // Ten frames outlast the eight of the audition's flash, so the 8 seen after pressing play can
    // only come from the loop.
    run_frames(10);
    ASSERT_EQ(flash[DK_KICK], 0);
    run(pad::L);               // play: the event at tick 0 fires in this frame
    ASSERT_TRUE(dk_playing(eng));
    EXPECT_EQ(flash[DK_KICK], 8);
    run();
    EXPECT_EQ(flash[DK_KICK], 7);
}

TEST_F(FrontendTest, ResetWhileRecordingStopsTransportAndKeepsThePattern)
{
    boot();
    tap(pad::R);  // recording on (starts playback)
    ASSERT_TRUE(dk_recording(eng));
    tap(pad::B);
    tap(pad::A);
    ASSERT_EQ(dk_event_count(eng), 2);
    // Moves the position well away from 0, or the check after the reset would prove nothing: 20
    // frames are a third of a second, about 53 ticks at 100 BPM and 96 ticks a beat.
    run_frames(20);

    retro_reset();
    EXPECT_FALSE(dk_playing(eng));
    EXPECT_FALSE(dk_recording(eng));
    EXPECT_EQ(dk_position(eng), 0.0);
    // Both recorded hits survive: a reset rewinds and stops the loop but does not clear it.
    EXPECT_EQ(dk_event_count(eng), 2);
}

}  // namespace

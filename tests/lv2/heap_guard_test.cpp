// The plugins' audio-thread calls never touch the heap: malloc, calloc,
// realloc, free and the global operator new/delete are counted while run()
// and the worker's answers run through thousands of blocks with hits, host
// positions, recording, control changes (the groove and kit too), file
// parameter sets and, in the multi-out plugin, the drums' outputs connected
// and left unconnected, with the counting allocator (heap_counter.h); not
// built with the sanitizers.
#include "heap_counter.h"
#include "instrument.h"
#include "lv2_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

TEST(Lv2HeapGuard, CounterSeesInstantiation)
{
    long calls = 0;
    heap_count_begin();
    {
        Lv2Host h(44100.0, 64);
        calls = heap_count_end();
        ASSERT_TRUE(h.ok());
    }
    EXPECT_GT(calls, 13) << "the engine's record and sample buffers at least";
}

class Lv2HeapGuardRun : public testing::TestWithParam<const char *> {};

TEST_P(Lv2HeapGuardRun, RunNeverTouchesTheHeap)
{
    TempDir dir;
    const std::string good = dir.write("p.dat", make_image(120, true, {{0, 0}, {1, 4}, {2, 2}, {9, 30}}));
    const std::string bad = dir.write("bad.dat", {1, 2, 3});
    const std::string missing = dir.path + "/none.dat";
    const uint32_t block = 256;
    Lv2Host h(48000.0, block, GetParam());
    ASSERT_TRUE(h.ok());
    h.run(block);  // the first block applies every control

    long calls = 0;
    int notes = 0, replies = 0, max_events = 0;
    for (int i = 0; i < 6000; i++) {
        // Everything the host writes is prepared outside the count.
        for (int k = 0; k < 3; k++)
            h.note_on((i * 37 + k * 101) % block, 35 + (i + k) % 26, 1 + (i * 7) % 127, i % 16);
        if (i % 9 == 0)
            h.position(i % block, i % 700 < 600 ? 1.0 : 0.0, 60.0 + i % 200, i / 40, (i % 16) * 0.25);
        if (i % 500 == 17)
            h.set_file(5, i % 1000 == 17 ? good : (i % 1500 == 517 ? bad : missing));
        if (i % 300 == 3)
            h.get_file(9);
        if (i % 50 == 0)
            h.set("record", (i / 50) % 2);
        if (i % 70 == 0)
            h.set("play", (i / 70) % 3 != 0);
        if (i % 110 == 0)
            h.set("follow", (i / 110) % 2);
        if (i % 130 == 0) {
            h.set("volume", 0.2f + (i % 7) * 0.2f);
            h.set("metronome", i % 3 == 0);
            h.set("quantize", i % 4 != 0);
        }
        if (i % 90 == 0) {
            const std::string drum = dkp::DRUMS[(i / 90) % DK_NUM_INST].symbol;
            h.set("swing", (float)(50 + i % 26));
            h.set(drum + "_mute", (i / 90) % 3 == 0);
            h.set(drum + "_level", -30.0f + (float)(i % 37));
            h.set(drum + "_tune", -12.0f + (float)(i % 25));
            h.set(drum + "_decay", 5.0f + (float)(i % 96));
            h.set(drum + "_pan", -1.0f + (float)(i % 21) * 0.1f);
        }
        if (i % 400 == 200)
            for (int d = 0; d < (int)h.stem_count(); d++)
                h.connect_stem(d, (i / 400 + d) % 3 != 0);
        heap_count_begin();
        h.run_only(block);
        calls += heap_count_end();
        h.parse_notify();
        notes += note_ons(h.notify());
        for (auto &e : h.notify())
            replies += !e.otype.empty();
        h.work_requests();
        heap_count_begin();
        h.deliver_responses();
        calls += heap_count_end();

        for (size_t k = 0; k < block; k++)
            ASSERT_TRUE(std::isfinite(h.left()[k]) && std::fabs(h.left()[k]) <= 1.5f &&
                        std::isfinite(h.right()[k]) && std::fabs(h.right()[k]) <= 1.5f);
        if (i % 100 == 0) {
            const auto img = h.pattern_image();
            max_events = std::max(max_events, (int)events_of(img).size());
        }
    }
    EXPECT_EQ(calls, 0);
    EXPECT_GT(max_events, 4) << "recording stored the live hits";
    EXPECT_GT(notes, 6000) << "MIDI went out";
    EXPECT_GE(replies, 20) << "file replies went out";
}

// The same with patterns and the song: a song file, the pattern and song
// controls, pattern notes and a host that jumps about the song (every pass
// end, queued switch and song position move inside run()).
TEST_P(Lv2HeapGuardRun, RunWithPatternsAndTheSongNeverTouchesTheHeap)
{
    TempDir dir;
    const std::string song = dir.write("song.dat", song_image());
    const uint32_t block = 256;
    Lv2Host h(48000.0, block, GetParam());
    ASSERT_TRUE(h.ok());
    h.set_file(0, song);
    h.run(block);

    long calls = 0;
    int notes = 0;
    for (int i = 0; i < 4000; i++) {
        h.note_on((i * 53) % block, i % 16, 1 + (i * 7) % 127, i % 16);
        if (i % 3 == 0)
            h.note_on((i * 29) % block, 35 + i % 26, 100);
        // Rolling on, and now and then somewhere else in the song.
        const int64_t bar = i % 500 < 250 ? (i % 500) / 64 : 16 + i % 37;
        h.position(0, i % 900 < 800 ? 1.0 : 0.0, 90.0 + i % 60, bar, (i % 64) * 0.0625);
        if (i % 60 == 0)
            h.set("pattern", (float)(1 + (i / 60) % 16));
        if (i % 170 == 0)
            h.set("song", (i / 170) % 2);
        if (i % 230 == 0)
            h.set("follow", (i / 230) % 3 != 0);
        if (i % 70 == 0)
            h.set("play", (i / 70) % 3 != 0);
        if (i % 1000 == 500)
            h.set_file(3, song);
        heap_count_begin();
        h.run_only(block);
        calls += heap_count_end();
        h.parse_notify();
        notes += note_ons(h.notify());
        h.work_requests();
        heap_count_begin();
        h.deliver_responses();
        calls += heap_count_end();
    }
    EXPECT_EQ(calls, 0);
    // About 1150 of the live hits are drum notes; the song plays the rest.
    EXPECT_GT(notes, 1200) << "MIDI went out";
}

INSTANTIATE_TEST_SUITE_P(Lv2HeapGuard, Lv2HeapGuardRun, testing::Values(DK_URI, DK_MULTI_URI),
                         [](const testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param) == DK_URI ? "plain" : "multi";
                         });

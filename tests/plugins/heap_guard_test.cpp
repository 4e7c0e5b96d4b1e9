// The plugins' process() never touches the heap, in either format and in
// the multi-out CLAP plugin: malloc, calloc, realloc, free and the global
// operator new/delete are counted (heap_counter.h) while thousands of blocks
// run with hits, parameter changes (the groove and kit too), host positions,
// recording and a state restored between blocks.
// Not built with the sanitizers, which own the allocator.
#include "heap_counter.h"
#include "plugin_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class HeapGuard : public testing::TestWithParam<std::string> {};

TEST_P(HeapGuard, CounterSeesInstantiation)
{
    heap_count_begin();
    auto h = make_host(GetParam(), 44100.0, 64);
    const long calls = heap_count_end();
    ASSERT_TRUE(h->ok());
    EXPECT_GT(calls, 13) << "the engine's record and sample buffers at least";
}

TEST_P(HeapGuard, ProcessNeverTouchesTheHeap)
{
    const uint32_t block = 256;
    auto h = make_host(GetParam(), 48000.0, block);
    ASSERT_TRUE(h->ok());
    const auto img = make_image(120, true, {{0, 0}, {1, 4}, {2, 2}, {9, 30}});
    const auto state = with_pattern_text(h->save_state(), base64(img));
    h->process(block);

    long calls = 0;
    int notes = 0, max_events = 0;
    bool stems_written = true;
    for (int i = 0; i < 4000; i++) {
        // Everything the host prepares happens outside the count.
        for (int k = 0; k < 3; k++)
            h->note_on((uint32_t)((i * 37 + k * 101) % block), 35 + (i + k) % 26, 1 + (i * 7) % 127, i % 16);
        h->transport = {i % 9 != 0, i % 700 < 600, (i / 4) * 0.125, 60.0 + i % 200, 4};
        if (i % 50 == 0)
            h->set_param(dkp::C_RECORD, (i / 50) % 2);
        if (i % 70 == 0)
            h->set_param(dkp::C_PLAY, (i / 70) % 3 != 0);
        if (i % 110 == 0)
            h->set_param(dkp::C_FOLLOW, (i / 110) % 2);
        if (i % 130 == 0) {
            h->set_param(dkp::C_VOLUME, 0.25 + (i % 5) * 0.25);
            h->set_param(dkp::C_METRONOME, i % 3 == 0);
            h->set_param(dkp::C_QUANTIZE, i % 4 != 0);
        }
        if (i % 90 == 0) {
            const int drum = (i / 90) % DK_NUM_INST;
            h->set_param(dkp::C_SWING, 50 + i % 26);
            h->set_param(dkp::C_KICK_MUTE + drum, (i / 90) % 3 == 0);
            h->set_param(dkp::C_KICK_LEVEL + 4 * drum, -30.0 + i % 37);
            h->set_param(dkp::C_KICK_TUNE + 4 * drum, -12.0 + i % 25);
            h->set_param(dkp::C_KICK_DECAY + 4 * drum, 5.0 + i % 96);
            h->set_param(dkp::C_KICK_PAN + 4 * drum, -1.0 + (i % 21) * 0.1);
        }
        if (i % 1000 == 500)
            h->load_state(state);  // played from the next block
        heap_count_begin();
        h->process(block);
        calls += heap_count_end();
        for (const MidiMessage &m : h->midi_out())
            notes += (m.bytes[0] & 0xF0) == 0x90;
        for (uint32_t k = 0; k < block; k++)
            ASSERT_TRUE(std::isfinite(h->left()[k]) && std::fabs(h->left()[k]) <= 1.5f &&
                        std::isfinite(h->right()[k]) && std::fabs(h->right()[k]) <= 1.5f);
        for (int d = 0; d < (int)h->stem_count(); d++)
            for (uint32_t k = 0; k < block; k++)
                stems_written &= std::isfinite(h->stem(d)[k]) && h->stem(d)[k] != 12345.0f;
        if (i % 100 == 0)
            max_events = std::max(max_events, (int)events_of(pattern_image(h->save_state())).size());
    }
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(stems_written);
    EXPECT_GT(max_events, 4) << "recording stored the live hits";
    EXPECT_GT(notes, 4000) << "MIDI went out";
}

// The same with patterns and the song: a song restored from a state, the
// pattern and song parameters, pattern notes and a host that jumps about
// the song (every pass end, queued switch and song position move inside
// process()).
TEST_P(HeapGuard, ProcessWithPatternsAndTheSongNeverTouchesTheHeap)
{
    const uint32_t block = 256;
    auto h = make_host(GetParam(), 48000.0, block);
    ASSERT_TRUE(h->ok());
    const auto state = with_pattern_text(h->save_state(), base64(song_image()));
    h->load_state(state);
    h->process(block);

    long calls = 0;
    int notes = 0;
    for (int i = 0; i < 4000; i++) {
        h->note_on((uint32_t)((i * 53) % block), i % 16, 1 + (i * 7) % 127, i % 16);
        if (i % 3 == 0)
            h->note_on((uint32_t)((i * 29) % block), 35 + i % 26, 100);
        // Rolling on, and now and then somewhere else in the song.
        const double at = i % 500 < 250 ? (i % 500) * 0.0625 : 64.0 + (i % 37) * 3.25;
        h->transport = {true, i % 900 < 800, at, 90.0 + i % 60, 4};
        if (i % 60 == 0)
            h->set_param(dkp::C_PATTERN, 1 + (i / 60) % 16);
        if (i % 170 == 0)
            h->set_param(dkp::C_SONG, (i / 170) % 2);
        if (i % 230 == 0)
            h->set_param(dkp::C_FOLLOW, (i / 230) % 3 != 0);
        if (i % 70 == 0)
            h->set_param(dkp::C_PLAY, (i / 70) % 3 != 0);
        if (i % 1000 == 500)
            h->load_state(state);
        heap_count_begin();
        h->process(block);
        calls += heap_count_end();
        for (const MidiMessage &m : h->midi_out())
            notes += (m.bytes[0] & 0xF0) == 0x90;
    }
    EXPECT_EQ(calls, 0);
    // About 1150 of the live hits are drum notes; the song plays the rest.
    EXPECT_GT(notes, 1200) << "MIDI went out";
}

INSTANTIATE_TEST_SUITE_P(Plugin, HeapGuard, testing::Values("clap", "vst3", "clap-multi"),
                         [](const testing::TestParamInfo<std::string> &i) {
                             return i.param == "clap-multi" ? std::string("clap_multi") : i.param;
                         });

} // namespace

// Patterns and the song in the VST3 and CLAP builds through hosts of our
// own (the script and the song of pattern_script.h): the pattern parameter
// and the pattern notes 0..15 switch patterns as dk_select_pattern does, at
// the end of the pass while playing, and song mode with a host transport
// that starts at bar 17 plays what bar 17 of the song holds, both bit for
// bit against the engine driven the same way, with MIDI out sending every
// drum heard and never a pattern note; the state carries the song and both
// parameters into a fresh instance, and the largest image there is too.
// Every test runs for both formats.
#include "plugin_test_util.h"
#include "../pattern_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

const double RATE = SCRIPT_RATE;
const uint32_t BLOCK = SCRIPT_BLOCK;

class Patterns : public testing::TestWithParam<std::string> {
protected:
    std::unique_ptr<PluginHost> host(double rate)
    {
        auto h = make_host(GetParam(), rate, BLOCK);
        EXPECT_TRUE(h->ok()) << GetParam() << " at " << rate;
        // The song goes in through a state, played from the next block.
        h->load_state(with_pattern_text(h->save_state(), base64(song_image())));
        return h;
    }
    // Processes block i, keeping the left output and the note-ons sent on
    // channel 10 as (frame from block 0, note).
    static void run_block(PluginHost &h, int i, std::vector<float> &left,
                          std::vector<std::pair<int64_t, int>> &sent)
    {
        h.process(BLOCK);
        left.insert(left.end(), h.left(), h.left() + BLOCK);
        for (const MidiMessage &m : h.midi_out())
            if (m.bytes[0] == 0x99)
                sent.push_back({(int64_t)i * BLOCK + m.frame, m.bytes[1]});
    }
};

TEST_P(Patterns, ParameterAndNotesSwitchAtThePassEnd)
{
    auto h = host(RATE);
    h->set_param(dkp::C_FOLLOW, 0);
    h->process(BLOCK);
    std::vector<float> left;
    std::vector<std::pair<int64_t, int>> sent;
    for (int i = 1; i <= PATTERN_SCRIPT_BLOCKS; i++) {
        if (i == 1)
            h->set_param(dkp::C_PLAY, 1);
        for (const PatternAct &a : PATTERN_SCRIPT)
            if (a.block == i) {
                if (a.control >= 0)
                    h->set_param(a.control, a.value);
                else
                    h->note_on(a.frame, a.value, a.vel, a.channel);
            }
        run_block(*h, i, left, sent);
    }
    EXPECT_NEAR(h->get_param(dkp::C_PATTERN), 4.0, 1e-5);
    RefEngine ref(RATE);
    auto heard = pattern_script_reference(ref);
    ASSERT_EQ(left.size(), ref.out.size() - BLOCK);
    EXPECT_TRUE(same_bits(left.data(), ref.out.data() + BLOCK, left.size()));
    std::sort(sent.begin(), sent.end());
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(sent, heard);
    check_pattern_script_notes(sent);
}

// The host's song position in quarter notes from bar 17 (beat 64) on, to a
// 128th of a beat, which both formats carry exactly.
TEST_P(Patterns, SongFromBar17PlaysWhatBar17Holds)
{
    auto h = host(RATE);
    h->set_param(dkp::C_SONG, 1);
    h->process(BLOCK);
    std::vector<float> left;
    std::vector<std::pair<int64_t, int>> sent;
    std::vector<double> host_beats((size_t)SONG_RUN_BLOCKS + 1);
    for (int i = 1; i <= SONG_RUN_BLOCKS; i++) {
        const double b = (i - 1) * (double)BLOCK / SONG_RUN_BEAT;
        host_beats[(size_t)i] = 64.0 + std::round(b * 128.0) / 128.0;
        h->transport = {true, true, host_beats[(size_t)i], SONG_RUN_BPM, 4};
        run_block(*h, i, left, sent);
    }
    RefEngine ref(RATE);
    ref.render_to(BLOCK);
    load_song_reference(ref.e, 1, true);
    auto heard = render_heard(ref, (size_t)(SONG_RUN_BLOCKS + 1) * BLOCK, [&](int64_t k) {
        if (k % BLOCK == 0)
            dk_host_sync(ref.e, 1, host_beats[(size_t)(k / BLOCK)], SONG_RUN_BPM);
    });
    ASSERT_EQ(left.size(), ref.out.size() - BLOCK);
    EXPECT_TRUE(same_bits(left.data(), ref.out.data() + BLOCK, left.size()));
    std::sort(sent.begin(), sent.end());
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(sent, heard);
    print_song_figure(GetParam() == "clap" ? "CLAP" : "VST3", check_song_from_bar_17(sent));
}

// A saved state with the song, pattern 2 and song mode on, restored into a
// fresh instance at another rate: the same image, both parameters, and the
// song playing from its first entry.
TEST_P(Patterns, StateCarriesTheSongIntoAFreshInstance)
{
    auto a = host(44100.0);
    a->set_param(dkp::C_PATTERN, 2);
    a->set_param(dkp::C_SONG, 1);
    a->process(BLOCK);
    const auto saved = a->save_state();
    const auto image = pattern_image(saved);
    RefEngine expected(8000.0);
    load_song_reference(expected.e, 2, true);
    std::vector<uint8_t> bytes(DK_MAX_IMAGE_BYTES);
    bytes.resize(dk_save(expected.e, bytes.data(), bytes.size()));
    EXPECT_EQ(image, bytes);

    auto b = make_host(GetParam(), RATE, BLOCK);
    ASSERT_TRUE(b->ok());
    b->process(BLOCK);
    ASSERT_TRUE(b->load_state(saved));
    EXPECT_NEAR(b->get_param(dkp::C_PATTERN), 2.0, 1e-5);
    EXPECT_NEAR(b->get_param(dkp::C_SONG), 1.0, 1e-5);
    EXPECT_EQ(pattern_image(b->save_state()), image) << "saved before the next block";
    b->set_param(dkp::C_FOLLOW, 0);
    b->set_param(dkp::C_PLAY, 1);
    std::vector<float> left;
    std::vector<std::pair<int64_t, int>> sent;
    for (int i = 0; i < 400; i++)
        run_block(*b, i, left, sent);
    EXPECT_EQ(pattern_image(b->save_state()), image);
    RefEngine ref(RATE);
    ASSERT_EQ(dk_load(ref.e, image.data(), image.size()), 1);
    dk_set_metronome(ref.e, 0);
    dk_play(ref.e);
    ref.render_to(left.size());
    EXPECT_TRUE(same_bits(left.data(), ref.out.data(), left.size()));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], std::make_pair((int64_t)0, dk_inst_gm_note[SONG_FIRST_DRUM[0]]));
}

// The largest image there is, in a state and from there into a fresh
// instance, comes back byte for byte (the parameters set as it has them);
// one byte longer, it is refused and changes nothing.
TEST_P(Patterns, LargestImageThroughTheState)
{
    const auto img = largest_image();
    ASSERT_EQ(img.size(), (size_t)DK_MAX_IMAGE_BYTES);
    auto plugin = [&](double rate) {
        auto h = make_host(GetParam(), rate, BLOCK);
        EXPECT_TRUE(h->ok());
        h->set_param(dkp::C_SWING, 61);
        h->set_param(dkp::C_SNARE_TUNE, 6);
        h->process(BLOCK);
        return h;
    };
    auto a = plugin(44100.0);
    a->load_state(with_pattern_text(a->save_state(), base64(img)));
    a->process(BLOCK);
    const auto saved = a->save_state();
    EXPECT_EQ(pattern_image(saved), img);

    auto b = plugin(RATE);
    ASSERT_TRUE(b->load_state(saved));
    b->process(BLOCK);
    EXPECT_EQ(pattern_image(b->save_state()), img);

    std::vector<uint8_t> longer = img;
    longer.push_back(0);
    b->load_state(with_pattern_text(saved, base64(longer)));
    b->process(BLOCK);
    EXPECT_EQ(pattern_image(b->save_state()), img);
}

INSTANTIATE_TEST_SUITE_P(Plugin, Patterns, testing::Values("clap", "vst3"),
                         [](const testing::TestParamInfo<std::string> &i) { return i.param; });

} // namespace

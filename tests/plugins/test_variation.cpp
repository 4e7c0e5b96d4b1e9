// Steps that vary in the VST3 and CLAP builds through hosts of our own (the
// varied pattern and song of variation_script.h): the fill, humanise and
// count-in parameters reach the engine and win over what a loaded image
// brings, bit for bit against the engine set the same way; a session
// bounced by three instances at three block sizes gives the same bits;
// fill switched on and off in a song; MIDI out sends the ratchets, flams
// and humanised hits at the engine's frames and velocities. Every test
// runs for both formats.
#include "plugin_test_util.h"
#include "../variation_script.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const double RATE = VARY_RATE;

class Variation : public testing::TestWithParam<std::string> {
protected:
    // A plugin holding the varied image (through a state, played from the
    // next block) with its parameters set to `f` and the loop on its own
    // clock (or following the host).
    std::unique_ptr<PluginHost> host(uint32_t block, const Feel &f, bool follow = false)
    {
        auto h = make_host(GetParam(), RATE, std::max(block, 64u));
        EXPECT_TRUE(h->ok());
        h->load_state(with_pattern_text(h->save_state(), base64(varied_image())));
        h->set_param(dkp::C_FOLLOW, follow);
        h->set_param(dkp::C_FILL, f.fill);
        h->set_param(dkp::C_HUMANIZE_MS, f.humanize_ms);
        h->set_param(dkp::C_HUMANIZE_VEL, f.humanize_vel);
        h->set_param(dkp::C_COUNT_IN, f.count_in);
        return h;
    }
    // Processes `frames` frames from frame `at`, keeping the left output and
    // the note-ons sent.
    static void run(PluginHost &h, int64_t at, uint32_t frames, std::vector<float> &left,
                    std::vector<Played> &sent)
    {
        h.process(frames);
        left.insert(left.end(), h.left(), h.left() + frames);
        for (const MidiMessage &m : h.midi_out())
            if (m.bytes[0] == 0x99)
                sent.push_back({at + m.frame, m.bytes[1], m.bytes[2]});
    }
};

// Each parameter, set as the loop starts (with play, or with record from a
// stopped loop), sounds exactly as the engine does with the setting, and
// changes the sound; the parameters' humanise and count-in win over the
// image's in what plays and what is saved (the image's seed stays), and
// MIDI out sends what the engine played. The values are exact in VST3's
// normalised form. The count-in plays a bar of clicks, no notes, and then
// the loop; recording without it starts the loop at once.
TEST_P(Variation, ParametersReachTheEngineAndWinOverTheImage)
{
    struct Case {
        const char *what;
        Feel feel;
        bool record;
    };
    const Case cases[] = {
        {"defaults", {}, false},
        {"fill", {true, 0.0f, 0, false}, false},
        {"humanize_ms", {false, 5.0f, 0, false}, false},
        {"humanize_vel", {false, 0.0f, 12, false}, false},
        {"both humanisers", {false, 7.5f, 30, false}, false},
        {"record", {}, true},
        {"count_in", {false, 0.0f, 0, true}, true},
    };
    const uint32_t block = 512;
    const int blocks = 600;  // three bars
    std::vector<float> plain[2];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto h = host(block, c.feel);
        h->set_param(c.record ? dkp::C_RECORD : dkp::C_PLAY, 1);
        std::vector<float> left;
        std::vector<Played> sent;
        for (int i = 0; i < blocks; i++)
            run(*h, (int64_t)i * block, block, left, sent);
        check_saved_feel(pattern_image(h->save_state()), c.feel);

        RefEngine ref(RATE);
        load_varied_reference(ref.e, c.feel);
        if (c.record)
            dk_set_recording(ref.e, 1);
        else
            dk_play(ref.e);
        const auto played = render_played(ref, left.size(), [](int64_t) {});
        EXPECT_TRUE(same_bits(left.data(), ref.out.data(), left.size()));
        EXPECT_EQ(sent, played);
        ASSERT_FALSE(sent.empty());
        EXPECT_NEAR((double)sent[0].frame, c.feel.count_in ? VARY_BAR - 0.5 : 0.5, 0.5)
            << "the loop's first note";
        if (plain[c.record].empty())
            plain[c.record] = left;
        else
            EXPECT_FALSE(same_bits(left.data(), plain[c.record].data(), left.size()))
                << "the parameter changes nothing";
    }
}

// A session (the varied image, humanise set) restored into three fresh
// instances, each bounced with the host's transport rolling from bar 1 at
// its own block size: the same bits from all three, the engine's.
TEST_P(Variation, SessionBouncesTheSameBitsAtAnyBlockSize)
{
    const Feel feel{false, 7.5f, 20, false};
    auto a = host(512, feel, true);
    a->process(512);
    const auto session = a->save_state();
    const size_t total = 5 * VARY_BAR + 777;
    const uint32_t blocks[] = {64, 441, 4096};
    std::vector<float> first;
    for (const uint32_t block : blocks) {
        SCOPED_TRACE("block " + std::to_string(block));
        auto h = make_host(GetParam(), RATE, block);
        ASSERT_TRUE(h->ok());
        ASSERT_TRUE(h->load_state(session));
        std::vector<float> left;
        std::vector<Played> sent;
        for (size_t at = 0; at < total; at += block) {
            const uint32_t n = (uint32_t)std::min<size_t>(block, total - at);
            h->transport = {true, true, vary_host_beats((int64_t)at), VARY_BPM, 4};
            run(*h, (int64_t)at, n, left, sent);
        }
        ASSERT_EQ(left.size(), total);
        if (first.empty()) {
            first = left;
            RefEngine ref(RATE);
            load_varied_reference(ref.e, feel);
            for (size_t at = 0; at < total; at += block) {
                dk_host_sync(ref.e, 1, vary_host_beats((int64_t)at), VARY_BPM);
                ref.render_to(std::min(total, at + block));
            }
            EXPECT_TRUE(same_bits(left.data(), ref.out.data(), total));
        } else {
            EXPECT_TRUE(same_bits(left.data(), first.data(), total));
        }
    }
}

// Fill switched on in the song's first pass and off in its third (the
// first of pattern 2): bit for bit the engine's with the switch set at the
// same frames; the drums that play only in fills are heard only while it
// is on (give or take the 20 ms the engine works a varied step out ahead),
// those that play only outside fills only while it is off.
TEST_P(Variation, FillSwitchedOnAndOffInASong)
{
    const uint32_t block = 512;
    const int on_block = 150, off_block = 500, blocks = 1320;  // two rounds of the song
    const int64_t on_at = on_block * (int64_t)block, off_at = off_block * (int64_t)block;
    auto h = host(block, Feel{});
    h->set_param(dkp::C_SONG, 1);
    h->set_param(dkp::C_PLAY, 1);
    std::vector<float> left;
    std::vector<Played> sent;
    for (int i = 0; i < blocks; i++) {
        if (i == on_block || i == off_block)
            h->set_param(dkp::C_FILL, i == on_block);
        run(*h, (int64_t)i * block, block, left, sent);
    }
    RefEngine ref(RATE);
    load_varied_reference(ref.e, Feel{}, true);
    dk_play(ref.e);
    const auto played = render_played(ref, left.size(), [&](int64_t k) {
        if (k == on_at || k == off_at)
            dk_set_fill(ref.e, k == on_at);
    });
    EXPECT_TRUE(same_bits(left.data(), ref.out.data(), left.size()));
    EXPECT_EQ(sent, played);

    const int64_t ahead = 1000;
    int in_fill = 0, outside = 0;
    for (const Played &p : sent) {
        const bool fill_only = p.note == dk_inst_gm_note[DK_OPEN_HAT] || p.note == dk_inst_gm_note[DK_MID_TOM];
        const bool fill_off = p.note == dk_inst_gm_note[DK_CLAP] || p.note == dk_inst_gm_note[DK_CRASH];
        if (fill_only) {
            EXPECT_TRUE(p.frame >= on_at && p.frame < off_at + ahead) << p.frame;
            in_fill++;
        }
        if (fill_off) {
            EXPECT_FALSE(p.frame >= on_at + ahead && p.frame < off_at) << p.frame;
            outside++;
        }
    }
    // Open hats in passes 1 and 2, the mid tom in pass 3; claps and crashes
    // before the switch (pass 1's clap) and after it (pass 4's crash, and
    // the second round's two claps and two crashes).
    EXPECT_EQ(in_fill, 3);
    EXPECT_EQ(outside, 6);
}

// MIDI out at several block sizes: the loop's notes are the hits the engine
// plays one frame at a time, at their frames and velocities, with the
// humaniser on too; without it the ratchets and the flam of pattern 1's
// snare, and its high tom's ratchets on every second pass, lie where the
// steps put them.
TEST_P(Variation, MidiOutSendsTheRatchetsFlamsAndHumanisedHits)
{
    const Feel feels[] = {{}, {false, 10.0f, 20, false}};
    const int bars = 4;
    for (const Feel &f : feels) {
        RefEngine ref(RATE);
        load_varied_reference(ref.e, f);
        dk_play(ref.e);
        const auto played = render_played(ref, (size_t)(bars * VARY_BAR), [](int64_t) {});
        for (const uint32_t block : {37u, 1000u, 4096u}) {
            SCOPED_TRACE("humanise " + std::to_string(f.humanize_ms) + " ms, block " + std::to_string(block));
            auto h = host(block, f);
            h->set_param(dkp::C_PLAY, 1);
            std::vector<float> left;
            std::vector<Played> sent;
            for (int64_t at = 0; at < bars * VARY_BAR; at += block)
                run(*h, at, (uint32_t)std::min<int64_t>(block, bars * VARY_BAR - at), left, sent);
            EXPECT_EQ(sent, played);
            if (f.humanize_ms == 0.0f)
                check_varied_shape(sent, 0, bars);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Plugin, Variation, testing::Values("clap", "vst3"),
                         [](const testing::TestParamInfo<std::string> &i) { return i.param; });

} // namespace

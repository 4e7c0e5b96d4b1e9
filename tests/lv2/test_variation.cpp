// Steps that vary through the lilv host (the varied pattern and song of
// variation_script.h): the fill, humanise and count-in controls reach the
// engine and win over what a loaded image brings, bit for bit against the
// engine set the same way; a session bounced by three instances at three
// block sizes gives the same bits; fill switched on and off in a song;
// MIDI out sends the ratchets, flams and humanised hits at the engine's
// frames and velocities.
#include "lv2_test_util.h"
#include "instrument.h"
#include "../variation_script.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const double RATE = VARY_RATE;

// A state holding the varied image alone (no control values), as lilv
// restores it into a plugin before its first block: the image plays from
// that block.
std::string varied_state()
{
    Lv2Host donor(RATE, 512);
    std::string state = donor.save_state();
    const size_t at = state.find("\"VE1ES");  // base64 of the image's magic
    EXPECT_NE(at, std::string::npos) << state;
    const auto img = varied_image();
    std::string text(dkp::base64_size(img.size()) + 1, '\0');
    dkp::base64_encode(img.data(), img.size(), &text[0]);
    text.pop_back();
    return state.substr(0, at + 1) + text + state.substr(state.find('"', at + 1));
}

void set_feel(Lv2Host &h, const Feel &f)
{
    h.set("fill", f.fill);
    h.set("humanize_ms", f.humanize_ms);
    h.set("humanize_vel", (float)f.humanize_vel);
    h.set("count_in", f.count_in);
}

// Runs `frames` frames from frame `at`, keeping the left output and the
// note-ons sent.
void run(Lv2Host &h, int64_t at, uint32_t frames, std::vector<float> &left, std::vector<Played> &sent)
{
    h.run(frames);
    left.insert(left.end(), h.left().begin(), h.left().begin() + frames);
    for (auto &e : h.notify())
        if (e.midi.size() == 3 && e.midi[0] == 0x99)
            sent.push_back({at + e.frame, e.midi[1], e.midi[2]});
}

// Each control, set as the loop starts (with play, or with record from a
// stopped loop), sounds exactly as the engine does with the setting, and
// changes the sound; the controls' humanise and count-in win over the
// image's in what plays and what is saved (the image's seed stays), and
// MIDI out sends what the engine played. The count-in plays a bar of
// clicks, no notes, and then the loop; recording without it starts the
// loop at once.
TEST(Lv2Variation, ControlsReachTheEngineAndWinOverTheImage)
{
    struct Case {
        const char *what;
        Feel feel;
        bool record;
    };
    const Case cases[] = {
        {"defaults", {}, false},
        {"fill", {true, 0.0f, 0, false}, false},
        {"humanize_ms", {false, 5.5f, 0, false}, false},
        {"humanize_vel", {false, 0.0f, 12, false}, false},
        {"both humanisers", {false, 19.25f, 30, false}, false},
        {"record", {}, true},
        {"count_in", {false, 0.0f, 0, true}, true},
    };
    const uint32_t block = 512;
    const int blocks = 600;  // three bars
    const std::string state = varied_state();
    std::vector<float> plain[2];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Lv2Host h(RATE, block);
        ASSERT_TRUE(h.ok());
        ASSERT_TRUE(h.restore_state(state));
        h.set("follow", 0);
        set_feel(h, c.feel);
        h.set(c.record ? "record" : "play", 1);
        std::vector<float> left;
        std::vector<Played> sent;
        for (int i = 0; i < blocks; i++)
            run(h, (int64_t)i * block, block, left, sent);
        check_saved_feel(h.pattern_image(), c.feel);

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
                << "the control changes nothing";
    }
}

// A session saved with its control values (the varied image through the
// file parameter, humanise set) restored into three fresh instances, each
// bounced with the host's transport rolling from bar 1 at its own block
// size: the same bits from all three, the engine's.
TEST(Lv2Variation, SessionBouncesTheSameBitsAtAnyBlockSize)
{
    const Feel feel{false, 7.5f, 20, false};
    TempDir dir;
    std::string session;
    {
        Lv2Host a(44100.0, 512);
        set_feel(a, feel);
        a.set_file(0, dir.write("varied.dat", varied_image()));
        a.run(512);
        a.run(512);
        session = a.save_state(true);
    }
    const size_t total = 5 * VARY_BAR + 777;
    const uint32_t blocks[] = {64, 441, 4096};
    std::vector<float> first;
    for (const uint32_t block : blocks) {
        SCOPED_TRACE("block " + std::to_string(block));
        Lv2Host h(RATE, block);
        ASSERT_TRUE(h.ok());
        ASSERT_TRUE(h.restore_state(session));
        EXPECT_EQ(h.get("humanize_ms"), feel.humanize_ms);
        std::vector<float> left;
        std::vector<Played> sent;
        for (size_t at = 0; at < total; at += block) {
            const uint32_t n = (uint32_t)std::min<size_t>(block, total - at);
            const double q = vary_host_beats((int64_t)at);
            const int64_t bar = (int64_t)std::floor(q / 4.0);
            h.position(0, 1.0, VARY_BPM, bar, q - 4.0 * (double)bar);
            run(h, (int64_t)at, n, left, sent);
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
TEST(Lv2Variation, FillSwitchedOnAndOffInASong)
{
    const uint32_t block = 512;
    const int on_block = 150, off_block = 500, blocks = 1320;  // two rounds of the song
    const int64_t on_at = on_block * (int64_t)block, off_at = off_block * (int64_t)block;
    Lv2Host h(RATE, block);
    ASSERT_TRUE(h.ok());
    ASSERT_TRUE(h.restore_state(varied_state()));
    h.set("follow", 0);
    h.set("song", 1);
    h.set("play", 1);
    std::vector<float> left;
    std::vector<Played> sent;
    for (int i = 0; i < blocks; i++) {
        if (i == on_block || i == off_block)
            h.set("fill", i == on_block);
        run(h, (int64_t)i * block, block, left, sent);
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
TEST(Lv2Variation, MidiOutSendsTheRatchetsFlamsAndHumanisedHits)
{
    const Feel feels[] = {{}, {false, 10.0f, 20, false}};
    const int bars = 4;
    const std::string state = varied_state();
    for (const Feel &f : feels) {
        RefEngine ref(RATE);
        load_varied_reference(ref.e, f);
        dk_play(ref.e);
        const auto played = render_played(ref, (size_t)(bars * VARY_BAR), [](int64_t) {});
        for (const uint32_t block : {1u, 1000u, 8192u}) {
            SCOPED_TRACE("humanise " + std::to_string(f.humanize_ms) + " ms, block " + std::to_string(block));
            Lv2Host h(RATE, block);
            ASSERT_TRUE(h.restore_state(state));
            h.set("follow", 0);
            set_feel(h, f);
            h.set("play", 1);
            std::vector<float> left;
            std::vector<Played> sent;
            for (int64_t at = 0; at < bars * VARY_BAR; at += block)
                run(h, at, (uint32_t)std::min<int64_t>(block, bars * VARY_BAR - at), left, sent);
            EXPECT_EQ(sent, played);
            if (f.humanize_ms == 0.0f)
                check_varied_shape(sent, 0, bars);
        }
    }
}

} // namespace

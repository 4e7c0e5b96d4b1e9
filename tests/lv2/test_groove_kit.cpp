// The groove and kit controls and the multi-out plugin through the lilv
// host: each control bit for bit against the engine set the same way, MIDI
// out at the swung times and silent for muted drums, the drums' own outputs
// as dk_render_multi writes them (also with some left unconnected), the
// controls winning over the swing and kit of a loaded pattern, and both
// travelling in a saved session.
#include "instrument.h"
#include "lv2_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const double RATE = 48000.0;
const uint32_t BLOCK = 512;

// Every drum in the first bar, off-beats (odd steps) included.
std::vector<uint8_t> every_drum(int bpm)
{
    std::vector<std::pair<int, int>> steps = {
        {DK_KICK, 0},     {DK_KICK, 8},     {DK_SNARE, 4},    {DK_SNARE, 12},  {DK_OPEN_HAT, 6},
        {DK_HIGH_TOM, 13}, {DK_MID_TOM, 14}, {DK_LOW_TOM, 15}, {DK_CLAP, 12},   {DK_CRASH, 0},
        {DK_RIDE, 2},     {DK_RIDE, 10},
    };
    for (int s = 1; s < 16; s += 2)
        steps.push_back({DK_CLOSED_HAT, s});
    return make_image(bpm, false, steps);
}

// A pattern loaded through the file parameter: after the first block (the
// worker's answer loads it), so both are loaded before anything plays.
void load(Lv2Host &h, MultiRef &ref, const TempDir &dir, const std::vector<uint8_t> &img)
{
    h.set_file(0, dir.write("pattern.dat", img));
    h.run(BLOCK);
    ASSERT_EQ(dk_load(ref.e, img.data(), img.size()), 1);
    dk_set_metronome(ref.e, 0);
    ref.render_to(BLOCK);
}

// Plays from the second block on, for `blocks` blocks; returns (left, right)
// of those blocks. before(i) runs before block i (settings of both sides).
void play(Lv2Host &h, MultiRef &ref, int blocks, std::vector<float> &left, std::vector<float> &right,
          const std::function<void(int)> &before = [](int) {})
{
    for (int i = 1; i <= blocks; i++) {
        ref.render_to((size_t)i * BLOCK);
        if (i == 1) {
            h.set("play", 1);
            dk_play(ref.e);
        }
        before(i);
        h.run(BLOCK);
        left.insert(left.end(), h.left().begin(), h.left().begin() + BLOCK);
        right.insert(right.end(), h.right().begin(), h.right().begin() + BLOCK);
    }
    ref.render_to((size_t)(blocks + 1) * BLOCK);
}

// Each control, set as the loop starts, sounds exactly as the engine does
// with the same setting at the same frame, and changes the sound; only pans
// make the two channels differ.
TEST(Lv2GrooveKit, ControlsMatchTheEngine)
{
    struct Case {
        const char *symbol;
        float value;
        std::function<void(dk_engine *)> apply;
        bool stereo;
    };
    const Case cases[] = {
        {"swing", 66, [](dk_engine *e) { dk_set_swing(e, 66); }, false},
        {"swing", 58.4f, [](dk_engine *e) { dk_set_swing(e, 58); }, false},  // the nearest percent
        {"snare_mute", 1, [](dk_engine *e) { dk_set_mute(e, DK_SNARE, 1); }, false},
        {"kick_level", -12, [](dk_engine *e) { dk_set_inst_param(e, DK_KICK, DK_PARAM_LEVEL, -12); }, false},
        {"low_tom_level", 20, [](dk_engine *e) { dk_set_inst_param(e, DK_LOW_TOM, DK_PARAM_LEVEL, 6); }, false},
        {"closed_hat_tune", 7, [](dk_engine *e) { dk_set_inst_param(e, DK_CLOSED_HAT, DK_PARAM_TUNE, 7); }, false},
        {"crash_decay", 20, [](dk_engine *e) { dk_set_inst_param(e, DK_CRASH, DK_PARAM_DECAY, 20); }, false},
        {"ride_pan", -0.75f, [](dk_engine *e) { dk_set_inst_param(e, DK_RIDE, DK_PARAM_PAN, -0.75f); }, true},
        {"open_hat_pan", 1, [](dk_engine *e) { dk_set_inst_param(e, DK_OPEN_HAT, DK_PARAM_PAN, 1); }, true},
    };
    const int blocks = 180;  // the first bar at 140 bpm
    TempDir dir;
    const auto img = every_drum(140);

    std::vector<float> plain_left, plain_right;
    {
        Lv2Host h(RATE, BLOCK);
        MultiRef ref(RATE);
        load(h, ref, dir, img);
        play(h, ref, blocks, plain_left, plain_right);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + std::to_string(c.value));
        Lv2Host h(RATE, BLOCK);
        ASSERT_TRUE(h.ok());
        MultiRef ref(RATE);
        load(h, ref, dir, img);
        std::vector<float> left, right;
        play(h, ref, blocks, left, right, [&](int i) {
            if (i == 1) {
                h.set(c.symbol, c.value);
                c.apply(ref.e);
            }
        });
        const size_t n = left.size();
        EXPECT_TRUE(same_bits(left.data(), ref.left.data() + BLOCK, n));
        EXPECT_TRUE(same_bits(right.data(), ref.right.data() + BLOCK, n));
        EXPECT_FALSE(same_bits(left.data(), plain_left.data(), n) &&
                     same_bits(right.data(), plain_right.data(), n))
            << "the control changes nothing";
        EXPECT_EQ(same_bits(left.data(), right.data(), n), !c.stereo);
    }
    EXPECT_TRUE(same_bits(plain_left.data(), plain_right.data(), plain_left.size()));
}

// MIDI out sends what is heard: a swung off-beat at the frame where the
// engine plays it (not at its stored, straight tick), nothing for a muted
// drum's loop events, while a live hit of it still goes out; unmuted, its
// next event does.
TEST(Lv2GrooveKit, MidiOutFollowsSwingAndMutes)
{
    TempDir dir;
    // 120 bpm: a tick is 250 frames at 48 kHz.
    const auto img = make_image(120, false, {{DK_KICK, 0}, {DK_CLOSED_HAT, 1}, {DK_CLOSED_HAT, 3},
                                             {DK_SNARE, 2}, {DK_SNARE, 4}, {DK_KICK, 6}});
    Lv2Host h(RATE, BLOCK);
    MultiRef ref(RATE);
    h.set("swing", 66);
    h.set("snare_mute", 1);
    load(h, ref, dir, img);
    dk_set_swing(ref.e, 66);
    dk_set_mute(ref.e, DK_SNARE, 1);

    const int blocks = 130;
    // Step 2 sounds in block 24, step 4 in block 47.
    const int live_block = 10, unmute_block = 35;
    std::vector<std::pair<int64_t, int>> sent, heard;  // (frame, note)
    for (int i = 1; i <= blocks; i++) {
        if (i == 1)
            h.set("play", 1);
        if (i == live_block)
            h.note_on(7, 38, 100);
        if (i == unmute_block)
            h.set("snare_mute", 0);
        h.run(BLOCK);
        for (auto &e : h.notify())
            if (e.midi.size() == 3 && e.midi[0] == 0x99)
                sent.push_back({(int64_t)i * BLOCK + e.frame, e.midi[1]});
    }
    // The engine one frame at a time: a note for every hit counted.
    for (int64_t k = BLOCK; k < (int64_t)(blocks + 1) * BLOCK; k++) {
        if (k == BLOCK)
            dk_play(ref.e);
        if (k == (int64_t)unmute_block * BLOCK)
            dk_set_mute(ref.e, DK_SNARE, 0);
        int before[DK_NUM_INST];
        for (int d = 0; d < DK_NUM_INST; d++)
            before[d] = dk_hit_count(ref.e, d);
        if (k == (int64_t)live_block * BLOCK + 7)
            dk_hit(ref.e, DK_SNARE, 100);
        ref.render_to((size_t)k + 1);
        for (int d = 0; d < DK_NUM_INST; d++)
            if (dk_hit_count(ref.e, d) != before[d])
                heard.push_back({k, dk_inst_gm_note[d]});
    }
    EXPECT_EQ(sent, heard);

    const int hat = dk_inst_gm_note[DK_CLOSED_HAT], snare = dk_inst_gm_note[DK_SNARE];
    auto notes_of = [&](int note) {
        std::vector<int64_t> f;
        for (auto &s : sent)
            if (s.second == note)
                f.push_back(s.first);
        return f;
    };
    // Step 1 (tick 24) swung to tick 48 * 0.66 = 31.68: 7920 frames after
    // the loop's start, where it would be at 6000 straight.
    ASSERT_EQ(notes_of(hat).size(), 2u);
    EXPECT_NEAR((double)(notes_of(hat)[0] - BLOCK), 7920.0, 1.0);
    // The snare: the live hit, not step 2 (muted), then step 4 (unmuted),
    // at tick 96: the playhead reaches it with the 24000th frame's step.
    const std::vector<int64_t> snares = {(int64_t)live_block * BLOCK + 7, BLOCK + 96 * 250 - 1};
    EXPECT_EQ(notes_of(snare), snares);
}

// The multi-out plugin: the mix and every drum's own output bit for bit as
// dk_render_multi writes them, with pans, levels and decays set; the
// outputs of drums the pattern lacks stay silent. Outputs the host leaves
// unconnected are not written, and the rest stay exact.
TEST(Lv2GrooveKit, MultiOutPluginWritesEachDrumOnItsOwn)
{
    TempDir dir;
    std::vector<std::pair<int, int>> steps = {{DK_KICK, 0}, {DK_KICK, 8}, {DK_SNARE, 4}, {DK_SNARE, 12}};
    for (int s = 0; s < 16; s += 2)
        steps.push_back({DK_CLOSED_HAT, s});
    const auto img = make_image(140, false, steps);
    Lv2Host h(RATE, BLOCK, DK_MULTI_URI);
    ASSERT_TRUE(h.ok());
    ASSERT_EQ(h.stem_count(), (size_t)DK_NUM_INST);
    MultiRef ref(RATE);
    h.set("kick_pan", -0.5f);
    h.set("snare_level", -6);
    h.set("closed_hat_decay", 30);
    load(h, ref, dir, img);
    dk_set_inst_param(ref.e, DK_KICK, DK_PARAM_PAN, -0.5f);
    dk_set_inst_param(ref.e, DK_SNARE, DK_PARAM_LEVEL, -6);
    dk_set_inst_param(ref.e, DK_CLOSED_HAT, DK_PARAM_DECAY, 30);

    const int blocks = 180, cut = 60, back = 120;
    const bool kept[DK_NUM_INST] = {true, false, true};  // kick and closed hat stay connected
    std::vector<float> left, right, stems[DK_NUM_INST];
    bool untouched = true;
    for (int i = 1; i <= blocks; i++) {
        if (i == 1)
            h.set("play", 1);
        for (int d = 0; d < DK_NUM_INST; d++)
            if (!kept[d] && (i == cut || i == back))
                h.connect_stem(d, i == back);
        h.run(BLOCK);
        left.insert(left.end(), h.left().begin(), h.left().begin() + BLOCK);
        right.insert(right.end(), h.right().begin(), h.right().begin() + BLOCK);
        for (int d = 0; d < DK_NUM_INST; d++) {
            stems[d].insert(stems[d].end(), h.stem(d).begin(), h.stem(d).begin() + BLOCK);
            if (!kept[d] && i >= cut && i < back)
                for (uint32_t k = 0; k < BLOCK; k++)
                    untouched &= h.stem(d)[k] == 12345.0f;
        }
    }
    ref.render_to(BLOCK);
    dk_play(ref.e);
    ref.render_to((size_t)(blocks + 1) * BLOCK);

    const size_t n = left.size();
    EXPECT_TRUE(untouched) << "an unconnected output was written";
    EXPECT_TRUE(same_bits(left.data(), ref.left.data() + BLOCK, n));
    EXPECT_TRUE(same_bits(right.data(), ref.right.data() + BLOCK, n));
    EXPECT_FALSE(same_bits(left.data(), right.data(), n)) << "the kick is panned";
    const size_t cut_at = (size_t)(cut - 1) * BLOCK, back_at = (size_t)(back - 1) * BLOCK;
    for (int d = 0; d < DK_NUM_INST; d++) {
        SCOPED_TRACE(dkp::DRUMS[d].symbol);
        const float *got = stems[d].data(), *want = ref.stems[d].data() + BLOCK;
        if (kept[d]) {
            EXPECT_TRUE(same_bits(got, want, n));
        } else {
            EXPECT_TRUE(same_bits(got, want, cut_at));
            EXPECT_TRUE(same_bits(got + back_at, want + back_at, n - back_at));
        }
        float peak = 0.0f;
        for (size_t k = 0; k < n; k++)
            peak = std::max(peak, std::fabs(want[k]));
        EXPECT_EQ(peak > 0.01f, d == DK_KICK || d == DK_SNARE || d == DK_CLOSED_HAT) << peak;
    }
}

// The swing and kit saved in a pattern give way to the controls, whichever
// way the pattern arrives (a file, a restored state): the engine takes the
// pattern and then every control again, so it plays and saves the controls'
// swing and kit.
TEST(Lv2GrooveKit, ControlsWinOverTheGrooveAndKitOfALoadedPattern)
{
    TempDir dir;
    dk_engine *src = dk_create(8000.0);
    dk_toggle_step(src, DK_KICK, 0);
    dk_toggle_step(src, DK_SNARE, 3);
    dk_set_swing(src, 60);
    dk_set_inst_param(src, DK_KICK, DK_PARAM_LEVEL, -20);
    dk_set_inst_param(src, DK_SNARE, DK_PARAM_PAN, 0.5f);
    dk_set_inst_param(src, DK_RIDE, DK_PARAM_TUNE, -3);
    std::vector<uint8_t> img(dk_save(src, nullptr, 0));
    dk_save(src, img.data(), img.size());
    dk_destroy(src);
    const std::string file = dir.write("kit.dat", img);
    // A saved state holding that image (the pattern property alone).
    Lv2Host donor(RATE, BLOCK);
    std::string state = donor.save_state();
    const size_t at = state.find("\"VE1ES");  // base64 of the image's magic
    ASSERT_NE(at, std::string::npos) << state;
    std::string text(dkp::base64_size(img.size()) + 1, '\0');
    dkp::base64_encode(img.data(), img.size(), &text[0]);
    text.pop_back();
    state = state.substr(0, at + 1) + text + state.substr(state.find('"', at + 1));

    for (const bool via_state : {false, true}) {
        SCOPED_TRACE(via_state ? "restored state" : "pattern file");
        Lv2Host h(RATE, BLOCK);
        h.set("swing", 55);
        h.set("kick_tune", 5);
        h.run(BLOCK);
        if (via_state) {
            ASSERT_TRUE(h.restore_state(state));
        } else {
            h.set_file(0, file);
            h.run(BLOCK);
        }
        h.set("play", 1);
        MultiRef ref(RATE);
        dk_load(ref.e, img.data(), img.size());
        dk_set_metronome(ref.e, 0);
        dk_set_swing(ref.e, 55);
        for (int d = 0; d < DK_NUM_INST; d++)
            for (int p = 0; p < DK_NUM_PARAMS; p++)
                dk_set_inst_param(ref.e, d, p, p == DK_PARAM_DECAY ? 100.0f : 0.0f);
        dk_set_inst_param(ref.e, DK_KICK, DK_PARAM_TUNE, 5);
        dk_play(ref.e);
        std::vector<float> left, right;
        for (int i = 0; i < 100; i++) {
            h.run(BLOCK);
            left.insert(left.end(), h.left().begin(), h.left().begin() + BLOCK);
            right.insert(right.end(), h.right().begin(), h.right().begin() + BLOCK);
        }
        ref.render_to(left.size());
        EXPECT_TRUE(same_bits(left.data(), ref.left.data(), left.size()));
        EXPECT_TRUE(same_bits(right.data(), ref.right.data(), right.size()));

        const auto saved = h.pattern_image();
        dk_engine *e = dk_create(8000.0);
        ASSERT_EQ(dk_load(e, saved.data(), saved.size()), 1);
        EXPECT_EQ(dk_event_count(e), 2);
        EXPECT_EQ(dk_swing(e), 55);
        EXPECT_EQ(dk_inst_param(e, DK_KICK, DK_PARAM_LEVEL), 0.0f);
        EXPECT_EQ(dk_inst_param(e, DK_KICK, DK_PARAM_TUNE), 5.0f);
        EXPECT_EQ(dk_inst_param(e, DK_SNARE, DK_PARAM_PAN), 0.0f);
        EXPECT_EQ(dk_inst_param(e, DK_RIDE, DK_PARAM_TUNE), 0.0f);
        dk_destroy(e);
    }
}

// A session saved with the control values (as a DAW saves them) and
// reopened in a fresh instance at another rate: the controls come back,
// the pattern carries the same swing and kit, and the loop sounds as the
// engine set that way.
TEST(Lv2GrooveKit, SwingAndKitRoundTripThroughASession)
{
    TempDir dir;
    const auto img = every_drum(130);
    Lv2Host a(44100.0, BLOCK, DK_MULTI_URI);
    const std::pair<const char *, float> settings[] = {
        {"swing", 62}, {"kick_tune", 3}, {"snare_pan", -0.4f}, {"ride_decay", 25}, {"clap_level", -9},
        {"closed_hat_mute", 1},
    };
    for (auto &s : settings)
        a.set(s.first, s.second);
    a.set_file(0, dir.write("p.dat", img));
    a.run(BLOCK);
    a.run(BLOCK);
    const std::string session = a.save_state(true);

    Lv2Host b(RATE, BLOCK, DK_MULTI_URI);
    ASSERT_TRUE(b.ok());
    b.run(BLOCK);
    ASSERT_TRUE(b.restore_state(session));
    for (auto &s : settings)
        EXPECT_EQ(b.get(s.first), s.second) << s.first;
    b.set("play", 1);
    MultiRef ref(RATE);
    dk_load(ref.e, img.data(), img.size());
    dk_set_metronome(ref.e, 0);
    dk_set_swing(ref.e, 62);
    dk_set_inst_param(ref.e, DK_KICK, DK_PARAM_TUNE, 3);
    dk_set_inst_param(ref.e, DK_SNARE, DK_PARAM_PAN, -0.4f);
    dk_set_inst_param(ref.e, DK_RIDE, DK_PARAM_DECAY, 25);
    dk_set_inst_param(ref.e, DK_CLAP, DK_PARAM_LEVEL, -9);
    dk_set_mute(ref.e, DK_CLOSED_HAT, 1);
    dk_play(ref.e);
    std::vector<float> left, right, hat;
    for (int i = 0; i < 200; i++) {
        b.run(BLOCK);
        left.insert(left.end(), b.left().begin(), b.left().begin() + BLOCK);
        right.insert(right.end(), b.right().begin(), b.right().begin() + BLOCK);
        hat.insert(hat.end(), b.stem(DK_CLOSED_HAT).begin(), b.stem(DK_CLOSED_HAT).begin() + BLOCK);
    }
    ref.render_to(left.size());
    EXPECT_TRUE(same_bits(left.data(), ref.left.data(), left.size()));
    EXPECT_TRUE(same_bits(right.data(), ref.right.data(), right.size()));
    EXPECT_TRUE(std::all_of(hat.begin(), hat.end(), [](float x) { return x == 0.0f; })) << "muted";

    const auto saved = b.pattern_image();
    dk_engine *e = dk_create(8000.0);
    ASSERT_EQ(dk_load(e, saved.data(), saved.size()), 1);
    EXPECT_EQ(dk_swing(e), 62);
    EXPECT_EQ(dk_inst_param(e, DK_KICK, DK_PARAM_TUNE), 3.0f);
    EXPECT_EQ(dk_inst_param(e, DK_SNARE, DK_PARAM_PAN), -0.4f);
    EXPECT_EQ(dk_inst_param(e, DK_RIDE, DK_PARAM_DECAY), 25.0f);
    EXPECT_EQ(dk_inst_param(e, DK_CLAP, DK_PARAM_LEVEL), -9.0f);
    EXPECT_EQ(dk_mute(e, DK_CLOSED_HAT), 0) << "mutes are not part of the pattern";
    dk_destroy(e);
}

} // namespace

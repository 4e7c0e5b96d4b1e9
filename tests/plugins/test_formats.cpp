// The VST3 and CLAP builds through hosts of our own: what a host sees,
// audio bit for bit against the engine driven by hand, parameters, the host
// transport, state into a fresh instance, and MIDI out. Every test runs for
// both formats.
#include "plugin_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace {

class Formats : public testing::TestWithParam<std::string> {
protected:
    std::unique_ptr<PluginHost> host(double rate, uint32_t max_block)
    {
        auto h = make_host(GetParam(), rate, max_block);
        EXPECT_TRUE(h->ok()) << GetParam() << " at " << rate;
        return h;
    }
};

struct Hit {
    int64_t frame;
    uint8_t status, note, vel;
};

// Runs `total` frames in blocks of `block`, each hit at its frame; returns
// the left output (the right one must be the same).
std::vector<float> play_blocks(PluginHost &h, const std::vector<Hit> &hits, size_t total, uint32_t block)
{
    std::vector<float> left;
    size_t next = 0;
    for (size_t at = 0; at < total; at += block) {
        const uint32_t n = (uint32_t)std::min<size_t>(block, total - at);
        while (next < hits.size() && hits[next].frame < (int64_t)(at + n)) {
            h.midi((uint32_t)(hits[next].frame - (int64_t)at), hits[next].status, hits[next].note, hits[next].vel);
            next++;
        }
        h.process(n);
        EXPECT_TRUE(same_bits(h.left(), h.right(), n));
        left.insert(left.end(), h.left(), h.left() + n);
    }
    return left;
}

// The instrument as a host lists it: its name, one stereo output, the
// output level (read only), every control of the table with its range,
// default and kind, and (VST3) DPF's hidden MIDI CC parameters before them.
// Loading it leaves the host's floating-point mode alone (no flush-to-zero
// from a fast-math runtime).
TEST_P(Formats, HostSeesTheInstrumentAndItsControls)
{
#if defined(__x86_64__) || defined(_M_X64)
    const unsigned int csr = _mm_getcsr();
#endif
    auto h = host(48000.0, 512);
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_EQ(_mm_getcsr() & 0x8040u, csr & 0x8040u) << "flush-to-zero or denormals-are-zero switched on";
#endif
    EXPECT_EQ(h->plugin_name(), "tindermoss Drum Kit");
    // A plain stereo instrument: one output, the main one, two channels.
    const std::vector<OutputPort> stereo = {{"Audio Output", 2, true}};
    EXPECT_EQ(h->outputs(), stereo);
    const auto params = h->params();
    std::vector<ParamInfo> shown;
    for (const ParamInfo &p : params)
        if (!p.hidden)
            shown.push_back(p);
    ASSERT_EQ(shown.size(), 1 + (size_t)dkp::C_COUNT);
    EXPECT_EQ(params.size(), shown.size() + (GetParam() == "vst3" ? 16 * 130 : 0));
    EXPECT_EQ(shown[0].name, "Level");
    for (int c = 0; c < dkp::C_COUNT; c++) {
        const dkp::ControlInfo &row = dkp::CONTROLS[c];
        const ParamInfo &p = shown[1 + c];
        SCOPED_TRACE(row.symbol);
        EXPECT_EQ(p.id, h->control_id(c));
        EXPECT_EQ(p.name, row.name);
        // CLAP passes the values as they are. VST3 passes them normalised to
        // 0..1 in single precision: a default of 0 dB in -60..6 comes back
        // within a few millionths.
        const double near = GetParam() == "vst3" ? 1e-6 * (row.maximum - row.minimum) : 0.0;
        EXPECT_NEAR(p.minimum, row.minimum, near);
        EXPECT_NEAR(p.maximum, row.maximum, near);
        EXPECT_NEAR(p.def, row.def, near);
        EXPECT_NEAR(h->get_param(c), row.def, near);
        EXPECT_EQ(p.stepped, row.kind != dkp::CONTINUOUS);
    }
    // Ids: 1 + the table index (CLAP), 2081 + the table index (VST3).
    EXPECT_EQ(h->control_id(0), GetParam() == "vst3" ? 2081u : 1u);
    EXPECT_EQ(h->control_id(dkp::C_QUANTIZE) - h->control_id(0), (uint32_t)dkp::C_QUANTIZE);
}

// Hits land on their frame exactly, at any block size and rate, on the first
// and last frame of blocks; note-offs, velocity-0 note-ons and unmapped notes
// do nothing. Both outputs carry the same signal.
TEST_P(Formats, HitsAreSampleAccurateAtAnyBlockSize)
{
    struct Case {
        double rate;
        uint32_t block;
    };
    const Case cases[] = {{44100.0, 1}, {48000.0, 32}, {96000.0, 512}, {44100.0, 441}};
    for (const Case &c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + " block " + std::to_string(c.block));
        const int64_t b = c.block;
        const size_t total = c.block == 1 ? 6000 : 20000;
        std::vector<Hit> hits = {
            {0, 0x99, 36, 100},          // channel 10, first frame
            {b - 1, 0x90, 38, 127},      // channel 1, last frame of a block
            {b, 0x95, 42, 64},
            {3 * b - 1, 0x90, 46, 90},
            {1000, 0x80, 36, 100},       // note-off
            {1000, 0x99, 38, 0},         // velocity 0
            {1000, 0x99, 20, 100},       // no instrument
            {1001, 0x99, 49, 80},
            {1001, 0x99, 51, 80},        // two on one frame
            {2777, 0x99, 39, 1},
            {(int64_t)total - 1, 0x99, 37, 127},  // the very last frame
        };
        std::stable_sort(hits.begin(), hits.end(), [](const Hit &x, const Hit &y) { return x.frame < y.frame; });
        auto h = host(c.rate, std::max(c.block, 64u));  // DPF wants a maximum of 2 or more
        const std::vector<float> left = play_blocks(*h, hits, total, c.block);

        RefEngine ref(c.rate);
        for (const Hit &x : hits) {
            if ((x.status & 0xF0) != 0x90 || x.vel == 0)
                continue;
            ref.render_to((size_t)x.frame);
            dk_hit(ref.e, dk_gm_note_to_inst(x.note), x.vel);
        }
        ref.render_to(total);
        ASSERT_EQ(left.size(), total);
        EXPECT_TRUE(same_bits(left.data(), ref.out.data(), total));
        EXPECT_NE(ref.out[total - 1], 0.0f) << "the hit on the last frame sounds on it";
    }
}

// Parameter changes apply at the start of the block they arrive with; the
// first block applies every control, so playing starts without the engine's
// default click; values out of range are clamped.
TEST_P(Formats, ParametersApplyAtTheirBlock)
{
    const double rate = 48000.0;
    const uint32_t block = 512;
    auto h = host(rate, block);
    RefEngine ref(rate);
    std::vector<float> left;
    bool silent_before_click = true;
    for (int i = 0; i < 300; i++) {
        ref.render_to((size_t)i * block);
        if (i == 0) {
            h->set_param(dkp::C_FOLLOW, 0);  // no host transport to follow here
            h->set_param(dkp::C_PLAY, 1);
            dk_play(ref.e);
        }
        if (i == 100) {
            h->set_param(dkp::C_METRONOME, 1);
            dk_set_metronome(ref.e, 1);
        }
        if (i == 150) {
            h->set_param(dkp::C_VOLUME, 0.375);
            dk_set_volume(ref.e, 0.375f);
        }
        if (i == 200) {
            h->set_param(dkp::C_PLAY, 0);
            dk_stop(ref.e);
        }
        if (i == 250) {
            h->set_param(dkp::C_VOLUME, 9.0);
            h->set_param(dkp::C_PLAY, 1);
            dk_set_volume(ref.e, 9.0f);
            dk_play(ref.e);
        }
        h->process(block);
        left.insert(left.end(), h->left(), h->left() + block);
        if (i < 100)
            for (uint32_t k = 0; k < block; k++)
                silent_before_click &= h->left()[k] == 0.0f;
        if (i == 151) {
            EXPECT_DOUBLE_EQ(h->get_param(dkp::C_VOLUME), 0.375);
        }
    }
    ref.render_to(left.size());
    EXPECT_TRUE(silent_before_click) << "the click must start off";
    EXPECT_TRUE(same_bits(left.data(), ref.out.data(), left.size()));
    float peak = 0;
    for (size_t k = 250 * block; k < 300 * block; k++)
        peak = std::max(peak, std::fabs(left[k]));
    EXPECT_GT(peak, 0.2f);
    EXPECT_LE(peak, 1.5f);
}

// Recording with follow off stores live hits (quantised while quantize is
// on, not when off), the saved state carries them, and the next pass plays
// them back as audio and as MIDI.
TEST_P(Formats, RecordsLiveAndPlaysBack)
{
    for (const bool quantize : {true, false}) {
        SCOPED_TRACE(quantize ? "quantized" : "unquantized");
        const double rate = 44100.0;
        const uint32_t block = 1000;
        const size_t loop = (size_t)std::lround(8 * 60.0 / 100.0 * rate);  // 8 beats at 100 bpm
        auto h = host(rate, block);
        h->set_param(dkp::C_FOLLOW, 0);
        h->set_param(dkp::C_PLAY, 1);
        h->set_param(dkp::C_RECORD, 1);
        h->set_param(dkp::C_QUANTIZE, quantize);
        RefEngine ref(rate);
        dk_set_quantize(ref.e, quantize);
        dk_play(ref.e);
        dk_set_recording(ref.e, 1);

        // Kick on beat 2, snare a little after beat 5; record off before the
        // loop comes round.
        const std::vector<Hit> hits = {{(int64_t)(loop / 8), 0x99, 36, 110},
                                       {(int64_t)(loop / 2 + 300), 0x99, 38, 90}};
        std::vector<float> left;
        std::vector<MidiMessage> second_pass;
        size_t next = 0;
        for (size_t at = 0; at < 2 * loop; at += block) {
            if (at == 150 * block) {
                h->set_param(dkp::C_RECORD, 0);
                dk_set_recording(ref.e, 0);
            }
            while (next < hits.size() && hits[next].frame < (int64_t)(at + block)) {
                h->midi((uint32_t)(hits[next].frame - (int64_t)at), hits[next].status, hits[next].note, hits[next].vel);
                ref.render_to((size_t)hits[next].frame);
                dk_hit(ref.e, dk_gm_note_to_inst(hits[next].note), hits[next].vel);
                next++;
            }
            h->process(block);
            left.insert(left.end(), h->left(), h->left() + block);
            if (at >= loop)
                for (const MidiMessage &m : h->midi_out())
                    if ((m.bytes[0] & 0xF0) == 0x90)
                        second_pass.push_back(m);
        }
        ref.render_to(left.size());
        EXPECT_TRUE(same_bits(left.data(), ref.out.data(), left.size()));

        const auto events = events_of(pattern_image(h->save_state()));
        const int snare_tick = quantize ? 384 : (int)(384 + 300 * 100.0 / 60.0 * 96 / rate);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], std::make_pair(96, DK_KICK));
        EXPECT_EQ(events[1].second, DK_SNARE);
        EXPECT_NEAR(events[1].first, snare_tick, 1);
        ASSERT_EQ(second_pass.size(), 2u);
        EXPECT_EQ(second_pass[0].bytes[1], dk_inst_gm_note[DK_KICK]);
        EXPECT_EQ(second_pass[1].bytes[1], dk_inst_gm_note[DK_SNARE]);
    }
}

// The loop follows the host: it starts where the host's position puts it,
// runs on its own clock between blocks, jumps with the host, takes its tempo
// and stops with it, exactly as the engine does when fed the same positions
// with dk_host_sync. Positions are multiples of 1/128 beat, which every
// format carries exactly.
TEST_P(Formats, FollowsTheHostTransport)
{
    const double rate = 48000.0;
    const uint32_t block = 256;
    const auto img = make_image(100, false, {{DK_KICK, 0}, {DK_SNARE, 8}, {DK_CLOSED_HAT, 2}});
    auto h = host(rate, block);
    // The pattern goes in through a state (DPF restores it at the next block).
    h->load_state(with_pattern_text(h->save_state(), base64(img)));
    RefEngine ref(rate);
    ASSERT_EQ(dk_load(ref.e, img.data(), img.size()), 1);
    dk_set_metronome(ref.e, 0);

    struct Step {
        int block;
        bool playing;
        double quarters, bpm;  // quarters < 0: carry on from the last position
    };
    const Step script[] = {
        {0, false, 0.0, 120.0}, {2, true, 4.0, 120.0}, {500, true, 26.5, 120.0},
        {700, true, -1, 90.0},  {1100, false, -1, 90.0},
    };
    std::vector<float> left;
    std::vector<std::pair<int64_t, int>> kicks;
    double pos = 0.0, bpm = 120.0;
    bool playing = false;
    size_t s = 0;
    for (int i = 0; i < 1300; i++) {
        if (s < std::size(script) && script[s].block == i) {
            playing = script[s].playing;
            bpm = script[s].bpm;
            if (script[s].quarters >= 0)
                pos = script[s].quarters;
            s++;
        }
        const double q = std::round(pos * 128.0) / 128.0;
        h->transport = {true, playing, q, bpm, 4};
        ref.render_to((size_t)i * block);
        dk_host_sync(ref.e, playing, q, bpm);
        h->process(block);
        left.insert(left.end(), h->left(), h->left() + block);
        for (const MidiMessage &m : h->midi_out())
            if (m.bytes[0] == 0x99 && m.bytes[1] == dk_inst_gm_note[DK_KICK])
                kicks.push_back({(int64_t)i * block + m.frame, 0});
        if (playing)
            pos += block / rate * bpm / 60.0;
    }
    ref.render_to(left.size());
    EXPECT_TRUE(same_bits(left.data(), ref.out.data(), left.size()));
    // Beat 4 (bar 2) at block 2: the kick at the loop's start comes with
    // beat 8, two seconds later at 120 bpm; none after the host stopped.
    ASSERT_FALSE(kicks.empty());
    EXPECT_NEAR((double)kicks[0].first, 2.0 * block + 2.0 * rate, 1.0);
    EXPECT_LT(kicks.back().first, 1100 * (int64_t)block);

    // Follow off: host positions are ignored and the play switch runs the
    // loop at the pattern's own tempo, as without any host transport.
    for (const bool transport : {true, false}) {
        auto free = host(rate, block);
        free->load_state(with_pattern_text(free->save_state(), base64(img)));
        free->set_param(dkp::C_FOLLOW, 0);
        free->set_param(dkp::C_PLAY, 1);
        RefEngine loop(rate);
        dk_load(loop.e, img.data(), img.size());
        dk_set_metronome(loop.e, 0);
        dk_play(loop.e);
        std::vector<float> out;
        for (int i = 0; i < 200; i++) {
            free->transport = {transport, true, 3.0 + i * 0.125, 150.0, 4};
            free->process(block);
            out.insert(out.end(), free->left(), free->left() + block);
        }
        loop.render_to(out.size());
        EXPECT_TRUE(same_bits(out.data(), loop.out.data(), out.size())) << "transport " << transport;
    }
}

// The pattern travels in the state: restored into a fresh instance at
// another rate it plays the same loop at its own tempo, with the click of
// the parameter (off) rather than the image's (on); a damaged pattern in a
// state keeps the instance's own and the instance goes on playing.
TEST_P(Formats, StateRoundTripsIntoAFreshInstance)
{
    const auto img = make_image(150, true, {{DK_KICK, 4}, {DK_CLAP, 12}, {DK_RIDE, 30}});
    auto a = host(44100.0, 512);
    a->load_state(with_pattern_text(a->save_state(), base64(img)));
    a->process(512);
    const auto saved = a->save_state();
    // The saved image has the loop and tempo, and the click switch of the
    // parameter that won over the image's.
    auto expected = img;
    dk_engine *e = dk_create(8000.0);
    dk_load(e, img.data(), img.size());
    dk_set_metronome(e, 0);
    dk_save(e, expected.data(), expected.size());
    dk_destroy(e);
    EXPECT_EQ(pattern_image(saved), expected);

    const double rate = 96000.0;
    auto b = host(rate, 512);
    b->process(512);
    ASSERT_TRUE(b->load_state(saved));
    EXPECT_EQ(pattern_image(b->save_state()), expected) << "saved before the next block";
    b->set_param(dkp::C_FOLLOW, 0);
    b->set_param(dkp::C_PLAY, 1);
    RefEngine ref(rate);
    dk_load(ref.e, img.data(), img.size());
    dk_set_metronome(ref.e, 0);
    dk_play(ref.e);
    std::vector<float> left;
    int64_t first_kick = -1;
    for (int i = 0; i < 200; i++) {
        b->process(512);
        left.insert(left.end(), b->left(), b->left() + 512);
        for (const MidiMessage &m : b->midi_out())
            if (first_kick < 0 && m.bytes[0] == 0x99 && m.bytes[1] == dk_inst_gm_note[DK_KICK])
                first_kick = i * 512 + m.frame;
    }
    ref.render_to(left.size());
    EXPECT_TRUE(same_bits(left.data(), ref.out.data(), left.size()));
    EXPECT_NEAR((double)first_kick, 0.4 * rate, 1.0) << "step 4 is one beat, 0.4 s at 150 bpm";
    for (int64_t k = 0; k < first_kick; k++)
        ASSERT_EQ(left[(size_t)k], 0.0f) << "no click before the kick, frame " << k;

    const std::string good = base64(img);
    const std::string damaged[] = {"!!!!" + good.substr(4), good.substr(0, 12), "AAAAAAAAAAAAAAAA"};
    for (const std::string &text : damaged) {
        SCOPED_TRACE(text.substr(0, 16));
        const auto before = pattern_image(b->save_state());
        b->load_state(with_pattern_text(saved, text));
        b->process(512);
        EXPECT_EQ(pattern_image(b->save_state()), before);
    }
}

// Every hit goes out as a note-on on channel 10 with the instrument's
// General MIDI note and a note-off 50 ms later, also across blocks; a second
// hit before the note-off ends the first note.
TEST_P(Formats, MidiOutForLiveHits)
{
    const int64_t off = 2400;  // 50 ms at 48 kHz
    auto h = host(48000.0, 1024);
    h->note_on(10, 35, 70, 0);  // acoustic bass drum on channel 1: the kick
    h->note_on(1000, 40, 127);  // electric snare
    h->note_on(1010, 40, 5);    // again, before the first note ended
    std::vector<MidiMessage> seen;
    for (int i = 0; i < 4; i++) {
        h->process(1024);
        for (MidiMessage m : h->midi_out()) {
            m.frame += i * 1024;
            seen.push_back(m);
        }
    }
    const uint8_t kick = (uint8_t)dk_inst_gm_note[DK_KICK], snare = (uint8_t)dk_inst_gm_note[DK_SNARE];
    const std::vector<MidiMessage> expected = {
        {10, {0x99, kick, 70}},         {1000, {0x99, snare, 127}}, {1010, {0x89, snare, 0}},
        {1010, {0x99, snare, 5}},       {10 + off, {0x89, kick, 0}}, {1010 + off, {0x89, snare, 0}},
    };
    EXPECT_EQ(seen, expected);
}

// Each groove and kit parameter, set as the loop starts, sounds exactly as
// the engine does with the same setting, and changes the sound; only a pan
// makes the channels differ. The values are exact in VST3's normalised
// form (0.5 of the level's and decay's range, 0.75 of the tune's, 0.25 of
// the pan's).
TEST_P(Formats, GrooveAndKitParametersMatchTheEngine)
{
    struct Case {
        int control;
        double value;
        void (*apply)(dk_engine *);
        bool stereo;
    };
    const Case cases[] = {
        {dkp::C_SWING, 66, [](dk_engine *e) { dk_set_swing(e, 66); }, false},
        {dkp::C_SNARE_MUTE, 1, [](dk_engine *e) { dk_set_mute(e, DK_SNARE, 1); }, false},
        {dkp::C_KICK_LEVEL, -27, [](dk_engine *e) { dk_set_inst_param(e, DK_KICK, DK_PARAM_LEVEL, -27); }, false},
        {dkp::C_CLOSED_HAT_TUNE, 6, [](dk_engine *e) { dk_set_inst_param(e, DK_CLOSED_HAT, DK_PARAM_TUNE, 6); }, false},
        {dkp::C_CRASH_DECAY, 52.5, [](dk_engine *e) { dk_set_inst_param(e, DK_CRASH, DK_PARAM_DECAY, 52.5f); }, false},
        {dkp::C_OPEN_HAT_PAN, -0.5, [](dk_engine *e) { dk_set_inst_param(e, DK_OPEN_HAT, DK_PARAM_PAN, -0.5f); }, true},
    };
    const double rate = 48000.0;
    const uint32_t block = 512;
    std::vector<std::pair<int, int>> steps = {{DK_KICK, 0}, {DK_SNARE, 4}, {DK_OPEN_HAT, 6},
                                              {DK_CRASH, 0}, {DK_SNARE, 12}};
    for (int s = 1; s < 16; s += 2)
        steps.push_back({DK_CLOSED_HAT, s});
    const auto img = make_image(140, false, steps);
    auto run = [&](const Case *c, std::vector<float> &left, std::vector<float> &right) {
        auto h = host(rate, block);
        h->load_state(with_pattern_text(h->save_state(), base64(img)));
        h->set_param(dkp::C_FOLLOW, 0);
        h->set_param(dkp::C_PLAY, 1);
        MultiRef ref(rate);
        dk_load(ref.e, img.data(), img.size());
        dk_set_metronome(ref.e, 0);
        dk_play(ref.e);
        if (c) {
            h->set_param(c->control, c->value);
            c->apply(ref.e);
        }
        for (int i = 0; i < 170; i++) {
            h->process(block);
            left.insert(left.end(), h->left(), h->left() + block);
            right.insert(right.end(), h->right(), h->right() + block);
        }
        ref.render_to(left.size());
        EXPECT_TRUE(same_bits(left.data(), ref.left.data(), left.size()));
        EXPECT_TRUE(same_bits(right.data(), ref.right.data(), right.size()));
    };
    std::vector<float> plain_left, plain_right;
    run(nullptr, plain_left, plain_right);
    for (const Case &c : cases) {
        SCOPED_TRACE(dkp::CONTROLS[c.control].symbol);
        std::vector<float> left, right;
        run(&c, left, right);
        const size_t n = left.size();
        EXPECT_FALSE(same_bits(left.data(), plain_left.data(), n) &&
                     same_bits(right.data(), plain_right.data(), n))
            << "the parameter changes nothing";
        EXPECT_EQ(same_bits(left.data(), right.data(), n), !c.stereo);
    }
}

// The groove and kit parameters travel in the saved state, by symbol, and
// the pattern in it carries the same swing and kit; a fresh instance at
// another rate takes them back and plays the same.
TEST_P(Formats, StateCarriesTheGrooveAndKit)
{
    const auto img = make_image(130, false, {{DK_KICK, 0}, {DK_CLOSED_HAT, 3}, {DK_SNARE, 4}, {DK_RIDE, 9}});
    const std::pair<int, double> settings[] = {
        {dkp::C_SWING, 62}, {dkp::C_KICK_TUNE, 3}, {dkp::C_SNARE_PAN, 0.5}, {dkp::C_RIDE_DECAY, 33},
        {dkp::C_RIDE_MUTE, 1},
    };
    auto a = host(44100.0, 512);
    a->load_state(with_pattern_text(a->save_state(), base64(img)));
    for (auto &s : settings)
        a->set_param(s.first, s.second);
    a->process(512);
    const auto saved = a->save_state();
    const std::string state(saved.begin(), saved.end());
    EXPECT_NE(state.find(std::string("kick_tune") + '\0'), std::string::npos);

    const double rate = 48000.0;
    auto b = host(rate, 512);
    b->process(512);
    ASSERT_TRUE(b->load_state(saved));
    for (auto &s : settings)
        EXPECT_NEAR(b->get_param(s.first), s.second, 1e-5) << dkp::CONTROLS[s.first].symbol;
    const auto image = pattern_image(b->save_state());
    dk_engine *e = dk_create(8000.0);
    ASSERT_EQ(dk_load(e, image.data(), image.size()), 1);
    EXPECT_EQ(dk_swing(e), 62);
    EXPECT_NEAR(dk_inst_param(e, DK_KICK, DK_PARAM_TUNE), 3.0f, 1e-5);
    EXPECT_NEAR(dk_inst_param(e, DK_SNARE, DK_PARAM_PAN), 0.5f, 1e-6);
    EXPECT_NEAR(dk_inst_param(e, DK_RIDE, DK_PARAM_DECAY), 33.0f, 1e-4);
    dk_destroy(e);

    b->set_param(dkp::C_FOLLOW, 0);
    b->set_param(dkp::C_PLAY, 1);
    MultiRef ref(rate);
    dk_load(ref.e, image.data(), image.size());  // the swing and kit as restored
    dk_set_metronome(ref.e, 0);
    dk_set_mute(ref.e, DK_RIDE, 1);
    dk_play(ref.e);
    std::vector<float> left, right;
    for (int i = 0; i < 200; i++) {
        b->process(512);
        left.insert(left.end(), b->left(), b->left() + 512);
        right.insert(right.end(), b->right(), b->right() + 512);
    }
    ref.render_to(left.size());
    EXPECT_TRUE(same_bits(left.data(), ref.left.data(), left.size()));
    EXPECT_TRUE(same_bits(right.data(), ref.right.data(), right.size()));
}

INSTANTIATE_TEST_SUITE_P(Plugin, Formats, testing::Values("clap", "vst3"),
                         [](const testing::TestParamInfo<std::string> &i) { return i.param; });

} // namespace

namespace {

// The multi-out CLAP plugin: the stereo mix as the main port, then one mono
// port per drum, named after it.
TEST(ClapMultiOut, HostSeesTheMixThenOnePortPerDrum)
{
    auto h = make_host("clap-multi", 48000.0, 512);
    ASSERT_TRUE(h->ok());
    EXPECT_EQ(h->plugin_name(), "tindermoss Drum Kit (multi-out)");
    std::vector<OutputPort> expected = {{"Audio Output", 2, true}};
    for (int d = 0; d < DK_NUM_INST; d++)
        expected.push_back({std::string(dkp::DRUMS[d].name) + " out", 1, false});
    EXPECT_EQ(h->outputs(), expected);
    EXPECT_EQ(h->params().size(), 1 + (size_t)dkp::C_COUNT);
}

// Its outputs bit for bit as dk_render_multi writes them, with a pan, a
// level and a decay set, and the mix the same as the plain plugin's; the
// outputs of drums the pattern lacks stay silent.
TEST(ClapMultiOut, EachDrumOnItsOwnOutput)
{
    const double rate = 44100.0;
    const uint32_t block = 256;
    std::vector<std::pair<int, int>> steps = {{DK_KICK, 0}, {DK_KICK, 8}, {DK_SNARE, 4}, {DK_SNARE, 12}};
    for (int s = 0; s < 16; s += 2)
        steps.push_back({DK_CLOSED_HAT, s});
    const auto img = make_image(150, false, steps);
    auto multi = make_host("clap-multi", rate, block);
    auto plain = make_host("clap", rate, block);
    ASSERT_TRUE(multi->ok() && plain->ok());
    ASSERT_EQ(multi->stem_count(), (size_t)DK_NUM_INST);
    for (PluginHost *h : {multi.get(), plain.get()}) {
        h->load_state(with_pattern_text(h->save_state(), base64(img)));
        h->set_param(dkp::C_FOLLOW, 0);
        h->set_param(dkp::C_PLAY, 1);
        h->set_param(dkp::C_KICK_PAN, 0.5);
        h->set_param(dkp::C_SNARE_LEVEL, -6);
        h->set_param(dkp::C_CLOSED_HAT_DECAY, 30);
    }
    MultiRef ref(rate);
    dk_load(ref.e, img.data(), img.size());
    dk_set_metronome(ref.e, 0);
    dk_set_inst_param(ref.e, DK_KICK, DK_PARAM_PAN, 0.5f);
    dk_set_inst_param(ref.e, DK_SNARE, DK_PARAM_LEVEL, -6);
    dk_set_inst_param(ref.e, DK_CLOSED_HAT, DK_PARAM_DECAY, 30);
    dk_play(ref.e);
    std::vector<float> left, right, plain_left, stems[DK_NUM_INST];
    for (int i = 0; i < 300; i++) {
        multi->process(block);
        plain->process(block);
        left.insert(left.end(), multi->left(), multi->left() + block);
        right.insert(right.end(), multi->right(), multi->right() + block);
        plain_left.insert(plain_left.end(), plain->left(), plain->left() + block);
        for (int d = 0; d < DK_NUM_INST; d++)
            stems[d].insert(stems[d].end(), multi->stem(d), multi->stem(d) + block);
    }
    const size_t n = left.size();
    ref.render_to(n);
    EXPECT_TRUE(same_bits(left.data(), ref.left.data(), n));
    EXPECT_TRUE(same_bits(right.data(), ref.right.data(), n));
    EXPECT_TRUE(same_bits(plain_left.data(), left.data(), n));
    for (int d = 0; d < DK_NUM_INST; d++) {
        SCOPED_TRACE(dkp::DRUMS[d].symbol);
        EXPECT_TRUE(same_bits(stems[d].data(), ref.stems[d].data(), n));
        float peak = 0.0f;
        for (float x : stems[d])
            peak = std::max(peak, std::fabs(x));
        EXPECT_EQ(peak > 0.01f, d == DK_KICK || d == DK_SNARE || d == DK_CLOSED_HAT) << peak;
    }
}

} // namespace

// The plugin layer on its own: its base64, which carries the pattern in
// VST3 and CLAP states (the standard's test vectors both ways, and
// everything that is not exactly that form refused rather than half
// decoded), control values that are not numbers, and MIDI out of drums
// triggered between blocks.
#include "instrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

TEST(PluginLayer, Base64RoundTripsTheStandardVectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="},
    };
    for (const auto &v : vectors) {
        SCOPED_TRACE(v.second);
        std::string text(dkp::base64_size(v.first.size()) + 1, '?');
        dkp::base64_encode((const uint8_t *)v.first.data(), v.first.size(), &text[0]);
        EXPECT_EQ(text.c_str(), v.second);
        uint8_t out[16];
        ASSERT_EQ(dkp::base64_decode(v.second.c_str(), out, sizeof out), (long)v.first.size());
        EXPECT_EQ(std::string((const char *)out, v.first.size()), v.first);
    }
}

TEST(PluginLayer, Base64RefusesAnythingElse)
{
    const char *bad[] = {"Zm9", "Zm9v\n", "Zm 9v", "Zm9-", "Z===", "Zm=v", "Zg==Zg==", "=Zg="};
    uint8_t out[16];
    for (const char *text : bad)
        EXPECT_EQ(dkp::base64_decode(text, out, sizeof out), -1) << text;
    EXPECT_EQ(dkp::base64_decode("Zm9vYmFy", out, 5), -1) << "longer than the room";
}

namespace {

// The layer as an adapter drives it, a block at a time, keeping the left
// output and the MIDI it sends (frame from the first block, message). The
// instrument (1.4 MB, two image buffers) lives on the heap: two of them on
// the stack would overflow the 2 MB a Windows program's main thread has.
struct Layer {
    std::unique_ptr<dkp::Instrument> owned = std::make_unique<dkp::Instrument>();
    dkp::Instrument &in = *owned;
    std::vector<float> out;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> midi;
    Layer() { EXPECT_TRUE(dkp::init(&in, 44100.0)); }
    ~Layer() { dkp::destroy(&in); }
    void new_engine()
    {
        std::vector<uint8_t> img(DK_MAX_IMAGE_BYTES);
        img.resize(dk_save(in.eng, img.data(), img.size()));
        dkp::destroy(&in);
        ASSERT_TRUE(dkp::init(&in, 44100.0));
        ASSERT_TRUE(dkp::load_image(&in, img.data(), img.size()));
    }
    void block(const std::vector<float> &values, uint32_t frames = 512)
    {
        std::vector<float> l(frames), r(frames);
        dkp::begin_block(&in, values.data(), l.data(), r.data(), nullptr, frames);
        dkp::block_finish(&in);
        dkp::end_block(&in);
        for (int i = 0; i < in.out_count; i++)
            midi.push_back({out.size() + in.out[i].frame, {in.out[i].msg, in.out[i].msg + 3}});
        out.insert(out.end(), l.begin(), l.end());
    }
};

std::vector<uint8_t> beat_image()
{
    dk_engine *e = dk_create(8000.0);
    for (int step = 0; step < 32; step += 2)
        dk_toggle_step(e, step % 4 ? DK_CLOSED_HAT : DK_KICK, step);
    std::vector<uint8_t> img(dk_save(e, nullptr, 0));
    dk_save(e, img.data(), img.size());
    dk_destroy(e);
    return img;
}

} // namespace

// A control value that is not a number is ignored: the control keeps the
// value last applied, on the first block, when every control applies again
// after a loaded pattern and in an engine made again for a new sample rate
// too, and the next number applies as usual.
// Before, a NaN counted as a change on every block (NaN differs even from
// itself): a NaN play switch stopped the loop each block. One layer gets
// NaNs, the other the values the first must keep; they must sound alike.
TEST(PluginLayer, ControlThatIsNotANumberKeepsItsValue)
{
    std::vector<float> defaults(dkp::C_COUNT), set, nan(dkp::C_COUNT, std::nanf(""));
    for (int c = 0; c < dkp::C_COUNT; c++)
        defaults[c] = dkp::CONTROLS[c].def;
    set = defaults;
    set[dkp::C_PLAY] = 1;
    set[dkp::C_FOLLOW] = 0;
    set[dkp::C_METRONOME] = 1;
    set[dkp::C_VOLUME] = 0.5f;
    set[dkp::C_SWING] = 62;
    set[dkp::C_KICK_TUNE] = -5;
    std::vector<float> stopped = set;
    stopped[dkp::C_PLAY] = 0;
    std::vector<float> one_nan = set;
    one_nan[dkp::C_PLAY] = std::nanf("");
    const auto img = beat_image();

    Layer a, b;
    struct Step {
        const std::vector<float> *to_a, *to_b;
        int blocks;
        bool load;        // a pattern loaded before the first of the blocks
        bool new_engine;  // the engine made again with its pattern first, as
                          // for a new sample rate
    };
    const Step steps[] = {
        {&nan, &defaults, 2, false, false},  // the first block applies every control
        {&set, &set, 40, true, false},
        {&nan, &set, 200, false, false},
        {&one_nan, &set, 50, false, false},
        {&nan, &set, 100, true, false},      // the loaded pattern forces every control
        {&nan, &set, 60, false, true},
        {&stopped, &stopped, 20, false, false},
    };
    for (const Step &st : steps) {
        if (st.new_engine) {
            a.new_engine();
            b.new_engine();
        }
        if (st.load) {
            ASSERT_TRUE(dkp::load_image(&a.in, img.data(), img.size()));
            ASSERT_TRUE(dkp::load_image(&b.in, img.data(), img.size()));
        }
        for (int i = 0; i < st.blocks; i++) {
            a.block(*st.to_a);
            b.block(*st.to_b);
        }
        EXPECT_EQ(dk_playing(a.in.eng), dk_playing(b.in.eng));
    }
    ASSERT_EQ(a.out.size(), b.out.size());
    EXPECT_EQ(std::memcmp(a.out.data(), b.out.data(), a.out.size() * sizeof(float)), 0);
    EXPECT_FALSE(dk_playing(a.in.eng)) << "a number after the NaNs applies";
    for (int c = 0; c < dkp::C_COUNT; c++)
        EXPECT_EQ(a.in.applied[c], stopped[c]) << dkp::CONTROLS[c].symbol;
    // The loop sounded all along (at the set volume and swing, with the
    // click), so a stopped loop or a lost setting would have shown.
    const size_t played = (2 + 40 + 200 + 50 + 100 + 60) * 512;
    float peak = 0;
    for (size_t k = 42 * 512; k < played; k++)
        peak = std::max(peak, std::fabs(a.out[k]));
    EXPECT_GT(peak, 0.05f);
}

// MIDI out sends what the loop and the MIDI in play, not drums triggered
// on the engine between blocks (by something other than the block's MIDI),
// before and after an engine made again for a new rate. Two layers play the
// same loop, one with such triggers: they send the very same messages.
TEST(PluginLayer, MidiOutLeavesOutTriggersMadeBetweenBlocks)
{
    std::vector<float> values(dkp::C_COUNT);
    for (int c = 0; c < dkp::C_COUNT; c++)
        values[c] = dkp::CONTROLS[c].def;
    values[dkp::C_PLAY] = 1;
    values[dkp::C_FOLLOW] = 0;
    const auto img = beat_image();
    Layer a, b;
    for (Layer *l : {&a, &b})
        ASSERT_TRUE(dkp::load_image(&l->in, img.data(), img.size()));
    for (int i = 0; i < 400; i++) {
        if (i % 50 == 7) {
            dk_hit(a.in.eng, DK_KICK, 100);
            dk_hit(a.in.eng, DK_CLOSED_HAT, 100);
        }
        if (i == 200) {
            a.new_engine();
            b.new_engine();
        }
        a.block(values);
        b.block(values);
    }
    EXPECT_GT(b.midi.size(), 20u);  // the loop's notes, on and off
    EXPECT_EQ(a.midi, b.midi);
}

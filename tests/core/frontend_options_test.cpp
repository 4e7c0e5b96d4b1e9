// Core options through the entry points: what the core declares (v2 in
// categories, or the plain list), values taken from the frontend from the
// first frame and from the frame after a change, and the volume above 100 %
// saturating instead of wrapping.
#include "frontend_fixture.h"
#include "session.h"

#include <algorithm>
#include <cstdlib>

namespace {

class FrontendOptions : public FrontendTest {
protected:
    // The kick, snare and crash at once, as the volume in effect plays them.
    std::vector<int16_t> loud_hits(int frames)
    {
        std::vector<int16_t> out;
        for (int f = 0; f < frames; f++) {
            run(f == 1 ? pad::B | pad::L2 | pad::A : 0);
            out.insert(out.end(), fe.audio.back().begin(), fe.audio.back().end());
            fe.audio.clear();
            fe.video.clear();
            fe.queries.clear();
        }
        return out;
    }
};

const std::vector<std::string> KEYS = {"drumkit_volume", "drumkit_midi_channel", "drumkit_midi_out",
                                       "drumkit_midi_clock", "drumkit_player2"};
const std::vector<std::string> DEFAULTS = {"100", "all", "disabled", "off", "disabled"};

TEST_F(FrontendOptions, DeclaresFiveOptionsInThreeCategoriesOrAsAPlainList)
{
    connect_frontend();
    ASSERT_FALSE(fe.plain_options);
    EXPECT_EQ(fe.option_categories, (std::vector<std::string>{"sound", "midi", "controllers"}));
    ASSERT_EQ(fe.options.size(), KEYS.size());
    const std::vector<std::string> categories = {"sound", "midi", "midi", "midi", "controllers"};
    for (size_t i = 0; i < KEYS.size(); i++) {
        SCOPED_TRACE(KEYS[i]);
        EXPECT_EQ(fe.options[i].key, KEYS[i]);
        EXPECT_EQ(fe.options[i].category, categories[i]);
        EXPECT_EQ(fe.options[i].default_value, DEFAULTS[i]);
        EXPECT_NE(std::find(fe.options[i].values.begin(), fe.options[i].values.end(), DEFAULTS[i]),
                  fe.options[i].values.end());
    }
    std::vector<std::string> volumes;
    for (int v = 0; v <= 150; v += 5)
        volumes.push_back(std::to_string(v));
    EXPECT_EQ(fe.options[0].values, volumes);
    EXPECT_EQ(fe.options[1].values.size(), 17u);
    EXPECT_EQ(fe.options[3].values, (std::vector<std::string>{"off", "send", "follow"}));

    // A frontend without v2 gets the plain list, each with its default first.
    reset_core_state();
    fe_reset_record();
    fe_config.options_version = 0;
    connect_frontend();
    ASSERT_TRUE(fe.plain_options);
    ASSERT_EQ(fe.options.size(), KEYS.size());
    for (size_t i = 0; i < KEYS.size(); i++) {
        EXPECT_EQ(fe.options[i].key, KEYS[i]);
        EXPECT_EQ(fe.options[i].default_value, DEFAULTS[i]);
    }
    EXPECT_EQ(fe.options[0].values.size(), 31u);

    // A later call (RetroArch's third refuses everything) declares nothing
    // again: what the first call established stands.
    fe_reset_record();
    connect_frontend();
    EXPECT_TRUE(fe.options.empty());
    EXPECT_EQ(std::count(fe.env_commands.begin(), fe.env_commands.end(), 16u), 0);
}

TEST_F(FrontendOptions, ValuesComeFromTheFrontendAndUnknownOnesAreTheDefaults)
{
    const struct {
        std::map<std::string, std::string> values;
        CoreOptions want;
    } cases[] = {
        {{}, DEFAULT_OPTIONS},
        {{{"drumkit_volume", "35"}, {"drumkit_midi_channel", "10"}, {"drumkit_midi_out", "enabled"},
          {"drumkit_midi_clock", "follow"}, {"drumkit_player2", "enabled"}},
         {35, 10, 1, 2, 1}},
        {{{"drumkit_volume", "loud"}, {"drumkit_midi_channel", "17"}, {"drumkit_midi_clock", ""}},
         DEFAULT_OPTIONS},
    };
    for (const auto &c : cases) {
        reset_core_state();
        fe_reset_record();
        fe_config.option_values = c.values;
        boot();
        run();
        EXPECT_EQ(options.volume, c.want.volume);
        EXPECT_EQ(options.midi_channel, c.want.midi_channel);
        EXPECT_EQ(options.midi_out, c.want.midi_out);
        EXPECT_EQ(options.midi_clock, c.want.midi_clock);
        EXPECT_EQ(options.player2, c.want.player2);
        shutdown();
    }
}

TEST_F(FrontendOptions, VolumeActsFromTheFrameAfterAChangeAndSaturatesAbove100)
{
    fe_config.peak_limit = 32767;
    boot();
    const std::vector<int16_t> full = loud_hits(12);
    shutdown();
    ASSERT_GT(*std::max_element(full.begin(), full.end()), 20000);

    for (const char *v : {"50", "150"}) {
        SCOPED_TRACE(v);
        reset_core_state();
        fe_reset_record();
        fe_config.option_values = {{"drumkit_volume", v}};  // as from the .opt file
        boot();
        const std::vector<int16_t> got = loud_hits(12);
        shutdown();
        const float gain = std::atoi(v) / 100.0f;
        int clipped = 0;
        for (size_t i = 0; i < full.size(); i++) {
            const float want = full[i] * gain;
            if (want >= 32767.0f || want <= -32767.0f) {
                ASSERT_EQ(got[i], want > 0 ? 32767 : -32767) << i;
                clipped++;
            } else {
                ASSERT_LE(std::abs(got[i] - want), 1.5f) << i;
            }
        }
        EXPECT_EQ(clipped > 0, gain > 1.0f);
    }

    // A change applies from the frame after the frontend tells it.
    reset_core_state();
    fe_reset_record();
    fe_config.option_values = {};
    boot();
    run(pad::B);
    EXPECT_NE(fe.peak_sample, 0);
    fe_config.option_values = {{"drumkit_volume", "0"}};
    fe_config.options_updated = true;
    fe.audio.clear();
    run();
    EXPECT_TRUE(std::all_of(fe.audio.back().begin(), fe.audio.back().end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(options.volume, 0);
}

}  // namespace

// The sequencer's groove and kit controls through retro_run: SELECT+A cycles
// the cursor step's velocity, R3 mutes the cursor row's drum, the kit page
// (L3 held) sets the four settings of that drum with the D-pad, each change
// is heard on the next hit, and a panned drum makes the sound stereo.
// (Swing on SELECT+X/Y and the kit page's autorepeat are in the Autorepeat
// table of frontend_input_test.cpp.)
#include "frontend_fixture.h"

#include <cstdlib>
#include <vector>

namespace {

class FrontendGroove : public FrontendTest {
protected:
    // Holds `hold` and taps `button` on top of it n times.
    void tap_with(uint32_t hold, uint32_t button, int n)
    {
        for (int i = 0; i < n; i++) {
            run(hold | button);
            run(hold);
        }
    }
};

TEST_F(FrontendGroove, SelectACyclesTheCursorStepsVelocity)
{
    boot();
    tap(pad::R2);
    tap(pad::A);  // kick step 0 on, velocity 127
    ASSERT_EQ(dk_step_velocity(eng, DK_KICK, 0), 127);

    // From each velocity, one SELECT+A goes to the next level down, and from
    // the ghost level back to the accent; the step stays on.
    const struct {
        int from, to;
    } cases[] = {{127, 96}, {100, 96}, {96, 48}, {60, 48}, {48, 127}, {30, 127}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        dk_set_step_velocity(eng, DK_KICK, 0, c.from);
        const int rev = dk_revision(eng);
        run(pad::SELECT);
        run(pad::SELECT | pad::A);
        EXPECT_EQ(dk_step_velocity(eng, DK_KICK, 0), c.to);
        EXPECT_EQ(dk_step_mask(eng, DK_KICK), 1u);
        EXPECT_EQ(dk_revision(eng), rev + 1);
        run();
    }

    // An empty step stays empty; A without SELECT still toggles.
    tap(pad::RIGHT);
    const int rev = dk_revision(eng);
    run(pad::SELECT);
    run(pad::SELECT | pad::A);
    run();
    EXPECT_EQ(dk_step_mask(eng, DK_KICK), 1u);
    EXPECT_EQ(dk_revision(eng), rev);
    tap(pad::A);
    EXPECT_EQ(dk_step_mask(eng, DK_KICK), 3u);
    EXPECT_EQ(dk_step_velocity(eng, DK_KICK, 1), 127);
}

TEST_F(FrontendGroove, SelectTurnsTheTempoKeysIntoSwingKeys)
{
    boot();
    tap(pad::R2);
    run_frames(25, pad::SELECT | pad::X);  // acts on frames 0 and 20
    run();
    EXPECT_EQ(dk_swing(eng), 52);
    EXPECT_EQ(dk_bpm(eng), 100);
    run_frames(3, pad::SELECT | pad::Y);
    run();
    EXPECT_EQ(dk_swing(eng), 51);
    EXPECT_EQ(dk_bpm(eng), 100);
    // Without SELECT the same keys are the tempo keys again.
    tap(pad::X);
    EXPECT_EQ(dk_bpm(eng), 101);
    EXPECT_EQ(dk_swing(eng), 51);
}

TEST_F(FrontendGroove, R3MutesTheCursorRowsDrumInTheSequencerOnly)
{
    boot();
    tap(pad::R3);  // pads view: nothing
    for (int i = 0; i < DK_NUM_INST; i++)
        EXPECT_EQ(dk_mute(eng, i), 0);

    tap(pad::R2);
    tap(pad::DOWN);  // snare row
    tap(pad::A);     // a snare step, so the loop has something to mute
    const int rev = dk_revision(eng);
    tap(pad::R3);
    for (int i = 0; i < DK_NUM_INST; i++)
        EXPECT_EQ(dk_mute(eng, i), i == DK_SNARE ? 1 : 0) << i;
    EXPECT_EQ(dk_revision(eng), rev);  // performance state, not a pattern change

    // The muted drum's step does not sound in loop playback.
    const int snares = dk_hit_count(eng, DK_SNARE);
    tap(pad::L);
    run_frames(40);
    EXPECT_EQ(dk_hit_count(eng, DK_SNARE), snares);

    tap(pad::R3);
    EXPECT_EQ(dk_mute(eng, DK_SNARE), 0);
    EXPECT_EQ(dk_revision(eng), rev);
}

// One kit page session on the snare row: pick a setting with DOWN taps,
// change it with LEFT/RIGHT taps, all with L3 held.
struct kit_case {
    const char *name;
    int param;
    float seed;  // value before the taps
    uint32_t button;
    int taps;
    float expected;
};

TEST_F(FrontendGroove, KitPageSetsEachSettingOfTheCursorRow)
{
    const kit_case cases[] = {
        {"level up", DK_PARAM_LEVEL, 0.0f, pad::RIGHT, 3, 3.0f},
        {"level to its floor", DK_PARAM_LEVEL, 0.0f, pad::LEFT, 70, -60.0f},
        {"level off the grid, up", DK_PARAM_LEVEL, -3.5f, pad::RIGHT, 1, -3.0f},
        {"level off the grid, down", DK_PARAM_LEVEL, -3.5f, pad::LEFT, 1, -4.0f},
        {"tune down", DK_PARAM_TUNE, 0.0f, pad::LEFT, 2, -2.0f},
        {"tune to its top", DK_PARAM_TUNE, 0.0f, pad::RIGHT, 15, 12.0f},
        {"decay in fives", DK_PARAM_DECAY, 100.0f, pad::LEFT, 3, 85.0f},
        {"decay to its floor", DK_PARAM_DECAY, 100.0f, pad::LEFT, 25, 5.0f},
        {"pan in tenths", DK_PARAM_PAN, 0.0f, pad::LEFT, 3, -0.3f},
        {"pan and back", DK_PARAM_PAN, 0.7f, pad::LEFT, 7, 0.0f},
        {"pan to the right edge", DK_PARAM_PAN, 0.0f, pad::RIGHT, 25, 1.0f},
    };
    boot();
    tap(pad::R2);
    tap(pad::DOWN);
    tap(pad::RIGHT);  // snare row, step 1
    for (const kit_case &c : cases) {
        SCOPED_TRACE(c.name);
        dk_set_inst_param(eng, DK_SNARE, c.param, c.seed);
        run();
        run(pad::L3);
        tap_with(pad::L3, pad::UP, kit_param);  // back to the level line
        ASSERT_EQ(kit_param, DK_PARAM_LEVEL);
        tap_with(pad::L3, pad::DOWN, c.param);
        ASSERT_EQ(kit_param, c.param);
        tap_with(pad::L3, c.button, c.taps);
        EXPECT_EQ(dk_inst_param(eng, DK_SNARE, c.param), c.expected);
        // The cursor stayed; no other drum changed.
        EXPECT_EQ(cur_row, DK_SNARE);
        EXPECT_EQ(cur_col, 1);
        for (int i = 0; i < DK_NUM_INST; i++) {
            for (int p = 0; p < DK_NUM_PARAMS; p++) {
                if (i != DK_SNARE) {
                    EXPECT_EQ(dk_inst_param(eng, i, p), p == DK_PARAM_DECAY ? 100.0f : 0.0f);
                }
            }
        }
        run();
        dk_set_inst_param(eng, DK_SNARE, c.param, c.param == DK_PARAM_DECAY ? 100.0f : 0.0f);
    }
    // Released, the D-pad moves the cursor again.
    tap(pad::DOWN);
    EXPECT_EQ(cur_row, DK_CLOSED_HAT);

    // A kit change is a pattern change: the autosave writes it, and the file
    // brings it back.
    run(pad::L3 | pad::RIGHT);
    run();
    run_frames(31);
    ASSERT_TRUE(file_exists(file));
    const std::vector<uint8_t> saved = read_file(file);
    dk_engine *other = dk_create(44100.0);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(dk_load(other, saved.data(), saved.size()), 1);
    EXPECT_EQ(dk_inst_param(other, DK_CLOSED_HAT, kit_param),
              dk_inst_param(eng, DK_CLOSED_HAT, kit_param));
    EXPECT_NE(dk_inst_param(other, DK_CLOSED_HAT, kit_param),
              kit_param == DK_PARAM_DECAY ? 100.0f : 0.0f);
    dk_destroy(other);
}

// The first HEARD_FRAMES core frames after an audition of `inst` at velocity 127
// on a fresh engine with one kit setting, converted as the core converts
// them: interleaved 16-bit.
constexpr int HEARD_FRAMES = 30;

std::vector<int16_t> reference_audition(int inst, int param, float value)
{
    dk_engine *ref = dk_create(44100.0);
    EXPECT_NE(ref, nullptr);
    dk_set_inst_param(ref, inst, param, value);
    dk_audition(ref, inst, 127);
    std::vector<int16_t> out;
    std::vector<float> l(735), r(735);
    for (int f = 0; f < HEARD_FRAMES; f++) {
        dk_render(ref, l.data(), r.data(), 735);
        for (int i = 0; i < 735; i++) {
            out.push_back((int16_t)(int32_t)(l[i] * 30000.0f));
            out.push_back((int16_t)(int32_t)(r[i] * 30000.0f));
        }
    }
    dk_destroy(ref);
    return out;
}

TEST_F(FrontendGroove, KitChangeIsHeardOnTheNextHit)
{
    const struct {
        const char *name;
        int param;
        uint32_t button;
        int taps;
        float value;
    } cases[] = {
        {"level", DK_PARAM_LEVEL, pad::LEFT, 6, -6.0f},
        {"tune", DK_PARAM_TUNE, pad::RIGHT, 3, 3.0f},
        {"decay", DK_PARAM_DECAY, pad::LEFT, 10, 50.0f},
        {"pan", DK_PARAM_PAN, pad::LEFT, 5, -0.5f},
    };
    const std::vector<int16_t> plain = reference_audition(DK_SNARE, DK_PARAM_LEVEL, 0.0f);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh core each time (no save directory: nothing carried over).
        reset_core_state();
        fe_reset_record();
        fe_config.same_channels = c.param != DK_PARAM_PAN;
        boot(nullptr);
        tap(pad::R2);
        tap(pad::DOWN);
        run(pad::L3);
        tap_with(pad::L3, pad::DOWN, c.param);
        tap_with(pad::L3, c.button, c.taps);
        ASSERT_EQ(dk_inst_param(eng, DK_SNARE, c.param), c.value);
        ASSERT_EQ(fe.peak_sample, 0) << "a sound before the listen";
        fe.audio.clear();
        run(pad::L3 | pad::B);
        run_frames(HEARD_FRAMES - 1, pad::L3);

        std::vector<int16_t> got;
        for (const std::vector<int16_t> &batch : fe.audio)
            got.insert(got.end(), batch.begin(), batch.end());
        EXPECT_EQ(got, reference_audition(DK_SNARE, c.param, c.value));
        EXPECT_NE(got, plain);
        // Centred, both channels are one signal; panned left by half, the
        // right channel carries half of it.
        int differ = 0;
        long sum_l = 0, sum_r = 0;
        for (size_t i = 0; i < got.size(); i += 2) {
            differ += got[i] != got[i + 1];
            sum_l += std::abs(got[i]);
            sum_r += std::abs(got[i + 1]);
        }
        if (c.param == DK_PARAM_PAN) {
            EXPECT_GT(sum_l, sum_r * 19 / 10);
            EXPECT_LT(sum_l, sum_r * 21 / 10);
        } else {
            EXPECT_EQ(differ, 0);
        }
        shutdown();
    }
}

}  // namespace

// Engine instance: rate validation, the state of a new engine, destruction
// and the accessors' out-of-range and rounding rules.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

// Checks what a caller may rely on at the edges of an engine's life: which rates dk_create
// accepts, what it hands back, and how destruction and the simple getters treat unusual input. The
// getter tests write engine fields directly, so they exercise the reading side alone, without the
// setters or the clock.
TEST(InstanceCreate, SampleRateRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double rate;
        bool ok;
    };
    // Both limits are included, and fractional rates are kept exactly as given. NaN needs its own
    // case because every ordered comparison with it is false, so a test for "too low or too high"
    // alone would let it through.
    const Case cases[] = {
        {8000.0, true},
        {22050.25, true},
        {44100.0, true},
        {44100.5, true},
        {384000.0, true},
        {7999.99, false},
        {384000.5, false},
        {0.0, false},
        {-44100.0, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {inf, false},
        {-inf, false},
    };
    for (const Case &c : cases) {
        Engine e(dk_create(c.rate));
        if (!c.ok) {
            EXPECT_EQ(e, nullptr) << c.rate;
            continue;
        }
        ASSERT_NE(e, nullptr) << c.rate;
        EXPECT_EQ(dk_sample_rate(e.get()), c.rate);
        for (int id = 0; id < DK_NUM_SAMPLES; id++) {
            EXPECT_NE(e->sample[id], nullptr) << c.rate << " id " << id;
            EXPECT_GE(e->sample_len[id], 240) << c.rate << " id " << id;
        }
    }
}

TEST(InstanceCreate, NewEngineDefaults)
{
    Engine p = make_engine(44100.0);
    ASSERT_NE(p, nullptr);
    const dk_engine *e = p.get();
    EXPECT_EQ(dk_playing(e), 0);
    EXPECT_EQ(dk_recording(e), 0);
    EXPECT_EQ(dk_metronome(e), 1);
    EXPECT_EQ(dk_quantize(e), 1);
    EXPECT_EQ(dk_bpm(e), 100);
    EXPECT_EQ(dk_position(e), 0.0);
    EXPECT_EQ(dk_event_count(e), 0);
    // The getter points at the engine's own array, even while the loop is empty.
    EXPECT_EQ(dk_events(e), e->event);
    EXPECT_EQ(dk_level(e), 0.0f);
    EXPECT_EQ(dk_revision(e), 0);
    for (int i = 0; i < DK_NUM_INST; i++)
        EXPECT_EQ(dk_hit_count(e, i), 0) << i;
    // Fields without an accessor.
    EXPECT_EQ(e->bpm, 100.0);
    EXPECT_EQ(e->volume, 1.0f);
    EXPECT_EQ(e->pass, 0);
    EXPECT_EQ(e->next_event, 0);
    EXPECT_EQ(e->restarted, 0);
    EXPECT_EQ(e->host_sync, 0);
    for (int v = 0; v < DK_MAX_VOICES; v++)
        EXPECT_EQ(e->voice[v].active, 0) << v;
}

TEST(InstanceDestroy, NullIsAllowed)
{
#if GTEST_HAS_DEATH_TEST
    // The call runs in a child process, and exit code 0 shows that dk_destroy returned. The outer
    // parentheses keep the comma from splitting the macro's argument.
    EXPECT_EXIT((dk_destroy(nullptr), std::exit(0)), ::testing::ExitedWithCode(0), "");
#else
    // Without death tests (WebAssembly) the call runs in the test's own
    // process: ctest runs each test alone, so a crash still fails only this one.
    dk_destroy(nullptr);
#endif
}

TEST(InstanceAccessors, HitCountIndexing)
{
    Engine p = make_engine(8000.0);
    ASSERT_NE(p, nullptr);
    dk_engine *e = p.get();
    // A different value per instrument, so that reading a neighbour's counter would show.
    for (int i = 0; i < DK_NUM_INST; i++)
        e->hit_count[i] = 100 + i;
    for (int i = 0; i < DK_NUM_INST; i++)
        EXPECT_EQ(dk_hit_count(e, i), 100 + i);
    for (int bad : {-1, DK_NUM_INST, INT_MIN, INT_MAX})
        EXPECT_EQ(dk_hit_count(e, bad), 0) << bad;
}

TEST(InstanceAccessors, BpmRoundsHalfUp)
{
    Engine p = make_engine(8000.0);
    ASSERT_NE(p, nullptr);
    struct Case {
        double bpm;
        int expected;
    };
    // 120.5 tells the rules apart: rounding half to even would give 120. For 99.5 both rules give
    // 100.
    const Case cases[] = {
        {120.5, 121}, {120.49, 120}, {99.5, 100}, {20.0, 20}, {399.99, 400}, {240.0, 240},
    };
    for (const Case &c : cases) {
        p->bpm = c.bpm;
        EXPECT_EQ(dk_bpm(p.get()), c.expected) << c.bpm;
    }
}

}  // namespace

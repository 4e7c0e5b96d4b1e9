// Loop event store: tick normalisation, ordering, duplicates and capacity,
// live recording with its pass stamps (checked by what the clock plays on the
// following passes), the playback cursor, the step view and step toggling,
// and clearing.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Drives the engine through its C calls and checks the result in its own fields, mostly without
// rendering audio. A typical test plants events with add_event, places the playhead by writing
// position directly, then calls dk_hit, dk_toggle_step or dk_clear. It reads back the sorted
// events, the stamps in event_pass, the cursor next_event, the revision and the hit counts. Frames
// are rendered only where the clock itself has to act on a stamp. Two helpers compare an engine's
// raw bytes before and after a call that must be ignored.
std::vector<unsigned char> snapshot(const dk_engine *e)
{
    std::vector<unsigned char> s(sizeof(dk_engine));
    std::memcpy(s.data(), e, sizeof(dk_engine));
    return s;
}

// Compares every byte, pointers and padding included, so it is meaningful only for the same engine
// the snapshot was taken from.
bool unchanged(const dk_engine *e, const std::vector<unsigned char> &s)
{
    return std::memcmp(s.data(), e, sizeof(dk_engine)) == 0;
}

} // namespace

TEST(Events, AddEventWrapsAnyTickIntoTheLoop)
{
    struct Case {
        int32_t tick, stored;
    };
    // The stored tick is the remainder modulo 768 brought into 0..767, so negatives count back
    // from the loop's end. INT_MIN is -2^31, which leaves -512 and so 256; INT_MAX leaves 511.
    const Case cases[] = {{-1, 767},     {768, 0},      {1535, 767}, {0, 0},
                          {767, 767},   {-768, 0},     {INT_MIN, 256}, {INT_MAX, 511}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tick);
        Engine e = make_engine();
        add_event(e.get(), DK_CLAP, c.tick, 90, -1);
        ASSERT_EQ(dk_event_count(e.get()), 1);
        EXPECT_EQ(dk_events(e.get())[0].tick, c.stored);
        EXPECT_EQ(dk_events(e.get())[0].inst, DK_CLAP);
        EXPECT_EQ(dk_events(e.get())[0].vel, 90);
        EXPECT_EQ(dk_revision(e.get()), 1);
    }
}

TEST(Events, SortedWithEqualTicksInInsertionOrderAndStampsAlongside)
{
    Engine e = make_engine();
    const struct {
        int inst, tick, stamp;
    } in[] = {{DK_KICK, 96, 5}, {DK_SNARE, 96, 6}, {DK_CLOSED_HAT, 0, 7}, {DK_RIDE, 500, 8},
              {DK_CRASH, 96, 9}};
    for (const auto &x : in)
        add_event(e.get(), x.inst, x.tick, 127, x.stamp);

    // Kick, snare and crash share tick 96 and keep the order in which they were added. The stamps
    // are all different, so an event that moved without its stamp would show.
    const int want_inst[] = {DK_CLOSED_HAT, DK_KICK, DK_SNARE, DK_CRASH, DK_RIDE};
    const int want_stamp[] = {7, 5, 6, 9, 8};
    ASSERT_EQ(dk_event_count(e.get()), 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(dk_events(e.get())[i].inst, want_inst[i]) << i;
        EXPECT_EQ(e->event_pass[i], want_stamp[i]) << i;
    }

    // Step 4 lies on tick 96, yet the snare and crash there stay: removal goes by instrument as
    // well. The later stamps must close the gap together with their events.
    dk_toggle_step(e.get(), DK_KICK, 4);  // removes the kick at 96
    const int after_inst[] = {DK_CLOSED_HAT, DK_SNARE, DK_CRASH, DK_RIDE};
    const int after_stamp[] = {7, 6, 9, 8};
    ASSERT_EQ(dk_event_count(e.get()), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(dk_events(e.get())[i].inst, after_inst[i]) << i;
        EXPECT_EQ(e->event_pass[i], after_stamp[i]) << i;
    }
    // Five additions and one removal, one count each.
    EXPECT_EQ(dk_revision(e.get()), 6);
}

TEST(Events, RecordedHitsPlayFromTheRightPass)
{
    // NONE: the hit's tick is at or behind the playhead, so this pass cannot play it again.
    // THIS_PASS: it was rounded forward and is still to come in this pass. NEXT_PASS: it was
    // rounded over the loop's end, as 760 goes to 768 and so to tick 0 of the following pass.
    enum Stamp { NONE, THIS_PASS, NEXT_PASS };
    struct Case {
        double position;
        int quantize;
        int tick;
        Stamp stamp;
    };
    const Case cases[] = {
        {10.0, 1, 0, NONE},       {12.0, 1, 24, THIS_PASS}, {760.0, 1, 0, NEXT_PASS},
        {30.0, 1, 24, NONE},      {100.5, 0, 101, THIS_PASS}, {100.49, 0, 100, NONE},
        {767.6, 0, 0, NEXT_PASS}, {24.0, 1, 24, NONE},      {24.0, 0, 24, NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        Engine e = make_engine(8000.0);
        dk_set_metronome(e.get(), 0);
        dk_set_bpm(e.get(), 240);  // a loop in 16000 frames
        dk_set_quantize(e.get(), c.quantize);
        dk_set_recording(e.get(), 1);
        // Moves only the playhead; the cursor catches up when the hit is stored.
        e->position = c.position;
        const int pass = e->pass;
        const int rev = dk_revision(e.get());

        dk_hit(e.get(), DK_SNARE, 100);
        ASSERT_EQ(dk_event_count(e.get()), 1);
        EXPECT_EQ(dk_events(e.get())[0].tick, c.tick);
        EXPECT_EQ(dk_events(e.get())[0].vel, 100);
        const int want_stamp = c.stamp == NONE ? -1 : (c.stamp == THIS_PASS ? pass : pass + 1);
        EXPECT_EQ(e->event_pass[0], want_stamp);
        EXPECT_EQ(dk_revision(e.get()), rev + 1);
        EXPECT_EQ(dk_hit_count(e.get(), DK_SNARE), 1);  // heard live

        // What the clock plays in the rest of this pass and the two after.
        int fired[3] = {0, 0, 0};
        float y;
        // One frame per call, so that each rise of the hit count can be assigned to a pass.
        for (int f = 0; e->pass < pass + 3; f++) {
            ASSERT_LT(f, 3 * 16000 + 100) << "the clock never got through three passes";
            const int before = dk_hit_count(e.get(), DK_SNARE);
            dk_render(e.get(), &y, nullptr, 1);
            // The frame that ends this loop may already play an event at tick 0 of pass + 3, which
            // would index past the end of fired.
            if (dk_hit_count(e.get(), DK_SNARE) != before && e->pass - pass < 3)
                fired[e->pass - pass]++;
        }
        // Rows follow Stamp. The first two agree for different reasons: with NONE the tick is
        // already behind the cursor, with THIS_PASS the clock reaches the event and skips it.
        // NEXT_PASS loses the following pass as well, because that is where the hit just heard
        // belongs.
        const int want[3][3] = {{0, 1, 1}, {0, 1, 1}, {0, 0, 1}};
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(fired[k], want[c.stamp][k]) << "pass +" << k;
        }
        // The stamp is gone after its pass; left in place, it could silence the event again.
        EXPECT_EQ(e->event_pass[0], -1);
    }
}

TEST(Events, NextPassStampSurvivesStopAndRestart)
{
    Engine e = make_engine(8000.0);
    dk_set_metronome(e.get(), 0);
    dk_set_bpm(e.get(), 240);
    dk_set_recording(e.get(), 1);
    e->position = 760.0;
    dk_hit(e.get(), DK_KICK, 127);
    ASSERT_EQ(e->event_pass[0], e->pass + 1);
    dk_stop(e.get());
    dk_play(e.get());  // the new pass is the stamped one

    std::vector<float> buf(16000);
    dk_render(e.get(), buf.data(), nullptr, 100);
    EXPECT_EQ(dk_hit_count(e.get(), DK_KICK), 1) << "skipped once after the restart";
    // With the first 100 frames this makes one loop of 16000 and 100 more, so tick 0 comes round a
    // second time and now sounds.
    dk_render(e.get(), buf.data(), nullptr, 16000);
    EXPECT_EQ(dk_hit_count(e.get(), DK_KICK), 2);
}

TEST(Events, DuplicateHitStoresNothingButSounds)
{
    Engine e = make_engine();
    dk_set_recording(e.get(), 1);
    e->position = 10.0;
    dk_hit(e.get(), DK_SNARE, 100);
    const int rev = dk_revision(e.get());
    // 10 and 5 both lie below 12, the middle between steps 0 and 1, so both are stored at tick 0.
    // The first hit's velocity stays.
    e->position = 5.0;  // rounds to the same step
    dk_hit(e.get(), DK_SNARE, 50);
    EXPECT_EQ(dk_event_count(e.get()), 1);
    EXPECT_EQ(dk_revision(e.get()), rev);
    EXPECT_EQ(dk_events(e.get())[0].vel, 100);
    EXPECT_EQ(dk_hit_count(e.get(), DK_SNARE), 2);

    dk_hit(e.get(), DK_KICK, 50);  // another instrument on the same tick
    EXPECT_EQ(dk_event_count(e.get()), 2);
}

TEST(Events, FullStoreRefusesQuietlyButStillSounds)
{
    Engine e = make_engine();
    // Each pair of instrument and tick is used once, so none is refused as a duplicate before the
    // store is full.
    for (int i = 0; i < DK_MAX_EVENTS; i++)
        add_event(e.get(), i % DK_NUM_INST, i / DK_NUM_INST, 64, -1);
    ASSERT_EQ(dk_event_count(e.get()), DK_MAX_EVENTS);
    add_event(e.get(), DK_KICK, 700, 64, -1);
    EXPECT_EQ(dk_event_count(e.get()), DK_MAX_EVENTS);

    // Stopped: a step switched on is still heard.
    int rev = dk_revision(e.get());
    // Step 30 is tick 720, where no kick is stored, so the toggle tries to insert rather than
    // remove.
    dk_toggle_step(e.get(), DK_KICK, 30);
    EXPECT_EQ(dk_event_count(e.get()), DK_MAX_EVENTS);
    EXPECT_EQ(dk_revision(e.get()), rev);
    EXPECT_EQ(dk_hit_count(e.get(), DK_KICK), 1);

    dk_set_recording(e.get(), 1);
    rev = dk_revision(e.get());
    e->position = 600.0;
    dk_hit(e.get(), DK_SNARE, 127);
    EXPECT_EQ(dk_event_count(e.get()), DK_MAX_EVENTS);
    EXPECT_EQ(dk_revision(e.get()), rev);
    EXPECT_EQ(dk_hit_count(e.get(), DK_SNARE), 1);
    // The last event is still the one the filling loop stored there, so nothing at 600, 700 or 720
    // pushed it out.
    EXPECT_EQ(dk_events(e.get())[DK_MAX_EVENTS - 1].tick, 409);
}

TEST(Events, CursorIsSetAnewAfterEveryChange)
{
    Engine e = make_engine();
    add_event(e.get(), DK_KICK, 50, 127, -1);
    EXPECT_EQ(e->next_event, 0) << "stopped";
    dk_play(e.get());
    e->position = 100.0;
    // The cursor is the index of the first event after the playhead. Ticks 50 and 100 both count
    // as passed, giving 2; an event at 150 leaves it, while one at 20 shifts it to 3.
    add_event(e.get(), DK_SNARE, 100, 127, -1);  // at the playhead: passed
    EXPECT_EQ(e->next_event, 2);
    add_event(e.get(), DK_SNARE, 150, 127, -1);
    EXPECT_EQ(e->next_event, 2);
    add_event(e.get(), DK_CLAP, 20, 127, -1);
    EXPECT_EQ(e->next_event, 3);
    dk_toggle_step(e.get(), DK_KICK, 2);  // removes the kick at 50
    EXPECT_EQ(e->next_event, 2);
    dk_clear(e.get());
    EXPECT_EQ(e->next_event, 0);
}

TEST(Events, StepViewWindowsAndWrap)
{
    Engine e = make_engine();
    // Step s covers ticks 24s - 12 to 24s + 11. So 0, 11 and the wrapped 760 belong to step 0, 12
    // and 35 to step 1, and 36 to step 2.
    for (int t : {0, 11, 12, 35, 36, 760})
        add_event(e.get(), DK_KICK, t, 127, -1);
    add_event(e.get(), DK_SNARE, 755, 127, -1);
    add_event(e.get(), DK_SNARE, 100, 127, -1);

    EXPECT_EQ(dk_step_mask(e.get(), DK_KICK), 0x7u);
    EXPECT_EQ(dk_step_mask(e.get(), DK_SNARE), (1u << 31) | (1u << 4));
    EXPECT_EQ(dk_step_mask(e.get(), DK_CLAP), 0u);
    // 256 + DK_KICK would pass for the kick if the id were cut to eight bits before the
    // comparison.
    for (int inst : {-1, 10, 256 + DK_KICK}) {
        EXPECT_EQ(dk_step_mask(e.get(), inst), 0u) << inst;
    }

    for (int inst = -1; inst <= DK_NUM_INST; inst++) {
        const uint32_t mask = dk_step_mask(e.get(), inst);
        for (int s = 0; s < DK_STEPS; s++) {
            EXPECT_EQ(dk_step_on(e.get(), inst, s), (int)((mask >> s) & 1u)) << inst << "/" << s;
        }
    }

    // Beyond the grid: step 32 is the window 756..767, negatives see nothing.
    EXPECT_EQ(dk_step_on(e.get(), DK_KICK, 32), 1);
    EXPECT_EQ(dk_step_on(e.get(), DK_SNARE, 32), 0);
    // The large values catch a multiplication by 24 that overflows: in 32 bits, 32 + 2^29 would
    // land on 768 like step 32, and INT_MIN on 0 like step 0.
    for (int s : {-1, -2, -32, INT_MIN, INT_MIN + 1, INT_MAX, 32 + (1 << 29)}) {
        EXPECT_EQ(dk_step_on(e.get(), DK_KICK, s), 0) << s;
    }

    Engine empty = make_engine();
    EXPECT_EQ(dk_step_on(empty.get(), DK_KICK, 0), 0);
}

TEST(Events, ToggleStepRemovesTheWholeStepOrInsertsOnTheGrid)
{
    Engine e = make_engine();
    add_event(e.get(), DK_KICK, 3, 90, -1);
    add_event(e.get(), DK_KICK, 762, 90, -1);
    add_event(e.get(), DK_SNARE, 0, 90, -1);
    int rev = dk_revision(e.get());

    dk_toggle_step(e.get(), DK_KICK, 0);
    EXPECT_EQ(dk_event_count(e.get()), 1);
    // Ticks 3 and 762 both belong to step 0, and each removed event counts by itself.
    EXPECT_EQ(dk_revision(e.get()), rev + 2);
    EXPECT_EQ(dk_hit_count(e.get(), DK_KICK), 0) << "switching off is silent";

    dk_toggle_step(e.get(), DK_KICK, 0);
    ASSERT_EQ(dk_event_count(e.get()), 2);
    // Index 1, since the snare already at tick 0 was added earlier.
    EXPECT_EQ(dk_events(e.get())[1].tick, 0);
    EXPECT_EQ(dk_events(e.get())[1].inst, DK_KICK);
    EXPECT_EQ(dk_events(e.get())[1].vel, 127);
    EXPECT_EQ(e->event_pass[1], -1);
    EXPECT_EQ(dk_revision(e.get()), rev + 3);
    EXPECT_EQ(dk_hit_count(e.get(), DK_KICK), 1) << "auditioned while stopped";
    EXPECT_EQ(e->voice[0].gain, 1.0f);

    dk_play(e.get());
    dk_toggle_step(e.get(), DK_CLAP, 31);
    EXPECT_EQ(dk_events(e.get())[2].tick, 744);
    EXPECT_EQ(dk_hit_count(e.get(), DK_CLAP), 0) << "no audition while playing";
}

TEST(Events, ToggleStepIgnoresOutOfRangeArguments)
{
    Engine e = make_engine();
    add_event(e.get(), DK_KICK, 0, 127, -1);
    const auto before = snapshot(e.get());
    // Step 32 is refused here although dk_step_on answers for it.
    const int args[][2] = {{DK_KICK, 32}, {DK_KICK, -1}, {10, 0},           {-1, 0},
                           {INT_MIN, 0},  {DK_KICK, INT_MIN}, {DK_KICK, INT_MAX}, {INT_MAX, 5}};
    for (const auto &a : args) {
        dk_toggle_step(e.get(), a[0], a[1]);
        EXPECT_TRUE(unchanged(e.get(), before)) << a[0] << "/" << a[1];
    }
}

TEST(Events, ClearEmptiesStopsRecordingAndKeepsPlaying)
{
    Engine e = make_engine();
    dk_set_recording(e.get(), 1);
    dk_hit(e.get(), DK_KICK, 127);
    dk_hit(e.get(), DK_SNARE, 127);
    const int rev = dk_revision(e.get());
    const int voices_before = e->voice[0].active + e->voice[1].active;
    dk_clear(e.get());
    EXPECT_EQ(dk_event_count(e.get()), 0);
    EXPECT_EQ(dk_recording(e.get()), 0);
    EXPECT_EQ(dk_playing(e.get()), 1);
    // One count for the whole clear, however many events it drops, unlike a toggle.
    EXPECT_EQ(dk_revision(e.get()), rev + 1);
    // Voices already sounding are left to ring out.
    EXPECT_EQ(e->voice[0].active + e->voice[1].active, voices_before);
    dk_clear(e.get());
    EXPECT_EQ(dk_revision(e.get()), rev + 2) << "an empty loop counts too";
}

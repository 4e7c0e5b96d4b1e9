// Patterns: sixteen of them with their own events, lengths, scales and
// beats per bar; selecting them (at once while stopped, at the end of the
// pass while playing, frame-exact), the step view and recording on another
// grid, the click of other meters, swing on other grids, copying, and a
// queued switch while a host leads.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// What one frame of a frame-by-frame render did: the instruments it
// triggered (as a bit mask), the click it started and where it left the
// playhead.
struct Frame {
    unsigned hits;
    int click;  // sample id, or -1
    double pos;
    int pattern;
};

std::vector<Frame> render_frames(dk_engine *e, int n)
{
    std::vector<Frame> out;
    out.reserve((size_t)n);
    int before[DK_NUM_INST];
    for (int f = 0; f < n; f++) {
        for (int i = 0; i < DK_NUM_INST; i++)
            before[i] = dk_hit_count(e, i);
        float y;
        dk_render(e, &y, nullptr, 1);
        Frame fr{0u, -1, dk_position(e), dk_pattern(e)};
        for (int i = 0; i < DK_NUM_INST; i++)
            if (dk_hit_count(e, i) != before[i])
                fr.hits |= 1u << i;
        for (const dk_voice &v : e->voice)
            if (v.active && v.pos == 1 && v.inst >= DK_CLICK_ACCENT)
                fr.click = v.inst;
        out.push_back(fr);
    }
    return out;
}

void render(dk_engine *e, int frames)
{
    std::vector<float> buf((size_t)frames);
    dk_render(e, buf.data(), nullptr, frames);
}

double tick_inc(const dk_engine *e) { return ((e->bpm * 96.0) / 60.0) / e->sample_rate; }

// Events of the current pattern as (tick, inst) pairs.
std::vector<std::pair<int, int>> events_of(const dk_engine *e)
{
    std::vector<std::pair<int, int>> v;
    for (int i = 0; i < dk_event_count(e); i++)
        v.push_back({dk_events(e)[i].tick, dk_events(e)[i].inst});
    return v;
}

}  // namespace

TEST(Patterns, NewEngineHoldsSixteenEmptyPatternsAtTheDefaults)
{
    Engine e = make_engine();
    EXPECT_EQ(dk_pattern(e.get()), 0);
    EXPECT_EQ(dk_queued_pattern(e.get()), -1);
    EXPECT_EQ(dk_pattern_length(e.get()), 32);
    EXPECT_EQ(dk_pattern_scale(e.get()), 4);
    EXPECT_EQ(dk_beats_per_bar(e.get()), 4);
    EXPECT_EQ(dk_pattern_ticks(e.get()), DK_LOOP_TICKS);
    for (int p = 0; p < DK_NUM_PATTERNS; p++) {
        int len = 0, scale = 0, beats = 0;
        EXPECT_EQ(dk_pattern_info(e.get(), p, &len, &scale, &beats), 0);
        EXPECT_EQ(len * 100 + scale * 10 + beats, 3244) << p;
    }
    int untouched = 7;
    EXPECT_EQ(dk_pattern_info(e.get(), -1, &untouched, nullptr, nullptr), -1);
    EXPECT_EQ(dk_pattern_info(e.get(), 16, &untouched, nullptr, nullptr), -1);
    EXPECT_EQ(untouched, 7);
    EXPECT_EQ(dk_song_length(e.get()), 0);
    EXPECT_EQ(dk_song_mode(e.get()), 0);
    EXPECT_EQ(dk_song_position(e.get()), -1);
    EXPECT_EQ(dk_revision(e.get()), 0);
}

TEST(Patterns, EachPatternKeepsItsOwnEventsAndShape)
{
    Engine e = make_engine();
    dk_toggle_step(e.get(), DK_KICK, 0);
    dk_toggle_step(e.get(), DK_KICK, 8);
    const int rev = dk_revision(e.get());

    dk_select_pattern(e.get(), 3);
    EXPECT_EQ(dk_pattern(e.get()), 3);
    EXPECT_EQ(dk_event_count(e.get()), 0);
    EXPECT_EQ(dk_revision(e.get()), rev + 1);
    dk_set_pattern_length(e.get(), 12);
    dk_set_pattern_scale(e.get(), 3);
    dk_set_beats_per_bar(e.get(), 3);
    dk_toggle_step(e.get(), DK_SNARE, 11);
    EXPECT_EQ(dk_revision(e.get()), rev + 5);

    dk_select_pattern(e.get(), 0);
    EXPECT_EQ((events_of(e.get())), (std::vector<std::pair<int, int>>{{0, DK_KICK}, {192, DK_KICK}}));
    EXPECT_EQ(dk_pattern_length(e.get()) * 100 + dk_pattern_scale(e.get()) * 10 +
                  dk_beats_per_bar(e.get()),
              3244);
    int len, scale, beats;
    EXPECT_EQ(dk_pattern_info(e.get(), 3, &len, &scale, &beats), 1);
    EXPECT_EQ(len * 100 + scale * 10 + beats, 1233);

    // Selecting the current pattern or a bad id changes nothing.
    const int r = dk_revision(e.get());
    dk_select_pattern(e.get(), 0);
    dk_select_pattern(e.get(), -1);
    dk_select_pattern(e.get(), 16);
    EXPECT_EQ(dk_pattern(e.get()), 0);
    EXPECT_EQ(dk_revision(e.get()), r);

    dk_select_pattern(e.get(), 3);
    EXPECT_EQ((events_of(e.get())), (std::vector<std::pair<int, int>>{{11 * 32, DK_SNARE}}));
    EXPECT_EQ(dk_pattern_ticks(e.get()), 12 * 32);
}

TEST(Patterns, SwitchWhilePlayingWaitsForThePassEndFrameExact)
{
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "selected again: the queue is cancelled" : "switch");
        Engine e = make_engine();
        dk_toggle_step(e.get(), DK_KICK, 0);  // pattern 0: kick on beat 1
        dk_select_pattern(e.get(), 1);
        dk_set_pattern_length(e.get(), 8);
        dk_toggle_step(e.get(), DK_SNARE, 0);  // pattern 1: snare on beat 1
        dk_toggle_step(e.get(), DK_CLAP, 7);
        dk_select_pattern(e.get(), 0);
        dk_play(e.get());
        render(e.get(), 100000);

        const int rev = dk_revision(e.get());
        dk_select_pattern(e.get(), 1);
        EXPECT_EQ(dk_pattern(e.get()), 0);
        EXPECT_EQ(dk_queued_pattern(e.get()), 1);
        EXPECT_EQ(dk_revision(e.get()), rev + 1);
        if (cancel) {
            dk_select_pattern(e.get(), 0);
            EXPECT_EQ(dk_queued_pattern(e.get()), -1);
        }

        const double inc = tick_inc(e.get());
        double prev = dk_position(e.get());
        const std::vector<Frame> frames = render_frames(e.get(), 180000);
        int wrap = -1;
        for (size_t f = 0; f < frames.size() && wrap < 0; f++) {
            if (frames[f].pos < prev)
                wrap = (int)f;
            else
                prev = frames[f].pos;
        }
        ASSERT_GE(wrap, 0);
        // The wrap frame carries the new pattern's first step and the
        // accent, and the playhead goes on from where the old pass ended:
        // no frame lost, none doubled.
        const Frame &w = frames[(size_t)wrap];
        EXPECT_EQ(w.pos, prev + inc - 768.0);
        EXPECT_EQ(w.click, DK_CLICK_ACCENT);
        EXPECT_EQ(w.hits, cancel ? 1u << DK_KICK : 1u << DK_SNARE);
        EXPECT_EQ(w.pattern, cancel ? 0 : 1);
        for (int f = 0; f < wrap; f++)
            ASSERT_EQ(frames[(size_t)f].hits, 0u) << f;
        EXPECT_EQ(dk_queued_pattern(e.get()), -1);
        if (!cancel) {
            // The eight-step pattern's clap on its last step, then its own wrap.
            int clap = -1, next = -1;
            for (size_t f = (size_t)wrap + 1; f < frames.size() && next < 0; f++) {
                if (frames[f].hits == 1u << DK_CLAP)
                    clap = (int)f;
                if (frames[f].hits == 1u << DK_SNARE)
                    next = (int)f;
            }
            EXPECT_NEAR(clap - wrap, 168.0 / inc, 1.0);
            EXPECT_NEAR(next - wrap, 192.0 / inc, 1.0);
        }
    }
}

TEST(Patterns, StopTakesAQueuedPatternAtOnce)
{
    Engine e = make_engine();
    dk_play(e.get());
    render(e.get(), 1000);
    dk_select_pattern(e.get(), 5);
    EXPECT_EQ(dk_pattern(e.get()), 0);
    dk_stop(e.get());
    EXPECT_EQ(dk_pattern(e.get()), 5);
    EXPECT_EQ(dk_queued_pattern(e.get()), -1);
}

// Every length the grid offers at every scale: a kick on each step fires in
// the frame the clock reaches the step's tick, and the loop wraps after
// length * T ticks.
TEST(Patterns, EveryLengthAndScaleLoopsAfterItsTicksWithEachStepOnTime)
{
    for (int scale : {3, 4, 6, 8}) {
        for (int len : {1, 7, 24, 32, 64}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << " length " << len);
            Engine e = make_engine(8000.0);
            dk_set_bpm(e.get(), 240);
            dk_set_metronome(e.get(), 0);
            dk_set_pattern_scale(e.get(), scale);
            dk_set_pattern_length(e.get(), len);
            const int T = 96 / scale, loop = len * T;
            ASSERT_EQ(dk_pattern_ticks(e.get()), loop);
            for (int s = 0; s < len; s++)
                dk_toggle_step(e.get(), DK_KICK, s);
            const int rev = dk_revision(e.get());
            dk_toggle_step(e.get(), DK_KICK, len);  // past the end
            EXPECT_EQ(dk_revision(e.get()), rev);
            ASSERT_EQ(dk_event_count(e.get()), len);
            EXPECT_EQ(dk_step_mask64(e.get(), DK_KICK), len == 64 ? ~0ull : (1ull << len) - 1);
            EXPECT_EQ(dk_step_mask(e.get(), DK_KICK), len >= 32 ? ~0u : (1u << len) - 1);

            // The clock's own arithmetic, frame by frame.
            dk_play(e.get());
            const double inc = tick_inc(e.get());
            const int frames = (int)(2.5 * loop / inc) + 2;
            const std::vector<Frame> got = render_frames(e.get(), frames);
            double pos = 0.0;
            int next = 0;
            for (int f = 0; f < frames; f++) {
                bool fires = false;
                pos += inc;
                if (pos >= loop) {
                    pos -= loop;
                    next = 0;
                }
                while (next < len && (double)(next * T) <= pos) {
                    fires = true;
                    next++;
                }
                ASSERT_EQ(got[(size_t)f].hits != 0u, fires) << "frame " << f;
                ASSERT_EQ(got[(size_t)f].pos, pos) << "frame " << f;
            }
        }
    }
}

TEST(Patterns, StepWindowsFollowTheScaleAndTheLastHalfStepWraps)
{
    Engine e = make_engine();
    dk_set_pattern_scale(e.get(), 3);  // 32 ticks a step
    dk_set_pattern_length(e.get(), 24);
    struct Case {
        int tick, step;
    };
    const Case cases[] = {{0, 0}, {15, 0}, {16, 1}, {47, 1}, {48, 2}, {751, 23}, {752, 0}, {767, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tick);
        dk_clear(e.get());
        add_event(e.get(), DK_RIDE, c.tick, 90, -1);
        EXPECT_EQ(dk_step_mask64(e.get(), DK_RIDE), 1ull << c.step);
        EXPECT_EQ(dk_step_on(e.get(), DK_RIDE, c.step), 1);
        EXPECT_EQ(dk_step_velocity(e.get(), DK_RIDE, c.step), 90);
        int vel[DK_MAX_PATTERN_STEPS];
        dk_step_velocities64(e.get(), DK_RIDE, vel);
        for (int s = 0; s < DK_MAX_PATTERN_STEPS; s++)
            ASSERT_EQ(vel[s], s == c.step ? 90 : 0) << s;
        dk_toggle_step(e.get(), DK_RIDE, c.step);
        EXPECT_EQ(dk_event_count(e.get()), 0);
    }
    // Ticks are taken modulo the pattern's length.
    add_event(e.get(), DK_KICK, 768 + 5, 127, -1);
    EXPECT_EQ(dk_events(e.get())[0].tick, 5);
}

TEST(Patterns, TheClickAccentsTheFirstBeatOfEachBarOfThePatternsMeter)
{
    struct Case {
        int beats_per_bar, length, scale;
        const char *want;  // A accent, c click, per beat from the start; | a wrap
    };
    const Case cases[] = {
        {4, 32, 4, "AcccAccc|A"},
        {3, 24, 4, "AccAcc|A"},    // 3/4: two bars of sixteenths
        {2, 18, 6, "AcA|A"},       // three beats of sixteenth triplets in bars of two
        {5, 40, 8, "Acccc|A"},     // thirty-seconds
        {4, 7, 4, "Ac|A"},         // seven sixteenths: the wrap clicks beat 1 again
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        Engine e = make_engine(8000.0);
        dk_set_beats_per_bar(e.get(), c.beats_per_bar);
        dk_set_pattern_scale(e.get(), c.scale);
        dk_set_pattern_length(e.get(), c.length);
        dk_play(e.get());
        const int loop = dk_pattern_ticks(e.get());
        const std::vector<Frame> frames =
            render_frames(e.get(), (int)(loop / tick_inc(e.get())) + 10);
        std::string got;
        double prev = 0.0;
        for (const Frame &f : frames) {
            if (f.pos < prev)
                got += '|';
            prev = f.pos;
            if (f.click >= 0)
                got += f.click == DK_CLICK_ACCENT ? 'A' : 'c';
        }
        EXPECT_EQ(got, c.want);
    }
}

TEST(Patterns, SwingPairsTheStepsOfTheScaleAndLeavesTripletsAndALoneLastStep)
{
    Engine e = make_engine();
    dk_set_swing(e.get(), 75);
    dk_set_pattern_scale(e.get(), 8);  // pairs of 24 ticks
    EXPECT_EQ(dk_swung_tick(e.get(), 12), 18.0);
    EXPECT_EQ(dk_swung_tick(e.get(), 24), 24.0);
    dk_set_pattern_scale(e.get(), 6);
    EXPECT_EQ(dk_swung_tick(e.get(), 16), 16.0);
    dk_set_pattern_scale(e.get(), 3);
    EXPECT_EQ(dk_swung_tick(e.get(), 32), 32.0);
    dk_set_pattern_scale(e.get(), 4);
    EXPECT_EQ(dk_swung_tick(e.get(), 24), 36.0);
    dk_set_pattern_length(e.get(), 7);  // three pairs and a lone step
    EXPECT_EQ(dk_swung_tick(e.get(), 120), 132.0);
    for (int t = 144; t < 168; t++)
        EXPECT_EQ(dk_swung_tick(e.get(), t), (double)t) << t;
    for (int t = 1; t < 168; t++)
        ASSERT_GT(dk_swung_tick(e.get(), t), dk_swung_tick(e.get(), t - 1)) << t;
}

TEST(Patterns, RecordingSnapsToThePatternsStepsAndWrapsAtItsEnd)
{
    struct Case {
        int scale, length;
        double at;  // playhead when hit
        int tick;   // where it is stored
        int fires;  // times the clock plays it in the rest of this pass and two more
    };
    const Case cases[] = {
        {3, 24, 15.0, 0, 2},    // rounds back to the step: plays from the next pass
        {3, 24, 17.0, 32, 2},   // rounds ahead: heard now, skipped once in this pass
        {6, 7, 105.0, 0, 1},    // onto the end of a 112-tick loop: skipped after the wrap
        {8, 64, 11.5, 12, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at);
        Engine e = make_engine(8000.0);
        dk_set_pattern_scale(e.get(), c.scale);
        dk_set_pattern_length(e.get(), c.length);
        dk_set_recording(e.get(), 1);
        e->position = c.at;
        dk_hit(e.get(), DK_CLAP, 100);
        ASSERT_EQ(dk_event_count(e.get()), 1);
        EXPECT_EQ(dk_events(e.get())[0].tick, c.tick);
        // Played back on the passes that follow, never twice in one.
        const int loop = dk_pattern_ticks(e.get());
        const int base = dk_hit_count(e.get(), DK_CLAP);
        const std::vector<Frame> frames =
            render_frames(e.get(), (int)((3 * loop - c.at - 1) / tick_inc(e.get())));
        int n = 0;
        for (const Frame &f : frames)
            n += (f.hits >> DK_CLAP) & 1u;
        EXPECT_EQ(dk_hit_count(e.get(), DK_CLAP) - base, n);
        EXPECT_EQ(n, c.fires);
    }
}

TEST(Patterns, AShorterLengthKeepsTheEventsPastItForLater)
{
    Engine e = make_engine();
    for (int s : {0, 20, 31})
        dk_toggle_step(e.get(), DK_KICK, s);
    dk_play(e.get());
    e->position = 600.0;
    dk_set_pattern_length(e.get(), 16);
    EXPECT_EQ(dk_event_count(e.get()), 1);
    EXPECT_EQ(dk_position(e.get()), 600.0 - 384.0);
    EXPECT_EQ(e->next_event, 1);
    dk_toggle_step(e.get(), DK_KICK, 4);  // the store stays sorted past the length
    EXPECT_EQ(dk_step_mask64(e.get(), DK_KICK), 0x11ull);

    // Saved and loaded, the hidden events come back with the length.
    std::vector<uint8_t> img(DK_MAX_IMAGE_BYTES);
    img.resize(dk_save(e.get(), img.data(), img.size()));
    Engine f = make_engine();
    ASSERT_EQ(dk_load(f.get(), img.data(), img.size()), 1);
    EXPECT_EQ(dk_event_count(f.get()), 2);
    dk_set_pattern_length(f.get(), 32);
    EXPECT_EQ(dk_step_mask(f.get(), DK_KICK), (1u << 0) | (1u << 4) | (1u << 20) | (1u << 31));
}

TEST(Patterns, AnotherScaleMovesEveryEventWithItsStep)
{
    Engine e = make_engine();
    add_event(e.get(), DK_KICK, 0, 127, -1);
    add_event(e.get(), DK_SNARE, 24, 127, -1);
    add_event(e.get(), DK_SNARE, 36, 64, -1);   // half a step late
    add_event(e.get(), DK_RIDE, 744, 127, -1);  // step 31
    dk_play(e.get());
    e->position = 240.0;  // step 10
    dk_set_pattern_scale(e.get(), 3);
    EXPECT_EQ((events_of(e.get())), (std::vector<std::pair<int, int>>{
                                        {0, DK_KICK}, {32, DK_SNARE}, {48, DK_SNARE}, {992, DK_RIDE}}));
    EXPECT_EQ(dk_position(e.get()), 320.0);
    EXPECT_EQ(dk_pattern_length(e.get()), 32);
    dk_set_pattern_scale(e.get(), 4);
    EXPECT_EQ((events_of(e.get())), (std::vector<std::pair<int, int>>{
                                        {0, DK_KICK}, {24, DK_SNARE}, {36, DK_SNARE}, {744, DK_RIDE}}));
    // Onto a finer grid two events can meet on one tick: the first stays.
    dk_clear(e.get());
    add_event(e.get(), DK_KICK, 1, 10, -1);
    add_event(e.get(), DK_KICK, 2, 20, -1);
    dk_set_pattern_scale(e.get(), 8);
    ASSERT_EQ(dk_event_count(e.get()), 1);
    EXPECT_EQ(dk_events(e.get())[0].vel, 10);
}

TEST(Patterns, CopyTakesEventsLengthScaleAndBeats)
{
    Engine e = make_engine();
    dk_set_pattern_length(e.get(), 12);
    dk_set_pattern_scale(e.get(), 6);
    dk_set_beats_per_bar(e.get(), 2);
    dk_toggle_step(e.get(), DK_CLAP, 3);
    int rev = dk_revision(e.get());
    dk_copy_pattern(e.get(), 0, 9);
    EXPECT_EQ(dk_revision(e.get()), rev + 1);
    int len, scale, beats;
    EXPECT_EQ(dk_pattern_info(e.get(), 9, &len, &scale, &beats), 1);
    EXPECT_EQ(len * 100 + scale * 10 + beats, 1262);

    // Into the pattern playing: the store and the playhead follow.
    dk_select_pattern(e.get(), 4);
    for (int s = 0; s < 32; s++)
        dk_toggle_step(e.get(), DK_RIDE, s);
    dk_play(e.get());
    e->position = 700.0;
    dk_copy_pattern(e.get(), 9, 4);
    EXPECT_EQ((events_of(e.get())), (std::vector<std::pair<int, int>>{{48, DK_CLAP}}));
    EXPECT_EQ(dk_pattern_ticks(e.get()), 12 * 16);
    EXPECT_LT(dk_position(e.get()), 192.0);
    // Out of the pattern playing, and the bad cases.
    dk_copy_pattern(e.get(), 4, 15);
    EXPECT_EQ(dk_pattern_info(e.get(), 15, nullptr, nullptr, nullptr), 1);
    rev = dk_revision(e.get());
    dk_copy_pattern(e.get(), 4, 4);
    dk_copy_pattern(e.get(), -1, 4);
    dk_copy_pattern(e.get(), 4, 16);
    EXPECT_EQ(dk_revision(e.get()), rev);
}

TEST(Patterns, FollowingAHostAQueuedPatternStillStartsOnItsFirstStep)
{
    Engine e = make_engine(8000.0);
    dk_set_metronome(e.get(), 0);
    dk_toggle_step(e.get(), DK_KICK, 0);
    dk_select_pattern(e.get(), 1);
    dk_set_pattern_length(e.get(), 24);  // 576 ticks: the host's grid would start it mid-pattern
    dk_toggle_step(e.get(), DK_SNARE, 0);
    dk_select_pattern(e.get(), 0);

    const double bpm = 120.0, rate = 8000.0;
    const int block = 64;
    double beats = 3.0;  // the host starts a bar in
    dk_host_sync(e.get(), 1, beats, bpm);
    dk_select_pattern(e.get(), 1);
    std::vector<int> snare_at;
    long frame = 0;
    for (int b = 0; b < 800; b++) {
        dk_host_sync(e.get(), 1, beats, bpm);
        const double before = dk_position(e.get());
        const int s = dk_hit_count(e.get(), DK_SNARE);
        render(e.get(), block);
        if (dk_hit_count(e.get(), DK_SNARE) != s)
            snare_at.push_back((int)frame);
        // Once switched, the playhead runs on: no jump to the host's grid.
        if (dk_pattern(e.get()) == 1 && snare_at.size() > 0 && dk_position(e.get()) > before) {
            EXPECT_NEAR(dk_position(e.get()) - before, block * bpm * 96.0 / 60.0 / rate, 1e-9);
        }
        beats += block * bpm / 60.0 / rate;
        frame += block;
    }
    // The switch at host beat 8 (tick 768), then every 6 beats.
    ASSERT_GE(snare_at.size(), 2u);
    const double frames_per_beat = rate * 60.0 / bpm;
    EXPECT_NEAR(snare_at[0], 5 * frames_per_beat, block);
    EXPECT_NEAR(snare_at[1] - snare_at[0], 6 * frames_per_beat, block);
    // A relocation puts the pattern back on the host's grid.
    dk_host_sync(e.get(), 1, 1.0, bpm);
    EXPECT_EQ(dk_position(e.get()), 96.0);
}

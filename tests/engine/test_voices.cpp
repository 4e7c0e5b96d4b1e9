// Voice pool and mixer: triggering, slot choice and stealing, the hi-hat
// choke, voice length, the exact mix/saturate/volume chain, the meter and the
// output buffer rules.
#include "engine_fixture.h"
#include "exact_fma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Looks at the active flag alone, so a slot playing a metronome click counts as much as one
// playing a drum.
int active_voices(const dk_engine *e)
{
    int n = 0;
    for (const dk_voice &v : e->voice)
        n += v.active ? 1 : 0;
    return n;
}

// Overwrites a sample buffer with deterministic values in [-1, 1), so the mix
// arithmetic can be checked on data that makes every rounding step visible.
void fill_fixture(dk_engine *e, int id, uint32_t seed)
{
    uint32_t s = seed;
    for (int32_t i = 0; i < e->sample_len[id]; i++) {
        // The state wraps modulo 2^32 because it is unsigned. Read as signed and divided by 2^31
        // it covers both signs: a state of 0x40000000 gives 0.5 and 0xC0000000 gives -0.5.
        s = s * 1664525u + 1013904223u;
        e->sample[id][i] = (float)(int32_t)s / 2147483648.0f;
    }
}

// Throws the audio away: tests call it to move voices, clock and meter on by a known number of
// frames. The count must not be negative, since it also sizes the buffer.
void render(dk_engine *e, int frames)
{
    std::vector<float> buf((size_t)frames);
    dk_render(e, buf.data(), nullptr, frames);
}

} // namespace

TEST(Voices, HitAndAuditionIgnoreIdsOutsideTheKit)
{
    Engine e = make_engine();
    // With recording on, an id that slipped through would leave an event and a new revision as
    // well as a voice. The revision is read after the switch, so only the hits can change it.
    dk_set_recording(e.get(), 1);
    const int rev = dk_revision(e.get());
    for (int id : {-1, 10, 11, 255, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(id);
        dk_hit(e.get(), id, 127);
        dk_audition(e.get(), id, 127);
        EXPECT_EQ(active_voices(e.get()), 0);
        EXPECT_EQ(dk_event_count(e.get()), 0);
        EXPECT_EQ(dk_revision(e.get()), rev);
        for (int i = 0; i < DK_NUM_INST; i++) {
            EXPECT_EQ(dk_hit_count(e.get(), i), 0);
        }
    }
}

TEST(Voices, VelocityClampsThenFollowsSinglePrecisionCurve)
{
    struct Case {
        int velocity;
        int clamped;
        float approx;
    };
    const Case cases[] = {
        {127, 127, 1.0f}, {200, 127, 1.0f}, {INT_MAX, 127, 1.0f}, {64, 64, 0.4103f},
        {1, 1, 0.00184f}, {0, 1, 0.00184f}, {-5, 1, 0.00184f},    {INT_MIN, 1, 0.00184f},
    };
    Engine e = make_engine();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.velocity);
        // The same single-precision expression as the engine's is needed for an exact comparison.
        // Velocity 64 gives 64 / 127 = 0.5039, and to the power 1.3 about 0.4103.
        const float want = powf((float)c.clamped / 127.0f, 1.3f);
        for (int live = 0; live < 2; live++) {
            // Freeing the whole pool makes the next trigger land in slot 0, which the checks below
            // read.
            for (dk_voice &v : e->voice)
                v.active = 0;
            if (live)
                dk_hit(e.get(), DK_SNARE, c.velocity);
            else
                dk_audition(e.get(), DK_SNARE, c.velocity);
            ASSERT_TRUE(e->voice[0].active);
            EXPECT_EQ(e->voice[0].gain, want);
            // The rounded figure from the table is a second opinion: it would still catch a wrong
            // curve if the expression above were changed along with the engine.
            EXPECT_NEAR(e->voice[0].gain, c.approx, 0.00005f);
        }
    }
    EXPECT_EQ(velocity_gain(127), 1.0f);
}

TEST(Voices, SlotChoiceTakesLowestFreeElseStealsLongestPlayed)
{
    struct Case {
        const char *name;
        int free_a, free_b;  // slots left inactive, -1 for none
        int high_a, high_b;  // slots given the greatest pos, -1 for none
        int want;
    };
    // The tie case names slot 25 before slot 3 to show that the lower index wins. In the first
    // case slots 7 and 9 are both free and 7 is taken, though busy voices surround them.
    const Case cases[] = {
        {"lowest free slot", 7, 9, -1, -1, 7},
        {"all busy, equal pos: slot 0", -1, -1, -1, -1, 0},
        {"all busy: greatest pos", -1, -1, 17, -1, 17},
        {"all busy, tie on greatest pos: lower slot", -1, -1, 25, 3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine e = make_engine();
        for (int i = 0; i < DK_MAX_VOICES; i++) {
            e->voice[i] = dk_voice{};
            e->voice[i].inst = DK_CRASH;
            e->voice[i].pos = 100;
            e->voice[i].gain = 0.5f;
            e->voice[i].active = 1;
            if (i == c.high_a || i == c.high_b)
                e->voice[i].pos = 5000;
            if (i == c.free_a || i == c.free_b)
                e->voice[i].active = 0;
        }
        dk_voice before[DK_MAX_VOICES];
        // A byte copy, so that memcmp can prove that the slots not chosen were left untouched in
        // every field.
        std::memcpy(before, e->voice, sizeof before);

        // Called directly with a gain, past the velocity curve. Neither the kick nor 0.25 matches
        // what the slots were filled with, so the new voice can't be mistaken for an old one.
        sound(e.get(), DK_KICK, 0.25f);

        for (int i = 0; i < DK_MAX_VOICES; i++) {
            const dk_voice &v = e->voice[i];
            if (i == c.want) {
                EXPECT_EQ(v.inst, DK_KICK);
                EXPECT_EQ(v.pos, 0);
                EXPECT_EQ(v.gain, 0.25f);
                EXPECT_EQ(v.active, 1);
            } else {
                EXPECT_EQ(std::memcmp(&v, &before[i], sizeof v), 0) << "slot " << i;
            }
        }
        EXPECT_EQ(dk_hit_count(e.get(), DK_KICK), 1);
    }
}

TEST(Voices, ThirtyThirdVoiceStealsTheEarliestStarted)
{
    Engine e = make_engine();
    dk_audition(e.get(), DK_CRASH, 127);  // slot 0
    dk_audition(e.get(), DK_RIDE, 127);   // slot 1, same frame as slot 0
    render(e.get(), 10);
    for (int i = 2; i < DK_MAX_VOICES; i++)
        dk_audition(e.get(), DK_CRASH, 127);
    // This frame leaves slots 0 and 1 at position 11 and the rest at 1, so the oldest two stand
    // clearly apart.
    render(e.get(), 1);
    ASSERT_EQ(active_voices(e.get()), DK_MAX_VOICES);

    // Slots 0 and 1 tie at 11 frames, so the lower goes first. The kick there restarts at position
    // 0, which leaves slot 1 the longest played for the snare to take.
    dk_audition(e.get(), DK_KICK, 127);
    EXPECT_EQ(e->voice[0].inst, DK_KICK);
    EXPECT_EQ(e->voice[1].inst, DK_RIDE);
    dk_audition(e.get(), DK_SNARE, 127);
    EXPECT_EQ(e->voice[1].inst, DK_SNARE);
    EXPECT_EQ(active_voices(e.get()), DK_MAX_VOICES);
}

TEST(Voices, ClosedHatChokesOnlyOpenHats)
{
    Engine e = make_engine();
    dk_audition(e.get(), DK_CLOSED_HAT, 127);  // slot 0
    dk_audition(e.get(), DK_OPEN_HAT, 127);    // slot 1
    dk_audition(e.get(), DK_KICK, 127);        // slot 2
    dk_audition(e.get(), DK_OPEN_HAT, 127);    // slot 3
    render(e.get(), 5);
    ASSERT_EQ(active_voices(e.get()), 4);

    // The choke comes before the slot search: both open hats stop, freeing slots 1 and 3, and the
    // new closed hat then takes the lower one. Searching first would have put it in slot 4.
    dk_audition(e.get(), DK_CLOSED_HAT, 100);
    EXPECT_EQ(e->voice[1].inst, DK_CLOSED_HAT);  // the slot it just freed
    EXPECT_EQ(e->voice[1].pos, 0);
    EXPECT_EQ(e->voice[3].active, 0);
    EXPECT_EQ(e->voice[0].active, 1);  // closed hats do not cut each other
    EXPECT_EQ(e->voice[2].active, 1);
    EXPECT_EQ(active_voices(e.get()), 3);

    // Slot 3, freed by the choke, is now the lowest free one. The closed hats in slots 0 and 1
    // play on beside it.
    dk_audition(e.get(), DK_OPEN_HAT, 127);
    EXPECT_EQ(e->voice[3].inst, DK_OPEN_HAT);
    EXPECT_EQ(e->voice[3].pos, 0);
    EXPECT_EQ(active_voices(e.get()), 4);  // an open hat stops nothing
    // Two open hats at the start and this one: being choked takes nothing off a counter.
    EXPECT_EQ(dk_hit_count(e.get(), DK_OPEN_HAT), 3);
    EXPECT_EQ(dk_hit_count(e.get(), DK_CLOSED_HAT), 2);
}

// The total follows every counted trigger (live hits, auditions, the loop's
// events; not the clicks) and wraps with the counters.
TEST(Voices, HitTotalIsTheWrappingSumOfTheDrumsCounters)
{
    Engine e = make_engine();
    // Adds as unsigned because a counter past INT_MAX would overflow a signed sum, which is
    // undefined. The cast back gives the signed value that dk_hit_total is compared with.
    auto sum = [&] {
        uint32_t s = 0;
        for (int i = 0; i < DK_NUM_INST; i++)
            s += (uint32_t)dk_hit_count(e.get(), i);
        return (int)s;
    };
    EXPECT_EQ(dk_hit_total(e.get()), 0);
    // Set by hand to reach the wrap with one hit: INT_MAX + 1 becomes INT_MIN, and with the other
    // counters still at zero the total must be the same.
    e->hit_count[DK_KICK] = INT_MAX;
    dk_hit(e.get(), DK_KICK, 90);
    EXPECT_EQ(dk_hit_total(e.get()), INT_MIN);
    dk_audition(e.get(), DK_CLAP, 60);
    for (int s = 0; s < DK_STEPS; s += 4)  // each step auditioned as it is set
        dk_toggle_step(e.get(), s % 8 ? DK_SNARE : DK_KICK, s);
    EXPECT_EQ(dk_hit_total(e.get()), sum());
    dk_play(e.get());
    render(e.get(), 100000);  // the loop's events and the clicks
    dk_hit(e.get(), DK_RIDE, 127);
    EXPECT_GT(dk_hit_count(e.get(), DK_SNARE), 1);
    EXPECT_EQ(dk_hit_total(e.get()), sum());
}

TEST(Voices, VoiceSoundsForExactlyItsSampleLength)
{
    struct Case {
        int id;
        int frames;
    };
    // Lengths are written out rather than read from sample_len, so a changed sound length shows up
    // here. At 44100 frames a second 1323 frames are 30 ms, 3969 are 90 ms and 88200 are 2 s.
    const Case cases[] = {
        {DK_CLICK, 1323}, {DK_CLICK_ACCENT, 1323}, {DK_CLOSED_HAT, 3969}, {DK_CRASH, 88200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        Engine e = make_engine();
        sound(e.get(), c.id, 1.0f);
        // Stops one frame short: the voice must still be active with only its last frame to play,
        // and the single frame after that must free the slot. This catches an error of one in
        // either direction.
        render(e.get(), c.frames - 1);
        EXPECT_EQ(e->voice[0].active, 1);
        EXPECT_EQ(e->voice[0].pos, c.frames - 1);
        render(e.get(), 1);
        EXPECT_EQ(e->voice[0].active, 0);
    }
    Engine e = make_engine();
    sound(e.get(), DK_CLICK, 1.0f);
    render(e.get(), 1);
    for (int i = 0; i < DK_NUM_INST; i++)
        EXPECT_EQ(dk_hit_count(e.get(), i), 0);  // clicks are not counted
}

TEST(Voices, MixIsFusedSumInSlotOrderThenSaturatedScaledAndMetered)
{
    Engine e = make_engine();
    const int ids[3] = {DK_RIDE, DK_CLOSED_HAT, DK_KICK};
    const int vels[3] = {100, 90, 127};
    // Each drum gets its own seed, so that no two voices carry the same data and a swapped voice
    // or gain would change the sum.
    for (int k = 0; k < 3; k++)
        fill_fixture(e.get(), ids[k], 0x9e3779b9u * (uint32_t)(k + 1));
    dk_set_volume(e.get(), 1.3f);
    for (int k = 0; k < 3; k++)
        dk_audition(e.get(), ids[k], vels[k]);

    const int frames = 4500;  // the closed hat (3969 frames) ends inside the block
    // The filler lies far outside what tanh times 1.3 can reach, so a frame the render skipped
    // can't pass as output.
    std::vector<float> out(frames, -99.0f);
    dk_render(e.get(), out.data(), nullptr, frames);

    float level = 0.0f;
    bool unfused_differs = false;
    for (int i = 0; i < frames; i++) {
        float s = 0.0f, s_unfused = 0.0f;
        for (int k = 0; k < 3; k++) {
            // A voice past its end adds nothing: from frame 3969 on only the ride and the kick can
            // contribute, and the slot order of those left stays the same.
            if (i >= e->sample_len[ids[k]])
                continue;
            const float x = e->sample[ids[k]][i];
            const float g = velocity_gain(vels[k]);
            s = dk_fmaf(x, g, s);  // rounds once on every platform
            // The volatile store forces the product to be rounded by itself. Without it the
            // compiler might fuse the multiply and the add, and the two sums would no longer
            // differ.
            volatile float prod = x * g;
            s_unfused = s_unfused + prod;
        }
        const float y = tanhf(s * 0.9f) * 1.3f;
        ASSERT_EQ(out[i], y) << "frame " << i;
        // The meter follows the output after the volume, frame by frame: a strictly greater
        // magnitude replaces the level, anything else lets it decay.
        level = level < fabsf(y) ? fabsf(y) : level * 0.9995f;
        unfused_differs |= tanhf(s_unfused * 0.9f) * 1.3f != y;
    }
    EXPECT_TRUE(unfused_differs) << "fixture too tame to tell a fused sum from a plain one";
    EXPECT_EQ(dk_level(e.get()), level);
    EXPECT_EQ(e->voice[1].active, 0);
    EXPECT_EQ(e->voice[0].pos, frames);
}

TEST(Voices, StereoMixAddsPannedAndFadingVoicesFrameByFrameInSlotOrder)
{
    // Five voices (an odd number) panned, centred, fading and ending at
    // different frames, rendered in blocks of several sizes: each frame of
    // each channel is the fused sum over the sounding voices in slot order,
    // a fading voice's frame multiplied first by its envelope.
    Engine e = make_engine();
    struct Drum {
        int id, vel;
        float decay, pan;
    };
    // The closed hat is triggered before the open hat; the other way round it would choke it, and
    // only four voices would be left for the count below.
    const Drum drums[] = {{DK_CRASH, 110, 30.0f, -0.6f}, {DK_CLOSED_HAT, 90, 100.0f, 0.0f},
                          {DK_RIDE, 127, 25.0f, 0.8f},   {DK_SNARE, 70, 50.0f, 0.3f},
                          {DK_OPEN_HAT, 100, 40.0f, -1.0f}};
    for (const Drum &d : drums) {
        fill_fixture(e.get(), d.id, 0x9e3779b9u * (uint32_t)(d.id + 1));
        dk_set_inst_param(e.get(), d.id, DK_PARAM_DECAY, d.decay);
        dk_set_inst_param(e.get(), d.id, DK_PARAM_PAN, d.pan);
        dk_audition(e.get(), d.id, d.vel);
    }
    dk_set_volume(e.get(), 1.3f);
    // Copies are taken before the first frame, because the engine frees and moves on its own
    // voices while rendering. They keep the gains, fade and end that the reference sum needs, and
    // scanning the pool upwards puts them in slot order.
    std::vector<dk_voice> voices;
    for (const dk_voice &v : e->voice)
        if (v.active)
            voices.push_back(v);
    ASSERT_EQ(voices.size(), 5u);

    // The sizes add up to 4294 frames, so block edges fall at many places in the voices' lives.
    // The last block is cut to fit: after 39939 frames, 3000 becomes 61.
    const int sizes[] = {1000, 37, 256, 3000, 1};
    const int frames = 40000;
    std::vector<float> l, r;
    for (int done = 0, c = 0; done < frames; c++) {
        const int n = std::min(sizes[c % 5], frames - done);
        std::vector<float> bl(n), br(n);
        dk_render(e.get(), bl.data(), br.data(), n);
        l.insert(l.end(), bl.begin(), bl.end());
        r.insert(r.end(), br.begin(), br.end());
        done += n;
    }

    bool order_shows = false;
    for (int i = 0; i < frames; i++) {
        float sl = 0.0f, sr = 0.0f, back_l = 0.0f;
        for (size_t k = 0; k < voices.size(); k++) {
            const dk_voice &v = voices[k];
            if (i >= (v.shaped ? v.end : e->sample_len[v.inst]))
                continue;
            float x = e->sample[v.inst][i];
            // The envelope is worked out from the distance to the end, not multiplied up frame by
            // frame, so it doesn't depend on where blocks begin. It falls in a straight line to
            // one fade_step on the last sounding frame.
            if (v.shaped && i >= v.fade_from)
                x = x * ((float)(v.end - i) * v.fade_step);
            sl = dk_fmaf(x, v.panned ? v.gain_l : v.gain, sl);
            sr = dk_fmaf(x, v.panned ? v.gain_r : v.gain, sr);
        }
        // The same left-channel sum in reverse slot order, differing only in how it rounds. The
        // test in the condition comes before the decrement, so the unsigned index still visits 0
        // and then stops.
        for (size_t k = voices.size(); k-- > 0;) {
            const dk_voice &v = voices[k];
            if (i < (v.shaped ? v.end : e->sample_len[v.inst]))
                back_l = dk_fmaf(e->sample[v.inst][i] * (v.shaped && i >= v.fade_from
                                                             ? (float)(v.end - i) * v.fade_step
                                                             : 1.0f),
                                 v.panned ? v.gain_l : v.gain, back_l);
        }
        ASSERT_EQ(l[i], tanhf(sl * 0.9f) * 1.3f) << "frame " << i;
        ASSERT_EQ(r[i], tanhf(sr * 0.9f) * 1.3f) << "frame " << i;
        order_shows |= tanhf(back_l * 0.9f) * 1.3f != l[i];
    }
    EXPECT_TRUE(order_shows) << "fixture too tame to tell the slot order from its reverse";
    // These counts guard the setup: if changed sounds or decays kept the voices from ending or
    // fading within the render, the comparison above would pass without covering those paths.
    int ended = 0, faded = 0;
    for (const dk_voice &v : voices) {
        ended += (v.shaped ? v.end : e->sample_len[v.inst]) < frames;
        faded += v.shaped && v.fade_from < frames;
    }
    EXPECT_GE(ended, 2) << "voices end inside the render";
    EXPECT_GE(faded, 3) << "voices fade inside the render";
}

TEST(Voices, SilenceIsExactZeroAndMeterDecaysAtEveryRate)
{
    for (double rate : {8000.0, 44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        Engine e = make_engine(rate);
        dk_audition(e.get(), DK_SNARE, 127);
        // Exactly the snare's length, so its last frame is played and the frames that follow have
        // no voice at all.
        render(e.get(), e->sample_len[DK_SNARE]);
        ASSERT_EQ(active_voices(e.get()), 0);

        e->level = 0.75f;
        // The decay per frame is scaled to the rate so that the meter falls equally fast in time:
        // 0.9995 at 44100 Hz, but about 0.99725 at 8000 Hz, where each frame lasts 5.5 times as
        // long.
        const float d = (float)pow(0.9995, 44100.0 / rate);
        for (int i = 0; i < 50; i++) {
            float y = -1.0f;
            const float before = dk_level(e.get());
            dk_render(e.get(), &y, nullptr, 1);
            ASSERT_EQ(y, 0.0f);
            // Negative zero compares equal to zero, so the sign needs a check of its own.
            ASSERT_FALSE(std::signbit(y));
            ASSERT_EQ(dk_level(e.get()), before * d);
        }
        // Half-way after about 31 ms whatever the rate.
        e->level = 1.0f;
        // A factor of 0.9995 halves the level in about 1386 frames at 44100 Hz, which is 31.4 ms;
        // at 8000 Hz the same time is 251 frames.
        render(e.get(), (int)(0.0314 * rate));
        EXPECT_NEAR(dk_level(e.get()), 0.5f, 0.01f);
    }
}

TEST(Voices, MeterTakesOnlyARisingPeakAndDecaysOnEqualValues)
{
    Engine e = make_engine();
    // A constant sample gives the same output in each frame, so the level can only change through
    // the meter's own rule.
    for (int32_t i = 0; i < e->sample_len[DK_KICK]; i++)
        e->sample[DK_KICK][i] = 0.5f;
    dk_audition(e.get(), DK_KICK, 127);
    const float peak = tanhf(0.5f * 0.9f);
    float y[4];
    dk_render(e.get(), y, nullptr, 1);
    EXPECT_EQ(dk_level(e.get()), peak);
    dk_render(e.get(), y, nullptr, 1);
    EXPECT_EQ(dk_level(e.get()), peak * 0.9995f) << "an equal value decays";
    dk_render(e.get(), y, nullptr, 1);
    // The decayed level now lies below the unchanged output, so the peak counts as rising again
    // and is taken back.
    EXPECT_EQ(dk_level(e.get()), peak);
}

TEST(Voices, VolumeIsClampedAndNaNKeepsTheCurrentValue)
{
    struct Case {
        float in;
        float want;
    };
    // One engine runs through the cases in order, so NAN expects the 0 that -INFINITY left behind.
    const Case cases[] = {
        {2.0f, 1.5f},      {-1.0f, 0.0f}, {0.7f, 0.7f},      {1.5f, 1.5f},
        {INFINITY, 1.5f}, {0.0f, 0.0f},  {-INFINITY, 0.0f}, {NAN, 0.0f},
    };
    Engine e = make_engine();
    const int rev = dk_revision(e.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        dk_set_volume(e.get(), c.in);
        EXPECT_EQ(e->volume, c.want);
    }
    // Repeats the NaN case from a value other than zero, which tells keeping the volume from
    // resetting it to 0.
    dk_set_volume(e.get(), 0.6f);
    dk_set_volume(e.get(), NAN);
    EXPECT_EQ(e->volume, 0.6f);
    EXPECT_EQ(dk_revision(e.get()), rev);
}

TEST(Voices, ZeroVolumeSilencesWhileVoicesRunAndMeterDecays)
{
    Engine e = make_engine();
    fill_fixture(e.get(), DK_KICK, 7);
    dk_set_volume(e.get(), -1.0f);
    dk_audition(e.get(), DK_KICK, 127);
    e->level = 0.5f;
    std::vector<float> out(100, -1.0f);
    dk_render(e.get(), out.data(), nullptr, 100);
    for (float y : out) {
        // A negative mix times a volume of zero gives negative zero, so the sign is left out of
        // this check.
        ASSERT_EQ(fabsf(y), 0.0f);
    }
    EXPECT_EQ(e->voice[0].pos, 100);
    EXPECT_LT(dk_level(e.get()), 0.5f);
}

TEST(Voices, SecondOutputRules)
{
    // Three identical engines render the same sound with out2 null, equal to
    // out and separate; all must agree sample for sample.
    const int frames = 600;
    // The spare frame at the end of b keeps its filler unless the second output is written past
    // the requested length.
    std::vector<float> ref(frames, -7.0f), same(frames, -7.0f), a(frames, -7.0f),
        b(frames + 1, -7.0f);
    Engine engines[3] = {make_engine(), make_engine(), make_engine()};
    for (Engine &e : engines) {
        fill_fixture(e.get(), DK_SNARE, 11);
        dk_audition(e.get(), DK_SNARE, 99);
    }
    dk_render(engines[0].get(), ref.data(), nullptr, frames);
    dk_render(engines[1].get(), same.data(), same.data(), frames);
    dk_render(engines[2].get(), a.data(), b.data(), frames);
    EXPECT_EQ(std::memcmp(ref.data(), same.data(), frames * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(ref.data(), a.data(), frames * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(ref.data(), b.data(), frames * sizeof(float)), 0);
    EXPECT_EQ(b[frames], -7.0f);
    // Three silent buffers would agree as well; this makes sure there was sound to compare.
    EXPECT_NE(ref[1], 0.0f);
}

TEST(Voices, RenderWithoutFramesChangesNothing)
{
    for (int frames : {0, -1, INT_MIN}) {
        SCOPED_TRACE(frames);
        Engine e = make_engine();
        // The engine is left playing, with a fresh voice and a meter above zero, so that even a
        // single frame of progress would change some byte of it.
        dk_play(e.get());
        render(e.get(), 300);
        dk_audition(e.get(), DK_CRASH, 127);
        e->level = 0.3f;
        std::vector<unsigned char> before(sizeof(dk_engine));
        std::memcpy(before.data(), e.get(), sizeof(dk_engine));
        float out[2] = {-5.0f, -5.0f};
        dk_render(e.get(), out, out + 1, frames);
        EXPECT_EQ(out[0], -5.0f);
        EXPECT_EQ(out[1], -5.0f);
        EXPECT_EQ(std::memcmp(before.data(), e.get(), sizeof(dk_engine)), 0);
    }
}

TEST(Voices, AuditionNeverRecordsButCountsAndHitRecordsOnlyWhileRecording)
{
    Engine e = make_engine();
    dk_hit(e.get(), DK_SNARE, 127);  // stopped: sounds only
    dk_play(e.get());
    dk_hit(e.get(), DK_SNARE, 127);  // playing, not recording: sounds only
    EXPECT_EQ(dk_event_count(e.get()), 0);
    EXPECT_EQ(dk_revision(e.get()), 0);

    dk_set_recording(e.get(), 1);
    // Read once recording is on, so that the differences below come from the triggers alone.
    const int rev = dk_revision(e.get());
    dk_audition(e.get(), DK_SNARE, 127);
    EXPECT_EQ(dk_event_count(e.get()), 0);
    EXPECT_EQ(dk_revision(e.get()), rev);
    dk_hit(e.get(), DK_KICK, 127);
    EXPECT_EQ(dk_event_count(e.get()), 1);
    EXPECT_EQ(dk_revision(e.get()), rev + 1);
    // The stopped hit, the playing hit and the audition all count, though none of them was
    // recorded.
    EXPECT_EQ(dk_hit_count(e.get(), DK_SNARE), 3);
    EXPECT_EQ(dk_hit_count(e.get(), DK_KICK), 1);
}

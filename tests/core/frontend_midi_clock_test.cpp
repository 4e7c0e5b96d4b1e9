// The MIDI clock through the entry points. Sent: 24 clocks a beat at the
// tempo, each at its exact place (a microsecond at most from the ideal, the
// phase carried across frames and tempo changes), Start, Stop, Continue and
// the song position with the transport. Followed: an outside clock read in
// whole frames drives the tempo and the playhead within the follower's
// stated bounds, Start, Stop, Continue and the song position drive the
// transport, a clock that stops pauses it.
#include "engine_internal.h"
#include "frontend_midi_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t CLOCK = 0xF8, START = 0xFA, CONTINUE = 0xFB, STOP = 0xFC, SONG_POSITION = 0xF2;

double clock_us(double bpm) { return 60e6 / (bpm * 24.0); }

class FrontendMidiClock : public MidiTest {
protected:
    Bytes save_state()
    {
        Bytes s(retro_serialize_size());
        EXPECT_TRUE(retro_serialize(s.data(), s.size()));
        return s;
    }

    // The messages written in frame `frame` (frontend_record::video_frames then).
    std::vector<MidiMessage> in_frame(int frame) const
    {
        std::vector<MidiMessage> some;
        for (const MidiMessage &m : sent())
            if (m.frame == frame)
                some.push_back(m);
        return some;
    }

    // The transport's messages of the frame, clocks and notes left out.
    std::vector<Bytes> transport(int frame) const
    {
        std::vector<Bytes> t;
        for (const MidiMessage &m : in_frame(frame))
            if (m.bytes[0] >= 0xF0 && m.bytes[0] != CLOCK)
                t.push_back(m.bytes);
        return t;
    }

    uint64_t frame_us(int frame) const { return sample_us((double)frame * FRAME_SAMPLES); }
};

// ---- Sending ------------------------------------------------------------------------------

TEST_F(FrontendMidiClock, SentClocksAreTwentyFourABeatEachAtItsExactPlace)
{
    for (int bpm : {40, 100, 123, 240}) {
        SCOPED_TRACE(bpm);
        reset_core_state();
        fe_reset_record();
        midi_options("disabled", "all", "send");
        boot();
        dk_set_bpm(eng, bpm);
        run_frames(600);  // ten seconds
        const std::vector<MidiMessage> clocks = midi_with_status(sent(), CLOCK);
        const double ideal = clock_us(bpm);
        ASSERT_NEAR((double)clocks.size(), 10.0 * bpm * 24.0 / 60.0, 1.0);
        double worst = 0.0;
        for (size_t n = 0; n < clocks.size(); n++) {
            worst = std::max(worst, std::fabs((double)clocks[n].us - (double)clocks[0].us - n * ideal));
            // Within the frame that wrote it.
            EXPECT_GE(clocks[n].us, frame_us(clocks[n].frame));
            EXPECT_LT(clocks[n].us, frame_us(clocks[n].frame + 1));
        }
        EXPECT_LE(worst, 1.0) << "microseconds from the ideal";
        shutdown();
    }
}

TEST_F(FrontendMidiClock, ATempoChangeKeepsTheShareOfTheClockStillToGo)
{
    midi_options("disabled", "all", "send");
    boot();
    run_frames(100);
    const size_t before = midi_with_status(sent(), CLOCK).size();
    const uint64_t change = frame_us(fe.video_frames);
    dk_set_bpm(eng, 150);
    run_frames(100);
    const std::vector<MidiMessage> clocks = midi_with_status(sent(), CLOCK);
    const MidiMessage &last_old = clocks[before - 1], &first_new = clocks[before];
    // The clock that was due at 100 BPM comes sooner by the tempos' ratio.
    const double due_old = (double)last_old.us + clock_us(100) - (double)change;
    EXPECT_NEAR((double)first_new.us - (double)change, due_old * 100.0 / 150.0, 1.0);
    for (size_t n = before + 1; n < clocks.size(); n++)
        EXPECT_NEAR((double)(clocks[n].us - clocks[n - 1].us), clock_us(150), 1.0) << n;
}

TEST_F(FrontendMidiClock, TheTransportGoesOutWithTheClock)
{
    midi_options("enabled", "all", "send");
    boot();
    dk_toggle_step(eng, DK_KICK, 0);  // a kick on the downbeat
    run();
    EXPECT_EQ(transport(0), (std::vector<Bytes>{{SONG_POSITION, 0, 0}})) << "the receiver told where we stand";
    run_frames(4);

    // Play: Start at the frame's start, the first clock with it, the
    // downbeat's kick after them.
    run(pad::L);
    int f = fe.video_frames - 1;
    std::vector<MidiMessage> m = in_frame(f);
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0].bytes, Bytes{START});
    EXPECT_EQ(m[1].bytes, Bytes{CLOCK});
    EXPECT_EQ(m[2].bytes, (Bytes{0x99, 36, 127}));
    EXPECT_EQ(m[0].us, frame_us(f));
    EXPECT_EQ(m[2].us, frame_us(f));
    run_frames(30);

    // Stop: Stop, and the song position it went back to.
    run(pad::L);
    EXPECT_EQ(transport(fe.video_frames - 1), (std::vector<Bytes>{{STOP}, {SONG_POSITION, 0, 0}}));
    run_frames(10);

    // A count-in: Start where the loop starts, within the frame, with the
    // first clock and the downbeat's kick.
    dk_set_count_in(eng, 1);
    dk_set_bpm(eng, 97);  // a bar that ends within a frame
    run(pad::R);
    int started = -1;
    for (int k = 0; k < 200 && started < 0; k++) {
        run();
        if (!transport(fe.video_frames - 1).empty())
            started = fe.video_frames - 1;
    }
    ASSERT_GE(started, 0);
    m = in_frame(started);
    EXPECT_EQ(transport(started), std::vector<Bytes>{{START}});
    const std::vector<MidiMessage> kicks = midi_with_status(m, 0x99);
    ASSERT_EQ(kicks.size(), 1u);
    EXPECT_GT(kicks[0].us, frame_us(started)) << "the count-in ends within the frame";
    const auto start = std::find_if(m.begin(), m.end(), [](const MidiMessage &x) { return x.bytes[0] == START; });
    ASSERT_TRUE(start != m.end() && start + 1 != m.end());
    EXPECT_EQ(start->us, kicks[0].us);
    EXPECT_EQ(start[1].bytes, Bytes{CLOCK});
    EXPECT_EQ(start[1].us, kicks[0].us);

    // The playhead put back while playing (a state loaded): Stop, where it
    // is now, Continue and a clock at the frame's start.
    run_frames(40);
    const Bytes state = save_state();
    const double at = dk_position(eng);
    run_frames(20);
    ASSERT_TRUE(retro_unserialize(state.data(), state.size()));
    run();
    f = fe.video_frames - 1;
    const int sixteenth = (int)(at / 24.0);
    EXPECT_EQ(transport(f), (std::vector<Bytes>{{STOP}, {SONG_POSITION, (uint8_t)sixteenth, 0}, {CONTINUE}}));
    m = in_frame(f);
    EXPECT_EQ(m[3].bytes, Bytes{CLOCK});
    EXPECT_EQ(m[3].us, frame_us(f));

    // Sending switched off while playing: the receiver stops.
    midi_options("enabled", "all", "off");
    fe_config.options_updated = true;
    run();
    EXPECT_EQ(transport(fe.video_frames - 1), std::vector<Bytes>{{STOP}});
    run_frames(20);
    EXPECT_TRUE(midi_with_status(in_frame(fe.video_frames - 1), CLOCK).empty());
}

// In song mode the song position counts the entries before the current one.
TEST_F(FrontendMidiClock, TheSongPositionCountsTheSong)
{
    midi_options("disabled", "all", "send");
    boot();
    dk_select_pattern(eng, 1);
    dk_set_pattern_length(eng, 12);  // three beats
    dk_select_pattern(eng, 0);
    dk_insert_song_entry(eng, 0, 1, 2);  // pattern 2 twice
    dk_insert_song_entry(eng, 1, 0, 1);
    dk_set_song_mode(eng, 1);
    run();
    run(pad::L);
    while (dk_song_position(eng) != 1)
        run();
    run_frames(30);
    const Bytes state = save_state();
    const double at = dk_position(eng);
    run_frames(10);
    ASSERT_TRUE(retro_unserialize(state.data(), state.size()));
    run();
    const int sixteenths = 2 * 12 + (int)(at / 24.0);
    EXPECT_EQ(transport(fe.video_frames - 1),
              (std::vector<Bytes>{{STOP}, {SONG_POSITION, (uint8_t)sixteenths, 0}, {CONTINUE}}));
}

// ---- Following ----------------------------------------------------------------------------

// An outside clock at `bpm`: clock n leaves at t0 + n * P frames and is read
// by the first frame that starts after it (each frame's start moved by up to
// `jitter` frames, from a fixed sequence).
struct OutsideClock {
    double bpm, t0, jitter;
    uint32_t seed = 12345;
    int next = 0;

    double period() const { return 150.0 / bpm; }
    // The clocks that arrived before frame k starts.
    int arrived(int k)
    {
        seed = seed * 1103515245u + 12345u;
        const double j = ((double)((seed >> 16) & 0x7FFF) / 32767.0 * 2.0 - 1.0) * jitter;
        int n = 0;
        while (t0 + next * period() <= k + j) {
            next++;
            n++;
        }
        return n;
    }
    // The outside song position at the start of frame k, in ticks since clock 0.
    double ticks(double k) const { return (k - t0) / period() * 4.0; }
};

// The ticks from a to b the short way round a loop of `loop` ticks.
double loop_distance(double a, double b, double loop)
{
    double d = std::fmod(a - b, loop);
    if (d < 0)
        d += loop;
    return std::min(d, loop - d);
}

// The follower's stated bounds, ten seconds after a steady clock starts
// (with Start, so that the loop plays from its first clock): the tempo shown
// within 0.4 BPM (a whole-BPM clock shows steady), the tempo played within
// 1 BPM, the playhead within 3 ticks of the clock's position (a clock is
// 4); from 40 to 240 BPM, read in whole frames with and without jitter in
// the frames' start.
TEST_F(FrontendMidiClock, AFollowedClockSetsTheTempoAndThePlayheadWithinTheBounds)
{
    std::vector<double> tempos = {149.7, 150.0, 239.0};
    for (double bpm = 40.0; bpm <= 240.0; bpm += 6.7)
        tempos.push_back(bpm);
    double worst_shown = 0, worst_tempo = 0, worst_ticks = 0;
    for (const double bpm : tempos) {
        for (const double jitter : {0.0, 0.3}) {
            SCOPED_TRACE(testing::Message() << bpm << " BPM, jitter " << jitter);
            reset_core_state();
            fe_reset_record();
            midi_options("disabled", "all", "follow");
            boot();
            OutsideClock clock{bpm, 3.37, jitter};
            send({START});
            double shown = 0, tempo = 0, ticks = 0;
            for (int k = 0; k < 900; k++) {
                for (int n = clock.arrived(k); n > 0; n--)
                    send({CLOCK});
                run();
                if (k < 600)
                    continue;  // ten seconds to settle
                shown = std::max(shown, std::fabs(midi_follower.rate * 150.0 - bpm));
                tempo = std::max(tempo, std::fabs(eng->bpm - bpm));
                ticks = std::max(ticks, loop_distance(dk_position(eng), clock.ticks(k + 1), DK_LOOP_TICKS));
                ASSERT_TRUE(dk_playing(eng));
            }
            EXPECT_LE(shown, 0.4);
            EXPECT_LE(tempo, 1.0);
            EXPECT_LE(ticks, 3.0);
            if (bpm == std::floor(bpm)) {
                EXPECT_EQ(shown_bpm(), (int)bpm);
            }
            worst_shown = std::max(worst_shown, shown);
            worst_tempo = std::max(worst_tempo, tempo);
            worst_ticks = std::max(worst_ticks, ticks);
            shutdown();
        }
    }
    std::printf("clock followed at %zu tempos from 40 to 240 BPM: tempo shown within %.3f BPM, played within "
                "%.3f BPM, playhead within %.2f ticks\n", tempos.size(), worst_shown, worst_tempo, worst_ticks);
}

TEST_F(FrontendMidiClock, AFollowedTempoChangeIsFollowedWithinTenSeconds)
{
    struct Case {
        double from, to;
    };
    for (const Case c : {Case{120, 140}, Case{140, 90}, Case{100, 103}, Case{60, 240}, Case{240, 40}}) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        reset_core_state();
        fe_reset_record();
        midi_options("disabled", "all", "follow");
        boot();
        OutsideClock clock{c.from, 0.5, 0.3};
        send({START});
        double worst_shown = 0, worst_ticks = 0;
        for (int k = 0; k < 1800; k++) {
            if (k == 600) {
                // The outside clock changes its period from the clock due next.
                const double due = clock.t0 + clock.next * clock.period();
                clock.bpm = c.to;
                clock.t0 = due - clock.next * clock.period();
            }
            for (int n = clock.arrived(k); n > 0; n--)
                send({CLOCK});
            run();
            if (k < 1200)
                continue;
            worst_shown = std::max(worst_shown, std::fabs(midi_follower.rate * 150.0 - c.to));
            worst_ticks = std::max(worst_ticks, loop_distance(dk_position(eng), clock.ticks(k + 1), DK_LOOP_TICKS));
        }
        EXPECT_LE(worst_shown, 0.4);
        EXPECT_LE(worst_ticks, 3.0);
        std::printf("clock followed from %.0f to %.0f BPM: ten seconds on, tempo shown within %.3f BPM, "
                    "playhead within %.2f ticks\n", c.from, c.to, worst_shown, worst_ticks);
        shutdown();
    }
}

TEST_F(FrontendMidiClock, StartStopContinueAndTheSongPositionDriveTheTransport)
{
    midi_options("disabled", "all", "follow");
    boot();
    OutsideClock clock{120.0, 0.2, 0.0};
    auto frames = [&](int n, bool clocks = true) {
        for (int i = 0; i < n; i++) {
            const int arrived = clock.arrived(fe.video_frames);
            for (int c = 0; clocks && c < arrived; c++)
                send({CLOCK});
            run();
        }
    };
    frames(300);  // the clock runs, the transport stands
    EXPECT_FALSE(dk_playing(eng));
    EXPECT_EQ(shown_bpm(), 120);

    // Start plays from the song's start at the first clock after it.
    send({START});
    frames(2);
    EXPECT_TRUE(dk_playing(eng));
    EXPECT_LE(dk_position(eng), 8.0);
    frames(120);
    EXPECT_TRUE(dk_playing(eng));

    // Stop stops; the song position pointer and Continue play from there.
    send({STOP});
    frames(1);
    EXPECT_FALSE(dk_playing(eng));
    send({SONG_POSITION, 8, 0, CONTINUE});  // two beats in
    frames(1);
    ASSERT_TRUE(dk_playing(eng));
    EXPECT_GE(dk_position(eng), 192.0);
    EXPECT_LE(dk_position(eng), 192.0 + 8.0);

    // A song position while running puts the playhead there.
    frames(60);
    send({SONG_POSITION, 16, 0});  // four beats in
    frames(1);
    EXPECT_GE(dk_position(eng), 384.0);
    EXPECT_LE(dk_position(eng), 384.0 + 8.0);

    // The clock stops: half a second later the transport pauses where it
    // is, and goes on with the next clock.
    frames(29, false);
    EXPECT_TRUE(dk_playing(eng));
    const double paused = dk_position(eng);
    frames(11, false);
    EXPECT_FALSE(dk_playing(eng));
    EXPECT_EQ(eng->bpm, 120.0) << "a clock lost leaves a whole tempo";
    clock.next = 0;
    clock.t0 = fe.video_frames + 0.5;
    frames(2);
    ASSERT_TRUE(dk_playing(eng));
    EXPECT_NEAR(dk_position(eng), paused, 12.0);

    // The controller plays while the outside transport stands.
    send({STOP});
    frames(1);
    run(pad::L);
    frames(30);
    EXPECT_TRUE(dk_playing(eng));
}

}  // namespace

// MIDI in and out through the entry points: drum notes play (and record) as
// pads do, pattern notes select patterns, the channel filters, the parser
// survives what a stream may hold; every drum heard goes out as a note at
// its place in the frame with its note-off 50 ms later; run-ahead plays the
// same notes without reading a byte twice or sending one twice, netplay
// drops MIDI in; the parser and the follower go into the state.
#include "frontend_midi_fixture.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

struct Heard {
    int inst, vel;
    bool operator==(const Heard &o) const { return inst == o.inst && vel == o.vel; }
};

std::vector<Heard> live_hits(const std::vector<dk_hit_info> &hits)
{
    std::vector<Heard> h;
    for (const dk_hit_info &x : hits)
        if (x.live)
            h.push_back({x.inst, x.vel});
    return h;
}

void PrintTo(const Heard &h, std::ostream *os) { *os << "{" << h.inst << ", " << h.vel << "}"; }

class FrontendMidi : public MidiTest {
protected:
    Bytes save_state()
    {
        Bytes s(retro_serialize_size());
        EXPECT_TRUE(retro_serialize(s.data(), s.size()));
        return s;
    }
};

// ---- MIDI in ----------------------------------------------------------------------------

TEST_F(FrontendMidi, NotesInPlayTheirDrumsOnTheChosenChannel)
{
    struct Case {
        const char *name;
        const char *channel;
        std::vector<Bytes> frames;             // bytes arriving before each frame
        std::vector<std::vector<Heard>> heard;  // the drums each frame plays
    };
    const Case cases[] = {
        {"a drum note at its velocity", "all", {{0x99, 36, 100}}, {{{DK_KICK, 100}}}},
        {"running status; velocity 0 is a note-off", "all", {{0x99, 36, 100, 38, 0, 42, 80}},
         {{{DK_KICK, 100}, {DK_CLOSED_HAT, 80}}}},
        {"every General MIDI drum note has its drum", "all", {{0x99, 35, 1, 40, 127, 44, 9, 57, 64}},
         {{{DK_KICK, 1}, {DK_SNARE, 127}, {DK_CLOSED_HAT, 9}, {DK_CRASH, 64}}}},
        {"notes that are no drum, note-offs, controllers, programs, pressure, bends", "all",
         {{0x99, 60, 100, 0x99, 34, 100, 0x89, 36, 64, 0xB9, 36, 100, 0xC9, 36, 0xD9, 36, 0xE9, 36, 100}},
         {{}}},
        {"real-time bytes inside a message", "all", {{0x99, 0xF8, 36, 0xFE, 100, 0xFA}}, {{{DK_KICK, 100}}}},
        {"system exclusive skipped, no running status after it", "all",
         {{0x99, 38, 90, 0xF0, 0x7E, 36, 100, 0xF7, 36, 100, 0x99, 39, 70}},
         {{{DK_SNARE, 90}, {DK_CLAP, 70}}}},
        {"a status ends system exclusive", "all", {{0xF0, 1, 2, 0x99, 36, 50}}, {{{DK_KICK, 50}}}},
        {"data before any status", "all", {{36, 100, 0x99, 38, 90}}, {{{DK_SNARE, 90}}}},
        {"system common ends running status", "all", {{0x99, 36, 100, 0xF1, 5, 38, 90, 0xF2, 1, 2, 38, 90}},
         {{{DK_KICK, 100}}}},
        {"a message across two frames", "all", {{0x99, 36}, {100, 38, 60}}, {{}, {{DK_KICK, 100}, {DK_SNARE, 60}}}},
        {"channel 10 only", "10", {{0x99, 36, 100, 0x90, 38, 90}}, {{{DK_KICK, 100}}}},
        {"channel 1 only", "1", {{0x99, 36, 100, 0x90, 38, 90}}, {{{DK_SNARE, 90}}}},
        {"an option value that is no channel means all", "17", {{0x95, 36, 100}}, {{{DK_KICK, 100}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_core_state();
        midi_options("disabled", c.channel, "off");
        boot();
        for (size_t f = 0; f < c.frames.size(); f++) {
            send(c.frames[f]);
            run();
            EXPECT_EQ(live_hits(played()), c.heard[f]) << "frame " << f;
        }
        EXPECT_TRUE(fe_midi_in.empty());
        shutdown();
    }
}

TEST_F(FrontendMidi, PatternNotesSelectPatternsOnAnyChannel)
{
    midi_options("disabled", "10", "off");
    boot();
    send({0x92, 3, 64});  // channel 3, pattern 4
    run();
    EXPECT_EQ(dk_pattern(eng), 3);
    send({0x9F, 15, 1, 0x92, 0, 0});  // pattern 16; velocity 0 selects nothing
    run();
    EXPECT_EQ(dk_pattern(eng), 15);
    EXPECT_TRUE(live_hits(played()).empty());

    // While playing, the switch waits for the end of the pass, as R3's does.
    run(pad::L);
    send({0x99, 1, 100});
    run();
    EXPECT_EQ(dk_pattern(eng), 15);
    EXPECT_EQ(dk_queued_pattern(eng), 1);
}

// A drum note is a pad hit in the frame it arrives: recorded at the same
// place, heard and drawn the same.
TEST_F(FrontendMidi, ANoteRecordsAsAPadHitInItsFrame)
{
    struct Run {
        Bytes image;
        std::vector<std::vector<int16_t>> audio;
        std::vector<uint64_t> pictures;
    };
    auto session = [&](bool by_midi) {
        reset_core_state();
        fe_reset_record();
        fe_config.digest_pictures = true;
        midi_options("disabled", "all", "off");
        boot();
        run(pad::R);  // recording starts when R is let go
        for (int f = 1; f < 90; f++) {
            const bool hit = f == 40 || f == 57;
            if (hit && by_midi)
                send({0x99, 36, 127});
            run(hit && !by_midi ? pad::B : 0);
        }
        Run r{current_image(), fe.audio, fe.pictures};
        shutdown();
        remove_file(file);  // the next session starts from the same nothing
        return r;
    };
    const Run pad = session(false);
    const Run midi = session(true);
    ASSERT_GE(pad.image.size(), 11u);
    EXPECT_EQ(pad.image[9], 2) << "both hits recorded";
    EXPECT_EQ(midi.image, pad.image);
    EXPECT_TRUE(midi.audio == pad.audio);
    EXPECT_TRUE(midi.pictures == pad.pictures);
}

// ---- MIDI out -------------------------------------------------------------------------

// A pattern whose hits land between frames' starts (humanised), with two
// drums struck faster than their note-offs, played live and from the loop:
// every hit the render started goes out at its frame's sample, channel 10,
// and every note ends 50 ms later or when its drum is struck again.
TEST_F(FrontendMidi, EveryDrumHeardGoesOutAtItsPlaceWithItsNoteOff)
{
    midi_options("enabled", "all", "off");
    boot();
    for (int step : {0, 4, 8, 9, 12, 16, 20, 22, 24, 28})
        dk_toggle_step(eng, DK_KICK, step);
    for (int step = 0; step < 32; step += 2)
        dk_toggle_step(eng, DK_CLOSED_HAT, step);
    dk_toggle_step(eng, DK_SNARE, 8);
    dk_set_step_ratchet(eng, DK_SNARE, 8, 4);
    dk_set_humanize(eng, 12.0f, 20);
    dk_set_bpm(eng, 137);
    run_frames(5);  // the auditions of the steps set while stopped, and their note-offs

    struct Note {
        int64_t sample;
        int inst, vel;
    };
    std::vector<Note> expected;
    const int first = fe.video_frames;
    constexpr int FRAMES = 360;
    for (int f = 0; f < FRAMES; f++) {
        if (f == 90)
            send({0x99, 38, 77});  // a MIDI note goes out again
        if (f == 120)
            send({0x99, 42, 100, 42, 60});  // a drum struck twice at once
        // A live kick, then another before its note-off.
        run(f == 3 ? pad::L : f == 50 || f == 52 ? pad::B : 0);
        const int64_t start = (int64_t)(first + f) * FRAME_SAMPLES;
        for (const dk_hit_info &h : played())
            expected.push_back({start + h.frame, h.inst, h.vel});
    }
    ASSERT_GT(expected.size(), 50u);

    std::vector<MidiMessage> all = sent();
    all.erase(std::remove_if(all.begin(), all.end(), [&](const MidiMessage &m) { return m.frame < first; }),
              all.end());
    std::vector<MidiMessage> ons = midi_with_status(all, 0x99);
    ASSERT_EQ(ons.size(), expected.size());
    for (size_t k = 0; k < ons.size(); k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(ons[k].us, sample_us((double)expected[k].sample));
        EXPECT_EQ(ons[k].bytes, (Bytes{0x99, (uint8_t)dk_inst_gm_note[expected[k].inst], (uint8_t)expected[k].vel}));
    }
    // Each note ends 50 ms after it began, or just before its drum sounds again.
    std::vector<uint64_t> want_offs;
    for (size_t k = 0; k < expected.size(); k++) {
        int64_t off = expected[k].sample + NOTE_OFF_SAMPLES;
        for (size_t j = k + 1; j < expected.size(); j++)
            if (expected[j].inst == expected[k].inst) {
                off = std::min(off, expected[j].sample);
                break;
            }
        if (off < (int64_t)(first + FRAMES) * FRAME_SAMPLES)
            want_offs.push_back(sample_us((double)off) * 16 + (uint64_t)expected[k].inst);
    }
    std::vector<uint64_t> offs;
    for (const MidiMessage &m : midi_with_status(all, 0x89)) {
        EXPECT_EQ(m.bytes.size(), 3u);
        EXPECT_EQ(m.bytes[2], 0);
        offs.push_back(m.us * 16 + (uint64_t)dk_gm_note_to_inst(m.bytes[1]));
    }
    std::sort(want_offs.begin(), want_offs.end());
    std::sort(offs.begin(), offs.end());
    EXPECT_EQ(offs, want_offs);
    EXPECT_EQ(all.size(), ons.size() + offs.size()) << "nothing but notes";
    // A note ends before its drum begins another, at the same time too.
    bool sounding[128] = {};
    for (const MidiMessage &m : all) {
        EXPECT_NE(sounding[m.bytes[1]], m.bytes[0] == 0x99) << "at " << m.us;
        sounding[m.bytes[1]] = m.bytes[0] == 0x99;
    }
    // Each message lies within the frame that wrote it, in time order.
    for (size_t k = 0; k < all.size(); k++) {
        EXPECT_GE(all[k].us, sample_us((double)all[k].frame * FRAME_SAMPLES));
        EXPECT_LT(all[k].us, sample_us((double)(all[k].frame + 1) * FRAME_SAMPLES));
        if (k > 0) {
            EXPECT_GE(all[k].us, all[k - 1].us);
        }
    }
}

TEST_F(FrontendMidi, NothingGoesOutWithTheOptionOffButTheNoteOffsOwed)
{
    midi_options("disabled", "all", "off");
    boot();
    run(pad::B);
    run_frames(10);
    EXPECT_TRUE(fe.midi_out.empty());
    EXPECT_EQ(fe.midi_flushes, 0);

    midi_options("enabled", "all", "off");
    fe_config.options_updated = true;
    run(pad::A);
    midi_options("disabled", "all", "off");
    fe_config.options_updated = true;
    run(pad::B);  // not sent
    run_frames(5);
    const std::vector<MidiMessage> all = sent();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].bytes, (Bytes{0x99, 38, 127}));
    EXPECT_EQ(all[1].bytes, (Bytes{0x89, 38, 0}));
    EXPECT_EQ(all[1].us - all[0].us, sample_us(NOTE_OFF_SAMPLES));

    // Output down: nothing is owed to it, nothing is written.
    midi_options("enabled", "all", "off");
    fe_config.options_updated = true;
    run(pad::A);
    fe_config.midi_output = false;
    run_frames(5);
    fe_config.midi_output = true;
    run_frames(5);
    EXPECT_EQ(sent().size(), 3u);
}

// ---- Replays ---------------------------------------------------------------------------

// Bytes arriving over a session: notes, a pattern note, and a clock (with
// the follower on) whose Start plays the loop; everything goes out again.
Bytes arriving(int f)
{
    Bytes b;
    if (f % 2 == 0)
        b.push_back(0xF8);
    if (f == 12)
        b.insert(b.end(), {0x99, 36, 90});
    if (f == 20)
        b.insert(b.end(), {0xFA});
    if (f == 31)
        b.insert(b.end(), {0x99, 38});  // the velocity comes a frame later
    if (f == 32)
        b.insert(b.end(), {70, 42, 50});
    if (f == 47)
        b.insert(b.end(), {0x90, 2, 100});
    return b;
}

class FrontendMidiReplay : public FrontendMidi {
protected:
    void SetUp() override
    {
        FrontendMidi::SetUp();
        fe_config.av_enable = 0;
        midi_options("enabled", "all", "follow");
    }

    std::vector<int16_t> frame()
    {
        fe.audio.clear();
        run();
        return fe.audio.at(0);
    }

    Bytes state(int context)
    {
        fe_config.savestate_context = context;
        const Bytes s = save_state();
        fe_config.savestate_context = RETRO_SAVESTATE_CONTEXT_NORMAL;
        return s;
    }

    void load(const Bytes &s, int context)
    {
        fe_config.savestate_context = context;
        EXPECT_TRUE(retro_unserialize(s.data(), s.size()));
        fe_config.savestate_context = RETRO_SAVESTATE_CONTEXT_NORMAL;
    }

    static constexpr int FRAMES = 150;
    std::vector<std::vector<int16_t>> plain_audio;
    std::vector<midi_byte> plain_out;

    // A loop for the follower's Start to play.
    void boot_with_loop()
    {
        boot();
        for (int step = 0; step < 32; step += 3)
            dk_toggle_step(eng, step % 2 ? DK_CLOSED_HAT : DK_KICK, step);
    }

    void run_plain()
    {
        boot_with_loop();
        for (int f = 0; f < FRAMES; f++) {
            send(arriving(f));
            plain_audio.push_back(frame());
        }
        plain_out = fe.midi_out;
        shutdown();
        remove_file(file);
        reset_core_state();
        fe_reset_record();
    }
};

TEST_F(FrontendMidiReplay, RunAheadReadsEachByteOnceAndSendsOnce)
{
    run_plain();
    const std::vector<MidiMessage> ons = midi_with_status(midi_messages(plain_out), 0x99);
    ASSERT_TRUE(std::any_of(ons.begin(), ons.end(), [](const MidiMessage &m) { return m.frame > 40 && m.bytes[1] == 36; }))
        << "the loop's kicks went out";
    boot_with_loop();
    for (int f = 0; f < FRAMES; f++) {
        SCOPED_TRACE(f);
        // The frame that stands takes the bytes that came; the frame run
        // ahead, with the next frame's bytes already waiting, reads none.
        send(arriving(f));
        EXPECT_TRUE(frame() == plain_audio[(size_t)f]);
        const Bytes s = state(RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE);
        send(arriving(f + 1));
        const size_t waiting = fe_midi_in.size();
        frame();
        EXPECT_EQ(fe_midi_in.size(), waiting);
        load(s, RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE);
        fe_midi_in.clear();
    }
    EXPECT_EQ(fe.midi_out.size(), plain_out.size());
    for (size_t k = 0; k < std::min(fe.midi_out.size(), plain_out.size()); k++) {
        EXPECT_EQ(fe.midi_out[k].byte, plain_out[k].byte) << k;
        EXPECT_EQ(fe.midi_out[k].delta, plain_out[k].delta) << k;
    }
}

TEST_F(FrontendMidiReplay, NetplayDropsMidiInTellsItOnceAndItsReplaysSendNothing)
{
    // Netplay carries no MIDI to the other player: what the port brings is
    // read and dropped, so both machines play only what the buttons play.
    boot_with_loop();
    const int kicks = dk_hit_count(eng, DK_KICK);
    std::vector<Bytes> states;
    std::vector<std::vector<int16_t>> first_run;
    for (int f = 0; f < 60; f++) {
        states.push_back(state(RETRO_SAVESTATE_CONTEXT_ROLLBACK_NETPLAY));
        send(arriving(f));
        first_run.push_back(frame());
        EXPECT_TRUE(fe_midi_in.empty()) << "the port is read dry at " << f;
    }
    EXPECT_TRUE(dk_hit_count(eng, DK_KICK) == kicks && !dk_playing(eng))
        << "neither the note nor the clock's Start played";
    const auto told = std::count_if(fe.messages.begin(), fe.messages.end(), [](const auto &m) {
        return m.text == "MIDI in is not played during netplay";
    });
    EXPECT_EQ(told, 1);
    const size_t written = fe.midi_out.size();
    EXPECT_GT(written, 0u) << "the clock still goes out";

    // Back to frame 10 and on to 60 again: the same sound, nothing read from
    // the port (new bytes wait for a frame that stands), nothing written.
    load(states[10], RETRO_SAVESTATE_CONTEXT_ROLLBACK_NETPLAY);
    send({0x99, 49, 100});
    for (int f = 10; f < 60; f++)
        EXPECT_TRUE(frame() == first_run[(size_t)f]) << f;
    EXPECT_EQ(fe_midi_in.size(), 3u);
    EXPECT_EQ(fe.midi_out.size(), written);
}

// ---- The state -------------------------------------------------------------------------

TEST_F(FrontendMidi, TheParserAndTheFollowerGoIntoTheState)
{
    midi_options("enabled", "all", "follow");
    boot();
    for (int f = 0; f < 200; f++) {
        if (f % 2 == 0)
            send({0xF8});
        if (f == 100)
            send({0xFA});
        if (f == 150)
            send({0x99, 36});  // half a message at the save
        run();
    }
    ASSERT_TRUE(midi_follower.locked && midi_follower.running);
    ASSERT_EQ(midi_parser.status, 0x99);
    ASSERT_EQ(midi_parser.count, 1);
    const Bytes state = save_state();

    auto play_on = [&] {
        std::vector<std::vector<int16_t>> audio;
        for (int f = 0; f < 200; f++) {
            if (f == 0)
                send({100, 38, 90});
            if (f % 2 == 0 && f < 120)
                send({0xF8});
            if (f == 130)
                send({0xFC});
            fe.audio.clear();
            run();
            audio.push_back(fe.audio.at(0));
        }
        return std::make_pair(audio, save_state());
    };
    const auto first = play_on();
    midi_state_reset();  // what the state must bring back
    ASSERT_TRUE(retro_unserialize(state.data(), state.size()));
    EXPECT_EQ(midi_parser.count, 1);
    const auto again = play_on();
    EXPECT_EQ(again.first, first.first);
    EXPECT_EQ(again.second, first.second);
}

TEST_F(FrontendMidi, AStateWithMidiFieldsOutOfRangeIsRefused)
{
    midi_options("disabled", "all", "follow");
    boot();
    for (int f = 0; f < 30; f++) {
        send({0xF8});
        run();
    }
    const Bytes good = save_state();
    // Where a field lies: the first byte that differs when it changes.
    auto where = [&](const std::function<void()> &change) {
        const MidiParser p = midi_parser;
        const MidiFollower f = midi_follower;
        change();
        const Bytes b = save_state();
        midi_parser = p;
        midi_follower = f;
        size_t i = 0;
        while (i < good.size() && good[i] == b[i])
            i++;
        EXPECT_LT(i, good.size()) << "the field is not in the state";
        return i;
    };
    const size_t count = where([] { midi_parser.count = 1; });
    const size_t status = where([] { midi_parser.status = 0x90; });
    // Two rates whose lowest bytes differ: one of them differs from the
    // good state's in the field's first byte.
    const size_t rate = std::min(where([] { midi_follower.rate = 1.0 + 0x01 * 0x1p-52; }),
                                 where([] { midi_follower.rate = 1.0 + 0x02 * 0x1p-52; }));
    ASSERT_LT(rate + 8, good.size());
    struct Case {
        const char *name;
        std::function<void(Bytes &)> damage;
    };
    const Case cases[] = {
        {"two data bytes collected", [&](Bytes &b) { b[count] = 2; }},
        {"a status past 0xF3", [&](Bytes &b) { b[status] = 0xF4; }},
        {"a rate that is not a number", [&](Bytes &b) { std::fill(b.begin() + (long)rate, b.begin() + (long)rate + 8, 0xFF); }},
        {"a negative rate", [&](Bytes &b) { b[rate + 7] |= 0x80; }},
    };
    const Bytes before = save_state();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        c.damage(bad);
        EXPECT_FALSE(retro_unserialize(bad.data(), bad.size()));
        EXPECT_EQ(save_state(), before);
    }
    EXPECT_TRUE(retro_unserialize(good.data(), good.size()));
}

}  // namespace

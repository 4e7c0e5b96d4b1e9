// Save states through the entry points: a state taken at frame N plays on bit
// for bit from there, in the same instance and in a fresh process; rewind
// steps back frame by frame and goes on from where it stopped, and its
// pattern becomes the file's; anything malformed or foreign is refused and
// leaves the core as it was.
#include "frontend_fixture.h"
#include "session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

// The fresh process runs under the target's emulator in a cross build.
#ifndef DRUMKIT_RUNNER
#define DRUMKIT_RUNNER ""
#endif

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int AFTER = 300;  // frames compared after each load

// Buttons held in frames [from, to).
struct Hold {
    int from, to;
    uint32_t buttons;
};

uint32_t buttons_at(const std::vector<Hold> &script, int frame)
{
    uint32_t b = 0;
    for (const Hold &h : script)
        if (frame >= h.from && frame < h.to)
            b |= h.buttons;
    return b;
}

// Touch `index` (0 or 1, what the fresh process replays) down at picture
// pixel (x, y) in frames [from, to).
struct TouchHold {
    int from, to, index, x, y;
};
constexpr int REPLAYED_TOUCHES = 2;

pointer_input pointer_at(const std::vector<TouchHold> &touches, int frame)
{
    pointer_input in;
    for (const TouchHold &t : touches)
        if (frame >= t.from && frame < t.to)
            in.touch[t.index] = {fe_pointer_coord(t.x, FB_W), fe_pointer_coord(t.y, FB_H), true};
    return in;
}

// What the core handed over in a run of frames.
struct Output {
    std::vector<std::vector<int16_t>> audio;
    std::vector<uint64_t> pictures;
};

size_t writes_opened()
{
    size_t n = 0;
    for (const file_open &o : opens)
        n += o.mode.find('w') != std::string::npos;
    return n;
}

class FrontendStateTest : public FrontendTest {
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        fe_config.digest_pictures = true;
        fe_config.same_channels = false;
    }

    Bytes save()
    {
        Bytes s(retro_serialize_size());
        EXPECT_TRUE(retro_serialize(s.data(), s.size()));
        return s;
    }

    Output play(const std::vector<Hold> &script, int from, int to,
                const std::vector<TouchHold> &touches = {})
    {
        Output out;
        for (int f = from; f < to; f++) {
            fe_pointer = pointer_at(touches, f);
            run(buttons_at(script, f));
            out.audio.push_back(fe.audio.back());
            out.pictures.push_back(fe.pictures.back());
            fe.audio.clear();
            fe.pictures.clear();
            fe.video.clear();
            fe.queries.clear();
        }
        return out;
    }
};

// Sessions that leave something under way at the save: a flash, a button
// held in the middle of its autorepeat or of R's hold, the song page or the
// kit page open; with the second player enabled, its cursor, shift, pages
// and holds; touches held.
struct Scenario {
    const char *name;
    std::vector<Hold> script;
    int save_at;
    std::function<bool()> under_way;  // what the state holds at the save
    bool two_players = false;         // the second player's option on
    std::vector<TouchHold> touches = {};
};

// The option the two-player sessions run with.
const char *const PLAYER2_KEY = "drumkit_player2";

const Scenario SCENARIOS[] = {
    {"PadsRecording",
     {{2, 3, pad::L}, {6, 8, pad::R}, {14, 15, pad::B}, {20, 21, pad::A}, {26, 27, pad::B | pad::A},
      {30, 31, pad::UP | pad::L2}, {60, 61, pad::Y}, {90, 130, pad::R}},
     31,
     [] { return dk_recording(eng) && flash[DK_KICK] > 0 && flash[DK_CRASH] == FLASH_FRAMES; }},
    {"SequencerTempoRepeating",
     {{2, 3, pad::R2}, {5, 40, pad::RIGHT}, {42, 43, pad::L}, {45, 46, pad::A}, {50, 130, pad::X},
      {140, 200, pad::SELECT | pad::X}},
     80,
     [] { return seq_mode && dk_playing(eng) && repeat_cnt[RETRO_DEVICE_ID_JOYPAD_X] > 20; }},
    {"HoldingRTowardTheClear",
     {{1, 2, pad::L}, {3, 4, pad::B}, {6, 7, pad::R}, {12, 13, pad::A}, {20, 80, pad::R}},
     40,
     [] { return r1_hold == 20 && dk_event_count(eng) > 0; }},
    {"SongPage",
     {{2, 4, pad::SELECT}, {3, 4, pad::R2}, {6, 30, pad::DOWN}, {32, 33, pad::RIGHT},
      {40, 41, pad::A}, {50, 60, pad::LEFT}},
     25,
     [] { return song_page.open && song_page.row > 0; }},
    {"KitPageHeld",
     {{2, 3, pad::R2}, {4, 5, pad::DOWN}, {8, 120, pad::L3}, {15, 16, pad::DOWN},
      {20, 80, pad::RIGHT}, {100, 101, pad::B}},
     50,
     [] { return kit_open && kit_param == 1 && repeat_cnt[RETRO_DEVICE_ID_JOYPAD_RIGHT] > 20; }},
    {"StepPage",
     {{2, 3, pad::R2}, {4, 5, pad::A}, {8, 9, pad::SELECT | pad::B}, {12, 40, pad::DOWN},
      {44, 45, pad::RIGHT}, {60, 61, pad::L}, {90, 91, pad::B}},
     25,
     [] { return step_page.open && step_page.row > 0; }},
    // The second player's step page open and its D-pad repeating while the
    // first's cursor moves and the loop plays; its shift edits a velocity.
    {"SecondPlayerStepPage",
     {{2, 3, pad::L}, {4, 5, pad::p2(pad::R2)}, {6, 7, pad::p2(pad::A)},
      {8, 9, pad::p2(pad::SELECT | pad::B)}, {12, 60, pad::p2(pad::DOWN)}, {14, 50, pad::RIGHT},
      {62, 63, pad::p2(pad::RIGHT)}, {70, 71, pad::p2(pad::B)}, {72, 74, pad::p2(pad::SELECT)},
      {73, 74, pad::p2(pad::A)}, {80, 81, pad::A | pad::p2(pad::A)}},
     40,
     [] {
         return players[1].joined && players[1].step_page.open && players[1].step_page.row > 0 &&
                players[1].repeat_cnt[RETRO_DEVICE_ID_JOYPAD_DOWN] > 20 && players[0].cur_col > 0;
     },
     true},
    // Both recording pads, the second holding R toward the clear and its
    // kit page open over the sequencer afterwards.
    {"SecondPlayerHoldsRAndTheKitPage",
     {{2, 3, pad::R}, {6, 7, pad::B | pad::p2(pad::A)}, {10, 11, pad::p2(pad::RIGHT)},
      {14, 60, pad::p2(pad::R)}, {70, 71, pad::R2}, {72, 73, pad::p2(pad::DOWN)},
      {75, 130, pad::p2(pad::L3)}, {80, 81, pad::p2(pad::DOWN)}, {85, 110, pad::p2(pad::RIGHT)}},
     30,
     [] { return players[1].r1_hold == 16 && dk_event_count(eng) == 3 && dk_recording(eng); },
     true},
    // Recording with a touch held on the kick's pad over the save (a load
    // that forgot it would hit the kick again), a second one tapping the
    // snare; then cells touched in the sequencer, one held while the other
    // taps.
    {"TouchesHeld",
     {{2, 3, pad::R}, {62, 63, pad::R2}},
     30,
     [] { return pointer.held[0] && !pointer.held[1] && dk_recording(eng) && dk_event_count(eng) == 2; },
     false,
     {{6, 60, 0, 486, 362}, {20, 22, 1, 588, 290}, {70, 110, 1, 182, 133}, {100, 102, 0, 248, 195}}},
};

void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

class StateRoundTrip : public FrontendStateTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(StateRoundTrip, PlaysOnBitForBitAfterALoadInTheSameInstance)
{
    const Scenario &s = GetParam();
    if (s.two_players)
        fe_config.option_values[PLAYER2_KEY] = "enabled";
    boot();
    play(s.script, 0, s.save_at, s.touches);
    ASSERT_TRUE(s.under_way());
    const Bytes state = save();
    const Output first = play(s.script, s.save_at, s.save_at + AFTER, s.touches);

    ASSERT_TRUE(retro_unserialize(state.data(), state.size()));
    const Output again = play(s.script, s.save_at, s.save_at + AFTER, s.touches);
    ASSERT_EQ(again.audio.size(), first.audio.size());
    for (size_t f = 0; f < first.audio.size(); f++) {
        SCOPED_TRACE(f);
        ASSERT_EQ(again.audio[f], first.audio[f]);
        ASSERT_EQ(again.pictures[f], first.pictures[f]);
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, StateRoundTrip, ::testing::ValuesIn(SCENARIOS),
                         [](const ::testing::TestParamInfo<Scenario> &info) { return info.param.name; });

// Each session's state, loaded by a process that never ran it (its own save
// directory, no file in it), plays on as the one that saved it did.
TEST_F(FrontendStateTest, PlaysOnBitForBitAfterALoadInAFreshProcess)
{
    for (const Scenario &s : SCENARIOS) {
        SCOPED_TRACE(s.name);
        reset_core_state();
        fe_reset_record();
        std::remove(file.c_str());
        fe_config.option_values.clear();
        if (s.two_players)
            fe_config.option_values[PLAYER2_KEY] = "enabled";
        fe_pointer = pointer_input{};
        boot();
        play(s.script, 0, s.save_at, s.touches);
        const Bytes state = save();
        const Output first = play(s.script, s.save_at, s.save_at + AFTER, s.touches);
        shutdown();

        const std::string state_file = dir + "/state.bin", buttons_file = dir + "/buttons.bin";
        const std::string out_file = dir + "/digests.bin", fresh_dir = dir + "/fresh";
        write_file(state_file, state);
        // Each frame's buttons, then touches 0 and 1 (see state_replay.cpp).
        Bytes buttons;
        const auto put = [&buttons](uint32_t v, int bytes) {
            for (int i = 0; i < bytes; i++)
                buttons.push_back((uint8_t)(v >> (8 * i)));
        };
        for (int f = s.save_at; f < s.save_at + AFTER; f++) {
            put(buttons_at(s.script, f), 4);
            const pointer_input in = pointer_at(s.touches, f);
            for (int k = 0; k < REPLAYED_TOUCHES; k++) {
                put((uint16_t)in.touch[k].x, 2);
                put((uint16_t)in.touch[k].y, 2);
                put(in.touch[k].down ? 1 : 0, 1);
            }
        }
        write_file(buttons_file, buttons);
        std::filesystem::create_directories(fresh_dir);
        std::string command = std::string(DRUMKIT_RUNNER " '") + DK_STATE_REPLAY + "' '" + fresh_dir + "' '" +
                              state_file + "' '" + buttons_file + "' '" + out_file + "'";
        if (s.two_players)
            command += std::string(" ") + PLAYER2_KEY + "=enabled";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        const Bytes digests = read_file(out_file);
        ASSERT_EQ(digests.size(), (size_t)AFTER * 16);
        for (int f = 0; f < AFTER; f++) {
            SCOPED_TRACE(f);
            uint64_t sound, picture;
            std::memcpy(&sound, &digests[16 * (size_t)f], 8);
            std::memcpy(&picture, &digests[16 * (size_t)f + 8], 8);
            const std::vector<int16_t> &a = first.audio[(size_t)f];
            ASSERT_EQ(sound, fe_digest(a.data(), a.size() * sizeof(int16_t)));
            ASSERT_EQ(picture, first.pictures[(size_t)f]);
        }
    }
}

// Rewind as RetroArch does it: a state after every frame; while rewinding it
// loads the one before and runs that frame again to show it. Seventy frames
// back, across a step switched on, the frames shown are the earlier ones in
// reverse; from there the core goes on as it went the first time, and the
// file follows the pattern rewound to.
TEST_F(FrontendStateTest, RewindStepsBackSeventyFramesAndGoesOn)
{
    const std::vector<Hold> script = {{2, 3, pad::L}, {4, 5, pad::R2}, {50, 51, pad::A}};
    boot();
    std::vector<Bytes> states;  // states[f]: after frame f - 1
    Output original;
    for (int f = 0; f <= 110; f++) {
        states.push_back(save());
        Output one = play(script, f, f + 1);
        original.audio.push_back(one.audio[0]);
        original.pictures.push_back(one.pictures[0]);
    }
    ASSERT_TRUE(file_exists(file)) << "the step was autosaved at frame 79";
    const Bytes with_step = read_file(file);
    const size_t writes = writes_opened();

    fe_config.throttle_mode = RETRO_THROTTLE_REWINDING;
    for (int f = 110; f >= 40; f--) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(retro_unserialize(states[(size_t)f].data(), states[(size_t)f].size()));
        const Output shown = play(script, f, f + 1);
        ASSERT_EQ(shown.audio[0], original.audio[(size_t)f]);
        ASSERT_EQ(shown.pictures[0], original.pictures[(size_t)f]);
    }
    EXPECT_EQ(writes_opened(), writes) << "nothing is written while rewinding";
    EXPECT_TRUE(fe.messages.empty()) << "rewind loads are not announced";

    // The frame at 40 was shown again: rewinding stops, and on it goes.
    fe_config.throttle_mode = RETRO_THROTTLE_NONE;
    const Output on = play(script, 41, 111);
    for (int f = 41; f <= 110; f++) {
        SCOPED_TRACE(f);
        ASSERT_EQ(on.audio[(size_t)(f - 41)], original.audio[(size_t)f]);
        ASSERT_EQ(on.pictures[(size_t)(f - 41)], original.pictures[(size_t)f]);
    }
    // Back there again, with no step pressed this time: the file follows
    // the pattern of frame 40 once the countdown from the last load ends.
    ASSERT_TRUE(retro_unserialize(states[41].data(), states[41].size()));
    const std::vector<Hold> idle;
    play(idle, 41, 41 + SAVE_DELAY_FRAMES - 1);
    EXPECT_EQ(read_file(file), with_step);
    play(idle, 0, 1);
    const Bytes rewound = read_file(file);
    EXPECT_NE(rewound, with_step);
    EXPECT_EQ(rewound, current_image());
    EXPECT_EQ(dk_event_count(eng), 0);
}

// ---- Refused states -------------------------------------------------------------------

uint32_t get32(const Bytes &b, size_t at)
{
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
           (uint32_t)b[at + 3] << 24;
}

void put32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

class StateRefusal : public FrontendStateTest {
protected:
    // Where a core field lies in the state: the first byte that differs
    // between two states that differ only in it.
    size_t where(const std::function<void(int)> &set)
    {
        set(0);
        const Bytes a = save();
        set(1);
        const Bytes b = save();
        set(0);
        for (size_t i = 0; i < a.size(); i++)
            if (a[i] != b[i])
                return i;
        ADD_FAILURE() << "the field is not in the state";
        return 0;
    }
};

TEST_F(StateRefusal, MalformedOrForeignStatesChangeNothing)
{
    const std::vector<Hold> script = {{2, 3, pad::L}, {6, 8, pad::R}, {14, 15, pad::B},
                                      {30, 31, pad::R2}, {40, 70, pad::DOWN}};
    boot();
    play(script, 0, 60);
    const Bytes good = save();
    ASSERT_EQ(std::string(good.begin(), good.begin() + 4), "DKRS");
    ASSERT_EQ(get32(good, 4), 1u);
    ASSERT_EQ(get32(good, 8), good.size());
    const size_t engine = get32(good, 12), block = 16 + engine;
    ASSERT_EQ(engine, dk_state_size(eng));

    const size_t row = where([](int v) { cur_row = 3 + v; });
    const size_t flash0 = where([](int v) { flash[0] = v; });
    const size_t view = where([](int v) { seq_mode = v != 0; });
    const size_t countdown = where([](int v) { dirty_frames = v; });
    const size_t volume = where([](int v) { options.volume = 100 - v; });
    const size_t song_row = where([](int v) { song_page.row = v; });
    const size_t repeat = where([](int v) { repeat_cnt[0] = v; });
    const size_t second_row = where([](int v) { players[1].cur_row = 3 + v; });
    const size_t second_held = where([](int v) { players[1].held[RETRO_DEVICE_ID_JOYPAD_R] = v != 0; });
    const size_t grid_player = where([](int v) { shared.seq_grid.player = v; });
    const size_t touch = where([](int v) { pointer.held[3] = v != 0; });
    for (size_t at : {row, flash0, view, countdown, volume, song_row, repeat, second_row,
                      second_held, grid_player, touch})
        ASSERT_GE(at, block);

    struct Case {
        const char *name;
        std::function<void(Bytes &)> damage;
        bool foreign;
    };
    const Case cases[] = {
        {"empty", [](Bytes &b) { b.clear(); }, true},
        {"one byte short", [](Bytes &b) { b.pop_back(); }, false},
        {"one byte long", [](Bytes &b) { b.push_back(0); }, false},
        {"another tag", [](Bytes &b) { b[0] = 'X'; }, true},
        {"version 2", [](Bytes &b) { put32(b, 4, 2); }, true},
        {"total size field", [](Bytes &b) { put32(b, 8, get32(b, 8) + 4); }, false},
        {"engine size field", [](Bytes &b) { put32(b, 12, get32(b, 12) - 4); }, false},
        {"engine tag", [](Bytes &b) { b[16] = 'X'; }, false},
        {"engine at 48 kHz", [](Bytes &b) { const double r = 48000.0; std::memcpy(&b[24], &r, 8); }, false},
        {"engine flag of 2", [](Bytes &b) { put32(b, 32, 2); }, false},
        {"cursor row 10", [&](Bytes &b) { put32(b, row, DK_NUM_INST); }, false},
        {"cursor row -1", [&](Bytes &b) { put32(b, row, 0xFFFFFFFFu); }, false},
        {"flash of 9 frames", [&](Bytes &b) { put32(b, flash0, FLASH_FRAMES + 1); }, false},
        {"a flag of 2", [&](Bytes &b) { b[view] = 2; }, false},
        {"countdown past its reload", [&](Bytes &b) { put32(b, countdown, SAVE_DELAY_FRAMES + 1); }, false},
        {"volume 151", [&](Bytes &b) { put32(b, volume, MAX_VOLUME + 1); }, false},
        {"song row past the song", [&](Bytes &b) { put32(b, song_row, SONG_SETTINGS + 65); }, false},
        {"negative repeat count", [&](Bytes &b) { put32(b, repeat, 0x80000000u); }, false},
        {"second cursor row 10", [&](Bytes &b) { put32(b, second_row, DK_NUM_INST); }, false},
        {"second player's flag of 2", [&](Bytes &b) { b[second_held] = 2; }, false},
        {"the grid on a third player", [&](Bytes &b) { put32(b, grid_player, MAX_PLAYERS); }, false},
        {"a touch's flag of 2", [&](Bytes &b) { b[touch] = 2; }, false},
        {"reserve not zero", [](Bytes &b) { b.back() = 1; }, false},
    };

    play(script, 60, 75);  // the core has moved on since the good state
    const Bytes before = save();
    const int32_t rev_before = saved_rev;
    const bool unsaved_before = pattern_unsaved();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        c.damage(bad);
        fe.messages.clear();
        EXPECT_FALSE(retro_unserialize(bad.data(), bad.size()));
        EXPECT_EQ(save(), before) << "the core changed";
        EXPECT_EQ(saved_rev, rev_before);
        EXPECT_EQ(pattern_unsaved(), unsaved_before);
        ASSERT_EQ(fe.messages.size(), 1u);
        EXPECT_EQ(fe.messages[0].text.find("State not loaded"), 0u) << fe.messages[0].text;
        EXPECT_EQ(fe.messages[0].text.find("version") != std::string::npos, c.foreign)
            << fe.messages[0].text;
    }
    EXPECT_FALSE(retro_unserialize(nullptr, good.size()));
    EXPECT_EQ(save(), before);

    // The good one still loads, and the frames after it play as before.
    ASSERT_TRUE(retro_unserialize(good.data(), good.size()));
    const Output a = play(script, 60, 75);
    ASSERT_TRUE(retro_unserialize(good.data(), good.size()));
    const Output b = play(script, 60, 75);
    EXPECT_EQ(a.pictures, b.pictures);
    EXPECT_EQ(a.audio, b.audio);
}

TEST_F(StateRefusal, TooSmallABufferOrNoEngineGetsNoState)
{
    boot();
    Bytes small(retro_serialize_size() - 1, 0xA5);
    EXPECT_FALSE(retro_serialize(small.data(), small.size()));
    EXPECT_EQ(small, Bytes(small.size(), 0xA5));
    const Bytes state = save();
    shutdown();
    EXPECT_EQ(retro_serialize_size(), 0u);
    Bytes none(state.size());
    EXPECT_FALSE(retro_serialize(none.data(), none.size()));
    EXPECT_FALSE(retro_unserialize(state.data(), state.size()));
}

}  // namespace

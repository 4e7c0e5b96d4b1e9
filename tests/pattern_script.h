// The pattern and song runs the plugin formats' tests share (LV2 through
// lilv, CLAP and VST3 through their hosts): a script of control changes and
// pattern notes with the engine calls a plugin must make for them, and the
// passes that a song started by a host at bar 17 must play, on the song of
// plugin_reference.h.
#pragma once

#include "instrument.h"
#include "plugin_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

const double SCRIPT_RATE = 48000.0;
const uint32_t SCRIPT_BLOCK = 512;

// A control change at the start of a block, or a note-on at a frame of it.
struct PatternAct {
    int block;
    uint32_t frame;  // notes only
    int control;     // dkp::C_..., or -1 for a note
    int value;       // the control's value, or the note
    int vel, channel;
};

// With the loop playing on its own clock from block 1 (follow off), the
// song's patterns at the image's 100 bpm (a beat is 28800 frames, 56.25
// blocks; pattern 1 is four beats, pattern 2 ten): the pattern control,
// then pattern notes on any channel (velocity 0 and notes above 15 are no
// selection; selecting the playing pattern again cancels a switch not yet
// made), then song mode on and off again, and the pattern control while
// stopped.
const int PATTERN_SCRIPT_BLOCKS = 2700;
const PatternAct PATTERN_SCRIPT[] = {
    {2, 0, dkp::C_PATTERN, 3, 0, 0},   // pattern 3 after pattern 1's first pass
    {300, 77, -1, 1, 90, 3},           // note 1: pattern 2
    {420, 0, -1, 0, 0, 9},             // velocity 0: nothing
    {430, 12, -1, 16, 100, 9},         // a drum-less note above the patterns: nothing
    {500, 5, -1, 3, 100, 0},           // pattern 4 queued ...
    {540, 300, -1, 1, 100, 15},        // ... and cancelled: pattern 2 plays on
    {1000, 0, dkp::C_SONG, 1, 0, 0},   // the song from the end of the pass
    {1900, 0, dkp::C_SONG, 0, 0, 0},   // the pattern control's pattern 3 again
    {2500, 0, dkp::C_PLAY, 0, 0, 0},
    {2510, 0, dkp::C_PATTERN, 4, 0, 0},  // stopped: at once
    {2520, 0, dkp::C_PLAY, 1, 0, 0},
};

// The song image as a plugin takes it, loaded while stopped: the controls
// (the click off, `pattern` and `song`) win over what the image brings.
inline void load_song_reference(dk_engine *e, int pattern, bool song)
{
    const auto img = song_image();
    ASSERT_EQ(dk_load(e, img.data(), img.size()), 1);
    dk_set_metronome(e, 0);
    dk_set_song_mode(e, song);
    dk_select_pattern(e, pattern - 1);
}

// The engine driven through the script as the plugin must drive it, from
// frame SCRIPT_BLOCK (block 1) on, the song loaded at pattern 1 with song
// mode off: its output (from block 1) and every drum it played.
inline std::vector<std::pair<int64_t, int>> pattern_script_reference(RefEngine &ref)
{
    ref.render_to(SCRIPT_BLOCK);
    load_song_reference(ref.e, 1, false);
    int pattern_control = 1;
    return render_heard(ref, (size_t)(PATTERN_SCRIPT_BLOCKS + 1) * SCRIPT_BLOCK, [&](int64_t k) {
        if (k == SCRIPT_BLOCK)
            dk_play(ref.e);
        for (const PatternAct &a : PATTERN_SCRIPT) {
            if ((int64_t)a.block * SCRIPT_BLOCK + (a.control < 0 ? a.frame : 0) != k)
                continue;
            if (a.control < 0) {
                if (a.vel > 0 && a.value < DK_NUM_PATTERNS)
                    dk_select_pattern(ref.e, a.value);
            } else if (a.control == dkp::C_PATTERN) {
                pattern_control = a.value;
                dk_select_pattern(ref.e, a.value - 1);
            } else if (a.control == dkp::C_SONG) {
                dk_set_song_mode(ref.e, a.value);
                if (!a.value)
                    dk_select_pattern(ref.e, pattern_control - 1);
            } else if (a.value) {
                dk_play(ref.e);
            } else {
                dk_stop(ref.e);
            }
        }
    });
}

// The switches the script makes, seen in the notes a plugin sent (frame
// from block 0, note; sorted): pattern 3 after pattern 1's four beats,
// pattern 2 after its note, pattern 4 only once the control chose it while
// stopped, and no note but drum notes.
inline void check_pattern_script_notes(const std::vector<std::pair<int64_t, int>> &sent)
{
    auto first_of = [&](int drum) {
        for (auto &s : sent)
            if (s.second == dk_inst_gm_note[drum])
                return s.first;
        return (int64_t)-1;
    };
    const int64_t block = SCRIPT_BLOCK, beat = 28800;
    EXPECT_EQ(first_of(DK_KICK), block);
    EXPECT_NEAR((double)first_of(DK_CLAP), (double)(block + 4 * beat), 1.0)
        << "pattern 1's pass ends after four beats";
    EXPECT_GT(first_of(DK_SNARE), 300 * block);
    EXPECT_GT(first_of(DK_RIDE), 2510 * block);
    for (auto &s : sent)
        EXPECT_GE(dk_gm_note_to_inst(s.second), 0) << "note " << s.second << " sent";
}

// The song from bar 17 (beat 64) at 120 bpm: it starts in the middle of
// pattern 2's fifth pass, on its low tom of beat 9, and goes on to pattern
// 2's last pass, patterns 3 and 4, and from the start again. Checks the
// notes a plugin sent (frame from block 0, when the host's transport starts
// rolling with block 1; sorted): the first, and each pass starting in the
// frame bar and beat put it at (or the one before, whose step reaches it).
// Returns those frames as lines of text.
const double SONG_RUN_BPM = 120.0;
const double SONG_RUN_BEAT = SCRIPT_RATE * 60.0 / SONG_RUN_BPM;  // 24000 frames
const int SONG_RUN_BLOCKS = (int)(26 * SONG_RUN_BEAT / SCRIPT_BLOCK);  // to beat 90

inline std::string check_song_from_bar_17(const std::vector<std::pair<int64_t, int>> &sent)
{
    const int64_t block = SCRIPT_BLOCK;
    if (sent.empty()) {
        ADD_FAILURE() << "no notes";
        return "";
    }
    EXPECT_EQ(sent[0], std::make_pair(block, dk_inst_gm_note[DK_LOW_TOM]))
        << "bar 17 opens on pattern 2's step 32";
    struct Pass {
        double beat;
        int pattern;  // entry i of this song plays pattern i
        const char *what;
    };
    const Pass passes[] = {{66, 1, "entry 2's last pass"}, {76, 2, "entry 3"}, {80, 3, "entry 4"},
                           {84, 0, "entry 1: the song again"}, {88, 0, "entry 1's second pass"}};
    std::vector<std::pair<int64_t, int>> starts;  // (frame, pattern)
    for (auto &n : sent)
        for (int p = 0; p < 4; p++)
            if (n.second == dk_inst_gm_note[SONG_FIRST_DRUM[p]])
                starts.push_back({n.first, p});
    EXPECT_EQ(starts.size(), std::size(passes));
    std::string figure;
    for (size_t k = 0; k < std::min(starts.size(), std::size(passes)); k++) {
        const int64_t due = block + (int64_t)((passes[k].beat - 64.0) * SONG_RUN_BEAT);
        EXPECT_EQ(starts[k].second, passes[k].pattern);
        EXPECT_TRUE(starts[k].first == due || starts[k].first == due - 1)
            << "pass " << k << " at frame " << starts[k].first << ", due at " << due;
        char line[160];
        std::snprintf(line, sizeof line, "  frame %lld (beat %g): pattern %d, %s\n",
                      (long long)(starts[k].first - block), passes[k].beat, starts[k].second + 1,
                      passes[k].what);
        figure += line;
    }
    return figure;
}

inline void print_song_figure(const char *format, const std::string &figure)
{
    std::printf("%s: the song from bar 17 (beat 64) at 120 bpm, 48 kHz; frame 0 is bar 17, beat 8 of "
                "pattern 2's fifth pass in song entry 2. Passes started:\n%s",
                format, figure.c_str());
    testing::Test::RecordProperty(std::string(format) + "_song_from_bar_17", figure);
}

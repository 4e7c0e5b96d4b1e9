// Patterns and the song through the lilv host (the script and the song of
// pattern_script.h): the pattern control and the pattern notes 0..15
// switch patterns as dk_select_pattern does, at the end of the pass while
// playing, and song mode with a host transport that starts at bar 17 plays
// what bar 17 of the song holds, both bit for bit against the engine driven
// the same way, with MIDI out sending every drum heard and never a pattern
// note; the controls win over the pattern and song mode a loaded image
// brings, a session carries the song and the controls, and the largest
// image there is goes through the file parameter and the state.
#include "lv2_test_util.h"
#include "../pattern_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

const double RATE = SCRIPT_RATE;
const uint32_t BLOCK = SCRIPT_BLOCK;

// Runs one block and keeps its left output and the note-ons sent on
// channel 10, as (frame from block 0, note).
void run_block(Lv2Host &h, int i, std::vector<float> &left, std::vector<std::pair<int64_t, int>> &sent)
{
    h.run(BLOCK);
    left.insert(left.end(), h.left().begin(), h.left().begin() + BLOCK);
    for (auto &e : h.notify())
        if (e.midi.size() == 3 && e.midi[0] == 0x99)
            sent.push_back({(int64_t)i * BLOCK + e.frame, e.midi[1]});
}

// The song loaded through the file parameter in block 0 (the worker's
// answer loads it after the block).
void load_song(Lv2Host &h, const TempDir &dir)
{
    h.set_file(0, dir.write("song.dat", song_image()));
    h.run(BLOCK);
}

TEST(Lv2Patterns, ControlAndNotesSwitchAtThePassEnd)
{
    TempDir dir;
    Lv2Host h(RATE, BLOCK);
    ASSERT_TRUE(h.ok());
    h.set("follow", 0);
    load_song(h, dir);
    std::vector<float> left;
    std::vector<std::pair<int64_t, int>> sent;
    for (int i = 1; i <= PATTERN_SCRIPT_BLOCKS; i++) {
        if (i == 1)
            h.set("play", 1);
        for (const PatternAct &a : PATTERN_SCRIPT)
            if (a.block == i) {
                if (a.control >= 0)
                    h.set(dkp::CONTROLS[a.control].symbol, (float)a.value);
                else
                    h.note_on(a.frame, a.value, a.vel, a.channel);
            }
        run_block(h, i, left, sent);
    }
    RefEngine ref(RATE);
    auto heard = pattern_script_reference(ref);
    ASSERT_EQ(left.size(), ref.out.size() - BLOCK);
    EXPECT_TRUE(same_bits(left.data(), ref.out.data() + BLOCK, left.size()));
    std::sort(sent.begin(), sent.end());
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(sent, heard);
    check_pattern_script_notes(sent);
}

// The host gives bar and beat (LV2's bar 16 is bar 17, counting from 0),
// the beat in single precision, at the start of every block.
TEST(Lv2Patterns, SongFromBar17PlaysWhatBar17Holds)
{
    TempDir dir;
    Lv2Host h(RATE, BLOCK);
    ASSERT_TRUE(h.ok());
    h.set("song", 1);
    load_song(h, dir);
    std::vector<float> left;
    std::vector<std::pair<int64_t, int>> sent;
    std::vector<double> host_beats((size_t)SONG_RUN_BLOCKS + 1);
    for (int i = 1; i <= SONG_RUN_BLOCKS; i++) {
        const double b = (i - 1) * (double)BLOCK / SONG_RUN_BEAT;
        const int64_t bar = 16 + (int64_t)std::floor(b / 4.0);
        const float bar_beat = (float)(b - 4.0 * std::floor(b / 4.0));
        host_beats[(size_t)i] = (double)bar * 4.0 + (double)bar_beat;
        h.position(0, 1.0, SONG_RUN_BPM, bar, bar_beat);
        run_block(h, i, left, sent);
    }
    RefEngine ref(RATE);
    ref.render_to(BLOCK);
    load_song_reference(ref.e, 1, true);
    auto heard = render_heard(ref, (size_t)(SONG_RUN_BLOCKS + 1) * BLOCK, [&](int64_t k) {
        if (k % BLOCK == 0)
            dk_host_sync(ref.e, 1, host_beats[(size_t)(k / BLOCK)], SONG_RUN_BPM);
    });
    ASSERT_EQ(left.size(), ref.out.size() - BLOCK);
    EXPECT_TRUE(same_bits(left.data(), ref.out.data() + BLOCK, left.size()));
    std::sort(sent.begin(), sent.end());
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(sent, heard);
    print_song_figure("LV2", check_song_from_bar_17(sent));
}

// The pattern and song mode an image brings (pattern 3, song mode on) give
// way to the controls, whether the image comes as a file or in a restored
// state: the engine plays, and the session then saves, the controls'
// choice; with the song on, the song plays from its first entry.
TEST(Lv2Patterns, ControlsWinOverThePatternAndSongModeOfALoadedImage)
{
    TempDir dir;
    const auto img = song_image();
    const std::string file = dir.write("song.dat", img);
    std::string state;
    {
        Lv2Host donor(RATE, BLOCK);
        donor.set_file(0, file);
        donor.run(BLOCK);
        donor.set("song", 1);  // the image's own song mode, kept in the state
        donor.run(BLOCK);
        state = donor.save_state();
    }
    struct Case {
        int pattern;
        bool song;
        bool via_state;
    };
    const Case cases[] = {{1, false, false}, {4, false, true}, {2, true, false}, {1, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE("pattern " + std::to_string(c.pattern) + (c.song ? ", song" : "") +
                     (c.via_state ? ", restored state" : ", file"));
        Lv2Host h(RATE, BLOCK);
        h.set("follow", 0);
        h.set("pattern", (float)c.pattern);
        h.set("song", c.song);
        h.run(BLOCK);
        if (c.via_state)
            ASSERT_TRUE(h.restore_state(state));
        else
            load_song(h, dir);
        h.set("play", 1);
        std::vector<float> left;
        std::vector<std::pair<int64_t, int>> sent;
        for (int i = 0; i < 300; i++)
            run_block(h, i, left, sent);

        RefEngine ref(RATE);
        load_song_reference(ref.e, c.pattern, c.song);
        dk_play(ref.e);
        ref.render_to(left.size());
        EXPECT_TRUE(same_bits(left.data(), ref.out.data(), left.size()));
        std::vector<uint8_t> expected(DK_MAX_IMAGE_BYTES);
        expected.resize(dk_save(ref.e, expected.data(), expected.size()));
        EXPECT_EQ(h.pattern_image(), expected);
        ASSERT_FALSE(sent.empty());
        const int first = c.song ? SONG_FIRST_DRUM[0] : SONG_FIRST_DRUM[c.pattern - 1];
        EXPECT_EQ(sent[0], std::make_pair((int64_t)0, dk_inst_gm_note[first]));
    }
}

// A session of the multi-out plugin (whose pattern and song controls sit
// behind its drum outputs) saved with its control values and opened in a
// fresh instance at another rate: the controls come back, and the song,
// every pattern of it, with them.
TEST(Lv2Patterns, SessionCarriesTheSongAndTheControls)
{
    TempDir dir;
    Lv2Host a(44100.0, BLOCK, DK_MULTI_URI);
    ASSERT_TRUE(a.ok());
    a.set("pattern", 2);
    a.set("song", 1);
    load_song(a, dir);
    a.run(BLOCK);
    const auto saved = a.pattern_image();
    const std::string session = a.save_state(true);

    Lv2Host b(RATE, BLOCK, DK_MULTI_URI);
    ASSERT_TRUE(b.ok());
    b.run(BLOCK);
    ASSERT_TRUE(b.restore_state(session));
    EXPECT_EQ(b.get("pattern"), 2.0f);
    EXPECT_EQ(b.get("song"), 1.0f);
    b.run(BLOCK);
    EXPECT_EQ(b.pattern_image(), saved);
    RefEngine ref(8000.0);
    load_song_reference(ref.e, 2, true);
    std::vector<uint8_t> expected(DK_MAX_IMAGE_BYTES);
    expected.resize(dk_save(ref.e, expected.data(), expected.size()));
    EXPECT_EQ(saved, expected);
    dk_engine *e = ref.e;
    ASSERT_EQ(dk_load(e, saved.data(), saved.size()), 1);
    EXPECT_EQ(dk_song_length(e), 4);
    EXPECT_EQ(dk_song_mode(e), 1);
    for (int p = 0; p < 4; p++)
        EXPECT_GT(dk_pattern_info(e, p, nullptr, nullptr, nullptr), 0) << "pattern " << p + 1;
}

// The largest image there is, through the file parameter, a saved session
// and a fresh instance restoring it, comes back byte for byte (the
// controls set as it has them); a state one byte longer is refused with a
// reason and changes nothing.
TEST(Lv2Patterns, LargestImageThroughTheFileAndTheState)
{
    const auto img = largest_image();
    ASSERT_EQ(img.size(), (size_t)DK_MAX_IMAGE_BYTES);
    TempDir dir;
    auto plugin = [](Lv2Host &h) {
        h.set("swing", 61);
        h.set("snare_tune", 6);
        h.run(BLOCK);
    };
    Lv2Host a(RATE, BLOCK);
    ASSERT_TRUE(a.ok());
    plugin(a);
    a.set_file(0, dir.write("largest.dat", img));
    a.run(BLOCK);
    a.run(BLOCK);
    EXPECT_EQ(a.pattern_image(), img);
    const std::string state = a.save_state();

    Lv2Host b(RATE, BLOCK);
    plugin(b);
    ASSERT_TRUE(b.restore_state(state));
    b.run(BLOCK);
    EXPECT_EQ(b.pattern_image(), img);

    // The same state with one byte more behind the image.
    const size_t at = state.find("\"VE1ES");  // base64 of the image's magic
    ASSERT_NE(at, std::string::npos);
    std::vector<uint8_t> longer = img;
    longer.push_back(0);
    std::string text(dkp::base64_size(longer.size()) + 1, '\0');
    dkp::base64_encode(longer.data(), longer.size(), &text[0]);
    text.pop_back();
    const std::string too_long = state.substr(0, at + 1) + text + state.substr(state.find('"', at + 1));
    Lv2Host c(RATE, BLOCK);
    plugin(c);
    const auto before = c.pattern_image();
    c.clear_log();
    ASSERT_TRUE(c.restore_state(too_long));
    c.run(BLOCK);
    EXPECT_EQ(c.pattern_image(), before);
    ASSERT_EQ(c.log().size(), 1u);
    EXPECT_NE(c.log()[0].find("too large (" + std::to_string(DK_MAX_IMAGE_BYTES + 1) + " bytes)"), std::string::npos) << c.log()[0];
}

} // namespace

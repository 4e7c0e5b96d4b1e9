// The song: its entries (ends, clamping, insert and remove), playback in
// song mode (repeats, the next entry, the wrap to the first), the position
// (stop, choosing it while stopped and while playing), an empty song, and a
// host that starts anywhere in the song.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Patterns 0, 1 and 2 of different lengths and scales, each with one drum
// on its first step: kick, snare, clap.
Engine three_patterns(double rate = 8000.0)
{
    Engine e = make_engine(rate);
    dk_set_metronome(e.get(), 0);
    const int drum[3] = {DK_KICK, DK_SNARE, DK_CLAP};
    const int length[3] = {16, 8, 12};
    const int scale[3] = {4, 8, 3};
    for (int p = 2; p >= 0; p--) {
        dk_select_pattern(e.get(), p);
        dk_set_pattern_scale(e.get(), scale[p]);
        dk_set_pattern_length(e.get(), length[p]);
        dk_toggle_step(e.get(), drum[p], 0);
    }
    return e;
}

// Renders and writes down, for every pass started, the letter of the drum on
// its first step (K, S, C) and, after it, the song position in that pass.
std::string passes(dk_engine *e, int count)
{
    std::string out;
    int started = 0;
    int kick = dk_hit_count(e, DK_KICK), snare = dk_hit_count(e, DK_SNARE),
        clap = dk_hit_count(e, DK_CLAP);
    float buf[64];
    while (started < count) {
        dk_render(e, buf, nullptr, 64);
        const int k = dk_hit_count(e, DK_KICK), s = dk_hit_count(e, DK_SNARE),
                  c = dk_hit_count(e, DK_CLAP);
        if (k != kick || s != snare || c != clap) {
            out += k != kick ? 'K' : s != snare ? 'S' : 'C';
            out += (char)('0' + dk_song_position(e));
            started++;
        }
        kick = k, snare = s, clap = c;
    }
    return out;
}

}  // namespace

TEST(Song, EntriesEndAtTheFirstGapAndRepeatsAreClamped)
{
    Engine e = make_engine();
    dk_set_song_entry(e.get(), 0, 3, 2);
    dk_set_song_entry(e.get(), 1, 4, 0);   // repeats 1
    dk_set_song_entry(e.get(), 2, 5, 99);  // repeats 16
    dk_set_song_entry(e.get(), 4, 6, 1);   // behind a gap: not in the song yet
    EXPECT_EQ(dk_song_length(e.get()), 3);
    int r = 0;
    EXPECT_EQ(dk_song_entry(e.get(), 1, &r), 4);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(dk_song_entry(e.get(), 2, &r), 5);
    EXPECT_EQ(r, 16);
    EXPECT_EQ(dk_song_entry(e.get(), 3, &r), -1);
    EXPECT_EQ(dk_song_entry(e.get(), 4, nullptr), -1);
    dk_set_song_entry(e.get(), 3, 7, 1);  // fills the gap
    EXPECT_EQ(dk_song_length(e.get()), 5);
    dk_set_song_entry(e.get(), 1, -1, 1);  // ends the song after entry 0
    EXPECT_EQ(dk_song_length(e.get()), 1);
    const int rev = dk_revision(e.get());
    dk_set_song_entry(e.get(), 64, 1, 1);
    dk_set_song_entry(e.get(), -1, 1, 1);
    dk_set_song_entry(e.get(), 0, 16, 1);
    dk_set_song_entry(e.get(), 0, 3, 2);  // what it already holds
    EXPECT_EQ(dk_revision(e.get()), rev);

    // Insert and remove move the later entries.
    dk_insert_song_entry(e.get(), 0, 9, 3);
    dk_insert_song_entry(e.get(), 2, 8, 1);  // at the end
    dk_insert_song_entry(e.get(), 4, 8, 1);  // past the end: nothing
    EXPECT_EQ(dk_song_length(e.get()), 3);
    EXPECT_EQ(dk_song_entry(e.get(), 0, &r) * 10 + r, 93);
    EXPECT_EQ(dk_song_entry(e.get(), 1, nullptr), 3);
    EXPECT_EQ(dk_song_entry(e.get(), 2, nullptr), 8);
    dk_remove_song_entry(e.get(), 0);
    EXPECT_EQ(dk_song_length(e.get()), 2);
    EXPECT_EQ(dk_song_entry(e.get(), 0, nullptr), 3);
    EXPECT_EQ(dk_revision(e.get()), rev + 3);
    for (int i = 0; i < 70; i++)
        dk_insert_song_entry(e.get(), 0, 1, 1);
    EXPECT_EQ(dk_song_length(e.get()), DK_MAX_SONG_ENTRIES);
}

TEST(Song, PlaysEachEntryItsRepeatsThenTheNextAndStartsAgain)
{
    Engine e = three_patterns();
    dk_set_song_entry(e.get(), 0, 0, 2);
    dk_set_song_entry(e.get(), 1, 1, 1);
    dk_set_song_entry(e.get(), 2, 2, 3);
    const int rev = dk_revision(e.get());
    dk_set_song_mode(e.get(), 1);
    EXPECT_EQ(dk_revision(e.get()), rev + 1);
    EXPECT_EQ(dk_song_position(e.get()), 0);
    EXPECT_EQ(dk_pattern(e.get()), 0);
    dk_play(e.get());
    EXPECT_EQ(passes(e.get(), 13), "K0K0S1C2C2C2K0K0S1C2C2C2K0");
    // Song playback changes nothing stored.
    EXPECT_EQ(dk_revision(e.get()), rev + 1);
    // In song mode the song chooses the patterns.
    dk_select_pattern(e.get(), 2);
    EXPECT_EQ(dk_revision(e.get()), rev + 1);
}

TEST(Song, TheNextPatternShowsAsQueuedBeforeTheEntryEnds)
{
    Engine e = three_patterns();
    dk_set_song_entry(e.get(), 0, 0, 2);
    dk_set_song_entry(e.get(), 1, 1, 1);
    dk_set_song_mode(e.get(), 1);
    EXPECT_EQ(dk_queued_pattern(e.get()), -1);  // stopped
    dk_play(e.get());
    EXPECT_EQ(dk_queued_pattern(e.get()), -1);  // the first of two passes of pattern 0
    passes(e.get(), 1);
    EXPECT_EQ(dk_queued_pattern(e.get()), -1);
    passes(e.get(), 1);  // the second pass of pattern 0 has begun
    EXPECT_EQ(dk_queued_pattern(e.get()), 1);
}

TEST(Song, StopGoesBackToTheFirstEntryAndThePositionCanBeChosen)
{
    Engine e = three_patterns();
    dk_set_song_entry(e.get(), 0, 0, 1);
    dk_set_song_entry(e.get(), 1, 1, 1);
    dk_set_song_entry(e.get(), 2, 2, 1);
    dk_set_song_mode(e.get(), 1);
    dk_set_song_position(e.get(), 2);  // stopped: at once
    EXPECT_EQ(dk_song_position(e.get()), 2);
    EXPECT_EQ(dk_pattern(e.get()), 2);
    dk_play(e.get());
    EXPECT_EQ(passes(e.get(), 2), "C2K0");
    dk_set_song_position(e.get(), 2);  // playing: from the end of the pass
    EXPECT_EQ(dk_song_position(e.get()), 0);
    EXPECT_EQ(dk_queued_pattern(e.get()), 2);
    EXPECT_EQ(passes(e.get(), 2), "C2K0");
    dk_set_song_position(e.get(), 3);  // past the end: nothing
    dk_set_song_position(e.get(), -1);
    EXPECT_EQ(dk_queued_pattern(e.get()), 1);
    passes(e.get(), 1);
    EXPECT_EQ(dk_song_position(e.get()), 1);
    dk_stop(e.get());
    EXPECT_EQ(dk_song_position(e.get()), 0);
    EXPECT_EQ(dk_pattern(e.get()), 0);

    // Out of song mode the pattern the song left playing is the one chosen.
    dk_set_song_position(e.get(), 1);
    dk_set_song_mode(e.get(), 0);
    EXPECT_EQ(dk_pattern(e.get()), 1);
    EXPECT_EQ(dk_song_position(e.get()), -1);
    dk_set_song_position(e.get(), 2);
    EXPECT_EQ(dk_pattern(e.get()), 1);
}

TEST(Song, SwitchedOnWhilePlayingTheSongStartsAtTheEndOfThePass)
{
    Engine e = three_patterns();
    dk_select_pattern(e.get(), 2);
    dk_set_song_entry(e.get(), 0, 1, 1);
    dk_set_song_entry(e.get(), 1, 0, 1);
    dk_play(e.get());
    passes(e.get(), 1);
    dk_set_song_mode(e.get(), 1);
    EXPECT_EQ(dk_song_position(e.get()), -1);  // no entry plays yet
    EXPECT_EQ(dk_queued_pattern(e.get()), 1);
    EXPECT_EQ(passes(e.get(), 3), "S0K1S0");
}

TEST(Song, AnEmptySongPlaysThePatternAsWithoutSongMode)
{
    Engine e = three_patterns();
    dk_set_song_mode(e.get(), 1);
    EXPECT_EQ(dk_song_position(e.get()), -1);
    dk_select_pattern(e.get(), 1);
    EXPECT_EQ(dk_pattern(e.get()), 1);
    dk_play(e.get());
    EXPECT_EQ(passes(e.get(), 2), "S/S/");  // '/' is position -1
    // A first entry while playing: the song takes over at the end of the pass.
    dk_set_song_entry(e.get(), 0, 2, 1);
    EXPECT_EQ(passes(e.get(), 2), "C0C0");
    // Emptied again: the pattern playing goes on.
    dk_set_song_entry(e.get(), 0, -1, 1);
    EXPECT_EQ(passes(e.get(), 1), "C/");
}

TEST(Song, EditsWhilePlayingKeepTheEntryPlaying)
{
    Engine e = three_patterns();
    dk_set_song_entry(e.get(), 0, 0, 1);
    dk_set_song_entry(e.get(), 1, 1, 1);
    dk_set_song_mode(e.get(), 1);
    dk_play(e.get());
    EXPECT_EQ(passes(e.get(), 2), "K0S1");
    dk_insert_song_entry(e.get(), 0, 2, 1);  // before the entry playing
    EXPECT_EQ(dk_song_position(e.get()), 2);
    EXPECT_EQ(passes(e.get(), 3), "C0K1S2");
    dk_remove_song_entry(e.get(), 2);  // the entry playing: the next pass goes on from its place
    EXPECT_EQ(passes(e.get(), 2), "C0K1");
}

// A host that starts at any bar hears what that bar of the song holds: the
// same hits as the song played from its start, in the same frames (give or
// take the one frame that rounding of the clock's sum decides for a hit that
// falls exactly on a frame boundary).
TEST(Song, FollowingAHostFromAnyBarPlaysWhatTheSongHoldsThere)
{
    const double rate = 8000.0, bpm = 120.0;
    const int block = 80;                               // frames per host block
    const double beats_per_block = block * bpm / 60.0 / rate;  // 0.02
    auto song = [&](dk_engine *e) {
        dk_set_song_entry(e, 0, 0, 2);  // 2 x 16 sixteenths = 8 beats
        dk_set_song_entry(e, 1, 1, 1);  // 8 thirty-seconds = 1 beat
        dk_set_song_entry(e, 2, 2, 3);  // 3 x 12 triplet eighths = 12 beats
        dk_set_song_mode(e, 1);
    };
    // Hits as (frame counted from the host's beat 0, drums), rendered from
    // host block start_block on.
    auto session = [&](int start_block, int blocks) {
        Engine e = three_patterns(rate);
        song(e.get());
        std::vector<std::pair<long, int>> hits;
        for (int b = start_block; b < start_block + blocks; b++) {
            dk_host_sync(e.get(), 1, b * beats_per_block, bpm);
            int before[DK_NUM_INST];
            for (int i = 0; i < DK_NUM_INST; i++)
                before[i] = dk_hit_count(e.get(), i);
            for (int f = 0; f < block; f++) {
                float y;
                dk_render(e.get(), &y, nullptr, 1);
                int mask = 0;
                for (int i = 0; i < DK_NUM_INST; i++)
                    if (dk_hit_count(e.get(), i) != before[i])
                        mask |= 1 << i, before[i] = dk_hit_count(e.get(), i);
                if (mask)
                    hits.push_back({(long)b * block + f, mask});
            }
        }
        return hits;
    };
    // The song is 21 beats long: bar 17 (beat 64) is one beat into its
    // fourth time through; beat 30 starts the claps' entry, 29.5 is in the
    // snare's, 41.3 in the claps' again.
    const auto whole = session(0, 4800);  // 96 beats
    for (double start : {64.0, 30.0, 29.5, 41.3}) {
        SCOPED_TRACE(start);
        const int start_block = (int)(start / beats_per_block + 0.5);
        const auto part = session(start_block, 1200);
        ASSERT_GE(part.size(), 3u);
        size_t k = 0;
        while (k < whole.size() && whole[k].first < part.front().first - 1)
            k++;
        ASSERT_LT(k + part.size(), whole.size());
        for (size_t j = 0; j < part.size(); j++) {
            EXPECT_EQ(part[j].second, whole[k + j].second) << j;
            EXPECT_NEAR((double)part[j].first, (double)whole[k + j].first, 1.0) << j;
        }
        // And the entry of the song that is.
        Engine e = three_patterns(rate);
        song(e.get());
        dk_host_sync(e.get(), 1, start_block * beats_per_block, bpm);
        const double in_song = start - 21.0 * (int)(start / 21.0);
        EXPECT_EQ(dk_song_position(e.get()), in_song < 8.0 ? 0 : in_song < 9.0 ? 1 : 2);
    }
}

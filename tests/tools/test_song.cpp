// drumkit with patterns and songs: a whole MIDI file imported as patterns
// of whole bars and a song, the song exported and imported back, and info
// of a song file.
#include "midi_fixture.h"
#include "tool_harness.h"

#include <algorithm>
#include <tuple>

namespace {

typedef std::vector<uint8_t> bytes;

// One hit on a step of a groove: the step (in sixteenths unless a test says
// otherwise), the drum and the velocity.
struct hit {
    int step, inst, vel;
};

// Adds the hits to a file's notes, from file time `start`, `step_ticks` file
// ticks a step.
void put(std::vector<smf_note> &notes, uint64_t start, int step_ticks, const std::vector<hit> &hits)
{
    for (const hit &h : hits)
        notes.push_back({start + (uint64_t)(h.step * step_ticks), dk_inst_gm_note[h.inst], h.vel});
}

// The hits of a groove as a pattern's steps, `offset` steps on.
std::vector<ev> steps_of(const std::vector<hit> &hits, int offset = 0)
{
    std::vector<ev> s;
    for (const hit &h : hits)
        s.push_back({h.inst, h.step + offset, h.vel});
    return s;
}

// The note-ons of a file the tool wrote, and of a test's own file rescaled
// to 96 ticks per quarter note, as (tick, note, velocity), sorted.
typedef std::tuple<uint32_t, int, int> note_on;
std::vector<note_on> note_ons(const std::vector<note_event> &evs)
{
    std::vector<note_on> on;
    for (const note_event &e : evs)
        if (e.on)
            on.emplace_back(e.tick, e.note, e.vel);
    std::sort(on.begin(), on.end());
    return on;
}
std::vector<note_on> note_ons(const std::vector<smf_note> &notes, int division)
{
    std::vector<note_on> on;
    for (const smf_note &n : notes) {
        EXPECT_EQ(n.time * 96 % (uint64_t)division, 0u) << "the fixture's notes sit on ticks";
        on.emplace_back((uint32_t)(n.time * 96 / (uint64_t)division), n.note, n.vel);
    }
    std::sort(on.begin(), on.end());
    return on;
}

// The song a pattern file holds, and each of its patterns' event counts.
struct song_shape {
    std::vector<std::pair<int, int>> entries;  // pattern, repeats
    std::vector<int> events;                    // patterns 1.. up to the last in use
    int song_mode;
};
song_shape shape_of(const bytes &image)
{
    song_shape s;
    dk_engine *e = dk_create(8000);
    EXPECT_EQ(dk_load(e, image.data(), image.size()), 1);
    for (int i = 0; i < dk_song_length(e); i++) {
        int repeats = 0;
        const int p = dk_song_entry(e, i, &repeats);
        s.entries.push_back({p, repeats});
    }
    for (int p = 0; p < DK_NUM_PATTERNS; p++)
        s.events.push_back(dk_pattern_info(e, p, nullptr, nullptr, nullptr));
    while (!s.events.empty() && s.events.back() == 0)
        s.events.pop_back();
    s.song_mode = dk_song_mode(e);
    dk_destroy(e);
    return s;
}

const int DIV = 480;       // the fixtures' ticks per quarter note
const int SIXTEENTH = DIV / 4;

// Two bars of 4/4 and what changes in their repeat.
const std::vector<hit> BEAT_A = {
    {0, DK_KICK, 120}, {4, DK_SNARE, 100}, {8, DK_KICK, 110}, {12, DK_SNARE, 100},
    {2, DK_CLOSED_HAT, 70}, {6, DK_CLOSED_HAT, 60}, {10, DK_CLOSED_HAT, 70}, {14, DK_CLOSED_HAT, 60},
    {16, DK_KICK, 120}, {20, DK_SNARE, 100}, {24, DK_KICK, 110}, {27, DK_KICK, 80},
    {28, DK_SNARE, 100}, {18, DK_CLOSED_HAT, 70}, {22, DK_CLOSED_HAT, 60}, {26, DK_OPEN_HAT, 90},
    {30, DK_CLOSED_HAT, 60}};

} // namespace

TEST_F(ToolTest, ImportAndExportFollowTimeSignatureChanges)
{
    // Twelve bars: beat A twice in 4/4, two bars of 3/4, the same two bars
    // in 6/8 (the same quarter notes: the same pattern again), two bars of
    // 7/8 and beat A once more in 4/4. The time signatures are in a track of
    // their own.
    const std::vector<hit> three = {{0, DK_KICK, 127}, {4, DK_CLOSED_HAT, 90}, {8, DK_CLOSED_HAT, 90},
                                    {12, DK_KICK, 127}, {16, DK_CLOSED_HAT, 90}, {20, DK_SNARE, 64}};
    std::vector<hit> seven;
    for (int e = 0; e < 14; e++)
        seven.push_back({2 * e, DK_CLOSED_HAT, e % 7 ? 50 : 110});
    seven.push_back({26, DK_SNARE, 100});
    std::vector<smf_note> notes;
    put(notes, 0, SIXTEENTH, BEAT_A);
    put(notes, 8 * DIV, SIXTEENTH, BEAT_A);
    put(notes, 16 * DIV, SIXTEENTH, three);
    put(notes, 22 * DIV, SIXTEENTH, three);
    put(notes, 28 * DIV, SIXTEENTH, seven);
    put(notes, 35 * DIV, SIXTEENTH, BEAT_A);
    const std::vector<smf_meter> meters = {{0, 4, 2}, {16 * DIV, 3, 2}, {22 * DIV, 6, 3},
                                           {28 * DIV, 7, 3}, {35 * DIV, 4, 2}};
    write_bytes(path("in.mid"), smf_file(DIV, notes, meters, 43 * DIV, true));

    tool_result r = run("import-midi in.mid -o p.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    const bytes want = song_image({{32, 4, 4, steps_of(BEAT_A)}, {24, 4, 3, steps_of(three)},
                                   {28, 4, 7, steps_of(seven)}},
                                  {{0, 2}, {1, 2}, {2, 1}, {0, 1}}, 120);
    EXPECT_EQ(read_bytes(path("p.dat")), want);
    EXPECT_EQ(r.err,
              "drumkit: in.mid: " + std::to_string(notes.size()) +
                  " notes imported into p.dat, tempo 120 bpm; 12 bars in 3 patterns, a song of 4 "
                  "entries (6 passes), song mode on\n"
                  "  bars 1 to 4 in 4/4: 2 patterns of 2 bars, 32 steps (4 a beat), 4 beats per bar\n"
                  "  bars 5 to 6 in 3/4: 1 pattern of 2 bars, 24 steps (4 a beat), 3 beats per bar\n"
                  "  bars 7 to 8 in 6/8: 1 pattern of 2 bars, 24 steps (4 a beat), 3 beats per bar\n"
                  "  bars 9 to 10 in 7/8: 1 pattern of 2 bars, 28 steps (4 a beat), 7 beats per bar\n"
                  "  bars 11 to 12 in 4/4: 1 pattern of 2 bars, 32 steps (4 a beat), 4 beats per bar\n");

    // Exported, every note is where the file had it, each entry at its
    // place; the time signature changes where the patterns' do (6/8 and
    // 3/4 are one pattern; two bars of 7/8 are one bar of 7/4).
    r = run("export-midi p.dat -o out.mid");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "drumkit: wrote out.mid: " + std::to_string(notes.size()) +
                         " notes, the song once (4 entries, 6 passes) at 120 bpm\n");
    uint32_t end = 0;
    std::vector<smf_meter> written;
    const bytes exported = read_bytes(path("out.mid"));
    EXPECT_EQ(note_ons(track_notes(exported, end, &written)), note_ons(notes, DIV));
    EXPECT_EQ(written, (std::vector<smf_meter>{{0, 4, 2}, {1536, 3, 2}, {2688, 7, 2}, {3360, 4, 2}}));
    EXPECT_EQ(end, 43u * 96);

    // And imported again, the same patterns and song.
    r = run("import-midi out.mid -o q.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(path("q.dat")), want);
}

TEST_F(ToolTest, ImportTripletsAtTheirScale)
{
    // Two bars of 4/4 with eighth-note triplet hats and a kick on every beat,
    // then two bars of 3/4 with a sixteenth-note triplet roll on beat 2 of
    // its second bar.
    std::vector<smf_note> notes;
    std::vector<hit> duple, roll;
    for (int t = 0; t < 24; t++)
        duple.push_back({t, DK_CLOSED_HAT, 60 + t});
    for (int b = 0; b < 8; b++)
        duple.push_back({3 * b, DK_KICK, 120});
    for (int k = 0; k < 6; k++)
        roll.push_back({k, DK_SNARE, 40 + 10 * k});
    put(notes, 0, DIV / 3, duple);
    put(notes, 8 * DIV + 4 * DIV, DIV / 6, roll);
    write_bytes(path("in.mid"), smf_file(DIV, notes, {{8 * DIV, 3, 2}}, 14 * DIV));

    // At 6 steps a beat every note is on a step. At 3 with --quantize the
    // roll's notes pair up onto eighth-note triplets (half-way up), the
    // first of each pair winning.
    std::vector<ev> duple6, roll3 = {{DK_SNARE, 12, 40}, {DK_SNARE, 13, 50},
                                     {DK_SNARE, 14, 70}, {DK_SNARE, 15, 90}};
    for (const hit &h : duple)
        duple6.push_back({h.inst, 2 * h.step, h.vel});
    struct triplet_case {
        const char *args;
        bytes want;
        const char *merged;
    };
    const triplet_case cases[] = {
        {"--scale 6", song_image({{48, 6, 4, duple6}, {36, 6, 3, steps_of(roll, 24)}}, {{0, 1}, {1, 1}}, 120),
         nullptr},
        {"--scale 3 --quantize", song_image({{24, 3, 4, steps_of(duple)}, {18, 3, 3, roll3}},
                                            {{0, 1}, {1, 1}}, 120),
         "  2 notes merged: same instrument on the same tick\n"},
    };
    for (const triplet_case &c : cases) {
        SCOPED_TRACE(c.args);
        tool_result r = run(std::string("import-midi in.mid -o p.dat ") + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_bytes(path("p.dat")), c.want);
        if (c.merged) {
            EXPECT_NE(r.err.find(c.merged), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("merged"), std::string::npos) << r.err;
        }
    }
}

TEST_F(ToolTest, ImportFitsBarsIntoPatternsOrRefuses)
{
    // A kick on the first beat of each bar, in bars of one time signature.
    struct fit_case {
        const char *name;
        int num, den_power, bars;  // the file's time signature and its bars
        const char *args;
        int status;
        const char *message;
        int steps, beats, events;  // pattern 1, when it imports
        std::vector<std::pair<int, int>> song;
    };
    const fit_case cases[] = {
        {"two bars of 5/4 are 80 steps at 8", 5, 2, 2, "--scale 8", 0,
         "  bars 1 to 2 in 5/4: 2 patterns of 1 bar, 40 steps (8 a beat), 5 beats per bar\n",
         40, 5, 1, {{0, 2}}},
        {"4 bars of 4/4 are 64 steps", 4, 2, 4, "--bars 4", 0, nullptr, 64, 4, 4, {}},
        {"7/8 at 3 per beat needs bars in pairs", 7, 3, 4, "--scale 3 --bars 3", 0,
         "  bars 1 to 4 in 7/8: 2 patterns of 2 bars, 21 steps (3 a beat), 7 beats per bar\n",
         21, 7, 2, {{0, 2}}},
        {"a bar of 9/4 is 72 steps at 8", 9, 2, 1, "--scale 8", 1,
         "drumkit: in.mid: bar 1 is in 9/4: at --scale 8 one bar is 72 steps, more than a "
         "pattern's 64 (see --bars and --scale)\n",
         0, 0, 0, {}},
        {"a bar of 7/8 is 10.5 steps at 3", 7, 3, 2, "--scale 3 --bars 1", 1,
         "drumkit: in.mid: bar 1 is in 7/8: at --scale 3 1 bar comes to 10.5 steps, not a whole "
         "number (see --bars and --scale)\n",
         0, 0, 0, {}},
    };
    for (const fit_case &c : cases) {
        SCOPED_TRACE(c.name);
        const int bar = c.num * 4 * DIV >> c.den_power;
        std::vector<smf_note> notes;
        for (int b = 0; b < c.bars; b++)
            notes.push_back({(uint64_t)(b * bar), 36, 100});
        write_bytes(path("in.mid"),
                    smf_file(DIV, notes, {{0, c.num, c.den_power}}, (uint64_t)(c.bars * bar)));
        write_bytes(path("p.dat"), {'o', 'l', 'd'});
        tool_result r = run(std::string("import-midi in.mid -o p.dat ") + c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        if (c.status) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(read_text(path("p.dat")), "old");
            continue;
        }
        const bytes image = read_bytes(path("p.dat"));
        dk_engine *e = dk_create(8000);
        ASSERT_EQ(dk_load(e, image.data(), image.size()), 1);
        int steps = 0, beats = 0;
        EXPECT_EQ(dk_pattern_info(e, 0, &steps, nullptr, &beats), c.events);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(beats, c.beats);
        dk_destroy(e);
        EXPECT_EQ(shape_of(image).entries, c.song);
    }

    // A time signature off the bar line starts with the next bar.
    std::vector<smf_note> notes = {{0, 36, 100}, {8 * DIV, 38, 100}, {11 * DIV, 38, 100}};
    write_bytes(path("in.mid"), smf_file(DIV, notes, {{5 * DIV, 3, 2}}, 14 * DIV));
    tool_result r = run("import-midi in.mid -o p.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("drumkit: in.mid: warning: time signature 3/4 at 5.00 quarter notes into "
                          "the file is not on a bar line; it starts with bar 3\n", 0),
              0u) << r.err;
    EXPECT_EQ(read_bytes(path("p.dat")),
              song_image({{32, 4, 4, {{DK_KICK, 0, 100}}}, {24, 4, 3, {{DK_SNARE, 0, 100}, {DK_SNARE, 12, 100}}}},
                         {{0, 1}, {1, 1}}, 120));
}

TEST_F(ToolTest, ImportReportsWhatDoesNotFitAndKeepsTheRest)
{
    // One-bar patterns (--bars 1) of 4/4 made of hits on sixteenth steps.
    struct limit_case {
        const char *name;
        std::vector<std::vector<hit>> bars;
        const char *args;
        const char *message;
        std::vector<std::pair<int, int>> song;
        std::vector<int> events;  // of patterns 1..
    };
    std::vector<std::vector<hit>> distinct, alternate, same, crowded;
    for (int b = 0; b < 16; b++)
        distinct.push_back({{b, DK_KICK, 100}});
    distinct.push_back({{0, DK_SNARE, 100}, {8, DK_SNARE, 100}});  // a 17th pattern
    distinct.push_back({{0, DK_KICK, 100}});                       // pattern 1 again
    for (int b = 0; b < 66; b++)
        alternate.push_back({{0, b % 2 ? DK_SNARE : DK_KICK, 100}});
    for (int b = 0; b < 18; b++)
        same.push_back({{0, DK_KICK, 100}, {8, DK_SNARE, 90}});
    std::vector<std::pair<int, int>> distinct_song, alternate_song;
    for (int p = 0; p < 16; p++)
        distinct_song.push_back({p, 1});
    distinct_song.push_back({0, 1});
    for (int i = 0; i < DK_MAX_SONG_ENTRIES; i++)
        alternate_song.push_back({i % 2, 1});
    const limit_case cases[] = {
        {"17 different patterns", distinct, "--bars 1",
         "  2 notes left out: bar 17 would be more than 16 different patterns\n", distinct_song,
         std::vector<int>(16, 1)},
        {"65 entries", alternate, "--bars 1",
         "  2 notes left out: bar 65 and later would be past the song's 64 entries\n",
         alternate_song, {1, 1}},
        {"18 repeats", same, "--bars 1", nullptr, {{0, 16}, {0, 2}}, {2}},
    };
    for (const limit_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<smf_note> notes;
        for (size_t b = 0; b < c.bars.size(); b++)
            put(notes, b * 4 * DIV, SIXTEENTH, c.bars[b]);
        write_bytes(path("in.mid"), smf_file(DIV, notes, {}, c.bars.size() * 4 * DIV));
        tool_result r = run(std::string("import-midi in.mid -o p.dat ") + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("left out"), std::string::npos) << r.err;
        }
        const song_shape s = shape_of(read_bytes(path("p.dat")));
        EXPECT_EQ(s.entries, c.song);
        EXPECT_EQ(s.events, c.events);
        EXPECT_EQ(s.song_mode, 1);
    }

    // Six drums on every tick of two bars are 4608 events: the first 4096
    // in the file stay, and the next pattern still imports.
    std::vector<smf_note> notes;
    for (int t = 0; t < DK_LOOP_TICKS; t++)
        for (int inst = 0; inst < 6; inst++)
            notes.push_back({(uint64_t)t, dk_inst_gm_note[inst], 100});
    notes.push_back({DK_LOOP_TICKS, 36, 100});
    write_bytes(path("in.mid"), smf_file(96, notes, {}, 2 * DK_LOOP_TICKS));
    tool_result r = run("import-midi in.mid -o p.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\n  512 notes dropped: over the limit of 4096 events in a pattern (bars 1 to 2)\n"),
              std::string::npos) << r.err;
    const bytes image = read_bytes(path("p.dat"));
    const song_shape s = shape_of(image);
    EXPECT_EQ(s.entries, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}}));
    EXPECT_EQ(s.events, (std::vector<int>{DK_MAX_EVENTS, 1}));
    // The first 4096 in the file: every tick up to 682 (six drums) and four
    // drums of tick 682.
    dk_engine *e = dk_create(8000);
    ASSERT_EQ(dk_load(e, image.data(), image.size()), 1);
    EXPECT_EQ(dk_events(e)[DK_MAX_EVENTS - 1].tick, 682);
    dk_destroy(e);
}

TEST_F(ToolTest, ExportedSongImportsAsTheSameSong)
{
    // Patterns of two bars of 4/4, 3/4 and 5/4, the first used twice in
    // the song with another between.
    const test_pattern four = {32, 4, 4, steps_of(BEAT_A)};
    const test_pattern three = {24, 4, 3, {{DK_KICK, 0, 127}, {DK_RIDE, 6, 33}, {DK_SNARE, 18, 90}}};
    const test_pattern five = {40, 4, 5, {{DK_LOW_TOM, 0, 80}, {DK_MID_TOM, 17, 81}, {DK_CRASH, 39, 127}}};
    const bytes song = song_image({four, three, five}, {{0, 2}, {1, 1}, {0, 1}, {2, 3}, {1, 1}});
    write_bytes(path("song.dat"), song);
    tool_result r = run("export-midi song.dat -o song.mid");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "drumkit: wrote song.mid: 66 notes, the song once (5 entries, 8 passes) at 100 bpm\n");
    uint32_t end = 0;
    std::vector<smf_meter> meters;
    const std::vector<note_event> evs = track_notes(read_bytes(path("song.mid")), end, &meters);
    EXPECT_EQ(meters, (std::vector<smf_meter>{{0, 4, 2}, {1536, 3, 2}, {2112, 4, 2}, {2880, 5, 2},
                                              {5760, 3, 2}}));
    EXPECT_EQ(end, 6336u);
    // The last entry's snare, 18 steps into it.
    EXPECT_EQ(evs.back(), (note_event{5760 + 18 * 24 + 12, false, 38, 64}));

    r = run("import-midi song.mid -o back.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(path("back.dat")), song);

    // --loops 2: twice through, the time signature back to 4/4 at the start
    // of the second time.
    r = run("export-midi song.dat -o twice.mid --loops 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "drumkit: wrote twice.mid: 132 notes, the song 2 times (5 entries, 16 passes) at 100 bpm\n");
    meters.clear();
    track_notes(read_bytes(path("twice.mid")), end, &meters);
    EXPECT_EQ(end, 2 * 6336u);
    ASSERT_EQ(meters.size(), 10u);
    EXPECT_EQ(meters[5], (smf_meter{6336, 4, 2}));

    // Without song mode, the current pattern alone with its time signature.
    dk_engine *e = dk_create(8000);
    ASSERT_EQ(dk_load(e, song.data(), song.size()), 1);
    dk_set_song_mode(e, 0);
    dk_select_pattern(e, 2);
    bytes one(dk_save(e, nullptr, 0));
    dk_save(e, one.data(), one.size());
    dk_destroy(e);
    write_bytes(path("one.dat"), one);
    r = run("export-midi one.dat -o one.mid");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "drumkit: wrote one.mid: 3 notes, 1 loop of pattern 3 at 100 bpm\n");
    meters.clear();
    EXPECT_EQ(note_ons(track_notes(read_bytes(path("one.mid")), end, &meters)),
              (std::vector<note_on>{{0, 43, 80}, {408, 47, 81}, {936, 49, 127}}));
    EXPECT_EQ(meters, (std::vector<smf_meter>{{0, 5, 2}}));
    EXPECT_EQ(end, 960u);
}

TEST_F(ToolTest, EightBarFileRoundTrip)
{
    // Eight bars: beat A, beat A, a busier variation and a fill, with notes
    // on thirty-seconds and velocities all over; the song is pattern 1
    // twice, then the other two.
    std::vector<hit> busy = BEAT_A, fill = BEAT_A;
    for (int s = 0; s < 32; s += 2)
        busy.push_back({s + 1, DK_CLAP, 20 + 3 * s});
    for (int s = 0; s < 8; s++)
        fill.push_back({24 + s, DK_HIGH_TOM + s % 3, 60 + 8 * s});
    std::vector<smf_note> notes;
    put(notes, 0, SIXTEENTH, BEAT_A);
    put(notes, 8 * DIV, SIXTEENTH, BEAT_A);
    put(notes, 16 * DIV, SIXTEENTH, busy);
    put(notes, 24 * DIV, SIXTEENTH, fill);
    for (int b = 0; b < 8; b++)  // a thirty-second pickup into every bar but the first
        if (b)
            notes.push_back({(uint64_t)(4 * DIV * b - DIV / 8), dk_inst_gm_note[DK_RIDE], 45});
    write_bytes(path("in.mid"), smf_file(DIV, notes, {{0, 4, 2}}, 32 * DIV));
    ASSERT_EQ(notes.size(), 99u);

    tool_result r = run("import-midi in.mid -o p.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "drumkit: in.mid: 99 notes imported into p.dat, tempo 120 bpm; 8 bars in 3 "
                     "patterns, a song of 3 entries (4 passes), song mode on\n");
    EXPECT_EQ(shape_of(read_bytes(path("p.dat"))).entries,
              (std::vector<std::pair<int, int>>{{0, 2}, {1, 1}, {2, 1}}));

    r = run("export-midi p.dat -o out.mid");
    ASSERT_EQ(r.status, 0) << r.err;
    uint32_t end = 0;
    const std::vector<note_on> out = note_ons(track_notes(read_bytes(path("out.mid")), end));
    const std::vector<note_on> in = note_ons(notes, DIV);
    size_t equal = 0;
    for (size_t i = 0; i < in.size() && i < out.size(); i++)
        equal += in[i] == out[i];
    EXPECT_EQ(out.size(), in.size());
    EXPECT_EQ(equal, in.size());
    EXPECT_EQ(end, 8u * 384);

    r = run("import-midi out.mid -o q.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(path("q.dat")), read_bytes(path("p.dat")));
}

TEST_F(ToolTest, InfoShowsEveryPatternInUseAndTheSong)
{
    // Pattern 2 in triplets with three beats a bar, pattern 3 of 14 steps
    // (its last beat half one), pattern 5 with a hit but not in the song.
    std::vector<test_pattern> patterns = {
        {32, 4, 4, {{DK_KICK, 0, 127}}},
        {18, 3, 3, {{DK_CLOSED_HAT, 1, 90}, {DK_CLOSED_HAT, 17, 91}}},
        {14, 4, 4, {{DK_SNARE, 13, 64}}},
        {32, 4, 4, {}},
        {32, 4, 4, {{DK_RIDE, 5, 100}}},
    };
    write_bytes(path("song.dat"), song_image(patterns, {{0, 2}, {1, 1}, {2, 4}, {0, 1}}));
    tool_result r = run("info song.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *text : {
             "quantize:  on\n"
             "song:      on, 4 entries (8 passes): 1 x2, 2, 3 x4, 1\n"
             "current:   pattern 1 (the song's first entry)\n"
             "events:    5 in 4 patterns\n",
             "\npattern 1: 32 steps, 4 per beat, 4 beats per bar, 1 event\n"
             "         |1   2   3   4   |1   2   3   4   |\n"
             "KICK     |x...............|................|\n",
             "\npattern 2: 18 steps, 3 per beat, 3 beats per bar, 2 events\n"
             "         |1  2  3  |1  2  3  |\n"
             "KICK     |.........|.........|\n"
             "SNARE    |.........|.........|\n"
             "CL HAT   |.x.......|........x|\n",
             "    0  KICK             127\n",
             "   32  CL HAT            90\n"
             "  544  CL HAT            91\n",
             "\npattern 3: 14 steps, 4 per beat, 4 beats per bar, 1 event\n"
             "         |1   2   3   4 |\n"
             "KICK     |..............|\n"
             "SNARE    |.............x|\n",
             "\npattern 5: 32 steps, 4 per beat, 4 beats per bar, 1 event\n"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    EXPECT_EQ(r.out.find("pattern 4:"), std::string::npos) << r.out;

    // Song mode off, pattern 3 chosen: the song is listed, pattern 3 current.
    dk_engine *e = dk_create(8000);
    const bytes song = read_bytes(path("song.dat"));
    ASSERT_EQ(dk_load(e, song.data(), song.size()), 1);
    dk_set_song_mode(e, 0);
    dk_select_pattern(e, 2);
    bytes image(dk_save(e, nullptr, 0));
    dk_save(e, image.data(), image.size());
    dk_destroy(e);
    write_bytes(path("off.dat"), image);
    r = run("info off.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("song:      off, 4 entries (8 passes): 1 x2, 2, 3 x4, 1\n"
                         "current:   pattern 3\n"),
              std::string::npos) << r.out;
}

TEST_F(ToolTest, ExportRefusesMoreNotesThanOneFileTakes)
{
    // 640 events (every drum on every one of 64 steps) played 1024 times a
    // song: 13 times through would be 8519680 notes.
    std::vector<ev> all;
    for (int inst = 0; inst < DK_NUM_INST; inst++)
        for (int s = 0; s < DK_MAX_PATTERN_STEPS; s++)
            all.push_back({inst, s, 100});
    std::vector<test_entry> song(DK_MAX_SONG_ENTRIES, test_entry{0, 16});
    write_bytes(path("big.dat"), song_image({{64, 4, 4, all}}, song));
    tool_result r = run("export-midi big.dat -o big.mid --loops 13");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "drumkit: big.dat: 8519680 notes in the song 13 times (64 entries, 13312 "
                     "passes) are more than one file takes here (8192000); nothing written "
                     "(see --loops)\n");
    EXPECT_EQ(files(), std::set<std::string>{"big.dat"});
}

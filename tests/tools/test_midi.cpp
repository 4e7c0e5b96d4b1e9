// drumkit export-midi and import-midi through real files: round trips, a
// hand-made format 1 file, and malformed files.
#include "midi_fixture.h"
#include "tool_harness.h"

#include <algorithm>
#include <cstring>

namespace {

typedef std::vector<uint8_t> bytes;

// Builds a MIDI file chunk: the four tag characters without the terminating zero, the body length
// as a big-endian 32-bit number, then the body. A body of 8 bytes gets the length 00 00 00 08.
bytes chunk(const char *tag, const bytes &body)
{
    bytes c(tag, tag + 4);
    uint32_t n = (uint32_t)body.size();
    c.insert(c.end(), {(uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n});
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

// Format and track count are given as one byte with a zero high byte, so both must stay below 256.
// The division uses both bytes: 480 becomes 01 E0.
bytes header(int format, int tracks, int division)
{
    return chunk("MThd", {0, (uint8_t)format, 0, (uint8_t)tracks, (uint8_t)(division >> 8),
                          (uint8_t)division});
}

bytes cat(std::initializer_list<bytes> parts)
{
    bytes all;
    for (const bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// n must not exceed the size of b: the subtraction is unsigned and would wrap to a huge size.
bytes drop_tail(bytes b, size_t n)
{
    b.resize(b.size() - n);
    return b;
}

// Notes on the 24-tick grid for every instrument, velocities 1..127.
std::vector<ev> grid_events()
{
    // Start step and stride depend on the instrument, so the rows differ. Instrument 5 starts at
    // step 2 and strides by 4; its first event is tick 48 with velocity 1 + (185 + 22) % 127 = 81.
    // The modulo keeps velocities in 1..127, because a note-on with velocity 0 would count as a
    // note-off.
    std::vector<ev> e;
    for (int inst = 0; inst < DK_NUM_INST; inst++)
        for (int s = inst % 3; s < DK_STEPS; s += 3 + inst % 4)
            e.push_back({inst, s * DK_STEP_TICKS, 1 + (inst * 37 + s * 11) % 127});
    return e;
}

} // namespace

TEST_F(ToolTest, MidiRoundTripKeepsGridPattern)
{
    const bytes image = make_pattern(grid_events(), 137);
    write_bytes(path("p.dat"), image);
    for (const char *loops : {"", "--loops 3"}) {
        SCOPED_TRACE(loops);
        tool_result r = run(std::string("export-midi p.dat -o p.mid ") + loops);
        ASSERT_EQ(r.status, 0) << r.err;
        bytes smf = read_bytes(path("p.mid"));
        ASSERT_GE(smf.size(), 22u);
        // Format 0, one track, 96 ticks per quarter note.
        EXPECT_EQ(bytes(smf.begin(), smf.begin() + 14), header(0, 1, 96));

        r = run("import-midi p.mid -o q.dat");
        ASSERT_EQ(r.status, 0) << r.err;
        const size_t n = grid_events().size();
        if (*loops) {
            // Three loops are the one pattern three times over: a song.
            EXPECT_EQ(read_bytes(path("q.dat")), with_song(image, {{0, 3}}));
            EXPECT_NE(r.err.find(std::to_string(3 * n) + " notes imported into q.dat, tempo 137 bpm; "
                                 "6 bars in 1 pattern, a song of 1 entry (3 passes), song mode on\n"),
                      std::string::npos) << r.err;
        } else {
            EXPECT_EQ(read_bytes(path("q.dat")), image);
            EXPECT_NE(r.err.find(std::to_string(n) + " notes imported into q.dat, tempo 137 bpm\n"),
                      std::string::npos) << r.err;
        }
        // export-midi -o - writes the same file to standard output.
        r = run(std::string("export-midi p.dat -o - ") + loops);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(bytes(r.out.begin(), r.out.end()) == smf);
        EXPECT_EQ(r.err, "drumkit: wrote standard output: " +
                             std::to_string(n * (*loops ? 3 : 1)) + " notes, " +
                             (*loops ? "3 loops" : "1 loop") + " at 137 bpm\n");
    }
}

TEST_F(ToolTest, MidiRoundTripOffGridAndQuantize)
{
    // Ticks map one to one, so an off-grid pattern survives unchanged;
    // --quantize snaps to steps, the snapped duplicate kick goes, and tick
    // 760 snaps onto the loop end and lands on the loop start.
    write_bytes(path("p.dat"), make_pattern({{DK_KICK, 0, 100}, {DK_KICK, 5, 50},
                                             {DK_SNARE, 13, 70}, {DK_RIDE, 35, 127},
                                             {DK_CLOSED_HAT, 760, 20}, {DK_LOW_TOM, 767, 9}},
                                            96, 1, 1));
    ASSERT_EQ(run("export-midi p.dat -o p.mid").status, 0);

    ASSERT_EQ(run("import-midi p.mid -o exact.dat").status, 0);
    // The pattern has the same 96 ticks per quarter note as the exported file, so the import has
    // nothing to round.
    EXPECT_EQ(read_bytes(path("exact.dat")), read_bytes(path("p.dat")));

    for (const char *spelling : {"--quantize", "--quantise"}) {
        tool_result r = run(std::string("import-midi p.mid -o snapped.dat ") + spelling);
        ASSERT_EQ(r.status, 0) << r.err;
        // Snapping goes to the nearest multiple of 24: 5 becomes 0, 13 and 35 both become 24, 760
        // and 767 become 768 and wrap to 0. The kick from tick 5 meets the one already on tick 0,
        // and the one with velocity 100 stays. Notes of different instruments on one tick do not
        // merge.
        EXPECT_EQ(read_bytes(path("snapped.dat")),
                  make_pattern({{DK_KICK, 0, 100}, {DK_SNARE, 24, 70}, {DK_RIDE, 24, 127},
                                {DK_CLOSED_HAT, 0, 20}, {DK_LOW_TOM, 0, 9}},
                               96));
        EXPECT_NE(r.err.find("\n  1 note merged: same instrument"), std::string::npos) << r.err;
    }
}

TEST_F(ToolTest, ImportReadsFormat1WithRunningStatusMetaAndSysex)
{
    // Division 480: 240 file ticks are 48 pattern ticks; bar 3 starts at 3840
    // and makes a second pattern.
    const bytes tempo_track = {
        0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,  // sysex
        0x00, 0xFF, 0x01, 0x04, 't', 'e', 's', 't',      // text
        0x00, 0xFF, 0x51, 0x03, 0x0A, 0x2C, 0x2B,        // 666667 us: 90 bpm
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // a later tempo: ignored
        0x00, 0xFF, 0x2F, 0x00};
    const bytes drum_track = {
        0x00, 0x99, 0x24, 0x64,        // kick, tick 0
        0x00, 0x26, 0x50,              // running status: snare, tick 0
        0x81, 0x70, 0x2A, 0x00,        // t=240, running status, velocity 0: a note-off
        0x00, 0x89, 0x24, 0x40,        // kick off
        0x00, 0x99, 0x36, 0x7F,        // note 54: no instrument
        0x00, 0x91, 0x24, 0x64,        // channel 2
        0x00, 0xF0, 0x03, 0x01, 0x02, 0xF7,  // sysex cancels running status
        0x00, 0x99, 0x2A, 0x70,        // closed hat, tick 48
        0x9C, 0x0F, 0x99, 0x31, 0x60,  // t=3839: crash rounds onto bar 3
        0x01, 0x99, 0x24, 0x64,        // t=3840: bar 3
        0x00, 0xFF, 0x2F, 0x00};
    write_bytes(path("in.mid"), cat({header(1, 2, 480), chunk("MTrk", tempo_track),
                                     chunk("XFIH", {1, 2, 3}), chunk("MTrk", drum_track)}));

    // The file ends with its last note: bars 3 and 4 are the second pattern,
    // its tick 0 holding the crash and then the kick, in the file's order.
    const test_pattern bar3 = {32, 4, 4, {{DK_CRASH, 0, 96}, {DK_KICK, 0, 100}}};
    tool_result r = run("import-midi in.mid -o p.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(path("p.dat")),
              song_image({{32, 4, 4, {{DK_KICK, 0, 100}, {DK_SNARE, 0, 80}, {DK_CLOSED_HAT, 2, 112}}},
                          bar3},
                         {{0, 1}, {1, 1}}, 90));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "drumkit: in.mid: 5 notes imported into p.dat, tempo 90 bpm; 4 bars in 2 "
                     "patterns, a song of 2 entries (2 passes), song mode on\n"
                     "  1 note skipped: no instrument for note 54\n"
                     "  1 note skipped: not on channel 10 (see --channel)\n");

    // --bpm wins over the file; --channel any also takes the channel 2 kick.
    r = run("import-midi in.mid -o q.dat --bpm 150 --channel any");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(path("q.dat")),
              song_image({{32, 4, 4, {{DK_KICK, 0, 100}, {DK_SNARE, 0, 80}, {DK_KICK, 2, 100},
                                      {DK_CLOSED_HAT, 2, 112}}},
                          bar3},
                         {{0, 1}, {1, 1}}, 150));
}

// The damage may lie in the header, in a chunk length or deep inside a track. In each case the
// import must end with status 1 and one line naming the input, before the existing output is
// touched.
TEST_F(ToolTest, MalformedMidiIsRejectedWithoutOutput)
{
    // A valid track of one kick and an end-of-track event, 8 bytes in the body. Cases that use it
    // are wrong elsewhere, so the expected message cannot come from the track data.
    const bytes ok_track = chunk("MTrk", {0x00, 0x99, 0x24, 0x64, 0x00, 0xFF, 0x2F, 0x00});
    struct bad_case {
        const char *name;
        bytes file;
        const char *message;
    };
    // Lengths must be compared with what is left in the file: cutting 3 bytes off a track leaves 5
    // of the 8 announced, and FF FF FF F0 announces 4294967280 bytes where 2 follow. 0xE728 has
    // the top bit set, which marks an SMPTE division. A meta or sysex event ends running status,
    // so the data byte 0x26 after one has no status to belong to.
    const bad_case cases[] = {
        {"empty", {}, "not a Standard MIDI File"},
        {"wrong magic", cat({chunk("MThx", {0, 0, 0, 1, 0, 96}), ok_track}), "not a Standard MIDI File"},
        {"short header chunk", chunk("MThd", {0, 0, 0, 1}), "shorter than 6"},
        {"header cut off", bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, "truncated MThd"},
        {"SMPTE division", cat({header(0, 1, 0xE728), ok_track}), "SMPTE"},
        {"division 0", cat({header(0, 1, 0), ok_track}), "division of 0"},
        {"format 2", cat({header(2, 1, 96), ok_track}), "format 2"},
        {"format 0 with 2 tracks", cat({header(0, 2, 96), ok_track, ok_track}), "format 0"},
        {"missing track", cat({header(1, 2, 96), ok_track}), "ends after 1 of 2 tracks"},
        {"absurd track length",
         cat({header(0, 1, 96), bytes{'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xF0, 0x00, 0x99}}),
         "announces 4294967280 bytes"},
        {"truncated track", drop_tail(cat({header(0, 1, 96), ok_track}), 3),
         "announces 8 bytes but only 5 remain"},
        {"running status without status",
         cat({header(0, 1, 96), chunk("MTrk", {0x00, 0x24, 0x64})}), "without a status byte"},
        {"running status after meta",
         cat({header(0, 1, 96), chunk("MTrk", {0x00, 0x99, 0x24, 0x64, 0x00, 0xFF, 0x01, 0x00,
                                               0x00, 0x26, 0x50})}),
         "without a status byte"},
        {"running status after sysex",
         cat({header(0, 1, 96), chunk("MTrk", {0x00, 0x99, 0x24, 0x64, 0x00, 0xF0, 0x01, 0xF7,
                                               0x00, 0x26, 0x50})}),
         "without a status byte"},
        {"note cut off", cat({header(0, 1, 96), chunk("MTrk", {0x00, 0x99, 0x24})}),
         "runs past the end"},
        {"status as data", cat({header(0, 1, 96), chunk("MTrk", {0x00, 0x99, 0x24, 0x90})}),
         "status byte where a data byte"},
        {"5-byte delta", cat({header(0, 1, 96), chunk("MTrk", {0x80, 0x80, 0x80, 0x80, 0x00})}),
         "longer than four bytes"},
        {"sysex past end", cat({header(0, 1, 96), chunk("MTrk", {0x00, 0xF0, 0x7F, 0x01})}),
         "runs past the end"},
        {"meta past end", cat({header(0, 1, 96), chunk("MTrk", {0x00, 0xFF, 0x01, 0x05, 'a'})}),
         "runs past the end"},
        {"bad tempo length",
         cat({header(0, 1, 96), chunk("MTrk", {0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1})}),
         "tempo event"},
        {"system status", cat({header(0, 1, 96), chunk("MTrk", {0x00, 0xF4})}), "0xF4"},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(path("in.mid"), c.file);
        // Written again for every case, so a file damaged by one case cannot affect the next.
        write_bytes(path("out.dat"), {'o', 'l', 'd'});
        tool_result r = run("import-midi in.mid -o out.dat");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("drumkit: in.mid: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(read_text(path("out.dat")), "old");
        EXPECT_EQ(files(), (std::set<std::string>{"in.mid", "out.dat"}));
        EXPECT_EQ(read_bytes(path("in.mid")), c.file);
    }
}

TEST_F(ToolTest, ImportTempoAndTimeSignature)
{
    // No tempo event: the MIDI default of 120; a tempo the engine cannot take
    // (300 bpm, 20 bpm) becomes the nearer limit and says so. A time
    // signature of 3 quarter notes makes a pattern of 24 steps with 3 beats
    // per bar, and says how.
    const bytes notes = {0x00, 0x99, 0x24, 0x64, 0x00, 0xFF, 0x2F, 0x00};
    const bytes three_four = {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08};
    const bytes four_four = {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08};
    const bytes six_eight = {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x24, 0x08};
    struct tempo_case {
        bytes meta;
        int bpm, steps, beats;
        const char *message;
    };
    const tempo_case cases[] = {
        {{}, 120, 32, 4, nullptr},
        {four_four, 120, 32, 4, nullptr},
        {{0x00, 0xFF, 0x51, 0x03, 0x03, 0x0D, 0x40}, 240, 32, 4,
         "drumkit: in.mid: warning: tempo 300 bpm is outside 40 to 240; the pattern uses 240"},
        {{0x00, 0xFF, 0x51, 0x03, 0x2D, 0xC6, 0xC0}, 40, 32, 4,
         "drumkit: in.mid: warning: tempo 20 bpm is outside 40 to 240; the pattern uses 40"},
        {three_four, 120, 24, 3,
         "  bars 1 to 2 in 3/4: 1 pattern of 2 bars, 24 steps (4 a beat), 3 beats per bar\n"},
        {six_eight, 120, 24, 3,
         "  bars 1 to 2 in 6/8: 1 pattern of 2 bars, 24 steps (4 a beat), 3 beats per bar\n"},
    };
    for (const tempo_case &c : cases) {
        SCOPED_TRACE(c.message ? c.message : "no message");
        write_bytes(path("in.mid"), cat({header(0, 1, 96), chunk("MTrk", cat({c.meta, notes}))}));
        tool_result r = run("import-midi in.mid -o p.dat");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_bytes(path("p.dat")),
                  song_image({{c.steps, 4, c.beats, {{DK_KICK, 0, 100}}}}, {}, c.bpm, false));
        if (c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        }
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.message ? 2 : 1) << r.err;
    }
}

TEST_F(ToolTest, ImportWithNoMappedNoteWritesNothingUnlessAllowed)
{
    // Notes exist, but none lands in a pattern: one without an instrument,
    // one on channel 1, one on channel 3 in bar 3.
    const bytes track = {0x00, 0x99, 0x36, 0x64, 0x00, 0x90, 0x24, 0x64,
                         0x83, 0x60, 0x92, 0x24, 0x64, 0x00, 0xFF, 0x2F, 0x00};
    write_bytes(path("in.mid"), cat({header(0, 1, 48), chunk("MTrk", track)}));
    write_bytes(path("out.dat"), {'o', 'l', 'd'});

    tool_result r = run("import-midi in.mid -o out.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("drumkit: in.mid: no note maps to a drum; nothing written", 0), 0u)
        << r.err;
    for (const char *why : {"1 note skipped: no instrument for note 54",
                            "2 notes skipped: not on channel 10"})
        EXPECT_NE(r.err.find(why), std::string::npos) << why << "\n" << r.err;
    EXPECT_EQ(read_text(path("out.dat")), "old");
    EXPECT_EQ(files(), (std::set<std::string>{"in.mid", "out.dat"}));

    r = run("import-midi in.mid -o out.dat --allow-empty");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(path("out.dat")), make_pattern({}, 120));
    EXPECT_EQ(r.err.rfind("drumkit: in.mid: 0 notes imported into out.dat", 0), 0u) << r.err;
}

TEST_F(ToolTest, ExportWritesSwungTimesAndVelocities)
{
    // Swing 66: tick 12 plays at 15.84, 24 at 31.68, 36 at 39.84 and 767 at
    // 767.32; each note lands on the nearest file tick with its velocity
    // (200 from the file plays, and is written, as 127).
    const bytes image = with_groove(
        make_pattern({{DK_KICK, 0, 127}, {DK_CLOSED_HAT, 12, 5}, {DK_CLOSED_HAT, 24, 64},
                      {DK_CLOSED_HAT, 36, 99}, {DK_SNARE, 96, 200}, {DK_RIDE, 767, 30}},
                     120),
        66);
    write_bytes(path("p.dat"), image);
    tool_result r = run("export-midi p.dat -o p.mid");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "drumkit: wrote p.mid: 6 notes, 1 loop at 120 bpm, swing 66 %\n");
    uint32_t end = 0;
    // A note lasts 12 ticks and its note-off has velocity 64. The hat at 32 would end at 44 but is
    // cut at 40, where the same note starts again, and that note-off comes before the new note-on.
    // The ride at 767 is cut at 768, the end of the file.
    const std::vector<note_event> want = {
        {0, true, 36, 127},  {12, false, 36, 64}, {16, true, 42, 5},   {28, false, 42, 64},
        {32, true, 42, 64},  {40, false, 42, 64}, {40, true, 42, 99},  {52, false, 42, 64},
        {96, true, 38, 127}, {108, false, 38, 64}, {767, true, 51, 30}, {768, false, 51, 64}};
    EXPECT_EQ(track_notes(read_bytes(path("p.mid")), end), want);
    EXPECT_EQ(end, 768u);

    // Imported back, the notes keep those times and velocities in a straight
    // pattern.
    r = run("import-midi p.mid -o q.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    // The file holds the swung times as plain ticks, so the import yields 16, 32 and 40 with no
    // swing setting. The snare keeps the limited velocity 127; the 200 is lost.
    EXPECT_EQ(read_bytes(path("q.dat")),
              make_pattern({{DK_KICK, 0, 127}, {DK_CLOSED_HAT, 16, 5}, {DK_CLOSED_HAT, 32, 64},
                            {DK_CLOSED_HAT, 40, 99}, {DK_SNARE, 96, 127}, {DK_RIDE, 767, 30}},
                           120));
}

// Tick 25 lies one tick behind the moved off-beat at 36 and the second half runs at half spacing,
// hence 36.5, which rounds up to 37. 767.5 would round to 768, the start of the next loop, and is
// held at 767 instead.
TEST_F(ToolTest, ExportMergesNotesThatSwingOntoOneTick)
{
    // Swing 75: ticks 25 and 26 play at 36.5 and 37, both on file tick 37;
    // tick 767 plays at 767.5 and stays on the loop's last tick.
    write_bytes(path("p.dat"),
                with_groove(make_pattern({{DK_CLOSED_HAT, 25, 90}, {DK_CLOSED_HAT, 26, 50},
                                          {DK_RIDE, 767, 70}}),
                            75));
    tool_result r = run("export-midi p.dat -o p.mid --loops 2");
    ASSERT_EQ(r.status, 0) << r.err;
    // The note count is what was written, two notes in each of two loops, while the merged note is
    // counted once per loop.
    EXPECT_EQ(r.err, "drumkit: wrote p.mid: 4 notes, 2 loops at 100 bpm, swing 75 %\n"
                     "  1 note merged in each loop: same instrument on the same tick after swing\n");
    uint32_t end = 0;
    // The second loop repeats the first 768 ticks later: 37 becomes 805 and 767 becomes 1535. The
    // first ride rings on across the loop boundary to 779; the second is cut at 1536, where the
    // file ends. The merged hat keeps velocity 90.
    const std::vector<note_event> want = {
        {37, true, 42, 90},     {49, false, 42, 64},    {767, true, 51, 70},
        {779, false, 51, 64},   {805, true, 42, 90},    {817, false, 42, 64},
        {1535, true, 51, 70},   {1536, false, 51, 64}};
    EXPECT_EQ(track_notes(read_bytes(path("p.mid")), end), want);
    EXPECT_EQ(end, 1536u);
}

// Content opened in the core: songs and pattern files play and are kept in
// the save directory under the content's own name, the opened file is never
// written, a changed file opens afresh, and what the core cannot open is
// refused with a message and changes nothing.
#include "content_fixture.h"
#include "midi_fixture.h"

#include <regex>

namespace {

namespace fs = std::filesystem;

// Hands songs and pattern images to the core the way a frontend does, then checks what the engine
// holds, which messages were shown and which files are in the save directory. The usual path is
// open, some frames with run or run_frames so that the core can write, then shutdown and a look at
// the files. File opens are recorded in opens and frontend calls in fe, and a test clears these
// records when only what follows should count. The parameterised suites run one body over many
// file names and contents.
constexpr int KICK = 36, SNARE = 38, CHANNEL_1 = 0;

// Bars 1-2 a kick on every beat and bars 3-4 a snare on every beat, at 96
// ticks a beat: two patterns and a song of them, at 120 bpm.
std::vector<uint8_t> two_pattern_song(int vel = 100)
{
    std::vector<smf_note> notes;
    for (int beat = 0; beat < 16; beat++)
        notes.push_back({(uint64_t)beat * 96, beat < 8 ? KICK : SNARE, vel});
    // The last note is at tick 1440. Ending the song at 1536 gives that beat its full length and
    // makes bar 4 whole. The empty list means no time signatures.
    return smf_file(96, notes, {}, 16 * 96);
}

// A pattern image of one kick at 100 bpm; its CRC-32 is f038e8cf.
const std::vector<uint8_t> ONE_KICK = {'T', 'M', 'D', 'K', 2, 0, 100, 0, 3, 1, 0, 0, 0, 0, 100};

// The other pattern file the save directory holds.
const std::vector<uint8_t> DEFAULT_PATTERN = {'T', 'M', 'D', 'K', 2, 0, 150, 0, 1, 0, 0};

// Counts the recorded opens whose mode holds a w, such as wb. It covers the time since opens was
// last cleared.
size_t writes_opened()
{
    return (size_t)std::count_if(opens.begin(), opens.end(),
                                 [](const file_open &o) { return o.mode.find('w') != std::string::npos; });
}

bool opened_under(const std::string &folder)
{
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    return std::any_of(opens.begin(), opens.end(),
                       [&](const file_open &o) { return o.path.rfind(folder, 0) == 0; });
}

bool is_document_of(const std::string &name, const std::string &file)
{
    // Dots are escaped so that they match only themselves: song.mid must be followed by a dash,
    // eight lower-case hex digits and .dat, with nothing before or after. Other characters with a
    // meaning in a regex are not escaped, so file has to be a plain name.
    return std::regex_match(name, std::regex(std::regex_replace(file, std::regex("[.]"), "\\.") +
                                             "-[0-9a-f]{8}\\.dat"));
}

using FrontendContent = ContentTest;

TEST_F(FrontendContent, ASongPlaysIsKeptUnderItsNameAndItsEditsComeBack)
{
    // A default pattern file is there first, to show that opening a song leaves it alone.
    write_file(file, DEFAULT_PATTERN);
    const std::vector<uint8_t> song = two_pattern_song();
    ASSERT_TRUE(open("song.mid", song));
    EXPECT_EQ(dk_song_mode(eng), 1);
    ASSERT_EQ(dk_song_length(eng), 2);
    EXPECT_EQ(dk_bpm(eng), 120);
    int length, scale, beats;
    EXPECT_EQ(dk_pattern_info(eng, 0, &length, &scale, &beats), 8);
    EXPECT_EQ(dk_pattern_info(eng, 1, &length, &scale, &beats), 8);

    // Kept from the first frame on, beside today's file, which stays as it was.
    run();
    std::vector<std::string> files = saved_files();
    // The indexes below rely on the names being in order, where song.mid comes before tindermoss.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1], "tindermoss-drumkit.dat");
    ASSERT_TRUE(is_document_of(files[0], "song.mid")) << files[0];
    const std::string kept = dir + "/" + files[0];
    EXPECT_EQ(read_file(kept), current_image());

    // It plays, and a change is kept in its file.
    tap(pad::L);
    // 40 frames are two thirds of a second. At 120 bpm a beat is half a second, so the kicks of
    // the first two beats fall in this time.
    run_frames(40);
    EXPECT_GT(dk_hit_count(eng, DK_KICK), 0);
    tap(pad::START);  // click off
    // The change is not looked for in the file at once; the core gets 30 frames to write it.
    run_frames(30);
    EXPECT_EQ(dk_metronome(eng), 0);
    EXPECT_EQ(read_file(kept), current_image());
    shutdown();

    // Opened again, the change is back and nothing is written for it.
    opens.clear();
    // The same bytes under the same name lead to the same pattern file, which is how the edit is
    // found again.
    ASSERT_TRUE(open("song.mid", song));
    EXPECT_EQ(dk_metronome(eng), 0);
    EXPECT_EQ(dk_song_length(eng), 2);
    run_frames(40);
    // Shut down before counting, so a needless write on the way out would be seen as well.
    shutdown();
    EXPECT_EQ(writes_opened(), 0u);

    EXPECT_EQ(saved_files(), files);
    EXPECT_EQ(read_file(file), DEFAULT_PATTERN);
    EXPECT_EQ(read_file(content_dir + "/song.mid"), song);
    EXPECT_FALSE(opened_under(content_dir)) << "the opened file is the frontend's";
}

TEST_F(FrontendContent, AStateLoadsAsWithoutContentAndItsPatternFileFollows)
{
    ASSERT_TRUE(open("song.mid", two_pattern_song()));
    run();
    std::vector<uint8_t> state(retro_serialize_size());
    ASSERT_TRUE(retro_serialize(state.data(), state.size()));
    const std::vector<uint8_t> saved = current_image();
    tap(pad::START);  // click off
    run_frames(30);
    // Makes sure the edit changed the image; otherwise loading the state could do nothing and
    // still pass.
    ASSERT_NE(current_image(), saved);
    ASSERT_TRUE(retro_unserialize(state.data(), state.size()));
    EXPECT_EQ(dk_metronome(eng), 1);
    EXPECT_EQ(dk_song_length(eng), 2);
    // Loading the state changes the engine, and these frames give the core time to bring the
    // pattern file in line with it.
    run_frames(30);
    const std::vector<std::string> files = saved_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(read_file(dir + "/" + files[0]), saved);
}

struct kind_case {
    const char *name;
    std::string file;
    bool info_ext;     // GET_GAME_INFO_EXT answered
    std::string kept;  // the pattern file's name ("" for any with the right form)
    // The content name handed to is_document_of, used when kept is empty.
    std::string kept_form;
};

class ContentKinds : public ContentTest, public ::testing::WithParamInterface<kind_case> {};

TEST_P(ContentKinds, OpenAndAreKeptInAFileOfTheirOwn)
{
    const kind_case &c = GetParam();
    // The extension picks the bytes and what to expect: a pattern file gives one event and no
    // song, a song file two patterns with eight events in the first.
    const bool pattern = c.file.find(".dkp") != std::string::npos;
    ASSERT_TRUE(open(c.file, pattern ? ONE_KICK : two_pattern_song(), c.info_ext));
    EXPECT_EQ(dk_song_length(eng), pattern ? 0 : 2);
    EXPECT_EQ(dk_event_count(eng), pattern ? 1 : 8);
    run();
    const std::vector<std::string> files = saved_files();
    ASSERT_EQ(files.size(), 1u);
    if (!c.kept.empty())
        EXPECT_EQ(files[0], c.kept);
    else
        EXPECT_TRUE(is_document_of(files[0], c.kept_form)) << files[0];
    EXPECT_EQ(read_file(dir + "/" + files[0]), current_image());
}

// With the extended info the kept name ends in the lower-case extension the frontend gives, so
// SONG.MIDI becomes SONG.midi. By path alone the file's own spelling stays. The pattern cases can
// name the whole file because the checksum of ONE_KICK is known.
INSTANTIATE_TEST_SUITE_P(
    Files, ContentKinds,
    ::testing::Values(kind_case{"Mid", "song.mid", true, "", "song.mid"},
                      kind_case{"MidiInCapitals", "SONG.MIDI", true, "", "SONG.midi"},
                      kind_case{"MidiByPath", "SONG.MIDI", false, "", "SONG.MIDI"},
                      kind_case{"Pattern", "groove.dkp", true, "groove.dkp-f038e8cf.dat", ""},
                      kind_case{"PatternByPath", "groove.dkp", false, "groove.dkp-f038e8cf.dat", ""}),
    [](const ::testing::TestParamInfo<kind_case> &info) { return info.param.name; });

TEST_F(FrontendContent, AChangedFileOpensAfreshAndTheEarlierPatternFileStays)
{
    ASSERT_TRUE(open("song.mid", two_pattern_song(100)));
    tap(pad::START);  // an edit of the first version
    run_frames(30);
    const std::vector<uint8_t> edited = current_image();
    shutdown();

    // Same name but velocity 90: the checksum differs, so the core looks for another pattern file,
    // finds none and starts from the song. The click is therefore on again.
    ASSERT_TRUE(open("song.mid", two_pattern_song(90)));
    EXPECT_EQ(dk_metronome(eng), 1);
    int count = 0;
    EXPECT_EQ(dk_pattern_events(eng, 0, &count)[0].vel, 90);
    run();
    const std::vector<uint8_t> fresh = current_image();
    shutdown();

    const std::vector<std::string> files = saved_files();
    ASSERT_EQ(files.size(), 2u);
    std::vector<std::vector<uint8_t>> held = {read_file(dir + "/" + files[0]),
                                              read_file(dir + "/" + files[1])};
    // The names differ only in the checksum, so which file comes first depends on its value, and
    // either order is right.
    EXPECT_TRUE((held == std::vector<std::vector<uint8_t>>{edited, fresh}) ||
                (held == std::vector<std::vector<uint8_t>>{fresh, edited}));
}

TEST_F(FrontendContent, APatternFileTheEngineRefusesStaysUntilTheFirstChange)
{
    ASSERT_TRUE(open("groove.dkp", ONE_KICK));
    shutdown();
    // The name the core itself gives to ONE_KICK, so the junk lies where it will look.
    const std::string kept = dir + "/groove.dkp-f038e8cf.dat";
    const std::vector<uint8_t> junk = {'J', 'U', 'N', 'K'};
    write_file(kept, junk);

    // Drops what the first opening recorded, so the one message expected below comes from the
    // second.
    fe_reset_record();
    ASSERT_TRUE(open("groove.dkp", ONE_KICK));
    EXPECT_EQ(dk_event_count(eng), 1) << "the opened file's pattern";
    run_frames(40);
    // The core could not read the file, and it does not replace it merely because frames pass. The
    // tap below is the first change and the first reason to write.
    EXPECT_EQ(read_file(kept), junk);
    ASSERT_EQ(fe.messages.size(), 1u);
    EXPECT_NE(fe.messages[0].text.find("Pattern file not loaded"), std::string::npos);
    tap(pad::START);
    run_frames(30);
    EXPECT_EQ(read_file(kept), current_image());
}

struct refused_case {
    const char *name;
    std::string file;
    std::vector<uint8_t> bytes;
    const char *why;  // in the message
};

class RefusedContent : public ContentTest, public ::testing::WithParamInterface<refused_case> {};

// The default file is loaded beforehand, so there is something a refusal could damage: its tempo
// in the engine and its bytes on disk are both compared afterwards.
TEST_P(RefusedContent, IsToldAndChangesNothing)
{
    const refused_case &c = GetParam();
    write_file(file, DEFAULT_PATTERN);
    EXPECT_FALSE(open(c.file, c.bytes));
    ASSERT_EQ(fe.messages.size(), 1u);
    // The message must begin with the file's name; the reason may stand anywhere in it.
    EXPECT_EQ(fe.messages[0].text.rfind(c.file + " not opened: ", 0), 0u) << fe.messages[0].text;
    EXPECT_NE(fe.messages[0].text.find(c.why), std::string::npos) << fe.messages[0].text;
    EXPECT_EQ(fe.messages[0].level, RETRO_LOG_WARN);
    EXPECT_EQ(dk_bpm(eng), 150) << "the engine keeps what it held";
    // The frontend shuts the core down after a refusal: nothing is written.
    retro_deinit();
    EXPECT_EQ(saved_files(), std::vector<std::string>{"tindermoss-drumkit.dat"});
    EXPECT_EQ(read_file(file), DEFAULT_PATTERN);
    EXPECT_EQ(writes_opened(), 0u);
}

// Takes its own copy and keeps the first n bytes. n must not exceed the size, as resize would then
// add zeros instead of cutting.
std::vector<uint8_t> cut(std::vector<uint8_t> b, size_t n)
{
    b.resize(n);
    return b;
}

// One more drum note than the core has room for, a kick every tick.
std::vector<uint8_t> crowded_song()
{
    std::vector<smf_note> notes;
    // Tick 32768 is included, which makes 32769 notes, one above the limit the message names.
    for (uint64_t t = 0; t <= 32768; t++)
        notes.push_back({t, KICK, 100});
    return smf_file(96, notes, {}, 32769);
}

// NoExtension holds a valid song and NotMidi a valid pattern, so the extension alone decides which
// reader is tried. Cut to 20 bytes, a song keeps its 14 byte header and 6 of the 8 bytes that open
// a track, hence 0 of 1 tracks. A time signature stores its lower number as a power of two: 17 and
// 2 mean 17/4.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedContent,
    ::testing::Values(
        refused_case{"OtherExtension", "notes.txt", {'h', 'i'}, "not a song (.mid, .midi) or a pattern file (.dkp)"},
        refused_case{"NoExtension", "song", two_pattern_song(), "not a song"},
        refused_case{"EmptySong", "empty.mid", {}, "the file is empty"},
        refused_case{"NotMidi", "fake.mid", ONE_KICK, "not a Standard MIDI File (no MThd header)"},
        refused_case{"CutShort", "cut.mid", cut(two_pattern_song(), 20), "file ends after 0 of 1 tracks"},
        refused_case{"NoDrumNotes", "tune.mid",
                     smf_file(96, {{0, 60, 100, CHANNEL_1}, {96, 62, 100, CHANNEL_1}}, {}, 384),
                     "no note maps to a drum"},
        refused_case{"TooManyDrumNotes", "crowded.mid", crowded_song(),
                     "more than 32768 drum notes or 1024 time signatures"},
        refused_case{"BarTooLong", "long.mid", smf_file(96, {{0, KICK, 100}}, {{0, 17, 2}}, 384),
                     "bar 1 is in 17/4"},
        refused_case{"PatternRefused", "junk.dkp", {'J', 'U', 'N', 'K', 2, 0}, "not a pattern this version reads"},
        refused_case{"EmptyPattern", "empty.dkp", {}, "the file is empty"}),
    [](const ::testing::TestParamInfo<refused_case> &info) { return info.param.name; });

struct name_case {
    const char *name;
    // With info_ext false the name has to come from path, so the table leaves the other two empty.
    // With it true, ext_name and ext make up the name.
    std::string path, ext_name, ext;
    bool info_ext;
    std::string kept;  // the pattern file's name before "-f038e8cf.dat"
};

class ContentNames : public ContentTest, public ::testing::WithParamInterface<name_case> {};

TEST_P(ContentNames, KeepTheirPatternFileInsideTheSaveDirectory)
{
    const name_case &c = GetParam();
    ASSERT_TRUE(open_as(c.path, c.ext_name, c.ext, ONE_KICK, c.info_ext));
    run();
    shutdown();
    EXPECT_EQ(saved_files(), std::vector<std::string>{c.kept + "-f038e8cf.dat"});
    // Looks at each recorded open, reads included. A name that kept its ../ would have another
    // parent directory here even if no file was left behind.
    for (const file_open &o : opens)
        EXPECT_EQ(fs::path(o.path).parent_path(), fs::path(dir)) << o.path;
}

// 199 letters, two bytes for the é and two more letters. A cut after 200 bytes would split the é,
// so the whole character is dropped and 199 bytes remain.
const std::string LONG_NAME = std::string(199, 'a') + "\xC3\xA9" + "bc";  // é across the cut

// Directories are taken off at either kind of slash. Reserved and control characters become one
// underscore each, so the colon and quote in a row give two. A device name gets an underscore in
// front, judged by the part before the first dot: LPT1.x is caught, cons is not. The long name
// loses its extension to the cut.
INSTANTIATE_TEST_SUITE_P(
    Names, ContentNames,
    ::testing::Values(
        name_case{"ParentsInThePath", "/x/../../etc/../g.dkp", "", "", false, "g.dkp"},
        name_case{"BackslashesInThePath", "C:\\music\\..\\g.dkp", "", "", false, "g.dkp"},
        name_case{"DirectoriesInTheName", "/x/g.dkp", "../../up/g", "dkp", true, "g.dkp"},
        name_case{"OnlyDots", "/x/...dkp", "..", "dkp", true, "...dkp"},
        name_case{"Reserved", "/x/what.dkp", "wh<a>t:\"is|th?s*", "dkp", true, "wh_a_t__is_th_s_.dkp"},
        name_case{"Controls", "/x/a.dkp", "a\tb\x7F", "dkp", true, "a_b_.dkp"},
        name_case{"WindowsDevice", "/x/con.dkp", "con", "dkp", true, "_con.dkp"},
        name_case{"WindowsPortDevice", "/x/LPT1.x.dkp", "LPT1.x", "dkp", true, "_LPT1.x.dkp"},
        name_case{"NoDevice", "/x/cons.dkp", "cons", "dkp", true, "cons.dkp"},
        name_case{"Long", "/x/long.dkp", LONG_NAME, "dkp", true, std::string(199, 'a')}),
    [](const ::testing::TestParamInfo<name_case> &info) { return info.param.name; });

TEST_F(FrontendContent, ASaveDirectoryTooLongForThePatternFileRefusesTheContent)
{
    // The default file fits (1000 + 23 characters); the content's does not.
    const std::string long_dir(1000, 'd');
    // The directory has to be set before retro_init, and the load is called by hand because this
    // test needs a directory of its own.
    answer(long_dir.c_str());
    connect_frontend();
    retro_init();
    const retro_game_info info = {"/x/groove.dkp", ONE_KICK.data(), ONE_KICK.size(), nullptr};
    EXPECT_FALSE(retro_load_game(&info));
    ASSERT_EQ(fe.messages.size(), 1u);
    EXPECT_NE(fe.messages[0].text.find("too long"), std::string::npos) << fe.messages[0].text;
    retro_deinit();
}

TEST_F(FrontendContent, AnInfoWithoutPathOrDataIsNoContent)
{
    write_file(file, DEFAULT_PATTERN);
    connect_frontend();
    answer(dir.c_str());
    retro_init();
    // The pointer to the info is valid but everything in it is empty, unlike a null info. The core
    // must treat it as a start without content and load the default pattern file.
    const retro_game_info none = {nullptr, nullptr, 0, nullptr};
    ASSERT_TRUE(retro_load_game(&none));
    EXPECT_TRUE(fe.no_game_flag);
    EXPECT_EQ(dk_bpm(eng), 150);
    tap(pad::START);
    run_frames(30);
    // The edit goes to the default file, and no file named after content appears beside it.
    EXPECT_EQ(saved_files(), std::vector<std::string>{"tindermoss-drumkit.dat"});
    EXPECT_EQ(read_file(file), current_image());
}

}  // namespace

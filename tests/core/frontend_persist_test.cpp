// The pattern file through the entry points: loading at start, the autosave
// countdown, the final writes, the path rules, and saves that fail.
#include "frontend_fixture.h"

#include <cstdio>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A version 2 pattern image with the given header and records.
std::vector<uint8_t> image(int bpm, uint8_t flags, const std::vector<dk_event> &events)
{
    std::vector<uint8_t> b = {'T', 'M', 'D', 'K', 2, 0, (uint8_t)bpm, (uint8_t)(bpm >> 8), flags,
                              (uint8_t)events.size(), (uint8_t)(events.size() >> 8)};
    for (const dk_event &e : events) {
        b.push_back((uint8_t)e.tick);
        b.push_back((uint8_t)(e.tick >> 8));
        b.push_back(e.inst);
        b.push_back(e.vel);
    }
    return b;
}

// 4096 distinct events: the largest image there is, 16395 bytes.
std::vector<uint8_t> full_image()
{
    std::vector<dk_event> events;
    for (int k = 0; k < DK_MAX_EVENTS; k++)
        events.push_back({(uint16_t)(k % 768), (uint8_t)(k / 768), 100});
    return image(120, 3, events);
}

size_t writes_opened()
{
    return (size_t)std::count_if(opens.begin(), opens.end(),
                                 [](const file_open &o) { return o.mode.find('w') != std::string::npos; });
}

using FrontendPersist = FrontendTest;

struct autosave_case {
    std::vector<int> change_frames;  // frames in which START toggles the click
    int write_frame;
};

class Autosave : public FrontendTest, public ::testing::WithParamInterface<autosave_case> {};

TEST_P(Autosave, WritesOnceTwentyNineFramesAfterTheLastChange)
{
    const autosave_case &c = GetParam();
    boot();
    for (int f = 0; f <= c.write_frame + 60; f++) {
        bool change = std::find(c.change_frames.begin(), c.change_frames.end(), f) !=
                      c.change_frames.end();
        run(change ? pad::START : 0);
        ASSERT_EQ(file_exists(file), f >= c.write_frame) << "frame " << f;
        if (f == c.write_frame) {
            EXPECT_EQ(read_file(file), current_image());
            EXPECT_EQ(saved_rev, dk_revision(eng));
        }
    }
    EXPECT_EQ(writes_opened(), 1u);
    std::vector<fs::path> entries(fs::directory_iterator(dir), fs::directory_iterator{});
    EXPECT_EQ(entries, std::vector<fs::path>{fs::path(file)}) << "stray file left behind";
}

INSTANTIATE_TEST_SUITE_P(Countdown, Autosave,
                         ::testing::Values(autosave_case{{0}, 29}, autosave_case{{0, 10}, 39},
                                           autosave_case{{5, 7, 34}, 63}));

TEST_F(FrontendPersist, UnloadWritesAPendingChangeAndDeinitFindsNothingLeft)
{
    boot();
    run(pad::START);
    run_frames(9);
    ASSERT_FALSE(file_exists(file));
    retro_unload_game();
    EXPECT_EQ(read_file(file), current_image());
    EXPECT_EQ(writes_opened(), 1u);
    retro_deinit();
    EXPECT_EQ(writes_opened(), 1u);
}

TEST_F(FrontendPersist, RestartWithoutAFileDoesNotWriteTheDefaults)
{
    // The first run saves a change, so its revision is well above a new
    // engine's. A second start in the same process that finds no file must
    // count the new engine's defaults as saved, not inherit the old revision.
    boot();
    run(pad::START);
    run_frames(40);
    ASSERT_TRUE(file_exists(file));
    shutdown();
    std::remove(file.c_str());
    boot();
    run_frames(60);
    EXPECT_FALSE(file_exists(file));
}

struct load_case {
    const char *name;
    std::vector<uint8_t> bytes;
    int bpm, click, events;  // the engine after start
};

class StartupLoad : public FrontendTest, public ::testing::WithParamInterface<load_case> {};

TEST_P(StartupLoad, LoadsTheFileAndCountsItAsSaved)
{
    const load_case &c = GetParam();
    write_file(file, c.bytes);
    boot();
    EXPECT_EQ(dk_bpm(eng), c.bpm);
    EXPECT_EQ(dk_metronome(eng), c.click);
    EXPECT_EQ(dk_event_count(eng), c.events);
    EXPECT_EQ(saved_rev, dk_revision(eng));

    // Nothing changed: nothing is written, whatever the file held.
    run_frames(60);
    EXPECT_EQ(writes_opened(), 0u);
    EXPECT_EQ(read_file(file), c.bytes);

    // The first change replaces the file with the engine's image.
    run(pad::START);
    run_frames(29);
    std::vector<uint8_t> now = read_file(file);
    EXPECT_EQ(now, current_image());
    ASSERT_GE(now.size(), 11u);
    EXPECT_EQ(std::string(now.begin(), now.begin() + 4), "TMDK");
}

std::vector<uint8_t> with_tail(std::vector<uint8_t> b, size_t n)
{
    b.insert(b.end(), n, 0x5A);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartupLoad,
    ::testing::Values(
        load_case{"Valid", image(150, 2, {{96, 1, 90}, {0, 0, 127}, {384, 9, 0}}), 150, 0, 3},
        load_case{"Rejected", {'J', 'U', 'N', 'K', 2, 0, 150, 0, 3, 0, 0, 0}, 100, 1, 0},
        load_case{"Empty", {}, 100, 1, 0},
        load_case{"Exactly16395Bytes", full_image(), 120, 1, 4096},
        load_case{"Longer", with_tail(full_image(), 5000), 120, 1, 4096}),
    [](const ::testing::TestParamInfo<load_case> &info) { return info.param.name; });

// Which file start-up opens for each answer to the save-directory request,
// and that no answer without a usable path ever opens anything.
TEST_F(FrontendPersist, PathIsTheDirectoryTextPlusTheFileName)
{
    const std::string fits(1000, 'd');          // + 23 = 1023 characters
    const std::string too_long(1001, 'd');      // + 23 = 1024: does not fit
    const struct {
        const char *name;
        bool answer;
        std::string dir;
        bool null_dir;
        std::string opened;  // empty: nothing may be opened
    } cases[] = {
        {"plain", true, dir, false, dir + "/tindermoss-drumkit.dat"},
        {"trailing slash", true, dir + "/", false, dir + "//tindermoss-drumkit.dat"},
        {"longest that fits", true, fits, false, fits + "/tindermoss-drumkit.dat"},
        {"one character too long", true, too_long, false, ""},
        {"request refused", false, dir, false, ""},
        {"null directory", true, "", true, ""},
        {"empty directory", true, "", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_core_state();
        fe_reset_record();
        answer_save_dir = c.answer;
        opens.clear();
        boot(c.null_dir ? nullptr : c.dir.c_str());
        if (c.opened.empty()) {
            run(pad::START);
            run_frames(40);
            shutdown();
            EXPECT_TRUE(opens.empty()) << opens.front().path;
        } else {
            ASSERT_EQ(opens.size(), 1u);
            EXPECT_EQ(opens[0].path, c.opened);
            EXPECT_EQ(opens[0].mode, "rb");
            shutdown();
        }
    }
}

TEST_F(FrontendPersist, LaterStartKeepsTheEarlierPathWithoutADirectoryButNotWithATooLongOne)
{
    boot();
    run(pad::START);  // click off
    shutdown();
    ASSERT_TRUE(file_exists(file));

    boot(nullptr);
    EXPECT_EQ(dk_metronome(eng), 0) << "the earlier path should have been read";
    shutdown();

    opens.clear();
    const std::string too_long = dir + "/" + std::string(1024 - dir.size(), 'x');
    boot(too_long.c_str());
    EXPECT_EQ(dk_metronome(eng), 1);
    run(pad::START);
    run_frames(40);
    shutdown();
    EXPECT_TRUE(opens.empty());
}

// A save that cannot complete must leave the previous file as it was and the
// change pending, so that the next attempt writes it.
TEST_F(FrontendPersist, BlockedSaveKeepsTheOldFileAndRetriesEveryFrame)
{
    const std::vector<uint8_t> old = image(150, 3, {{0, 0, 127}});
    write_file(file, old);
    boot();
    ASSERT_EQ(dk_bpm(eng), 150);
    fs::create_directory(file + ".tmp");

    run(pad::START);
    run_frames(29 + 5);  // the write is due in the 30th frame; five more attempts
    EXPECT_EQ(read_file(file), old);
    EXPECT_NE(saved_rev, dk_revision(eng));
    EXPECT_GE(writes_opened(), 6u);

    fs::remove(file + ".tmp");
    run();
    EXPECT_EQ(read_file(file), current_image());
    EXPECT_EQ(saved_rev, dk_revision(eng));
    EXPECT_FALSE(file_exists(file + ".tmp"));
}

TEST_F(FrontendPersist, FailedWriteOfTheImageKeepsTheOldFile)
{
    const std::vector<uint8_t> old = image(150, 3, {{0, 0, 127}});
    write_file(file, old);
    boot();
    // Every byte written to the temporary file fails, as on a full disk.
    fs::create_symlink("/dev/full", file + ".tmp");

    run(pad::START);
    run_frames(28);
    ASSERT_EQ(writes_opened(), 0u);
    run();  // the write is attempted and fails
    EXPECT_EQ(writes_opened(), 1u);
    EXPECT_EQ(read_file(file), old);
    EXPECT_NE(saved_rev, dk_revision(eng));
    EXPECT_FALSE(fs::is_symlink(file + ".tmp")) << "the failed temporary file is removed";

    run();  // retried in the next frame, now without the fault
    EXPECT_EQ(read_file(file), current_image());
    EXPECT_EQ(saved_rev, dk_revision(eng));
}

TEST_F(FrontendPersist, FailedSaveAtUnloadIsRetriedAtDeinit)
{
    // The save directory's parent is a regular file: nothing can be opened.
    const std::string blocker = dir + "/blocker";
    const std::string save_dir = blocker + "/saves";
    write_file(blocker, {1, 2, 3});
    boot(save_dir.c_str());
    run(pad::START);
    run_frames(40);
    retro_unload_game();
    EXPECT_NE(saved_rev, dk_revision(eng));

    fs::remove(blocker);
    fs::create_directories(save_dir);
    const std::vector<uint8_t> expected = current_image();
    retro_deinit();
    EXPECT_EQ(read_file(save_dir + "/tindermoss-drumkit.dat"), expected);
}

}  // namespace

// A MIDI file opened in the core becomes exactly the pattern file that
// `drumkit import-midi FILE -o OUT` writes for it: the core's pattern file
// and the tool's output hold the same bytes. Runs the tool (DRUMKIT_EXE,
// under DRUMKIT_RUNNER for a cross build) through the shell.
#include "content_fixture.h"
#include "midi_fixture.h"

#include <cstdlib>
#include <sys/wait.h>

#ifndef DRUMKIT_RUNNER
#define DRUMKIT_RUNNER ""
#endif

namespace {

constexpr int KICK = 36, SNARE = 38, CLOSED_HAT = 42, UNMAPPED = 20, PIANO = 60;

struct import_case {
    const char *name;
    std::vector<uint8_t> smf;
};

class CoreAndTool : public ContentTest, public ::testing::WithParamInterface<import_case> {};

TEST_P(CoreAndTool, OpenTheSameSongAsThePatternFileImportMidiWrites)
{
    const import_case &c = GetParam();
    const std::string song = content_dir + "/song.mid", out = content_dir + "/tool.dat";
    write_file(song, c.smf);
    const std::string cmd = std::string(DRUMKIT_RUNNER " '" DRUMKIT_EXE "' import-midi '") + song +
                            "' -o '" + out + "' 2>/dev/null";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    const std::vector<uint8_t> tool = read_file(out);
    ASSERT_FALSE(tool.empty());

    ASSERT_TRUE(open("song.mid", c.smf));
    EXPECT_EQ(current_image(), tool);
    run();
    const std::vector<std::string> files = saved_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(read_file(dir + "/" + files[0]), tool);
}

// Two bars of `a` then two of `b` (notes at beats of 96 ticks), `times` over.
std::vector<smf_note> bars(int a, int b, int times, uint64_t from = 0)
{
    std::vector<smf_note> notes;
    for (int t = 0; t < times; t++)
        for (int beat = 0; beat < 16; beat++)
            notes.push_back({from + (uint64_t)(t * 16 + beat) * 96, beat < 8 ? a : b, 64 + beat});
    return notes;
}

std::vector<smf_note> with(std::vector<smf_note> notes, const std::vector<smf_note> &more)
{
    notes.insert(notes.end(), more.begin(), more.end());
    return notes;
}

INSTANTIATE_TEST_SUITE_P(
    Songs, CoreAndTool,
    ::testing::Values(
        import_case{"TwoPatterns", smf_file(96, bars(KICK, SNARE, 1), {}, 16 * 96)},
        import_case{"RepeatsOfOnePattern", smf_file(96, bars(KICK, KICK, 5), {}, 80 * 96)},
        import_case{"MeterChangeAndAnEndAfterTheLastNote",
                    smf_file(96, with(bars(KICK, SNARE, 1), {{16 * 96 + 40, CLOSED_HAT, 99}}),
                             {{16 * 96, 3, 2}}, 30 * 96)},
        import_case{"TwoTracksOffTheGridWithOtherNotes",
                    smf_file(480,
                             {{0, KICK, 127}, {7, SNARE, 30}, {239, CLOSED_HAT, 77},
                              {1000, UNMAPPED, 50}, {1200, PIANO, 90, 0}, {5000, KICK, 1}},
                             {{0, 6, 3}}, 8000, true)}),
    [](const ::testing::TestParamInfo<import_case> &info) { return info.param.name; });

}  // namespace

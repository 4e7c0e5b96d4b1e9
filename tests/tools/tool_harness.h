// Runs the drumkit program on real files in a private directory and reads
// the results back.
#pragma once

#include "dk_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A command that runs the tool (an emulator for a cross-built one), or none.
#ifndef DRUMKIT_RUNNER
#define DRUMKIT_RUNNER ""
#endif

struct tool_result {
    int status;       // exit status, or -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

inline std::vector<uint8_t> read_bytes(const std::string &path)
{
    std::vector<uint8_t> d;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return d;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        d.insert(d.end(), buf, buf + n);
    std::fclose(f);
    return d;
}

inline std::string read_text(const std::string &path)
{
    std::vector<uint8_t> d = read_bytes(path);
    return std::string(d.begin(), d.end());
}

inline void write_bytes(const std::string &path, const std::vector<uint8_t> &d)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!d.empty()) {
        ASSERT_EQ(std::fwrite(d.data(), 1, d.size(), f), d.size());
    }
    ASSERT_EQ(std::fclose(f), 0);
}

// The image a fresh engine at 8000 Hz makes of `events` (instrument, tick,
// velocity), with an optional tempo and switches.
struct ev {
    int inst, tick, vel;
};
inline std::vector<uint8_t> make_pattern(const std::vector<ev> &events, int bpm = 100,
                                         int click = 1, int quant = 1)
{
    std::vector<uint8_t> img(11 + 4 * events.size());
    const uint8_t head[11] = {'T', 'M', 'D', 'K', 2, 0, (uint8_t)bpm, (uint8_t)(bpm >> 8),
                              (uint8_t)(click | quant << 1), (uint8_t)events.size(),
                              (uint8_t)(events.size() >> 8)};
    std::copy(head, head + 11, img.begin());
    for (size_t i = 0; i < events.size(); i++) {
        uint8_t *r = &img[11 + 4 * i];
        r[0] = (uint8_t)events[i].tick;
        r[1] = (uint8_t)(events[i].tick >> 8);
        r[2] = (uint8_t)events[i].inst;
        r[3] = (uint8_t)events[i].vel;
    }
    // Normalise through the engine: what a saved pattern file would hold.
    dk_engine *e = dk_create(8000);
    EXPECT_EQ(dk_load(e, img.data(), img.size()), 1);
    std::vector<uint8_t> out(dk_save(e, nullptr, 0));
    dk_save(e, out.data(), out.size());
    dk_destroy(e);
    return out;
}

// `image` with a swing and kit settings (instrument, DK_PARAM_ id, value)
// set through the engine, as a saved pattern file holds them.
struct kit_setting {
    int inst, param;
    float value;
};
inline std::vector<uint8_t> with_groove(const std::vector<uint8_t> &image, int swing,
                                        const std::vector<kit_setting> &kit = {})
{
    dk_engine *e = dk_create(8000);
    EXPECT_EQ(dk_load(e, image.data(), image.size()), 1);
    dk_set_swing(e, swing);
    for (const kit_setting &k : kit)
        dk_set_inst_param(e, k.inst, k.param, k.value);
    std::vector<uint8_t> out(dk_save(e, nullptr, 0));
    dk_save(e, out.data(), out.size());
    dk_destroy(e);
    return out;
}

// A pattern for song_image: its length (steps), scale (steps per beat),
// beats per bar and events on its steps (instrument, step, velocity).
struct test_pattern {
    int length, scale, beats;
    std::vector<ev> steps;
};
// A song entry: pattern 0..15 and its repeats.
struct test_entry {
    int pattern, repeats;
};

// The image an engine saves of patterns 1, 2, ... (in order) and a song, at
// `bpm` with click and quantise on: made with the engine's own editing
// calls, as a player would make it.
inline std::vector<uint8_t> song_image(const std::vector<test_pattern> &patterns,
                                       const std::vector<test_entry> &song, int bpm = 100,
                                       bool song_mode = true)
{
    dk_engine *e = dk_create(8000);
    dk_set_bpm(e, bpm);
    for (size_t p = 0; p < patterns.size(); p++) {
        const test_pattern &t = patterns[p];
        dk_select_pattern(e, (int)p);
        dk_set_pattern_scale(e, t.scale);
        dk_set_pattern_length(e, t.length);
        dk_set_beats_per_bar(e, t.beats);
        for (const ev &s : t.steps) {
            EXPECT_EQ(dk_step_on(e, s.inst, s.tick), 0) << "step " << s.tick << " twice";
            dk_toggle_step(e, s.inst, s.tick);
            dk_set_step_velocity(e, s.inst, s.tick, s.vel);
        }
    }
    dk_select_pattern(e, 0);
    for (size_t i = 0; i < song.size(); i++)
        dk_set_song_entry(e, (int)i, song[i].pattern, song[i].repeats);
    dk_set_song_mode(e, song_mode);
    std::vector<uint8_t> out(dk_save(e, nullptr, 0));
    dk_save(e, out.data(), out.size());
    dk_destroy(e);
    return out;
}

// `image` with a song and song mode on, set through the engine.
inline std::vector<uint8_t> with_song(const std::vector<uint8_t> &image,
                                      const std::vector<test_entry> &song)
{
    dk_engine *e = dk_create(8000);
    EXPECT_EQ(dk_load(e, image.data(), image.size()), 1);
    for (size_t i = 0; i < song.size(); i++)
        dk_set_song_entry(e, (int)i, song[i].pattern, song[i].repeats);
    dk_set_song_mode(e, 1);
    std::vector<uint8_t> out(dk_save(e, nullptr, 0));
    dk_save(e, out.data(), out.size());
    dk_destroy(e);
    return out;
}

class ToolTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "drumkit_tool_XXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back(0);
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name.data();
    }

    void TearDown() override
    {
        // The directory may hold a stems directory.
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    // Names in the directory or in its subdirectory `sub` (hidden temporary
    // files included).
    std::set<std::string> files(const std::string &sub = "") const
    {
        std::set<std::string> names;
        const std::string where = sub.empty() ? dir : path(sub);
        if (DIR *d = opendir(where.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..")
                    names.insert(n);
            }
            closedir(d);
        }
        return names;
    }

    // Runs drumkit with `args` (words separated by spaces, no quoting needed
    // for the names used in these tests) inside the test directory; `shell`
    // runs first in the same shell (a ulimit, say).
    tool_result run(const std::string &args, const std::string &shell = "") const
    {
        std::string cmd = "cd '" + dir + "' && " + shell + " " DRUMKIT_RUNNER " '" DRUMKIT_EXE "' " + args +
                          " >'" + dir + "/.stdout' 2>'" + dir + "/.stderr'";
        int st = std::system(cmd.c_str());
        tool_result r;
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = read_text(path(".stdout"));
        r.err = read_text(path(".stderr"));
        unlink(path(".stdout").c_str());
        unlink(path(".stderr").c_str());
        return r;
    }
};

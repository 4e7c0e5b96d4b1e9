// The LV2 instrument through a lilv host: audio bit for bit against the
// engine driven by hand, controls, recording, host transport, state, the
// pattern file parameter and the MIDI output.
#include "lv2_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

struct Hit {
    int64_t frame;
    std::vector<uint8_t> msg;
};

// Runs the plugin over `total` frames in blocks of `block`, sending each hit
// at its frame, and collects the left and right outputs.
void play_blocks(Lv2Host &h, const std::vector<Hit> &hits, size_t total, uint32_t block,
                 std::vector<float> &left, std::vector<float> &right)
{
    size_t next = 0;
    for (size_t at = 0; at < total; at += block) {
        const uint32_t n = (uint32_t)std::min<size_t>(block, total - at);
        while (next < hits.size() && hits[next].frame < (int64_t)(at + n)) {
            h.midi(hits[next].frame - (int64_t)at, hits[next].msg);
            next++;
        }
        h.run(n);
        left.insert(left.end(), h.left().begin(), h.left().begin() + n);
        right.insert(right.end(), h.right().begin(), h.right().begin() + n);
    }
}

TEST(Lv2Plugin, FindsTheBundleByUriAtCommonRates)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        Lv2Host h(rate, 64);
        ASSERT_TRUE(h.ok()) << "rate " << rate << " bundle " << Lv2Host::bundle_dir();
        h.run(64);
        for (int i = 0; i < 64; i++)
            ASSERT_EQ(h.left()[i], 0.0f);
    }
}

// Hits land on their frame exactly: the plugin renders up to the event, hits,
// and renders on, whatever the block size, with events on the first and last
// frame of blocks. Note-offs, velocity-0 note-ons, unmapped notes and
// malformed messages do nothing.
TEST(Lv2Plugin, HitsAreSampleAccurateAtAnyBlockSize)
{
    struct Case {
        double rate;
        uint32_t block;
    };
    const Case cases[] = {{44100.0, 1}, {44100.0, 7}, {48000.0, 441}, {96000.0, 8192}, {48000.0, 64}};
    for (const Case &c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + " block " + std::to_string(c.block));
        const int64_t b = c.block;
        const size_t total = 20000;
        std::vector<Hit> hits = {
            {0, {0x99, 36, 100}},          // GM channel 10, first frame
            {b - 1, {0x90, 38, 127}},      // channel 1, last frame of a block
            {b, {0x95, 42, 64}},
            {3 * b - 1, {0x90, 46, 90}},
            {1000, {0x80, 36, 100}},       // note-off
            {1000, {0x99, 38, 0}},         // velocity 0
            {1000, {0x99, 20, 100}},       // no instrument
            {1000, {0x99, 50}},            // too short
            {1001, {0x99, 49, 80}},
            {1001, {0x99, 51, 80}},        // two on one frame
            {7777, {0x99, 39, 1}},
            {19999, {0x99, 37, 127}},      // the very last frame
        };
        std::stable_sort(hits.begin(), hits.end(),
                         [](const Hit &x, const Hit &y) { return x.frame < y.frame; });

        Lv2Host h(c.rate, c.block);
        ASSERT_TRUE(h.ok());
        std::vector<float> left, right;
        play_blocks(h, hits, total, c.block, left, right);

        RefEngine ref(c.rate);
        for (const Hit &x : hits) {
            if (x.msg.size() < 3 || (x.msg[0] & 0xF0) != 0x90 || x.msg[2] == 0)
                continue;
            ref.render_to((size_t)x.frame);
            dk_hit(ref.e, dk_gm_note_to_inst(x.msg[1]), x.msg[2]);
        }
        ref.render_to(total);
        ASSERT_EQ(left.size(), total);
        EXPECT_TRUE(same_bits(left.data(), ref.out.data(), total));
        EXPECT_TRUE(same_bits(right.data(), ref.out.data(), total));
        EXPECT_GT(*std::max_element(ref.out.begin(), ref.out.end()), 0.1f);
        EXPECT_NE(ref.out[total - 1], 0.0f) << "the hit on the last frame sounds on it";
    }
}

// The controls apply at the start of the block after they change; the first
// block applies them all, so playing starts without the engine's default
// click.
TEST(Lv2Plugin, ControlsApplyAtTheNextBlock)
{
    const double rate = 48000.0;
    const uint32_t block = 512;
    Lv2Host h(rate, block);
    ASSERT_TRUE(h.ok());
    RefEngine ref(rate);
    std::vector<float> left;
    bool silent_before_click = true;
    for (int i = 0; i < 300; i++) {
        ref.render_to((size_t)i * block);
        if (i == 0) {
            h.set("play", 1);
            dk_play(ref.e);
        }
        if (i == 100) {
            h.set("metronome", 1);
            dk_set_metronome(ref.e, 1);
        }
        if (i == 150) {
            h.set("volume", 0.25f);
            dk_set_volume(ref.e, 0.25f);
        }
        if (i == 200) {
            h.set("play", 0);
            dk_stop(ref.e);
        }
        if (i == 250) {
            h.set("volume", 9.0f);  // out of range: the engine clamps
            h.set("play", 1);
            dk_set_volume(ref.e, 9.0f);
            dk_play(ref.e);
        }
        h.run(block);
        left.insert(left.end(), h.left().begin(), h.left().begin() + block);
        if (i < 100)
            for (uint32_t k = 0; k < block; k++)
                silent_before_click &= h.left()[k] == 0.0f;
    }
    ref.render_to(left.size());
    EXPECT_TRUE(silent_before_click) << "the click must start off";
    EXPECT_TRUE(same_bits(left.data(), ref.out.data(), left.size()));
    float peak_quiet = 0, peak_loud = 0;
    for (size_t k = 150 * block; k < 200 * block; k++)
        peak_quiet = std::max(peak_quiet, std::fabs(left[k]));
    for (size_t k = 250 * block; k < 300 * block; k++)
        peak_loud = std::max(peak_loud, std::fabs(left[k]));
    EXPECT_GT(peak_quiet, 0.0f);
    EXPECT_LE(peak_loud, 1.5f);
    EXPECT_GT(peak_loud, peak_quiet * 4.0f);
}

// With follow off, recording stores live hits in the loop and the next pass
// plays them back, as audio and as MIDI.
TEST(Lv2Plugin, RecordsLiveAndPlaysBackWithFollowOff)
{
    const double rate = 44100.0;
    const uint32_t block = 1000;
    const size_t loop = (size_t)std::lround(8 * 60.0 / 100.0 * rate);  // 8 beats at 100 bpm
    Lv2Host h(rate, block);
    ASSERT_TRUE(h.ok());
    h.set("follow", 0);
    h.set("play", 1);
    h.set("record", 1);
    RefEngine ref(rate);
    dk_play(ref.e);
    dk_set_recording(ref.e, 1);

    // Kick on beat 2, snare on beat 5 (a little late, so quantising matters),
    // then record off before the loop comes round.
    const std::vector<Hit> hits = {{(int64_t)(loop / 8), {0x99, 36, 110}},
                                   {(int64_t)(loop / 2 + 300), {0x99, 38, 90}}};
    std::vector<float> left, right;
    int notes_second_pass = 0;
    size_t next = 0;
    for (size_t at = 0; at < 2 * loop; at += block) {
        if (at == 150 * block) {
            h.set("record", 0);
            dk_set_recording(ref.e, 0);
        }
        while (next < hits.size() && hits[next].frame < (int64_t)(at + block)) {
            h.midi(hits[next].frame - (int64_t)at, hits[next].msg);
            ref.render_to((size_t)hits[next].frame);
            dk_hit(ref.e, dk_gm_note_to_inst(hits[next].msg[1]), hits[next].msg[2]);
            next++;
        }
        h.run(block);
        left.insert(left.end(), h.left().begin(), h.left().begin() + block);
        if (at >= loop)
            notes_second_pass += note_ons(h.notify());
    }
    ref.render_to(left.size());
    EXPECT_TRUE(same_bits(left.data(), ref.out.data(), left.size()));

    const auto events = events_of(h.pattern_image());
    const std::vector<std::pair<int, int>> expected = {{96, DK_KICK}, {384, DK_SNARE}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(notes_second_pass, 2);
}

// The loop follows the host: it starts where the host's position puts it,
// runs on its own clock between positions, jumps with the host, takes its
// tempo and stops with it. A host that never sends a position leaves the
// loop on the play switch.
TEST(Lv2Plugin, FollowsTheHostTransport)
{
    const double rate = 48000.0;
    const uint32_t block = 256;
    TempDir dir;
    const auto img = make_image(100, false, {{DK_KICK, 0}, {DK_SNARE, 8}, {DK_CLOSED_HAT, 2}});
    const std::string file = dir.write("p.dat", img);

    Lv2Host h(rate, block);
    ASSERT_TRUE(h.ok());
    RefEngine ref(rate);
    ASSERT_EQ(dk_load(ref.e, img.data(), img.size()), 1);
    dk_set_metronome(ref.e, 0);
    h.set_file(0, file);
    h.run(block);  // the worker reads the file after this block
    ref.render_to(block);

    struct Pos {
        int block, frame;
        double speed, bpm;
        int64_t bar;
        double beat;
    };
    // Start in bar 1 (half-way through the loop) at 120 bpm, a few positions
    // that agree with the running clock, a jump, a tempo change, a stop.
    const Pos script[] = {
        {2, 17, 1.0, 120.0, 1, 0.0},
        {40, 0, 1.0, 120.0, 1, (40 * 256 - 2 * 256 - 17) / 24000.0},
        {500, 100, 1.0, 120.0, 6, 2.5},
        {700, 0, 1.0, 90.0, 7, 1.0},
        {1100, 255, 0.0, 90.0, 7, 3.0},
    };
    std::vector<float> left;
    std::vector<std::pair<int64_t, int>> notes;  // (frame, note)
    size_t s = 0;
    for (int i = 1; i < 1300; i++) {
        if (s < std::size(script) && script[s].block == i) {
            const Pos &p = script[s++];
            h.position(p.frame, p.speed, p.bpm, p.bar, p.beat);
            ref.render_to((size_t)i * block + p.frame);
            dk_host_sync(ref.e, p.speed != 0.0, (double)p.bar * 4.0 + (double)(float)p.beat,
                         (double)(float)p.bpm);
        }
        h.run(block);
        left.insert(left.end(), h.left().begin(), h.left().begin() + block);
        for (auto &e : h.notify())
            if (e.midi.size() == 3 && (e.midi[0] & 0xF0) == 0x90)
                notes.push_back({(int64_t)i * block + e.frame, e.midi[1]});
    }
    ref.render_to((size_t)1300 * block);
    EXPECT_TRUE(same_bits(left.data(), ref.out.data() + block, left.size()));

    // Bar 1 beat 0 at block 2 frame 17: the next kick (tick 0) comes at bar 2,
    // four beats at 120 bpm later.
    const int64_t start = 2 * block + 17;
    auto first_after = [&](int64_t from, int note) {
        for (auto &n : notes)
            if (n.first >= from && n.second == note)
                return n.first;
        return (int64_t)-1;
    };
    EXPECT_NEAR((double)first_after(start, 36), start + 2.0 * rate, 1.0);
    // The closed hat at tick 48, half a beat after the kick.
    EXPECT_NEAR((double)first_after(start, 42), start + 2.25 * rate, 1.0);
    // Stopped with the host: nothing after the stop.
    EXPECT_EQ(first_after(1100 * block + 256, 36), -1);
    EXPECT_EQ(first_after(1100 * block + 256, 42), -1);

    // No positions at all: the play switch runs the loop at the image's tempo.
    Lv2Host free_running(rate, block);
    free_running.set("play", 1);
    free_running.set_file(0, file);
    free_running.run(block);
    free_running.set("play", 0);
    free_running.run(block);
    free_running.set("play", 1);
    free_running.run(block);
    ASSERT_FALSE(free_running.notify().empty());
    bool kick_at_zero = false;
    for (auto &e : free_running.notify())
        kick_at_zero |= e.frame == 0 && e.midi.size() == 3 && e.midi[0] == 0x99 && e.midi[1] == 36;
    EXPECT_TRUE(kick_at_zero);
}

// The pattern travels in the state: saved as Turtle through lilv, restored
// into a fresh instance at another rate, it plays the same loop at its own
// tempo, with the click switch of the control rather than the image's.
TEST(Lv2Plugin, StateRoundTripsIntoAFreshInstance)
{
    TempDir dir;
    const auto img = make_image(150, true, {{DK_KICK, 4}, {DK_CLAP, 12}, {DK_RIDE, 30}});
    Lv2Host a(44100.0, 512);
    ASSERT_TRUE(a.ok());
    a.set_file(0, dir.write("p.dat", img));
    a.run(512);
    a.run(512);
    const std::string turtle = a.save_state();
    ASSERT_NE(turtle.find("urn:tindermoss:drumkit#pattern"), std::string::npos) << turtle;

    const double rate = 96000.0;
    Lv2Host b(rate, 512);
    ASSERT_TRUE(b.ok());
    b.run(512);
    ASSERT_TRUE(b.restore_state(turtle));
    EXPECT_EQ(events_of(b.pattern_image()), events_of(img));
    EXPECT_EQ(b.pattern_image()[6], 150) << "tempo byte";

    b.set("play", 1);
    RefEngine ref(rate);
    dk_load(ref.e, img.data(), img.size());
    dk_set_metronome(ref.e, 0);
    dk_play(ref.e);
    std::vector<float> left;
    int64_t first_kick = -1;
    for (int i = 0; i < 200; i++) {
        b.run(512);
        left.insert(left.end(), b.left().begin(), b.left().begin() + 512);
        for (auto &e : b.notify())
            if (first_kick < 0 && e.midi.size() == 3 && e.midi[0] == 0x99 && e.midi[1] == 36)
                first_kick = i * 512 + e.frame;
    }
    ref.render_to(left.size());
    EXPECT_TRUE(same_bits(left.data(), ref.out.data(), left.size()));
    // Step 4 is one beat: 0.4 s at 150 bpm; no click before it.
    EXPECT_NEAR((double)first_kick, 0.4 * rate, 1.0);
    for (int64_t k = 0; k < first_kick; k++)
        ASSERT_EQ(left[(size_t)k], 0.0f) << "frame " << k;
}

// A damaged state keeps the pattern the instance has and says so in the log.
TEST(Lv2Plugin, DamagedStateKeepsThePattern)
{
    TempDir dir;
    const auto img = make_image(120, false, {{DK_SNARE, 3}});
    Lv2Host a(48000.0, 256);
    a.set_file(0, dir.write("p.dat", img));
    a.run(256);
    a.run(256);
    const std::string good = a.save_state();
    const std::string key = "\"VE1ES";  // base64 of the image's magic
    const size_t at = good.find(key);
    ASSERT_NE(at, std::string::npos) << good;
    const size_t end = good.find('"', at + 1);

    struct Case {
        const char *name;
        std::string chunk;
    };
    const Case cases[] = {
        {"not an image", "\"AAAAAAAAAAAAAAAA"},
        {"truncated", good.substr(at, 12)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Lv2Host b(48000.0, 256);
        b.set_file(0, dir.write("q.dat", make_image(100, false, {{DK_RIDE, 9}})));
        b.run(256);
        b.run(256);
        const auto before = b.pattern_image();
        b.clear_log();
        const std::string damaged = good.substr(0, at) + c.chunk + good.substr(end);
        ASSERT_TRUE(b.restore_state(damaged));
        EXPECT_EQ(b.pattern_image(), before);
        ASSERT_FALSE(b.log().empty());
        EXPECT_NE(b.log().back().find("damaged"), std::string::npos) << b.log().back();
    }
}

// A state restored while run() plays (Ardour restores a preset into the
// running plugin; hosts that see state:threadSafeRestore may do so from any
// thread) leaves the block being rendered alone: it goes on with the old
// pattern, save() already hands out the restored one, and that plays from
// the start of the next block. The restore runs on a thread of its own from
// inside run(), where the plugin hands the host's worker a request. Both
// plugins; the first pattern is restored before the first block, as lilv
// hosts restore.
TEST(Lv2Plugin, StateRestoredWhileRunningPlaysFromTheNextBlock)
{
    TempDir dir;
    const double rate = 44100.0;
    const uint32_t block = 2048;
    // At 240 bpm a step lasts 2756.25 frames: the second block holds the
    // second step, the third block the third.
    const auto a = make_image(240, false, {{DK_KICK, 0}});
    std::vector<std::pair<int, int>> snares;
    for (int step = 0; step < 32; step++)
        snares.push_back({DK_SNARE, step});
    const auto b = make_image(240, false, snares);
    // The reference: a from the first block and b from the third; and b
    // loaded where the restore happens, which must sound different.
    RefEngine ref(rate), early(rate);
    for (RefEngine *r : {&ref, &early}) {
        dk_load(r->e, a.data(), a.size());
        dk_play(r->e);
    }
    early.render_to(block + 100);
    dk_load(early.e, b.data(), b.size());
    ref.render_to(2 * block);
    dk_load(ref.e, b.data(), b.size());
    ref.render_to(6 * block);
    early.render_to(6 * block);
    ASSERT_FALSE(same_bits(ref.out.data() + block, early.out.data() + block, block));

    for (const char *uri : {DK_URI, DK_MULTI_URI}) {
        SCOPED_TRACE(uri);
        auto saved = [&](const std::vector<uint8_t> &img) {
            Lv2Host x(rate, block, uri);
            x.set_file(0, dir.write("p.dat", img));
            x.run(block);
            x.run(block);
            return x.save_state();
        };
        const std::string state_a = saved(a), state_b = saved(b);
        Lv2Host h(rate, block, uri);
        ASSERT_TRUE(h.ok());
        ASSERT_TRUE(h.restore_state(state_a));
        h.set("follow", 0);
        h.set("play", 1);
        std::vector<float> out;
        for (int i = 0; i < 6; i++) {
            if (i == 1) {
                h.set_file(100, dir.path + "/missing.dat");
                h.inside_run = [&] { std::thread([&] { EXPECT_TRUE(h.restore_state(state_b)); }).join(); };
            }
            h.run(block);
            EXPECT_EQ(events_of(h.pattern_image()), events_of(i == 0 ? a : b)) << "after block " << i;
            out.insert(out.end(), h.left().begin(), h.left().begin() + block);
        }
        EXPECT_FALSE(h.inside_run) << "the plugin asked the worker for the file";
        EXPECT_TRUE(same_bits(out.data(), ref.out.data(), out.size()));
    }
}

// The file parameter: a good file replaces the pattern and is echoed on
// notify; a missing, damaged, oversized or directory path changes nothing and
// says why, in the log and on notify; patch:Get answers with the file.
TEST(Lv2Plugin, PatternFileThroughTheWorker)
{
    TempDir dir;
    const auto first = make_image(110, false, {{DK_KICK, 0}});
    const auto second = make_image(90, false, {{DK_OPEN_HAT, 5}, {DK_LOW_TOM, 20}});
    const std::string first_path = dir.write("first.dat", first);
    std::vector<uint8_t> damaged = second;
    damaged[0] = 'X';
    std::vector<uint8_t> huge(DK_MAX_IMAGE_BYTES + 1, 0);
    std::copy(second.begin(), second.end(), huge.begin());

    struct Case {
        const char *name;
        std::string path;
        const char *why;  // empty for a good file
    };
    const Case cases[] = {
        {"good", dir.write("second.dat", second), ""},
        {"missing", dir.path + "/nothing.dat", "No such file"},
        {"damaged", dir.write("damaged.dat", damaged), "not a valid pattern"},
        {"oversized", dir.write("huge.dat", huge), "too large"},
        {"directory", dir.path, "not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Lv2Host h(44100.0, 128);
        h.set_file(5, first_path);
        h.run(128);
        h.run(128);
        ASSERT_EQ(events_of(h.pattern_image()), events_of(first));
        h.clear_log();

        h.set_file(127, c.path);
        h.run(128);
        h.run(128);  // the answer goes out in the block after the worker's
        const bool good = !*c.why;
        EXPECT_EQ(events_of(h.pattern_image()), events_of(good ? second : first));
        std::string echoed, error;
        for (auto &e : h.notify()) {
            if (e.otype == "http://lv2plug.in/ns/ext/patch#Set")
                echoed = e.path;
            if (e.otype == "http://lv2plug.in/ns/ext/patch#Error")
                error = e.comment;
        }
        EXPECT_EQ(echoed, good ? c.path : first_path);
        if (good) {
            EXPECT_TRUE(error.empty());
            EXPECT_TRUE(h.log().empty());
        } else {
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
            ASSERT_EQ(h.log().size(), 1u);
            EXPECT_NE(h.log()[0].find(c.why), std::string::npos) << h.log()[0];
        }
        h.get_file(3);
        h.run(128);
        ASSERT_EQ(h.notify().size(), 1u);
        EXPECT_EQ(h.notify()[0].path, good ? c.path : first_path);
    }
}

// Two files asked for while the worker reads: the last one wins.
TEST(Lv2Plugin, LatestFileWinsWhileTheWorkerIsBusy)
{
    TempDir dir;
    const auto a = make_image(100, false, {{DK_KICK, 1}});
    const auto b = make_image(100, false, {{DK_SNARE, 2}});
    const auto c = make_image(100, false, {{DK_CRASH, 3}});
    Lv2Host h(44100.0, 64);
    h.set_file(0, dir.write("a.dat", a));
    h.set_file(1, dir.write("b.dat", b));
    h.set_file(2, dir.write("c.dat", c));
    for (int i = 0; i < 4; i++)
        h.run(64);
    EXPECT_EQ(events_of(h.pattern_image()), events_of(c));
}

// Every hit goes out on notify as a note-on on channel 10 with the
// instrument's General MIDI note and a note-off a fixed 50 ms later, also
// across blocks; a second hit before the note-off ends the first note.
TEST(Lv2Plugin, MidiOutForLiveHits)
{
    const double rate = 48000.0;
    const int64_t off = 2400;
    Lv2Host h(rate, 1024);
    h.note_on(10, 35, 70, 0);   // acoustic bass drum on channel 1: the kick
    h.note_on(1000, 40, 127);   // electric snare
    h.note_on(1010, 40, 5);     // again, before the first note ended
    std::vector<std::vector<int64_t>> seen;  // frame, status, note, velocity
    for (int i = 0; i < 4; i++) {
        h.run(1024);
        for (auto &e : h.notify())
            if (e.midi.size() == 3)
                seen.push_back({i * 1024 + e.frame, e.midi[0], e.midi[1], e.midi[2]});
    }
    const int kick = dk_inst_gm_note[DK_KICK], snare = dk_inst_gm_note[DK_SNARE];
    const std::vector<std::vector<int64_t>> expected = {
        {10, 0x99, kick, 70},
        {1000, 0x99, snare, 127},
        {1010, 0x89, snare, 0},
        {1010, 0x99, snare, 5},
        {10 + off, 0x89, kick, 0},
        {1010 + off, 0x89, snare, 0},
    };
    EXPECT_EQ(seen, expected);
}

} // namespace

// drumkit render: the WAV file holds exactly what the engine renders, in a
// valid RIFF/WAVE container.
#include "tool_harness.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstring>

namespace {

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

struct wav_file {
    int format_tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool has_fact = false;
    uint32_t fact_frames = 0;
    const uint8_t *data = nullptr;
    uint32_t data_bytes = 0;
};

// Walks the RIFF chunks and checks every size and derived field.
void parse_wav(const std::vector<uint8_t> &f, wav_file &w)
{
    ASSERT_GE(f.size(), 44u);
    ASSERT_EQ(std::memcmp(f.data(), "RIFF", 4), 0);
    ASSERT_EQ(le32(&f[4]), f.size() - 8) << "RIFF size must cover the whole file";
    ASSERT_EQ(std::memcmp(&f[8], "WAVE", 4), 0);
    bool has_fmt = false;
    size_t p = 12;
    while (p < f.size()) {
        ASSERT_LE(p + 8, f.size());
        const uint8_t *c = &f[p];
        uint32_t len = le32(c + 4);
        ASSERT_LE(p + 8 + len, f.size()) << "chunk overruns the file";
        if (!std::memcmp(c, "fmt ", 4)) {
            has_fmt = true;
            w.format_tag = le16(c + 8);
            w.channels = le16(c + 10);
            w.rate = le32(c + 12);
            uint32_t byte_rate = le32(c + 16);
            int block = le16(c + 20);
            w.bits = le16(c + 22);
            EXPECT_EQ(block, w.channels * w.bits / 8);
            EXPECT_EQ(byte_rate, w.rate * (uint32_t)block);
            if (w.format_tag == 1) {
                EXPECT_EQ(len, 16u);
            } else {
                ASSERT_EQ(len, 18u) << "a non-PCM fmt chunk carries cbSize";
                EXPECT_EQ(le16(c + 24), 0);
            }
        } else if (!std::memcmp(c, "fact", 4)) {
            ASSERT_EQ(len, 4u);
            w.has_fact = true;
            w.fact_frames = le32(c + 8);
        } else if (!std::memcmp(c, "data", 4)) {
            ASSERT_TRUE(has_fmt) << "fmt must come before data";
            w.data = c + 8;
            w.data_bytes = len;
        }
        p += 8 + len + (len & 1);
    }
    ASSERT_TRUE(has_fmt);
    ASSERT_NE(w.data, nullptr);
}

struct render_case {
    const char *options;
    int rate, loops, channels;
    bool is_float, click;
    int bpm;        // 0: the pattern's
    double tail;    // seconds
};

// Reference: find the frame in which the playhead wraps for the loops-th
// time by watching dk_position frame by frame, then render that many frames
// with the transport stopped just before that frame, and the tail.
std::vector<float> reference(const std::vector<uint8_t> &image, const render_case &c,
                             size_t &loop_frames)
{
    auto setup = [&](dk_engine *e) {
        EXPECT_EQ(dk_load(e, image.data(), image.size()), 1);
        if (c.bpm)
            dk_set_bpm(e, c.bpm);
        dk_set_metronome(e, c.click);
        dk_play(e);
    };
    dk_engine *a = dk_create(c.rate);
    setup(a);
    float scratch;
    int wraps = 0;
    size_t frames = 0;
    double last = 0.0;
    while (wraps < c.loops) {
        dk_render(a, &scratch, nullptr, 1);
        frames++;
        if (dk_position(a) < last)
            wraps++;
        last = dk_position(a);
    }
    dk_destroy(a);
    loop_frames = frames;

    const size_t tail = (size_t)std::llround(c.tail * c.rate);
    std::vector<float> out(frames + tail);
    dk_engine *b = dk_create(c.rate);
    setup(b);
    dk_render(b, out.data(), nullptr, (int)(frames - 1));
    dk_stop(b);
    dk_render(b, out.data() + frames - 1, nullptr, (int)(tail + 1));
    dk_destroy(b);
    return out;
}

const render_case CASES[] = {
    // All defaults: 44100 Hz, two loops, stereo 16-bit, no click, 2 s tail.
    {"", 44100, 2, 2, false, false, 0, 2.0},
    {"--rate 8000 --loops 3 --format f32 --channels 1 --click --bpm 240 --tail 0",
     8000, 3, 1, true, true, 240, 0.0},
    {"--rate=22050 --loops=1 --channels=2 --format=f32 --no-click --bpm=41 --tail=0.25",
     22050, 1, 2, true, false, 41, 0.25},
};

} // namespace

TEST_F(ToolTest, RenderMatchesEngineSampleForSample)
{
    // Click switched on in the file: the default render leaves it out. A
    // crash on the last tick rings into the tail; velocity 200 plays as 127.
    const std::vector<uint8_t> image = make_pattern(
        {{DK_KICK, 0, 127}, {DK_SNARE, 96, 90}, {DK_CLOSED_HAT, 37, 200},
         {DK_OPEN_HAT, 400, 64}, {DK_CRASH, 767, 110}, {DK_CLAP, 0, 30}},
        180, 1, 1);
    write_bytes(path("p.dat"), image);

    for (const render_case &c : CASES) {
        SCOPED_TRACE(c.options);
        tool_result r = run(std::string("render p.dat -o out.wav ") + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<uint8_t> file = read_bytes(path("out.wav"));
        // The same bytes to standard output, and no file named "-".
        tool_result piped = run(std::string("render p.dat -o - ") + c.options);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_TRUE(std::vector<uint8_t>(piped.out.begin(), piped.out.end()) == file);
        EXPECT_EQ(files().count("-"), 0u);

        wav_file w;
        parse_wav(file, w);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(w.format_tag, c.is_float ? 3 : 1);
        EXPECT_EQ(w.bits, c.is_float ? 32 : 16);
        EXPECT_EQ(w.channels, c.channels);
        EXPECT_EQ(w.rate, (uint32_t)c.rate);
        EXPECT_EQ(w.has_fact, c.is_float);

        size_t loop_frames = 0;
        std::vector<float> want = reference(image, c, loop_frames);
        const size_t frame_bytes = (size_t)c.channels * (c.is_float ? 4 : 2);
        ASSERT_EQ(w.data_bytes, want.size() * frame_bytes);
        if (c.is_float) {
            EXPECT_EQ(w.fact_frames, want.size());
        }

        size_t mismatches = 0, first = 0;
        for (size_t i = 0; i < want.size(); i++) {
            for (int ch = 0; ch < c.channels; ch++) {
                const uint8_t *s = w.data + i * frame_bytes + (size_t)ch * (frame_bytes / c.channels);
                bool same;
                if (c.is_float) {
                    same = std::memcmp(s, &want[i], 4) == 0;
                } else {
                    int16_t expect = (int16_t)(int32_t)(want[i] * 30000.0f);
                    same = (int16_t)le16(s) == expect;
                }
                if (!same && mismatches++ == 0)
                    first = i;
            }
        }
        EXPECT_EQ(mismatches, 0u) << "first mismatch at frame " << first;

        // One line on stderr says what was written and how long it lasts.
        char length[32];
        std::snprintf(length, sizeof length, ", %.2f s, %d Hz ", (double)want.size() / c.rate, c.rate);
        for (const auto &[res, name] : {std::pair{&r, "out.wav"}, std::pair{&piped, "standard output"}}) {
            EXPECT_EQ(res->err.rfind(std::string("drumkit: wrote ") + name + ": ", 0), 0u) << res->err;
            EXPECT_NE(res->err.find(length), std::string::npos) << length << "\n" << res->err;
            EXPECT_EQ(std::count(res->err.begin(), res->err.end(), '\n'), 1) << res->err;
        }
        // The file is not silence, and the crash still sounds after the loops.
        float loud = 0, tail_loud = 0;
        for (size_t i = 0; i < want.size(); i++) {
            loud = std::fmax(loud, std::fabs(want[i]));
            if (i >= loop_frames)
                tail_loud = std::fmax(tail_loud, std::fabs(want[i]));
        }
        EXPECT_GT(loud, 0.1f);
        if (c.tail > 0) {
            EXPECT_GT(tail_loud, 0.01f);
        }
    }
}

TEST_F(ToolTest, RenderClickFollowsOptionNotPatternSwitch)
{
    // An empty pattern: with --click the file holds the metronome, without
    // it (the default) pure silence, whatever the file's click switch says.
    write_bytes(path("p.dat"), make_pattern({}, 120, 1, 0));
    ASSERT_EQ(run("render p.dat -o quiet.wav --rate 8000 --loops 1 --tail 0").status, 0);
    write_bytes(path("q.dat"), make_pattern({}, 120, 0, 0));
    ASSERT_EQ(run("render q.dat -o click.wav --rate 8000 --loops 1 --tail 0 --click").status, 0);

    std::vector<uint8_t> quiet = read_bytes(path("quiet.wav"));
    std::vector<uint8_t> click = read_bytes(path("click.wav"));
    ASSERT_EQ(quiet.size(), click.size());
    ASSERT_GT(quiet.size(), 44u);
    bool quiet_silent = true, click_silent = true;
    for (size_t i = 44; i < quiet.size(); i++) {
        quiet_silent = quiet_silent && quiet[i] == 0;
        click_silent = click_silent && click[i] == 0;
    }
    EXPECT_TRUE(quiet_silent);
    EXPECT_FALSE(click_silent);
}

TEST_F(ToolTest, FailedWriteLeavesExistingOutputAlone)
{
    // A file size limit of a few blocks makes the writes fail part-way.
    write_bytes(path("p.dat"), make_pattern({{DK_KICK, 0, 127}}));
    write_bytes(path("out.wav"), {'o', 'l', 'd'});
    tool_result r = run("render p.dat -o out.wav --rate 8000", "ulimit -f 4;");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("out.wav: cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(path("out.wav")), "old");
    EXPECT_EQ(files(), (std::set<std::string>{"out.wav", "p.dat"}));

    // The same limit on standard output: a failure too, not a short WAV
    // reported as written.
    r = run("render p.dat -o - --rate 8000", "ulimit -f 4;");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("wrote"), std::string::npos) << r.err;
}

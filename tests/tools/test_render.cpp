// drumkit render: the WAV file holds exactly what the engine renders, in a
// valid RIFF/WAVE container.
#include "tool_harness.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstring>
#include <sys/stat.h>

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

// What the engine renders for a case.
struct rendered {
    size_t loop_frames = 0;
    std::vector<float> left, right;  // equal for a mono render
    std::vector<float> stem[DK_NUM_INST];
};

// Reference: find the frame in which the playhead wraps for the loops-th
// time by watching dk_position frame by frame, then render that many frames
// with the transport stopped just before that frame, and the tail. `stereo`
// renders the engine's two channels, otherwise its mono mix; `stems` also
// asks for every drum's stem.
rendered reference(const std::vector<uint8_t> &image, const render_case &c, bool stereo,
                   bool stems = false)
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

    rendered out;
    out.loop_frames = frames;
    const size_t total = frames + (size_t)std::llround(c.tail * c.rate);
    out.left.resize(total);
    out.right.resize(total);
    float *stem_ptr[DK_NUM_INST];
    for (int i = 0; i < DK_NUM_INST; i++) {
        out.stem[i].resize(stems ? total : 0);
        stem_ptr[i] = stems ? out.stem[i].data() : nullptr;
    }
    dk_engine *b = dk_create(c.rate);
    setup(b);
    auto run = [&](size_t from, size_t n) {
        float *s[DK_NUM_INST];
        for (int i = 0; i < DK_NUM_INST; i++)
            s[i] = stems ? stem_ptr[i] + from : nullptr;
        dk_render_multi(b, out.left.data() + from, stereo ? out.right.data() + from : nullptr,
                        stems ? s : nullptr, (int)n);
    };
    run(0, frames - 1);
    dk_stop(b);
    run(frames - 1, total - frames + 1);
    dk_destroy(b);
    if (!stereo)
        out.right = out.left;
    return out;
}

// Where the event at `tick` of a pattern image plays under its swing.
double dk_swung_tick_at(const std::vector<uint8_t> &image, int tick)
{
    dk_engine *e = dk_create(8000);
    EXPECT_EQ(dk_load(e, image.data(), image.size()), 1);
    const double t = dk_swung_tick(e, tick);
    dk_destroy(e);
    return t;
}

// Float samples of channel `ch` of a float file.
std::vector<float> samples(const wav_file &w, int ch)
{
    std::vector<float> x(w.data_bytes / 4 / (uint32_t)w.channels);
    for (size_t i = 0; i < x.size(); i++)
        std::memcpy(&x[i], w.data + (i * (size_t)w.channels + (size_t)ch) * 4, 4);
    return x;
}

// Index of the first sample that differs in bits, or -1.
long first_difference(const std::vector<float> &a, const std::vector<float> &b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); i++)
        if (std::memcmp(&a[i], &b[i], 4) != 0)
            return (long)i;
    return -1;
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

        // No drum is panned: both channels are the engine's mono mix, as
        // before the tool had stereo.
        rendered ref = reference(image, c, false);
        const size_t loop_frames = ref.loop_frames;
        const std::vector<float> &want = ref.left;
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

TEST_F(ToolTest, RenderPlaysSwingAndKitInStereo)
{
    // Swing 66: the off-beat hat at tick 24 sounds at tick 31.68. The hat is
    // panned hard right and the snare hard left; the kick, in the middle, is
    // quieter and tuned down.
    const std::vector<uint8_t> image = with_groove(
        make_pattern({{DK_CLOSED_HAT, 24, 100}, {DK_SNARE, 96, 110}, {DK_KICK, 384, 127},
                      {DK_CLOSED_HAT, 600, 80}},
                     120),
        66,
        {{DK_CLOSED_HAT, DK_PARAM_PAN, 1.0f}, {DK_SNARE, DK_PARAM_PAN, -1.0f},
         {DK_KICK, DK_PARAM_LEVEL, -6.0f}, {DK_KICK, DK_PARAM_TUNE, -3.0f}});
    write_bytes(path("p.dat"), image);
    const render_case c = {"", 8000, 1, 2, true, false, 0, 0.5};
    tool_result r = run("render p.dat -o out.wav --rate 8000 --loops 1 --format f32 --tail 0.5");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> file = read_bytes(path("out.wav"));
    wav_file w;
    parse_wav(file, w);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(w.channels, 2);
    const std::vector<float> left = samples(w, 0), right = samples(w, 1);
    rendered ref = reference(image, c, true);
    EXPECT_EQ(first_difference(left, ref.left), -1);
    EXPECT_EQ(first_difference(right, ref.right), -1);

    // The right channel starts with the hat where swing puts it, the left
    // one with the snare: nothing of the hat reaches the left.
    auto onset = [](const std::vector<float> &x) {
        size_t i = 0;
        while (i < x.size() && x[i] == 0.0f)
            i++;
        return (double)i;
    };
    const double frames_per_tick = 8000.0 * 60.0 / (120.0 * 96.0);
    EXPECT_NEAR(onset(right), 31.68 * frames_per_tick, 2.0);
    EXPECT_NEAR(onset(left), 96.0 * frames_per_tick, 2.0);
}

TEST_F(ToolTest, RenderStemsHoldEachDrumAlignedWithTheMix)
{
    // Four drums play, with swing, a panned snare, a quieter kick, a tuned
    // hat and a short crash; the click sounds in the mix only.
    const std::vector<uint8_t> image = with_groove(
        make_pattern({{DK_KICK, 0, 127}, {DK_CLOSED_HAT, 72, 90}, {DK_SNARE, 96, 100},
                      {DK_CRASH, 600, 127}},
                     150),
        60,
        {{DK_SNARE, DK_PARAM_PAN, -0.5f}, {DK_KICK, DK_PARAM_LEVEL, -3.0f},
         {DK_CLOSED_HAT, DK_PARAM_TUNE, 2.0f}, {DK_CRASH, DK_PARAM_DECAY, 40.0f}});
    write_bytes(path("p.dat"), image);
    const render_case c = {"", 8000, 2, 2, true, true, 0, 1.0};
    tool_result r = run("render p.dat -o mix.wav --stems stems --rate 8000 --format f32 --tail 1 --click");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("; 4 stems in stems (kick, snare, closed_hat, crash)\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(files(), (std::set<std::string>{"mix.wav", "p.dat", "stems"}));
    EXPECT_EQ(files("stems"),
              (std::set<std::string>{"closed_hat.wav", "crash.wav", "kick.wav", "snare.wav"}));

    rendered ref = reference(image, c, true, true);
    wav_file mix;
    std::vector<uint8_t> mix_file = read_bytes(path("mix.wav"));
    parse_wav(mix_file, mix);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(first_difference(samples(mix, 0), ref.left), -1);
    EXPECT_EQ(first_difference(samples(mix, 1), ref.right), -1);

    const struct {
        int inst;
        const char *file;
        int first_tick;
    } stems[] = {{DK_KICK, "kick.wav", 0}, {DK_CLOSED_HAT, "closed_hat.wav", 72},
                 {DK_SNARE, "snare.wav", 96}, {DK_CRASH, "crash.wav", 600}};
    for (const auto &st : stems) {
        SCOPED_TRACE(st.file);
        std::vector<uint8_t> file = read_bytes(path(std::string("stems/") + st.file));
        wav_file w;
        parse_wav(file, w);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(w.format_tag, 3);
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.rate, 8000u);
        EXPECT_EQ(w.fact_frames, mix.fact_frames);
        const std::vector<float> x = samples(w, 0);
        EXPECT_EQ(first_difference(x, ref.stem[st.inst]), -1);
        // Silent until its drum's first event: no other drum, no click.
        const size_t first = (size_t)(dk_swung_tick_at(image, st.first_tick) * 8000.0 * 60.0 /
                                      (150.0 * 96.0));
        for (size_t i = 0; i + 2 < first && i < x.size(); i++)
            ASSERT_EQ(x[i], 0.0f) << "frame " << i;
        float peak = 0.0f;
        for (float v : x)
            peak = std::fmax(peak, std::fabs(v));
        EXPECT_GT(peak, 0.01f);
    }
}

TEST_F(ToolTest, StemOfAQuietHitIsTheMixWithoutSaturation)
{
    // One quiet hit and nothing else: the mix is tanh(0.9 x) * volume and
    // the stem 0.9 x * volume, which agree to within a third of the cube of
    // the signal. A shift of one frame would differ by far more.
    write_bytes(path("p.dat"), make_pattern({{DK_SNARE, 48, 30}}, 100));
    const char *args = "render p.dat -o mix.wav --stems st --rate 22050 --loops 1 --format f32 "
                       "--channels 1 --tail 0.5";
    tool_result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> mix_file = read_bytes(path("mix.wav"));
    std::vector<uint8_t> stem_file = read_bytes(path("st/snare.wav"));
    wav_file mix, stem;
    parse_wav(mix_file, mix);
    parse_wav(stem_file, stem);
    if (HasFatalFailure())
        return;
    const std::vector<float> m = samples(mix, 0), s = samples(stem, 0);
    ASSERT_EQ(m.size(), s.size());
    float peak = 0.0f;
    size_t worst = 0;
    double worst_excess = -1.0;
    for (size_t i = 0; i < s.size(); i++) {
        const double y = std::fabs((double)s[i]);
        const double allowed = y * y * y / 3.0 + 1e-7;
        const double excess = std::fabs((double)m[i] - (double)s[i]) - allowed;
        if (excess > worst_excess) {
            worst_excess = excess;
            worst = i;
        }
        peak = std::fmax(peak, s[i]);
    }
    EXPECT_LE(worst_excess, 0.0) << "frame " << worst << ": mix " << m[worst] << ", stem " << s[worst];
    EXPECT_GT(peak, 0.01f);

    // The click changes the mix, never the stem.
    r = run(std::string(args) + " --click");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(path("st/snare.wav")), stem_file);
    EXPECT_NE(read_bytes(path("mix.wav")), mix_file);
}

TEST_F(ToolTest, StemsDirectoryIsMadeOrRefusedSafely)
{
    write_bytes(path("p.dat"), make_pattern({{DK_KICK, 0, 127}, {DK_SNARE, 96, 100}}));
    write_bytes(path("out.wav"), {'o', 'l', 'd'});
    write_bytes(path("file"), {'f'});
    struct bad_case {
        const char *args;
        int status;
        const char *message;
    };
    const bad_case cases[] = {
        {"--stems file", 1, "file: exists and is not a directory"},
        {"--stems nodir/st", 1, "nodir/st: cannot create"},
        {"--stems=", 2, "--stems needs a directory name"},
        // The mix may not be one of the stems; a mix that cannot be written
        // leaves no stems directory behind.
        {"--stems . -o kick.wav", 1, "kick.wav: is the kick stem's file too"},
        {"--stems st -o st/snare.wav", 1, "st/snare.wav: is the snare stem's file too"},
        {"--stems st -o nodir/x.wav", 1, "nodir/x.wav: cannot create"},
    };
    const std::set<std::string> before = files();
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.args);
        std::string args = std::string("render p.dat --rate 8000 ") + c.args;
        if (!std::strstr(c.args, "-o "))
            args += " -o out.wav";
        tool_result r = run(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(files(), before);
        EXPECT_EQ(read_text(path("out.wav")), "old");
    }

    // An existing directory: the stems of the drums that play replace their
    // files; a stem of a drum that does not play is kept, with a warning.
    ASSERT_EQ(mkdir(path("st").c_str(), 0777), 0);
    write_bytes(path("st/snare.wav"), {'o', 'l', 'd'});
    write_bytes(path("st/ride.wav"), {'o', 'l', 'd'});
    tool_result r = run("render p.dat -o out.wav --stems st/ --rate 8000");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files("st"), (std::set<std::string>{"kick.wav", "ride.wav", "snare.wav"}));
    EXPECT_EQ(read_text(path("st/ride.wav")), "old");
    EXPECT_EQ(read_bytes(path("st/snare.wav")).size(), read_bytes(path("st/kick.wav")).size());
    EXPECT_NE(r.err.find("drumkit: st/ride.wav: warning: left from before"), std::string::npos)
        << r.err;
}

TEST_F(ToolTest, FailedStemsRenderLeavesNoFiles)
{
    write_bytes(path("p.dat"), make_pattern({{DK_KICK, 0, 127}, {DK_SNARE, 96, 100}}));
    write_bytes(path("out.wav"), {'o', 'l', 'd'});
    // Writes that fail part-way: into a new directory (removed again) and
    // into one that holds an earlier stem (kept as it was).
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing directory" : "new directory");
        if (existing) {
            ASSERT_EQ(mkdir(path("st").c_str(), 0777), 0);
            write_bytes(path("st/kick.wav"), {'o', 'l', 'd'});
        }
        const std::set<std::string> before = files();
        tool_result r = run("render p.dat -o out.wav --stems st --rate 8000", "ulimit -f 4;");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
        EXPECT_EQ(files(), before);
        EXPECT_EQ(read_text(path("out.wav")), "old");
        if (existing) {
            EXPECT_EQ(files("st"), std::set<std::string>{"kick.wav"});
            EXPECT_EQ(read_text(path("st/kick.wav")), "old");
        }
    }
    // A stem that cannot be written (a directory holds its name): no mix.
    ASSERT_EQ(mkdir(path("st/snare.wav").c_str(), 0777), 0);
    tool_result r = run("render p.dat -o out.wav --stems st --rate 8000");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("st/snare.wav: exists and is not a regular file"), std::string::npos)
        << r.err;
    EXPECT_EQ(read_text(path("out.wav")), "old");
    EXPECT_EQ(files("st"), (std::set<std::string>{"kick.wav", "snare.wav"}));
}

TEST_F(ToolTest, RenderPlaysTheSongOnceThrough)
{
    // Patterns of three lengths and scales in a song of seven passes, with
    // swing and the click (its accent on each pattern's own bars), and a
    // drum (the ride) only in the third pattern.
    const std::vector<uint8_t> image = with_groove(
        song_image({{32, 4, 4, {{DK_KICK, 0, 127}, {DK_SNARE, 8, 100}, {DK_CLOSED_HAT, 9, 80}}},
                    {18, 3, 3, {{DK_CLOSED_HAT, 1, 90}, {DK_KICK, 9, 110}}},
                    {12, 8, 2, {{DK_RIDE, 3, 70}}}},
                   {{0, 1}, {1, 2}, {2, 3}, {0, 1}}),
        60);
    write_bytes(path("song.dat"), image);
    // One pass through: 768 + 2 * 576 + 3 * 144 + 768 ticks at 100 bpm.
    const double frames_per_tick = 8000.0 * 60.0 / (100.0 * 96.0);
    for (int times : {1, 2}) {
        SCOPED_TRACE(times);
        const render_case c = {"", 8000, 7 * times, 2, true, true, 0, 0.5};
        tool_result r = run("render song.dat -o song.wav --stems st --rate 8000 --format f32 "
                            "--tail 0.5 --click" + std::string(times == 2 ? " --loops 2" : ""));
        ASSERT_EQ(r.status, 0) << r.err;
        rendered ref = reference(image, c, true, true);
        EXPECT_NEAR((double)ref.loop_frames, times * 3120 * frames_per_tick, 2.0);

        std::vector<uint8_t> file = read_bytes(path("song.wav"));
        wav_file w;
        parse_wav(file, w);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(first_difference(samples(w, 0), ref.left), -1);
        EXPECT_EQ(first_difference(samples(w, 1), ref.right), -1);
        std::vector<uint8_t> ride = read_bytes(path("st/ride.wav"));
        wav_file rw;
        parse_wav(ride, rw);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(first_difference(samples(rw, 0), ref.stem[DK_RIDE]), -1);

        char length[32];
        std::snprintf(length, sizeof length, "%.2f s", (double)ref.left.size() / 8000.0);
        EXPECT_EQ(r.err, std::string("drumkit: wrote song.wav: the song ") +
                             (times == 1 ? "once (4 entries, 7 passes)" : "2 times (4 entries, 14 passes)") +
                             " at 100 bpm, " + length +
                             ", 8000 Hz stereo f32; 4 stems in st (kick, snare, closed_hat, ride)\n");
    }
}

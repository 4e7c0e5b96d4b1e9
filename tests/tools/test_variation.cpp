// drumkit with steps that vary (chance, conditions, fill modes, ratchets,
// flams) and humanise: info lists them, render plays them as the engine
// does, export-midi writes the notes the engine plays.
#include "midi_fixture.h"
#include "tool_harness.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace {

typedef std::vector<uint8_t> bytes;

// The image an engine at 8000 Hz saves after `edit` has made its patterns.
bytes image_of(const std::function<void(dk_engine *)> &edit)
{
    dk_engine *e = dk_create(8000);
    edit(e);
    bytes out(dk_save(e, nullptr, 0));
    dk_save(e, out.data(), out.size());
    dk_destroy(e);
    return out;
}

void put(dk_engine *e, int inst, int step, int vel)
{
    dk_toggle_step(e, inst, step);
    dk_set_step_velocity(e, inst, step, vel);
}

// Pattern 1, two bars at 120 bpm with swing 58. The snare and the closed
// hat never vary; with `vary`, every other drum does: a flam on the first
// kick, the low tom at 50 % chance, the open hat on every other pass, a
// ratchet of 3 on the high tom's swung step 28, a clap only with fill and a
// ride only without, and on the mid tom's last step all of them at once.
// `feel` adds humanise, a seed and the count-in.
void varied_edit(dk_engine *e, bool vary, bool feel)
{
    dk_set_bpm(e, 120);
    dk_set_swing(e, 58);
    for (int s = 0; s < 32; s += 8)
        put(e, DK_KICK, s, 127);
    for (int s = 4; s < 32; s += 8)
        put(e, DK_SNARE, s, 100);
    for (int s = 0; s < 32; s += 2)
        put(e, DK_CLOSED_HAT, s, 70);
    for (int s = 2; s < 32; s += 8)
        put(e, DK_LOW_TOM, s, 90);
    put(e, DK_OPEN_HAT, 6, 80);
    put(e, DK_HIGH_TOM, 27, 100);
    put(e, DK_CLAP, 12, 110);
    put(e, DK_RIDE, 12, 60);
    put(e, DK_MID_TOM, 31, 100);
    if (vary) {
        dk_set_step_flam(e, DK_KICK, 0, 1);
        for (int s = 2; s < 32; s += 8)
            dk_set_step_chance(e, DK_LOW_TOM, s, 50);
        dk_set_step_condition(e, DK_OPEN_HAT, 6, 1, 2);
        dk_set_step_ratchet(e, DK_HIGH_TOM, 27, 3);
        dk_set_step_fill(e, DK_CLAP, 12, 1);
        dk_set_step_fill(e, DK_RIDE, 12, 2);
        dk_set_step_chance(e, DK_MID_TOM, 31, 90);
        dk_set_step_condition(e, DK_MID_TOM, 31, 2, 2);
        dk_set_step_fill(e, DK_MID_TOM, 31, 2);
        dk_set_step_ratchet(e, DK_MID_TOM, 31, 2);
        dk_set_step_flam(e, DK_MID_TOM, 31, 1);
    }
    if (feel) {
        dk_set_humanize(e, 6.5f, 12);
        dk_set_seed(e, 1234);
        dk_set_count_in(e, 1);
    }
}

bytes varied_pattern(bool vary = true, bool feel = false)
{
    return image_of([&](dk_engine *e) { varied_edit(e, vary, feel); });
}

// A song: the varied pattern twice, then pattern 2 (twelve eighth-note
// triplets: a flammed kick on its first step, a snare on the second of
// every three passes, hats at 70 % chance) three times, humanised.
bytes varied_song()
{
    return image_of([](dk_engine *e) {
        varied_edit(e, true, false);
        dk_set_humanize(e, 4.0f, 8);
        dk_select_pattern(e, 1);
        dk_set_pattern_scale(e, 3);
        dk_set_pattern_length(e, 12);
        dk_set_beats_per_bar(e, 4);
        put(e, DK_KICK, 0, 120);
        dk_set_step_flam(e, DK_KICK, 0, 1);
        put(e, DK_SNARE, 6, 100);
        dk_set_step_condition(e, DK_SNARE, 6, 2, 3);
        for (int s = 1; s < 12; s += 2) {
            put(e, DK_CLOSED_HAT, s, 64);
            dk_set_step_chance(e, DK_CLOSED_HAT, s, 70);
        }
        dk_select_pattern(e, 0);
        dk_set_song_entry(e, 0, 0, 2);
        dk_set_song_entry(e, 1, 1, 3);
        dk_set_song_mode(e, 1);
    });
}

// Frames of `passes` passes of what the engine plays of `image` from the
// start, up to and including the frame in which the playhead wraps into the
// next: found by watching the playhead frame by frame.
size_t frames_of(const bytes &image, int passes, double rate)
{
    dk_engine *e = dk_create(rate);
    EXPECT_EQ(dk_load(e, image.data(), image.size()), 1);
    dk_play(e);
    float x;
    size_t frames = 0;
    int wraps = 0;
    double last = 0.0;
    while (wraps < passes) {
        dk_render(e, &x, nullptr, 1);
        frames++;
        wraps += dk_position(e) < last;
        last = dk_position(e);
    }
    dk_destroy(e);
    return frames;
}

// A note the engine plays: its General MIDI note, when (file ticks from the
// start, the middle of its frame) and its velocity.
struct heard {
    int note;
    double tick;
    int vel;
};

// Every hit the engine plays in `passes` passes of `image`, rendered in one
// call at `rate` with the transport stopping before the next pass, as
// render and export-midi play it.
std::vector<heard> engine_hits(const bytes &image, int passes, bool fill, double rate = 8000)
{
    const size_t frames = frames_of(image, passes, rate) - 1;
    dk_engine *e = dk_create(rate);
    EXPECT_EQ(dk_load(e, image.data(), image.size()), 1);
    dk_set_fill(e, fill);
    dk_play(e);
    std::vector<float> out(frames);
    dk_render(e, out.data(), nullptr, (int)frames);
    std::vector<dk_hit_info> hits(DK_MAX_RENDER_HITS);
    const int n = dk_render_hits(e, hits.data(), DK_MAX_RENDER_HITS);
    EXPECT_LE(n, DK_MAX_RENDER_HITS);
    const double inc = ((double)dk_bpm(e) * 96.0 / 60.0) / rate;
    std::vector<heard> h;
    for (int i = 0; i < n && i < DK_MAX_RENDER_HITS; i++)
        h.push_back({dk_inst_gm_note[hits[i].inst], ((double)hits[i].frame + 0.5) * inc, hits[i].vel});
    dk_destroy(e);
    return h;
}

// The note-ons of a file the tool wrote, by note: (tick, velocity) in order.
std::map<int, std::vector<std::pair<uint32_t, int>>> ons_by_note(const std::vector<note_event> &evs)
{
    std::map<int, std::vector<std::pair<uint32_t, int>>> on;
    for (const note_event &e : evs)
        if (e.on)
            on[e.note].push_back({e.tick, e.vel});
    return on;
}

// Each drum's notes are the engine's hits of that drum: as many, each
// within a tick of when the engine plays it, at its velocity.
void expect_notes_are_hits(const std::vector<note_event> &file, const std::vector<heard> &hits)
{
    std::map<int, std::vector<heard>> want;
    for (const heard &h : hits)
        want[h.note].push_back(h);
    auto got = ons_by_note(file);
    EXPECT_EQ(got.size(), want.size());
    for (const auto &[note, list] : want) {
        SCOPED_TRACE("note " + std::to_string(note));
        const auto &notes = got[note];
        ASSERT_EQ(notes.size(), list.size());
        for (size_t i = 0; i < list.size(); i++) {
            EXPECT_LT(std::fabs((double)notes[i].first - list[i].tick), 1.0)
                << "note " << i << " at " << notes[i].first << ", played at " << list[i].tick;
            EXPECT_EQ(notes[i].second, list[i].vel) << "note " << i;
        }
    }
}

// The ticks of the note-ons of `note`.
std::vector<uint32_t> ticks_of(const std::vector<note_event> &evs, int note)
{
    std::vector<uint32_t> t;
    for (const note_event &e : evs)
        if (e.on && e.note == note)
            t.push_back(e.tick);
    return t;
}

std::vector<note_event> only_note(const std::vector<note_event> &evs, int note)
{
    std::vector<note_event> out;
    for (const note_event &e : evs)
        if (e.note == note)
            out.push_back(e);
    return out;
}

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// The float samples of a mono or stereo f32 WAV file the tool wrote (its
// data chunk follows the 58-byte header of fmt and fact).
std::vector<float> wav_floats(const bytes &f)
{
    std::vector<float> x;
    if (f.size() < 58 || std::memcmp(&f[50], "data", 4) != 0)
        return x;
    x.resize(le32(&f[54]) / 4);
    std::memcpy(x.data(), &f[58], x.size() * 4);
    return x;
}

// What the engine renders of `image`: `passes` passes in one call, the
// transport stopped before the next, then the tail, in stereo (left and
// right interleaved, as the file holds them).
std::vector<float> engine_render(const bytes &image, int passes, bool fill, double rate,
                                 size_t tail)
{
    const size_t frames = frames_of(image, passes, rate);
    const size_t total = frames + tail;
    std::vector<float> l(total), r(total), out;
    dk_engine *e = dk_create(rate);
    EXPECT_EQ(dk_load(e, image.data(), image.size()), 1);
    dk_set_metronome(e, 0);
    dk_set_fill(e, fill);
    dk_play(e);
    dk_render(e, l.data(), r.data(), (int)frames - 1);
    dk_stop(e);
    dk_render(e, l.data() + frames - 1, r.data() + frames - 1, (int)(tail + 1));
    dk_destroy(e);
    for (size_t i = 0; i < total; i++) {
        out.push_back(l[i]);
        out.push_back(r[i]);
    }
    return out;
}

bool same_bits(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
}

} // namespace

TEST_F(ToolTest, InfoListsTheStepsThatVaryAndTheFeel)
{
    // The snare's step 2 holds two events: the later one (tick 24) has a
    // chance, the first (tick 20, added to the records by hand) none.
    bytes image = image_of([](dk_engine *e) {
        varied_edit(e, true, true);
        put(e, DK_SNARE, 1, 90);
        dk_set_step_chance(e, DK_SNARE, 1, 40);
    });
    const uint8_t early[4] = {20, 0, DK_SNARE, 50};
    image.insert(image.begin() + 11, early, early + 4);
    image[9]++;
    write_bytes(path("v.dat"), image);
    tool_result r = run("info v.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *text : {
             "quantize:  on\n"
             "swing:     58 % (50 is straight)\n"
             "humanize:  timing +-6.50 ms, velocity +-12\n"
             "seed:      1234\n"
             "count-in:  on\n"
             "events:    35\n",
             "KICK     |*.......x.......|x.......x.......|\n"
             "SNARE    |.*..x.......x...|....x.......x...|\n"
             "CL HAT   |x.x.x.x.x.x.x.x.|x.x.x.x.x.x.x.x.|\n"
             "OP HAT   |......*.........|................|\n"
             "HI TOM   |................|...........*....|\n"
             "MID TOM  |................|...............*|\n"
             "LOW TOM  |..*.......*.....|..*.......*.....|\n"
             "CLAP     |............*...|................|\n"
             "CRASH    |................|................|\n"
             "RIDE     |............*...|................|\n",
             "\n step  instrument  varies\n"
             "    1  KICK        flam\n"
             "    2  SNARE       a later event of the step\n"
             "    3  LOW TOM     chance 50 %\n"
             "    7  OP HAT      condition 1:2\n"
             "   11  LOW TOM     chance 50 %\n"
             "   13  CLAP        only with fill\n"
             "   13  RIDE        only without fill\n"
             "   19  LOW TOM     chance 50 %\n"
             "   27  LOW TOM     chance 50 %\n"
             "   28  HI TOM      ratchet 3\n"
             "   32  MID TOM     chance 90 %, condition 2:2, only without fill, ratchet 2, flam\n"
             "\n tick  plays at  instrument  velocity\n"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;

    // Without the variation and the feel, the same pattern prints the same
    // text but for those lines and marks.
    write_bytes(path("p.dat"), varied_pattern(false, false));
    tool_result plain = run("info p.dat");
    ASSERT_EQ(plain.status, 0) << plain.err;
    write_bytes(path("w.dat"), varied_pattern(true, true));
    r = run("info w.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    auto strip = [](const std::string &text) {
        std::string out;
        bool in_list = false;
        for (size_t at = 0, next; at < text.size(); at = next) {
            next = text.find('\n', at) + 1;
            std::string line = text.substr(at, next - at);
            if (line == " step  instrument  varies\n") {
                in_list = true;
                out.pop_back();  // and the blank line before it
            } else if (in_list && line == "\n") {
                in_list = false;
            }
            if (in_list || line.rfind("file:", 0) == 0 || line.rfind("humanize:", 0) == 0 ||
                line.rfind("seed:", 0) == 0 || line.rfind("count-in:", 0) == 0)
                continue;
            std::replace(line.begin(), line.end(), '*', 'x');
            out += line;
        }
        return out;
    };
    EXPECT_EQ(strip(r.out), strip(plain.out));
    EXPECT_EQ(plain.out.find('*'), std::string::npos);
    for (const char *word : {"varies", "humanize", "seed", "count-in"})
        EXPECT_EQ(plain.out.find(word), std::string::npos) << word;
}

TEST_F(ToolTest, RenderOfStepsThatVaryIsTheEngines)
{
    // The tool renders in blocks of its own; the engine here in one call
    // for the passes and one for the tail. Every sample agrees, with the
    // fill switch off and on, for a humanised pattern and for a song that
    // moves between two varied patterns.
    const double rate = 22050;
    write_bytes(path("v.dat"), varied_pattern(true, true));
    write_bytes(path("song.dat"), varied_song());
    struct render_case {
        const char *file;
        const char *args;
        int passes;
        bool fill;
    };
    const render_case cases[] = {
        {"v.dat", "--loops 3", 3, false},
        {"v.dat", "--loops 3 --fill", 3, true},
        {"song.dat", "", 5, false},
        {"song.dat", "--loops 2 --fill", 10, true},
    };
    std::vector<float> plays[2];
    for (const render_case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.args);
        tool_result r = run(std::string("render ") + c.file +
                            " -o out.wav --rate 22050 --format f32 --tail 0.5 " + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find(", fill on, ") != std::string::npos, c.fill) << r.err;
        const std::vector<float> got = wav_floats(read_bytes(path("out.wav")));
        const bytes image = read_bytes(path(c.file));
        const std::vector<float> want = engine_render(image, c.passes, c.fill, rate, 11025);
        EXPECT_TRUE(same_bits(got, want)) << got.size() << " samples, the engine's " << want.size();
        if (c.file[0] == 'v')
            plays[c.fill] = got;
    }
    // The fill switch changes what plays.
    EXPECT_FALSE(same_bits(plays[0], plays[1]));
}

TEST_F(ToolTest, ExportWritesTheHitsTheEnginePlays)
{
    // The engine plays the file at 8000 Hz in one call; the tool at its own
    // rate in blocks. Their notes agree for one pass, four, with the fill
    // switch on, humanised, and through a song and round it again.
    write_bytes(path("v.dat"), varied_pattern());
    write_bytes(path("h.dat"), varied_pattern(true, true));
    write_bytes(path("song.dat"), varied_song());
    struct export_case {
        const char *file;
        const char *args;
        int passes;
        bool fill;
    };
    const export_case cases[] = {
        {"v.dat", "", 1, false},         {"v.dat", "--passes 4", 4, false},
        {"v.dat", "--loops 4 --fill", 4, true}, {"h.dat", "--passes 4", 4, false},
        {"song.dat", "", 5, false},      {"song.dat", "--passes 7 --fill", 7, true},
    };
    for (const export_case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.args);
        tool_result r = run(std::string("export-midi ") + c.file + " -o out.mid " + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.fill ? ", as rendered with fill\n" : ", as rendered\n"),
                  std::string::npos) << r.err;
        uint32_t end = 0;
        const std::vector<note_event> notes = track_notes(read_bytes(path("out.mid")), end);
        expect_notes_are_hits(notes, engine_hits(read_bytes(path(c.file)), c.passes, c.fill));
    }
    // A song written for 7 passes, round and into it again: 768 ticks twice,
    // 384 three times, and twice 768 again.
    uint32_t end = 0;
    track_notes(read_bytes(path("out.mid")), end);
    EXPECT_EQ(end, 4 * 768u + 3 * 384u);
}

TEST_F(ToolTest, ExportWritesRatchetsFlamsAndThePassesTheyPlay)
{
    write_bytes(path("v.dat"), varied_pattern());
    write_bytes(path("p.dat"), varied_pattern(false));
    tool_result r = run("export-midi v.dat -o v.mid --passes 4");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("drumkit: wrote v.mid: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" notes, 4 passes at 120 bpm, swing 58 %, as rendered\n"),
              std::string::npos) << r.err;
    uint32_t end = 0;
    const std::vector<note_event> notes = track_notes(read_bytes(path("v.mid")), end);
    EXPECT_EQ(end, 4 * 768u);

    // The drums that never vary land where the plain exporter puts them:
    // at their swung times, rounded as always.
    ASSERT_EQ(run("export-midi p.dat -o p.mid --loops 4").status, 0);
    uint32_t plain_end = 0;
    const std::vector<note_event> plain = track_notes(read_bytes(path("p.mid")), plain_end);
    for (int inst : {DK_SNARE, DK_CLOSED_HAT}) {
        SCOPED_TRACE(dk_inst_name[inst]);
        EXPECT_EQ(only_note(notes, dk_inst_gm_note[inst]), only_note(plain, dk_inst_gm_note[inst]));
        EXPECT_FALSE(only_note(notes, dk_inst_gm_note[inst]).empty());
    }

    // The flam's grace note, 20 ms (3.84 ticks) before each kick on a
    // pass's first step at 60 % of 127: none before the first pass, one at
    // the end of each pass, the last for the pass that would follow.
    std::vector<uint32_t> graces;
    for (const note_event &e : notes)
        if (e.on && e.note == 36 && e.vel == 76)
            graces.push_back(e.tick);
    EXPECT_EQ(graces, (std::vector<uint32_t>{764, 1532, 2300, 3068}));
    // Three high toms over step 28 in every pass, eight ticks apart from
    // where the plain pattern's one plays.
    const std::vector<uint32_t> toms = ticks_of(notes, dk_inst_gm_note[DK_HIGH_TOM]);
    const std::vector<uint32_t> plain_tom = ticks_of(plain, dk_inst_gm_note[DK_HIGH_TOM]);
    ASSERT_EQ(plain_tom.size(), 4u);
    ASSERT_EQ(toms.size(), 12u);
    for (size_t i = 0; i < toms.size(); i++)
        EXPECT_EQ(toms[i], plain_tom[i / 3] + 8 * (uint32_t)(i % 3)) << i;
    // The open hat plays in the first and third pass only.
    EXPECT_EQ(ticks_of(notes, dk_inst_gm_note[DK_OPEN_HAT]), (std::vector<uint32_t>{144, 1680}));
    // Four low toms at 50 % in each pass: some play and some do not, and
    // not the same ones in every pass.
    std::vector<std::vector<uint32_t>> per_pass(4);
    for (uint32_t t : ticks_of(notes, dk_inst_gm_note[DK_LOW_TOM]))
        per_pass[t / 768].push_back(t % 768);
    size_t played = 0;
    bool differ = false;
    for (const auto &p : per_pass) {
        played += p.size();
        differ = differ || p != per_pass[0];
    }
    EXPECT_GT(played, 0u);
    EXPECT_LT(played, 16u);
    EXPECT_TRUE(differ);
    // The clap only with fill, the ride only without.
    EXPECT_TRUE(ticks_of(notes, dk_inst_gm_note[DK_CLAP]).empty());
    EXPECT_EQ(ticks_of(notes, dk_inst_gm_note[DK_RIDE]).size(), 4u);
    ASSERT_EQ(run("export-midi v.dat -o f.mid --passes 4 --fill").status, 0);
    const std::vector<note_event> filled = track_notes(read_bytes(path("f.mid")), end);
    EXPECT_EQ(ticks_of(filled, dk_inst_gm_note[DK_CLAP]).size(), 4u);
    EXPECT_TRUE(ticks_of(filled, dk_inst_gm_note[DK_RIDE]).empty());

    // --passes 4 of a pattern is --loops 4; --passes 3 ends after three.
    ASSERT_EQ(run("export-midi v.dat -o l.mid --loops 4").status, 0);
    EXPECT_EQ(read_bytes(path("l.mid")), read_bytes(path("v.mid")));
    ASSERT_EQ(run("export-midi v.dat -o three.mid --passes 3").status, 0);
    track_notes(read_bytes(path("three.mid")), end);
    EXPECT_EQ(end, 3 * 768u);
}

TEST_F(ToolTest, ExportOfAFileThatDoesNotVaryIsUnchanged)
{
    // A seed and the count-in alone change nothing that plays: the file is
    // written from the stored notes, byte for byte as without them.
    const bytes plain = varied_pattern(false);
    write_bytes(path("p.dat"), plain);
    write_bytes(path("s.dat"), image_of([](dk_engine *e) {
                    varied_edit(e, false, false);
                    dk_set_seed(e, 99);
                    dk_set_count_in(e, 1);
                }));
    ASSERT_NE(read_bytes(path("s.dat")), plain);
    for (const char *args : {"", "--loops 2", "--fill"}) {
        SCOPED_TRACE(args);
        tool_result a = run(std::string("export-midi p.dat -o a.mid ") + args);
        tool_result b = run(std::string("export-midi s.dat -o b.mid ") + args);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(read_bytes(path("a.mid")), read_bytes(path("b.mid")));
        EXPECT_EQ(a.err.find("as rendered"), std::string::npos) << a.err;
    }

    // --passes on a plain song: its passes in order, round it again; the
    // song's own number of passes is the song once through.
    const bytes song = song_image({{32, 4, 4, {{DK_KICK, 0, 127}, {DK_SNARE, 4, 100}}},
                                   {24, 4, 3, {{DK_CLOSED_HAT, 2, 80}}}},
                                  {{0, 2}, {1, 1}});
    write_bytes(path("song.dat"), song);
    ASSERT_EQ(run("export-midi song.dat -o once.mid").status, 0);
    ASSERT_EQ(run("export-midi song.dat -o three.mid --passes 3").status, 0);
    EXPECT_EQ(read_bytes(path("three.mid")), read_bytes(path("once.mid")));
    tool_result r = run("export-midi song.dat -o four.mid --passes 4");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "drumkit: wrote four.mid: 7 notes, 4 passes of the song (2 entries, 3 passes "
                     "once through) at 100 bpm\n");
    uint32_t end = 0;
    std::vector<smf_meter> meters;
    const std::vector<note_event> four = track_notes(read_bytes(path("four.mid")), end, &meters);
    EXPECT_EQ(end, 768u * 3 + 576u);
    EXPECT_EQ(ticks_of(four, 36), (std::vector<uint32_t>{0, 768, 2112}));
    EXPECT_EQ(meters, (std::vector<smf_meter>{{0, 4, 2}, {1536, 3, 2}, {2112, 4, 2}}));

    // Usage errors write nothing.
    for (const char *args : {"--passes 0", "--passes 1024001", "--passes 2 --loops 2"}) {
        SCOPED_TRACE(args);
        r = run(std::string("export-midi song.dat -o x.mid ") + args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("see drumkit export-midi --help"), std::string::npos) << r.err;
        EXPECT_EQ(files().count("x.mid"), 0u);
    }
}

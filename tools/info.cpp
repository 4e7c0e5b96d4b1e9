// drumkit info: what a pattern file holds, with each pattern's step grid
// and the song.
#include "cli.h"
#include "commands.h"
#include "song_view.h"

#include <cstdio>

namespace {

// Prints a pattern file's settings, song and patterns as a text report. cmd_info loads the file
// into an engine for the global settings and reads the same bytes into a song_view for the song
// and the patterns; the print helpers format one part each from one of these two. A file that is a
// single loop gets a short form, others a song section and a headed block per pattern in use. The
// engine is freed before the patterns are printed, since that part draws on the view alone.
const char *const HELP =
    "usage: drumkit info PATTERN.dat\n"
    "\n"
    "Prints the pattern's tempo, click and quantize switches, its swing when\n"
    "the pattern swings, the number of events, the kit (level, tune, decay and\n"
    "pan of each drum) when it differs from the default one, the 10 x 32 step\n"
    "grid (x: the instrument plays in that sixteenth-note step; events off the\n"
    "grid count for the nearest step) and every event: its tick (96 to the\n"
    "beat, 0 to 767), where it plays under the swing, its instrument and its\n"
    "velocity.\n"
    "\n"
    "Steps that vary are * in the grid and listed under it, each with its step\n"
    "(from 1), its instrument and what varies: chance N % (drawn for every\n"
    "pass), condition a:b (plays on the a-th of every b passes), only with fill\n"
    "or only without fill (the fill switch), ratchet N (hits over the step) and\n"
    "flam (a grace note before it); the step's first event tells. Humanize\n"
    "(timing in ms and velocity, each up to that much either way), the seed of\n"
    "the variation and the count-in are shown when not at their defaults.\n"
    "\n"
    "A file with more than pattern 1 at its defaults (another length, scale or\n"
    "beats per bar, other patterns, a song) also shows the song: song mode, its\n"
    "entries with their repeats (2 x3: pattern 2, three times) and the passes\n"
    "they add up to, and the current pattern; then every pattern in use (the\n"
    "current one, those in the song and those holding events) with its length,\n"
    "scale (steps per beat), beats per bar and events, its grid (a column per\n"
    "step, | at each bar, the beats numbered) and its events.\n"
    "\n"
    "The pattern file is read like the libretro core reads it: at most " MAX_IMAGE_TEXT "\n"
    "bytes; a longer file is reported and its further bytes are ignored.\n";

const char *on_off(int v) { return v ? "on" : "off"; }

// The kit, one row per drum, when any setting differs from its default.
void print_kit(const dk_engine *eng)
{
    // Indexed by parameter number, so the values must stay in the order of the DK_PARAM_
    // constants.
    static const float DEFAULT[DK_NUM_PARAMS] = {0.0f, 0.0f, 100.0f, 0.0f};
    bool plain = true;
    // The comparison is exact: a single setting of a single drum that differs at all brings out
    // the whole table.
    for (int i = 0; i < DK_NUM_INST; i++)
        for (int p = 0; p < DK_NUM_PARAMS; p++)
            plain = plain && dk_inst_param(eng, i, p) == DEFAULT[p];
    if (plain)
        return;
    std::printf("\n%-9s%8s%9s%9s%7s\n", "kit", "level dB", "tune st", "decay %", "pan");
    for (int i = 0; i < DK_NUM_INST; i++)
        std::printf("%-9s%8.2f%9.2f%9.2f%7.2f\n", dk_inst_name[i],
                    (double)dk_inst_param(eng, i, DK_PARAM_LEVEL),
                    (double)dk_inst_param(eng, i, DK_PARAM_TUNE),
                    (double)dk_inst_param(eng, i, DK_PARAM_DECAY),
                    (double)dk_inst_param(eng, i, DK_PARAM_PAN));
}

// Every event in store order: tick, where it plays (with swing), instrument
// and velocity as stored (a file may bring 128..255, which plays as 127).
void print_events(const pattern_view &p, bool swung)
{
    if (p.events.empty())
        return;
    std::printf(swung ? "\n tick  plays at  instrument  velocity\n"
                      : "\n tick  instrument  velocity\n");
    // plays_at runs parallel to events, so one index serves both; sorting or filtering one without
    // the other would pair events with wrong times.
    for (size_t i = 0; i < p.events.size(); i++) {
        const dk_event &ev = p.events[i];
        std::printf("%5d  ", ev.tick);
        if (swung)
            std::printf("%8.2f  ", p.plays_at[i]);
        std::printf("%-10s  %8d", dk_inst_name[ev.inst], ev.vel);
        std::printf(ev.vel > 127 ? " (plays as 127)\n" : "\n");
    }
}

// The step grid: a column per step and a | at every bar, the beats numbered
// above it; x where the drum plays (events off the grid count for the
// nearest step).
void print_grid(const pattern_view &p)
{
    // A bar's width in steps. Scale and beats must be above zero, as the loops step by one and
    // take the remainder by the product. At scale 4 with 4 beats a bar is 16 steps, and step 20 is
    // beat 20 % 16 / 4 + 1 = 2.
    const int bar = p.scale * p.beats;
    // Nine blanks match the name column of the rows below, which keeps the beat numbers over their
    // steps.
    std::string head(9, ' ');
    for (int s = 0; s < p.length; s += p.scale) {
        if (s % bar == 0)
            head += '|';
        std::string label = std::to_string(s % bar / p.scale + 1);
        // The pattern's end may cut the last beat short: at scale 4 and length 30, the beat at
        // step 28 has room for 2 columns.
        const int room = p.length - s < p.scale ? p.length - s : p.scale;
        // A label wider than its beat is left blank. Kept, it would shift the header, and the
        // unsigned padding length below would wrap to a huge number.
        if ((int)label.size() > room)
            label.clear();
        head += label + std::string((size_t)room - label.size(), ' ');
    }
    std::printf("%s|\n", head.c_str());
    for (int inst = 0; inst < DK_NUM_INST; inst++) {
        std::string row;
        for (int s = 0; s < p.length; s++) {
            if (s % bar == 0)
                row += '|';
            // Bit s of a drum's mask stands for step s. The varied mask is tested first, so a step
            // set in both shows as * rather than x.
            row += (p.varied[inst] >> s & 1) ? '*' : ((p.steps[inst] >> s & 1) ? 'x' : '.');
        }
        std::printf("%-9s%s|\n", dk_inst_name[inst], row.c_str());
    }
}

// The steps that vary, one line each: step (from 1), drum and what is not
// at its default.
void print_variations(const pattern_view &p)
{
    if (p.variations.empty())
        return;
    // Indexed by v.fill, which must lie in 0 to 2; entry 0 means no fill condition and is not
    // printed.
    static const char *const FILL[3] = {"", "only with fill", "only without fill"};
    std::printf("\n step  instrument  varies\n");
    for (const step_variation &v : p.variations) {
        std::string what;
        // Puts a comma before each part but the first: a step with chance 50 and a flam reads
        // "chance 50 %, flam".
        auto add = [&](const std::string &part) { what += (what.empty() ? "" : ", ") + part; };
        if (v.chance != 100)
            add("chance " + std::to_string(v.chance) + " %");
        if (v.cond_b > 1)
            add("condition " + std::to_string(v.cond_a) + ":" + std::to_string(v.cond_b));
        if (v.fill)
            add(FILL[v.fill]);
        if (v.ratchet > 1)
            add("ratchet " + std::to_string(v.ratchet));
        if (v.flam)
            add("flam");
        // The engine reports a step's first event; a later one varies.
        if (what.empty())
            what = "a later event of the step";
        std::printf("%5d  %-10s  %s\n", v.step + 1, dk_inst_name[v.inst], what.c_str());
    }
}

// The image-wide settings of the variation, those not at their defaults.
void print_feel(const dk_engine *eng)
{
    const float timing = dk_humanize_timing(eng);
    const int velocity = dk_humanize_velocity(eng);
    // One setting above zero is enough to print both, so the line may show a zero for the other.
    if (timing > 0.0f || velocity > 0)
        std::printf("humanize:  timing +-%.2f ms, velocity +-%d\n", (double)timing, velocity);
    if (dk_seed(eng) != DK_DEFAULT_SEED)
        std::printf("seed:      %u\n", (unsigned)dk_seed(eng));
    if (dk_count_in(eng))
        std::printf("count-in:  on\n");
}

// The song and the current pattern, for a file of more than one loop.
void print_song(const song_view &v)
{
    // The list carries its own leading colon, so it can follow the pass count directly. Pattern
    // index 1 with 3 repeats, then index 0 once, gives ": 2 x3, 1".
    std::string entries;
    for (const song_entry &e : v.entries)
        entries += (entries.empty() ? ": " : ", ") + std::to_string(e.pattern + 1) +
                   (e.repeats > 1 ? " x" + std::to_string(e.repeats) : "");
    if (v.entries.empty())
        std::printf("song:      %s, no entries\n", on_off(v.song_mode));
    else
        std::printf("song:      %s, %s (%s)%s\n", on_off(v.song_mode),
                    count_of((long long)v.entries.size(), "entry", "entries").c_str(),
                    count_of(v.passes(), "pass", "passes").c_str(), entries.c_str());
    std::printf("current:   pattern %d%s\n", v.current + 1,
                v.song_plays() ? " (the song's first entry)" : "");
}

} // namespace

// A wrong command line gives EXIT_USAGE; a failed load or view gives EXIT_FAIL. Both are settled
// before the first report line is printed, so a failed run leaves no partial report on standard
// output.
int cmd_info(int argc, char **argv)
{
    const char *cmd = "info";
    const char *in = nullptr;
    arg_walker a{argc, argv, cmd};
    while (a.next()) {
        // Help ends the run as soon as it is met, before the file is opened and without needing an
        // operand.
        if (a.flag("--help") || a.flag("-h")) {
            std::fputs(HELP, stdout);
            return EXIT_OK;
        }
        a.operand(in);
        if (a.bad)
            return EXIT_USAGE;
    }
    if (!in)
        return usage_error(cmd, "missing the pattern file"), EXIT_USAGE;

    std::vector<uint8_t> image;
    bool longer = false;
    // Nothing is rendered here, so the rate is of no weight. The raw bytes are kept because the
    // song view and the header fields below are read from them.
    dk_engine *eng = load_pattern(in, 8000, &image, &longer);
    if (!eng)
        return EXIT_FAIL;

    song_view view;
    // The view is built from the bytes, not from eng, so eng is still owned here and has to be
    // freed on the failure path too.
    if (!read_song_view(image, view)) {
        file_error(in, "cannot create an engine (out of memory?)");
        dk_destroy(eng);
        return EXIT_FAIL;
    }
    const bool single = view.single_loop();

    // Two-byte fields, low byte first: bytes 44 and 1 at offsets 9 and 10 announce 44 + 256 = 300
    // events. Reading them needs an image of at least 11 bytes.
    const int version = image[4] | image[5] << 8;
    const int announced = image[9] | image[10] << 8;
    std::printf("file:      %s (version %d, %s%zu bytes)\n", in, version,
                longer ? "more than " : "", image.size());
    std::printf("tempo:     %d bpm\n", dk_bpm(eng));
    std::printf("click:     %s\n", on_off(dk_metronome(eng)));
    std::printf("quantize:  %s\n", on_off(dk_quantize(eng)));
    const int swing = dk_swing(eng);
    if (swing != 50)
        std::printf("swing:     %d %% (50 is straight)\n", swing);
    print_feel(eng);
    int in_use = 0, total = 0;
    // Uses the same in_use test as the printing loop at the end, so for a file with a song section
    // the total agrees with the pattern blocks listed.
    for (int p = 0; p < DK_NUM_PATTERNS; p++)
        if (view.in_use(p)) {
            in_use++;
            total += (int)view.pattern[p].events.size();
        }
    if (single) {
        std::printf("events:    %d\n", dk_event_count(eng));
    } else {
        print_song(view);
        std::printf("events:    %d in %s\n", total, count_of(in_use, "pattern").c_str());
    }
    // The records hold pattern 1's events up to tick 767: what loaded of
    // them, when pattern 1 is long enough to show them all.
    const pattern_view &first = view.pattern[0];
    int base = 0;
    for (const dk_event &e : first.events)
        base += e.tick < DK_LOOP_TICKS;
    // If the header announces 40 events and two of the records were repeats that got skipped, base
    // is 38 and the note appears.
    if (first.ticks >= DK_LOOP_TICKS && announced != base)
        std::printf("note:      the file announces %d events; %d loaded (records that are\n"
                    "           missing, out of range or repeated, or past 4096, are skipped)\n",
                    announced, base);
    if (longer)
        std::printf("note:      the file is longer than %d bytes; the rest is ignored\n",
                    DK_MAX_IMAGE_BYTES);

    // The last part that asks the engine; it must stay ahead of dk_destroy.
    print_kit(eng);
    const bool swung = swing != 50;
    dk_destroy(eng);

    for (int p = 0; p < DK_NUM_PATTERNS; p++) {
        const pattern_view &pv = view.pattern[p];
        // A single loop shows pattern 1 without asking in_use, so even an empty one gets its grid.
        if (single ? p != 0 : !view.in_use(p))
            continue;
        if (single)
            std::printf("\n");
        else
            std::printf("\npattern %d: %s, %d per beat, %s per bar, %s\n", p + 1,
                        count_of(pv.length, "step").c_str(), pv.scale,
                        count_of(pv.beats, "beat").c_str(),
                        count_of((long long)pv.events.size(), "event").c_str());
        // The grid is printed even for a pattern without events, while the two lists after it
        // print nothing, not even a heading, when they are empty.
        print_grid(pv);
        print_variations(pv);
        print_events(pv, swung);
    }
    return EXIT_OK;
}

// drumkit export-midi: the loop, or the song in song mode, as a General MIDI
// drum track.
#include "cli.h"
#include "commands.h"
#include "meter.h"
#include "midi.h"
#include "song_view.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const char *const HELP =
    "usage: drumkit export-midi PATTERN.dat -o OUT.mid [--loops N]\n"
    "\n"
    "Writes the pattern as a Standard MIDI File: format 0, 96 ticks per quarter\n"
    "note (one file tick per pattern tick), the pattern's tempo and time\n"
    "signature, and the notes on channel 10 with these General MIDI drum notes:\n"
    "  KICK 36, SNARE 38, CL HAT 42, OP HAT 46, HI TOM 50, MID TOM 47,\n"
    "  LOW TOM 43, CLAP 39, CRASH 49, RIDE 51\n"
    "Velocities are the stored ones, capped at 127. Each note starts when the\n"
    "engine plays it: with swing, at its swung time, rounded to the nearest\n"
    "file tick (half-way up, never past the pattern's last tick); two notes of\n"
    "one instrument that round onto the same tick are written once (the first)\n"
    "and reported. Each note ends 12 ticks after it starts, or earlier when the\n"
    "same instrument plays again sooner or the file ends first. The track ends\n"
    "exactly after the last loop.\n"
    "\n"
    "In song mode (a file whose song mode is on and whose song has entries) the\n"
    "file holds the song instead: every entry its repeats, one after the other,\n"
    "each pattern at its own length, with a time signature event wherever the\n"
    "time signature changes. Otherwise it holds the current pattern (pattern 1\n"
    "unless the file selects another).\n"
    "\n"
    "A pattern's time signature is its beats per bar over 4 when it is a whole\n"
    "number of such bars (32 steps with 4 beats per bar: 4/4; 24 with 3: 3/4);\n"
    "otherwise the whole pattern is one bar of quarter, eighth, sixteenth or\n"
    "thirty-second notes, the first that comes out whole (14 sixteenths: 7/8).\n"
    "import-midi --bars N at the same --scale reads a song whose patterns are\n"
    "each N of their bars back into the same patterns and song (a pattern\n"
    "written as one bar of its whole length is one bar there).\n"
    "\n"
    "options:\n"
    "  -o OUT.mid     output file (required; - for standard output)\n"
    "  --loops N      passes of the pattern, or times through the song, 1 to\n"
    "                 1000 (default 1)\n"
    "\n"
    "The pattern file is read like the libretro core reads it: at most " MAX_IMAGE_TEXT "\n"
    "bytes, any further bytes are ignored with a warning. The output is written\n"
    "under a temporary name and renamed when complete; a line on standard error\n"
    "reports what was written.\n";

const uint32_t NOTE_TICKS = 12;    // a thirty-second note
const int ENGINE_RATE = 8000;      // the notes do not depend on the rate
// Notes one file may hold: twice the most a single pattern's 1000 loops can
// bring, and far inside what a MIDI track's 32-bit length can carry.
const long long MAX_NOTES = 2LL * DK_MAX_EVENTS * 1000;

// One pass of a pattern: where each event sounds, in whole file ticks from
// the pass's start, and whether it merges into the one before it.
struct pass_notes {
    std::vector<uint32_t> at;
    std::vector<bool> merged;
    long merged_count = 0;
};

pass_notes place_pass(const pattern_view &p)
{
    // The warp keeps the store's order, so the rounded ticks never go
    // backwards and a note rounded onto its instrument's previous tick
    // follows it directly.
    pass_notes out;
    const size_t count = p.events.size();
    out.at.resize(count);
    out.merged.resize(count);
    int last_at[DK_NUM_INST];
    for (int k = 0; k < DK_NUM_INST; k++)
        last_at[k] = -1;
    const uint32_t last_tick = (uint32_t)p.ticks - 1;
    for (size_t i = 0; i < count; i++) {
        const double t = std::floor(p.plays_at[i] + 0.5);
        out.at[i] = t > last_tick ? last_tick : (uint32_t)t;
        const int inst = p.events[i].inst;
        out.merged[i] = (int)out.at[i] == last_at[inst];
        out.merged_count += out.merged[i];
        last_at[inst] = (int)out.at[i];
    }
    return out;
}

} // namespace

int cmd_export_midi(int argc, char **argv)
{
    const char *cmd = "export-midi";
    const char *in = nullptr, *out = nullptr;
    long loops = 1;
    arg_walker a{argc, argv, cmd};
    while (a.next()) {
        if (a.flag("--help") || a.flag("-h")) {
            std::fputs(HELP, stdout);
            return EXIT_OK;
        } else if (a.option("-o")) {
            out = a.value;
        } else if (a.option("--loops")) {
            if (!a.bad && !parse_int(a.value, 1, 1000, loops))
                return usage_error(cmd, "--loops must be a whole number from 1 to 1000"), EXIT_USAGE;
        } else {
            a.operand(in);
        }
        if (a.bad)
            return EXIT_USAGE;
    }
    if (int status = check_files(cmd, in, "the pattern file", out, "-o OUT.mid"))
        return status;

    std::vector<uint8_t> image;
    dk_engine *eng = load_pattern(in, ENGINE_RATE, &image);
    if (!eng)
        return EXIT_FAIL;
    const int bpm = dk_bpm(eng);
    const int swing = dk_swing(eng);
    dk_destroy(eng);
    song_view view;
    if (!read_song_view(image, view)) {
        file_error(in, "cannot create an engine (out of memory?)");
        return EXIT_FAIL;
    }

    // The pattern of every pass of one time through: the song's, or the
    // current pattern once.
    const bool song = view.song_plays();
    std::vector<int> order;
    if (song) {
        for (const song_entry &e : view.entries)
            order.insert(order.end(), (size_t)e.repeats, e.pattern);
    } else {
        order.push_back(view.current);
    }
    pass_notes placed[DK_NUM_PATTERNS];
    bool placed_yet[DK_NUM_PATTERNS] = {};
    long merged_count = 0;
    long long once_notes = 0;
    uint32_t once = 0;  // ticks of one time through
    for (int p : order) {
        if (!placed_yet[p])
            placed[p] = place_pass(view.pattern[p]);
        placed_yet[p] = true;
        merged_count += placed[p].merged_count;
        once_notes += (long long)view.pattern[p].events.size() - placed[p].merged_count;
        once += (uint32_t)view.pattern[p].ticks;
    }
    const std::string played =
        song ? song_times(view, loops)
             : count_of(loops, "loop") +
                   (view.current ? " of pattern " + std::to_string(view.current + 1) : "");
    if (once_notes * loops > MAX_NOTES) {
        file_error(in, count_of(once_notes * loops, "note") + " in " + played +
                           " are more than one file takes here (" + std::to_string(MAX_NOTES) +
                           "); nothing written (see --loops)");
        return EXIT_FAIL;
    }
    const uint32_t end = once * (uint32_t)loops;

    std::vector<midi_out_note> notes;
    std::vector<midi_out_meter> meters;
    uint32_t start = 0;
    for (long l = 0; l < loops; l++) {
        for (int p : order) {
            const pattern_view &pv = view.pattern[p];
            midi_out_meter m = pattern_meter(pv);
            m.tick = start;
            if (meters.empty() || m.num != meters.back().num || m.den_power != meters.back().den_power)
                meters.push_back(m);
            for (size_t i = 0; i < pv.events.size(); i++) {
                if (placed[p].merged[i])
                    continue;
                const uint32_t tick = start + placed[p].at[i];
                const int vel = pv.events[i].vel > 127 ? 127 : (pv.events[i].vel < 1 ? 1 : pv.events[i].vel);
                notes.push_back({tick, tick + NOTE_TICKS, dk_inst_gm_note[pv.events[i].inst], vel});
            }
            start += (uint32_t)pv.ticks;
        }
    }
    // Shorten a note that would still sound when its instrument plays again,
    // and keep every note inside the last loop.
    uint32_t next_on[DK_NUM_INST];
    for (int k = 0; k < DK_NUM_INST; k++)
        next_on[k] = end;
    for (size_t i = notes.size(); i-- > 0;) {
        int inst = dk_gm_note_to_inst(notes[i].note);
        if (notes[i].off_tick > next_on[inst])
            notes[i].off_tick = next_on[inst];
        next_on[inst] = notes[i].tick;
    }
    const uint32_t tempo_us = (uint32_t)std::lround(60000000.0 / bpm);

    std::vector<uint8_t> smf = midi_write(notes, meters, DK_PPQ, tempo_us, 9, end,
                                          song ? "drumkit song" : "drumkit pattern");
    if (!write_whole_file(out, smf.data(), smf.size()))
        return EXIT_FAIL;
    summary("wrote " + std::string(std::strcmp(out, "-") ? out : "standard output") + ": " +
            count_of((long long)notes.size(), "note") + ", " + played + " at " +
            std::to_string(bpm) + " bpm" +
            (swing != 50 ? ", swing " + std::to_string(swing) + " %" : ""));
    if (merged_count)
        std::fprintf(stderr, "  %s merged in each %s: same instrument on the same tick after swing\n",
                     count_of(merged_count, "note").c_str(), song ? "time through the song" : "loop");
    return EXIT_OK;
}

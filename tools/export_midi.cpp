// drumkit export-midi: the loop, or the song in song mode, as a General MIDI
// drum track.
#include "cli.h"
#include "commands.h"
#include "heard_notes.h"
#include "meter.h"
#include "midi.h"
#include "song_view.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// MAX_IMAGE_TEXT is pasted in by the preprocessor and follows DK_MAX_IMAGE_BYTES. The other
// figures are typed out, so a change to NOTE_TICKS, MAX_PASSES or the --loops range has to be made
// here too.
const char *const HELP =
    "usage: drumkit export-midi PATTERN.dat -o OUT.mid [--loops N | --passes N]\n"
    "                           [--fill]\n"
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
    "exactly after the last pass.\n"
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
    "Steps that vary (a chance, a condition, a fill mode, a ratchet or a flam)\n"
    "and humanise are written as a render plays them: the engine plays the\n"
    "passes written, as drumkit render does (conditions count them from the\n"
    "first, in song mode from the start of each entry), and every drum it\n"
    "starts is a note with the velocity it plays at: each ratchet hit and each\n"
    "flam's grace note is a note of its own, a step whose chance or condition\n"
    "leaves it out of a pass has no note there, and every render of the file\n"
    "makes the same choices, so the file holds what the WAV file holds. A note\n"
    "is written at the middle of the frame in which the engine starts it (it\n"
    "renders 128 frames a tick), rounded to the nearest file tick as above and\n"
    "kept within its pass. What sounds before a pass's start (the grace note\n"
    "of a flam on its first step, a hit humanised early) is written at the end\n"
    "of the pass before, so the first pass has none and the last one ends with\n"
    "those of the pass that would follow; what would sound after the last\n"
    "pass's end (a swung or humanised ratchet) is left out, as the render\n"
    "stops there. A file without any of these is written from the stored\n"
    "notes as described above; --fill and the seed change nothing then.\n"
    "\n"
    "options:\n"
    "  -o OUT.mid     output file (required; - for standard output)\n"
    "  --loops N      passes of the pattern, or times through the song, 1 to\n"
    "                 1000 (default 1)\n"
    "  --passes N     write N passes instead, 1 to 1024000: of the pattern, or\n"
    "                 of the song's entries in order (starting over after its\n"
    "                 last), so a song may end part of the way through\n"
    "  --fill         play with the fill switch on (off by default; the file\n"
    "                 does not hold it)\n"
    "\n"
    "The pattern file is read like the libretro core reads it: at most " MAX_IMAGE_TEXT "\n"
    "bytes, any further bytes are ignored with a warning. The output is written\n"
    "under a temporary name and renamed when complete; a line on standard error\n"
    "reports what was written.\n";

// A quarter note has 96 ticks and holds eight thirty-seconds: 96 / 8 = 12.
const uint32_t NOTE_TICKS = 12;    // a thirty-second note
const int ENGINE_RATE = 8000;      // the notes do not depend on the rate
// Notes one file may hold: twice the most a single pattern's 1000 loops can
// bring, and far inside what a MIDI track's 32-bit length can carry.
const long long MAX_NOTES = 2LL * DK_MAX_EVENTS * 1000;
// Passes --passes takes: as many as the longest song 1000 times through.
const long MAX_PASSES = 1000L * DK_MAX_SONG_ENTRIES * 16;

// One pass of a pattern: where each event sounds, in whole file ticks from
// the pass's start, and whether it merges into the one before it.
struct pass_notes {
    // Both vectors run parallel to the pattern's events: index i here belongs to events[i]. A
    // merged event keeps its entry and is skipped when the notes are built.
    std::vector<uint32_t> at;
    std::vector<bool> merged;
    long merged_count = 0;
};

// Rounds each event's swung time to a file tick and marks it as merged when its drum already has a
// note on that tick. The pattern must be at least one tick long if it has events, as the last tick
// is found by an unsigned subtraction.
pass_notes place_pass(const pattern_view &p)
{
    // The warp keeps the store's order, so the rounded ticks never go
    // backwards and a note rounded onto its instrument's previous tick
    // follows it directly.
    pass_notes out;
    const size_t count = p.events.size();
    out.at.resize(count);
    out.merged.resize(count);
    // The last tick used by each drum; -1 equals no tick, so a drum's first event is not merged.
    int last_at[DK_NUM_INST];
    for (int k = 0; k < DK_NUM_INST; k++)
        last_at[k] = -1;
    const uint32_t last_tick = (uint32_t)p.ticks - 1;
    for (size_t i = 0; i < count; i++) {
        // Adding a half and rounding down sends halves up: 10.5 becomes 11 and 10.4 becomes 10. In
        // a pattern of 384 ticks, 383.6 becomes 384 and is then held at 383, so it can't slip into
        // the next pass.
        const double t = std::floor(p.plays_at[i] + 0.5);
        out.at[i] = t > last_tick ? last_tick : (uint32_t)t;
        const int inst = p.events[i].inst;
        out.merged[i] = (int)out.at[i] == last_at[inst];
        out.merged_count += out.merged[i];
        last_at[inst] = (int)out.at[i];
    }
    return out;
}

// The notes of every pass as the patterns store them, each at its swung
// time: what a render plays of a file whose steps do not vary and that is
// not humanised. `merged` counts those that round onto their drum's
// previous note in each pass.
std::vector<midi_out_note> stored_notes(const song_view &view, const std::vector<int> &order,
                                        long long &merged)
{
    // Each pattern is placed once, on its first use, and the result is reused. The order may hold
    // up to MAX_PASSES entries, but it draws on no more than DK_NUM_PATTERNS patterns.
    pass_notes placed[DK_NUM_PATTERNS];
    bool placed_yet[DK_NUM_PATTERNS] = {};
    std::vector<midi_out_note> notes;
    uint32_t start = 0;
    merged = 0;
    for (int p : order) {
        const pattern_view &pv = view.pattern[p];
        if (!placed_yet[p])
            placed[p] = place_pass(pv);
        placed_yet[p] = true;
        // Added again for each pass, so the total covers the whole file and not one time through.
        merged += placed[p].merged_count;
        for (size_t i = 0; i < pv.events.size(); i++) {
            if (placed[p].merged[i])
                continue;
            // `start` is the sum of the lengths of the passes before this one. After two passes of
            // 384 ticks, an event at tick 12 lands on 768 + 12 = 780.
            const uint32_t tick = start + placed[p].at[i];
            // Kept within 1 to 127: MIDI data bytes stop at 127, and a note-on with velocity 0
            // means note-off.
            const int vel = pv.events[i].vel > 127 ? 127 : (pv.events[i].vel < 1 ? 1 : pv.events[i].vel);
            // The end is provisional. It may run past the drum's next note or the end of the file;
            // cmd_export_midi trims it once all the notes are known.
            notes.push_back({tick, tick + NOTE_TICKS, dk_inst_gm_note[pv.events[i].inst], vel});
        }
        start += (uint32_t)pv.ticks;
    }
    return notes;
}

// Notes that the stored patterns would give, without building them.
long long stored_note_count(const song_view &view, const std::vector<int> &order)
{
    // Takes the merged events from place_pass, as stored_notes does, so the count equals the
    // number of notes that function would build. Every pattern is placed, played or not, which
    // keeps the sum over the passes a plain lookup.
    long long per_pass[DK_NUM_PATTERNS];
    for (int p = 0; p < DK_NUM_PATTERNS; p++)
        per_pass[p] = (long long)view.pattern[p].events.size() - place_pass(view.pattern[p]).merged_count;
    long long n = 0;
    for (int p : order)
        n += per_pass[p];
    return n;
}

} // namespace

// Works in stages: read the arguments, load the pattern, lay out the passes, collect the notes by
// one of two routes, trim them and write the file. Wrong arguments return EXIT_USAGE; a file that
// can't be loaded, converted or written returns EXIT_FAIL. Nothing is written until all notes and
// time signatures are ready.
int cmd_export_midi(int argc, char **argv)
{
    const char *cmd = "export-midi";
    const char *in = nullptr, *out = nullptr;
    long loops = 0, passes = 0;  // 0: not given
    int fill = 0;
    arg_walker a{argc, argv, cmd};
    while (a.next()) {
        if (a.flag("--help") || a.flag("-h")) {
            std::fputs(HELP, stdout);
            return EXIT_OK;
        } else if (a.option("-o")) {
            out = a.value;
        } else if (a.option("--loops")) {
            // When the value is missing, option() has already printed an error and set `bad`;
            // testing it first avoids a second message about the range.
            if (!a.bad && !parse_int(a.value, 1, 1000, loops))
                return usage_error(cmd, "--loops must be a whole number from 1 to 1000"), EXIT_USAGE;
        } else if (a.option("--passes")) {
            if (!a.bad && !parse_int(a.value, 1, MAX_PASSES, passes))
                return usage_error(cmd, "--passes must be a whole number from 1 to " +
                                            std::to_string(MAX_PASSES)),
                       EXIT_USAGE;
        } else if (a.flag("--fill")) {
            fill = 1;
        } else {
            a.operand(in);
        }
        // One test after the branches covers both option() and operand(), which report a usage
        // error through `bad`. Arguments are handled in order, so --help works only if no error
        // comes before it.
        if (a.bad)
            return EXIT_USAGE;
    }
    if (loops && passes)
        return usage_error(cmd, "--loops and --passes cannot be given together"), EXIT_USAGE;
    if (int status = check_files(cmd, in, "the pattern file", out, "-o OUT.mid"))
        return status;
    // The default waits until after the test for both options, because until then 0 has to mean
    // "not given".
    if (!passes && !loops)
        loops = 1;

    std::vector<uint8_t> image;
    // This engine serves to check the image and to read the tempo, swing and humanise settings.
    // The image bytes are kept because read_song_view and hear_notes work from them.
    dk_engine *eng = load_pattern(in, ENGINE_RATE, &image);
    if (!eng)
        return EXIT_FAIL;
    const int bpm = dk_bpm(eng);
    const int swing = dk_swing(eng);
    const bool humanized = dk_humanize_timing(eng) > 0.0f || dk_humanize_velocity(eng) > 0;
    // Freed as soon as the settings are copied, so the returns further down have no engine to
    // clean up.
    dk_destroy(eng);
    song_view view;
    if (!read_song_view(image, view)) {
        file_error(in, "cannot create an engine (out of memory?)");
        return EXIT_FAIL;
    }

    // The pattern of every pass written: one time through (the song's
    // passes, or the current pattern once) `loops` times, or its first
    // `passes` passes, starting over after the last.
    const bool song = view.song_plays();
    const std::vector<int> once = view.pass_patterns();
    std::vector<int> order;
    // Repeats `once` as often as needed. With once = 0, 0, 2, two loops give 0, 0, 2, 0, 0, 2,
    // while five passes give 0, 0, 2, 0, 0. The modulo relies on `once` not being empty.
    for (long i = 0; i < (passes ? passes : loops * (long)once.size()); i++)
        order.push_back(once[(size_t)i % once.size()]);
    // Decides which route the notes take. It looks at the patterns of one full time through, so a
    // pattern outside that doesn't matter, but a varying one counts even if --passes stops before
    // reaching it.
    bool varied = humanized;
    for (int p : once)
        varied = varied || view.pattern[p].varies();

    // Describes the amount played, for the error messages as well as the final summary.
    std::string played;
    if (passes)
        played = count_of(passes, "pass", "passes") +
                 (song ? " of the song (" + count_of((long long)view.entries.size(), "entry", "entries") +
                             ", " + count_of(view.passes(), "pass", "passes") + " once through)"
                       : (view.current ? " of pattern " + std::to_string(view.current + 1) : ""));
    else
        played = song ? song_times(view, loops)
                      : count_of(loops, "loop") +
                            (view.current ? " of pattern " + std::to_string(view.current + 1) : "");
    const char *see = passes ? "(see --passes)" : "(see --loops)";

    std::vector<midi_out_meter> meters;
    std::vector<int> pass_ticks;
    uint32_t end = 0;
    for (int p : order) {
        const pattern_view &pv = view.pattern[p];
        midi_out_meter m = pattern_meter(pv);
        m.tick = end;
        // An event is added for the first pass and then only where the time signature differs from
        // the last one added. Two 4/4 patterns of 384 ticks followed by one in 3/4 give events at
        // ticks 0 and 768.
        if (meters.empty() || m.num != meters.back().num || m.den_power != meters.back().den_power)
            meters.push_back(m);
        pass_ticks.push_back(pv.ticks);
        // Doubles as the start of the next pass and, after the loop, as the length of the whole
        // track.
        end += (uint32_t)pv.ticks;
    }

    std::vector<midi_out_note> notes;
    long long merged = 0;
    if (!varied) {
        // Counting before building means that too large a request is refused without first
        // allocating all its notes.
        const long long count = stored_note_count(view, order);
        if (count > MAX_NOTES) {
            file_error(in, count_of(count, "note") + " in " + played +
                               " are more than one file takes here (" + std::to_string(MAX_NOTES) +
                               "); nothing written " + see);
            return EXIT_FAIL;
        }
        notes = stored_notes(view, order, merged);
    } else {
        heard_notes heard;
        std::string err;
        // Steps that vary have no fixed count to check beforehand, so the limit is passed in.
        // `too_many` separates reaching it from other failures, which bring their own text in
        // `err`.
        if (!hear_notes(image, bpm, fill, pass_ticks, order, NOTE_TICKS, MAX_NOTES, heard, err)) {
            if (heard.too_many)
                file_error(in, "more than " + std::to_string(MAX_NOTES) + " notes in " + played +
                                   " are more than one file takes here; nothing written " + see);
            else
                file_error(in, err);
            return EXIT_FAIL;
        }
        notes.swap(heard.notes);
        merged = heard.merged;
    }
    // Shorten a note that would still sound when its instrument plays again,
    // and keep every note inside the last pass.
    uint32_t next_on[DK_NUM_INST];
    // Starting from the end of the track makes each drum's last note stop there at the latest.
    for (int k = 0; k < DK_NUM_INST; k++)
        next_on[k] = end;
    // Going backwards means that next_on already holds the start of the same drum's following
    // note. For notes at ticks 0 and 6, the later one sets next_on to 6, and the earlier one's end
    // moves from 12 to 6. This needs each drum's notes to be in time order.
    for (size_t i = notes.size(); i-- > 0;) {
        int inst = dk_gm_note_to_inst(notes[i].note);
        if (notes[i].off_tick > next_on[inst])
            notes[i].off_tick = next_on[inst];
        next_on[inst] = notes[i].tick;
    }
    // MIDI states tempo as microseconds per quarter note: 120 bpm gives 500000, and 130 bpm gives
    // 461538.46, rounded to 461538.
    const uint32_t tempo_us = (uint32_t)std::lround(60000000.0 / bpm);

    // Channels are numbered from 0 in the file's bytes, so 9 is channel 10, the General MIDI drum
    // channel.
    std::vector<uint8_t> smf = midi_write(notes, meters, DK_PPQ, tempo_us, 9, end,
                                          song ? "drumkit song" : "drumkit pattern");
    // write_whole_file has already printed the reason.
    if (!write_whole_file(out, smf.data(), smf.size()))
        return EXIT_FAIL;
    summary("wrote " + std::string(std::strcmp(out, "-") ? out : "standard output") + ": " +
            count_of((long long)notes.size(), "note") + ", " + played + " at " +
            std::to_string(bpm) + " bpm" +
            (swing != 50 ? ", swing " + std::to_string(swing) + " %" : "") +
            (varied ? std::string(", as rendered") + (fill ? " with fill" : "") : ""));
    if (!merged)
        return EXIT_OK;
    // A total is printed where passes may differ or may stop partway through the song. Otherwise
    // each time through merges the same notes and the division below is exact: 12 merged over 4
    // loops is 3 in each.
    if (varied || passes)
        std::fprintf(stderr, "  %s merged: same instrument on the same tick%s\n",
                     count_of(merged, "note").c_str(), varied ? " as played" : " after swing");
    else
        std::fprintf(stderr, "  %s merged in each %s: same instrument on the same tick after swing\n",
                     count_of(merged / loops, "note").c_str(), song ? "time through the song" : "loop");
    return EXIT_OK;
}

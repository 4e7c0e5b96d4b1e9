// drumkit import-midi: a MIDI drum groove as patterns of whole bars and a
// song that plays them in the file's order. The import itself is the one the
// core opens content with (import/midi_import.h); this is the command and
// its report.
#include "cli.h"
#include "commands.h"
#include "file_io.h"
#include "midi_import.h"

#include <cstdio>
#include <cstring>
#include <memory>

using namespace midi_import;

namespace {

// The defaults and ranges quoted in this text are separate from the code that applies them: the
// initial values and the parse_int calls in cmd_import_midi (2 bars, scale 4, channel 10, tempo 40
// to 240). A change to one has to be made in the other.
const char *const HELP =
    "usage: drumkit import-midi IN.mid -o PATTERN.dat [--bars N] [--scale K]\n"
    "                           [--bpm N] [--quantize] [--channel N|any]\n"
    "                           [--allow-empty]\n"
    "\n"
    "Builds patterns and a song from a whole Standard MIDI File (format 0 or 1,\n"
    "any number of ticks per quarter note; SMPTE time is refused). The file is\n"
    "cut into patterns of N bars (--bars) of its time signature, 4/4 until the\n"
    "first one, up to the pattern that holds its last note; when the file ends\n"
    "after its last note, that pattern (unless it is the first) stops with the\n"
    "bar in which the file ends.\n"
    "\n"
    "The engine's beat is a quarter note and a bar of n/d lasts n*4/d of them.\n"
    "A pattern is its bars at K steps per beat (--scale), and its beats per bar\n"
    "(where the click's accent falls) are the bar's quarter notes: 4/4 gives 4,\n"
    "3/4 and 6/8 give 3, 5/4 gives 5. When a bar is not a whole number of\n"
    "quarter notes (7/8, 5/8) the pattern still covers its N bars exactly and\n"
    "counts its quarter notes, rounded up, as one bar: 2 bars of 7/8 are 7\n"
    "quarter notes, 28 steps at --scale 4 with 7 beats per bar. A time\n"
    "signature starts a new pattern at the first bar line at or after it (one\n"
    "that is not on a bar line is warned about). When N bars come to more than\n"
    "64 steps (or to a fraction of a step) the patterns of that time signature\n"
    "take fewer bars, and say so; a bar that cannot be a pattern at the scale\n"
    "is refused with the reason, and nothing is written.\n"
    "\n"
    "The notes are rescaled to 96 ticks per quarter note (to the nearest tick,\n"
    "half-way up) and mapped to instruments with the General MIDI drum map; a\n"
    "note rounded onto the end of its pattern lands on the next one's start\n"
    "(after the last pattern, on the first one's, where the song starts\n"
    "again). Each pattern keeps one event per instrument and tick (the first\n"
    "in the file wins) and at most 4096. A pattern that repeats an earlier one\n"
    "exactly (the same events, length and beats per bar) is that pattern again:\n"
    "one after another they are one song entry's repeats (up to 16), later on\n"
    "another entry of the same pattern. A file longer than one pattern gets a\n"
    "song of its patterns in order, with song mode on; a file of one pattern is\n"
    "pattern 1 alone. What does not fit is reported and left out while the\n"
    "rest imports: a pattern that would be the 17th different one, the song\n"
    "past its 64 entries, events past 4096 in a pattern. Notes without an\n"
    "instrument, notes on other channels and notes merged are counted and\n"
    "reported too. When no note at all maps to a pattern, nothing is written\n"
    "and the command fails, unless --allow-empty is given.\n"
    "\n"
    "Each event keeps its note's velocity (1 to 127). The tempo is the file's\n"
    "first tempo (120, the MIDI default, when the file has none); a tempo\n"
    "outside 40 to 240 becomes the nearer limit, with a warning. Click and\n"
    "quantize are switched on, as in a new pattern; the patterns play straight\n"
    "(swing 50) with the default kit, and a swung groove keeps its feel in the\n"
    "notes' own times.\n"
    "\n"
    "options:\n"
    "  -o PATTERN.dat    output file (required; - for standard output)\n"
    "  --bars N          bars per pattern, 1 to 64 (default 2)\n"
    "  --scale K         steps per beat: 4 sixteenths (default), 3 eighth-note\n"
    "                    triplets, 6 sixteenth-note triplets, 8 thirty-seconds;\n"
    "                    a file whose notes sit on triplets imports well with 3\n"
    "                    or 6\n"
    "  --bpm N           tempo 40 to 240, instead of the file's\n"
    "  --quantize        snap the notes to the nearest step of the scale (24\n"
    "                    ticks at 4); --quantise is the same\n"
    "  --channel N|any   MIDI channel 1 to 16 to read, or any (default 10)\n"
    "  --allow-empty     write empty patterns when no note maps\n"
    "\n"
    "The output is written under a temporary name and renamed when complete.\n"
    "The result and every note left out are reported on standard error.\n";

const int ENGINE_RATE = 8000;  // the image does not depend on the rate

// "bars 3 to 4, 9 to 10 and 13": the bars of some slices, neighbours joined.
std::string bar_list(const midi_slice *slices, const slice_list &which)
{
    // Each run is a first and last bar, both inclusive.
    std::vector<std::pair<long, long>> runs;
    for (size_t k = 0; k < which.count; k++) {
        // The list holds indices into slices, not bar numbers, so both must come from the same
        // import.
        const midi_slice &s = slices[which.at[k]];
        const long first = s.first_bar, last = first + s.bars - 1;
        // A slice is joined only to the run before it, so the indices must be in file order.
        // Slices of bars 3 to 4 and 5 to 6 give 3 to 6, since 4 + 1 == 5; a following slice at bar
        // 9 opens a new run.
        if (!runs.empty() && runs.back().second + 1 == first)
            runs.back().second = last;
        else
            runs.push_back({first, last});
    }
    // Singular only for one run of one bar. An empty list would leave just "bars ", so callers
    // test for something to report first.
    std::string text = runs.size() == 1 && runs[0].first == runs[0].second ? "bar " : "bars ";
    for (size_t r = 0; r < runs.size(); r++) {
        // The last of several runs gets " and ", those between get a comma, the first gets
        // nothing. With two runs the second is also the last, so no comma appears.
        text += r == 0 ? "" : (r + 1 == runs.size() ? " and " : ", ");
        text += std::to_string(runs[r].first);
        if (runs[r].second != runs[r].first)
            text += " to " + std::to_string(runs[r].second);
    }
    return text;
}

// One line per run of slices of one shape when the file is not plain 4/4
// cut at --bars: how its time signatures came out.
void describe_meters(const midi_slice *slices, size_t count, int bars, int scale,
                     std::vector<std::string> &lines)
{
    // One slice that differs is enough to describe them all, and a 4/4 slice with fewer bars than
    // asked for counts as different. A shortened last pattern therefore brings the lines out too.
    bool plain = true;
    for (size_t i = 0; i < count; i++)
        plain = plain && slices[i].num == 4 && slices[i].den == 4 && slices[i].bars == bars;
    // There is no increment here: the body ends by moving i to the first slice of the next run.
    // When plain is true the loop does not start and lines is left as it was.
    for (size_t i = 0; !plain && i < count;) {
        size_t j = i + 1;
        // Only neighbours are grouped, so 4/4, then 3/4, then 4/4 again gives three lines in file
        // order. The step count is not compared; the line shows that of the run's first slice.
        while (j < count && slices[j].num == slices[i].num && slices[j].den == slices[i].den &&
               slices[j].bars == slices[i].bars && slices[j].beats == slices[i].beats)
            j++;
        const midi_slice &s = slices[i];
        // The run is put into a slice_list just so that bar_list can word it; count is set by hand
        // before the indices are appended.
        slice_list run;
        run.count = 0;
        for (size_t k = i; k < j; k++)
            run.at[run.count++] = (uint16_t)k;
        // Two patterns of 2 bars of 7/8 at scale 4, from the start of the file, read as bars 1 to
        // 4 in 7/8: 2 patterns of 2 bars, 28 steps (4 a beat), 7 beats per bar.
        lines.push_back(bar_list(slices, run) + " in " + std::to_string(s.num) + "/" + std::to_string(s.den) + ": " +
                        count_of((long long)(j - i), "pattern") + " of " + count_of(s.bars, "bar") +
                        ", " + count_of(s.steps, "step") + " (" + std::to_string(scale) +
                        " a beat), " + count_of(s.beats, "beat") + " per bar");
        i = j;
    }
}

// The image of the plan as the engine saves it: built, loaded, checked
// against the plan and saved again. False (with `err`) when the engine
// cannot be made or does not hold what was built.
bool engine_image(const import_result &imp, std::vector<uint8_t> &saved, std::string &err)
{
    // From here on there is no early return, so the single dk_destroy at the end frees the engine
    // whether or not the checks pass.
    dk_engine *eng = dk_create(ENGINE_RATE);
    if (!eng) {
        err = "cannot create an engine (out of memory?)";
        return false;
    }
    const song_plan &plan = imp.plan;
    std::vector<uint8_t> image(IMPORT_IMAGE_BYTES);
    // A size of 0 means that no image was built; the test of n below then keeps dk_load from being
    // called.
    const size_t n = build_image(plan, imp.song_mode, imp.tempo, image.data(), image.size());
    // Without song mode the engine must report a song of length 0, so a song that turns up unasked
    // is a failure just like one of the wrong length.
    bool loaded = n && dk_load(eng, image.data(), n) == 1 &&
                  dk_song_length(eng) == (imp.song_mode ? plan.entry_count : 0);
    // The loop stops at the first pattern that differs. Comparing the event count as well as the
    // shape catches an engine that accepted the image but kept fewer events than the plan holds.
    for (int p = 0; loaded && p < plan.pattern_count; p++) {
        const image_pattern &want = plan.patterns[p];
        int length, k, beats;
        loaded = dk_pattern_info(eng, p, &length, &k, &beats) == want.count &&
                 length == want.length && k == want.scale && beats == want.beats;
    }
    if (loaded) {
        // The first call, with no buffer, gives the size to allocate; the second fills it. Nothing
        // may change the engine between the two, or the size could be out of date.
        saved.resize(dk_save(eng, nullptr, 0));
        dk_save(eng, saved.data(), saved.size());
    } else {
        err = "internal error: the engine refused the built pattern";
    }
    dk_destroy(eng);
    return loaded;
}

// Callback for warning_sink: ctx must be the address of a vector of strings that outlives the
// import. The text is copied into a string, so the caller's buffer may be reused afterwards.
void keep_warning(void *ctx, const char *text)
{
    static_cast<std::vector<std::string> *>(ctx)->push_back(text);
}

} // namespace

// Works in stages that each return on failure: options, paths, reading, import, engine check. The
// output is written only after all of them, so a refused file leaves an existing target alone. Bad
// options give EXIT_USAGE, a file that cannot be read or imported EXIT_FAIL.
int cmd_import_midi(int argc, char **argv)
{
    const char *cmd = "import-midi";
    const char *in = nullptr, *out = nullptr;
    // Zero stands for "not given" in bpm and for "any" in channel. Both lie outside what the
    // options accept as numbers (40 to 240, 1 to 16), so they cannot be mistaken for a user's
    // value.
    long bpm = 0, channel = 10, bars = 2, scale = 4;
    bool quantize = false, allow_empty = false;
    arg_walker a{argc, argv, cmd};
    while (a.next()) {
        if (a.flag("--help") || a.flag("-h")) {
            std::fputs(HELP, stdout);
            return EXIT_OK;
        } else if (a.option("-o")) {
            out = a.value;
        } else if (a.option("--bpm")) {
            // The value is looked at only while a.bad is clear. When it is set, the branch does
            // nothing and the test after the chain returns EXIT_USAGE. The other options with
            // values follow the same pattern.
            if (!a.bad && !parse_int(a.value, 40, 240, bpm))
                return usage_error(cmd, "--bpm must be a whole number from 40 to 240"), EXIT_USAGE;
        } else if (a.option("--bars")) {
            if (!a.bad && !parse_int(a.value, 1, 64, bars))
                return usage_error(cmd, "--bars must be a whole number from 1 to 64"), EXIT_USAGE;
        } else if (a.option("--scale")) {
            // The range alone would let 5 and 7 through, so they are excluded by name.
            if (!a.bad && (!parse_int(a.value, 3, 8, scale) || scale == 5 || scale == 7))
                return usage_error(cmd, "--scale must be 3, 4, 6 or 8"), EXIT_USAGE;
        } else if (a.option("--channel")) {
            if (!a.bad && std::strcmp(a.value, "any") == 0)
                channel = 0;
            else if (!a.bad && !parse_int(a.value, 1, 16, channel))
                return usage_error(cmd, "--channel must be 1 to 16 or any"), EXIT_USAGE;
        } else if (a.flag("--quantize") || a.flag("--quantise")) {
            quantize = true;
        } else if (a.flag("--allow-empty")) {
            allow_empty = true;
        } else {
            a.operand(in);
        }
        if (a.bad)
            return EXIT_USAGE;
    }
    if (int status = check_files(cmd, in, "the MIDI file", out, "-o PATTERN.dat"))
        return status;

    std::vector<uint8_t> data;
    bool longer = false;
    std::string err;
    if (!read_file(in, MAX_MIDI_BYTES, data, longer, err)) {
        file_error(in, err);
        return EXIT_FAIL;
    }
    // At this point data holds just the first MAX_MIDI_BYTES of the file. Going on would import a
    // groove cut off at an arbitrary byte.
    if (longer) {
        file_error(in, "larger than 64 MiB; not a drum groove");
        return EXIT_FAIL;
    }

    // The import, with room for the file's drum notes and time signatures
    // once the first reading has counted them.
    const import_options opt = {(int)bars, (int)scale, (int)bpm, (int)channel, quantize};
    std::vector<std::string> warnings;
    const warning_sink sink{&warnings, keep_warning};
    std::unique_ptr<import_result> imp(new import_result());
    std::vector<kept_note> notes;
    std::vector<midi_meter> meters;
    // One section more than there are time signatures: the stretch before the first one needs its
    // own. A file with 3 time signatures gets room for 4 sections, a file with none still needs 1.
    std::vector<meter_section> sections(1);
    import_storage room = {nullptr, 0, nullptr, sections.data(), 0};
    // The first call offers no room for notes or time signatures. If it needs some, it leaves the
    // counts in *imp, and the second call repeats the import with arrays of that size.
    import_status status = import_midi(data.data(), data.size(), opt, room, sink, *imp);
    if (status == IMPORT_NEEDS_ROOM) {
        notes.resize(imp->notes_found);
        meters.resize(imp->meters_found);
        sections.resize(meters.size() + 1);
        // The raw pointers are taken after the resizes, which may move the storage. None of the
        // three vectors may grow while room is in use.
        room = {notes.data(), notes.size(), meters.data(), sections.data(), meters.size()};
        status = import_midi(data.data(), data.size(), opt, room, sink, *imp);
    }
    if (status != IMPORT_DONE) {
        // Collected warnings are shown ahead of the error for this status alone; with other
        // failures the error stands by itself.
        if (status == IMPORT_UNCUT)
            for (const std::string &w : warnings)
                file_warning(in, w);
        file_error(in, imp->err.text);
        return EXIT_FAIL;
    }
    // These are views into *imp, not copies, and are valid only as long as imp is.
    const midi_slice *slices = imp->slices;
    const size_t slice_count = imp->slice_count;
    const placement &placed = imp->placed;
    const song_plan &plan = imp->plan;
    const bool song_mode = imp->song_mode;
    const int tempo = imp->tempo;
    std::vector<uint8_t> saved;
    if (!engine_image(*imp, saved, err)) {
        file_error(in, err);
        return EXIT_FAIL;
    }

    // What happened to the notes that did not make it, for either outcome.
    std::vector<std::string> details;
    // The details are gathered before the outcome is decided, because both the refusal of an empty
    // result and the final summary print them.
    describe_meters(slices, slice_count, (int)bars, (int)scale, details);
    if (imp->unmapped) {
        std::string list;
        for (int k = 0; k < 128; k++)
            if (imp->unmapped_note[k])
                list += (list.empty() ? "" : ", ") + std::to_string(k);
        details.push_back(count_of(imp->unmapped, "note") + " skipped: no instrument for note " + list);
    }
    if (imp->other_channel)
        details.push_back(count_of(imp->other_channel, "note") + " skipped: not on channel " +
                          std::to_string(channel) + " (see --channel)");
    if (placed.merged)
        details.push_back(count_of(placed.merged, "note") + " merged: same instrument on the same tick");
    // The bars are named only in song mode; with a single pattern there is no doubt which one was
    // full.
    if (placed.dropped)
        details.push_back(count_of(placed.dropped, "note") + " dropped: over the limit of " +
                          std::to_string(DK_MAX_EVENTS) + " events" +
                          (song_mode ? " in a pattern (" + bar_list(slices, placed.full) + ")" : ""));
    if (plan.no_pattern.count)
        details.push_back(count_of(plan.no_pattern_notes, "note") + " left out: " +
                          bar_list(slices, plan.no_pattern) + " would be more than " +
                          std::to_string(DK_NUM_PATTERNS) + " different patterns");
    if (plan.no_entry.count || placed.past) {
        // Names the first bar that is lost. If no slice was refused and only notes past the end
        // were, that is the bar after the last slice: one starting at bar 127 with 2 bars gives
        // 129. Otherwise it is the first bar of the first refused slice.
        const midi_slice &end = slices[slice_count - 1];
        const long from = plan.no_entry.count == 0 ? end.first_bar + end.bars
                                                   : slices[plan.no_entry.at[0]].first_bar;
        details.push_back(count_of(plan.no_entry_notes + placed.past, "note") + " left out: bar " +
                          std::to_string(from) +
                          " and later would be past the song's " +
                          std::to_string(DK_MAX_SONG_ENTRIES) + " entries");
    }

    for (const std::string &w : warnings)
        file_warning(in, w);
    // This counts notes that reached a pattern, so a file full of notes still fails here if all of
    // them were skipped or left out.
    if (plan.imported == 0 && !allow_empty) {
        file_error(in, std::string("no note maps to a drum; nothing written (--allow-empty "
                               "writes ") + (song_mode ? "empty patterns)" : "an empty pattern)"));
        for (const std::string &d : details)
            std::fprintf(stderr, "  %s\n", d.c_str());
        return EXIT_FAIL;
    }
    // What goes out is the engine's own save, not the bytes build_image made.
    if (!write_whole_file(out, saved.data(), saved.size()))
        return EXIT_FAIL;

    std::string what = std::string(in) + ": " + count_of(plan.imported, "note") + " imported into " +
                       (std::strcmp(out, "-") ? out : "standard output") + ", tempo " +
                       std::to_string(tempo) + " bpm";
    if (song_mode) {
        // The two totals measure different things. Bars are summed over every slice of the file,
        // even those that got no pattern or entry; passes are summed over the song's entries, so
        // repeats of 1, 2 and 1 make 3 entries and 4 passes.
        long file_bars = 0;
        int passes = 0;
        for (int e = 0; e < plan.entry_count; e++)
            passes += plan.entries[e].repeats;
        for (size_t i = 0; i < slice_count; i++)
            file_bars += slices[i].bars;
        what += "; " + count_of(file_bars, "bar") + " in " +
                count_of(plan.pattern_count, "pattern") + ", a song of " +
                count_of(plan.entry_count, "entry", "entries") + " (" +
                count_of(passes, "pass", "passes") + "), song mode on";
    }
    summary(what);
    for (const std::string &d : details)
        std::fprintf(stderr, "  %s\n", d.c_str());
    return EXIT_OK;
}

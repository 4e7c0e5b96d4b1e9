// drumkit export-midi and import-midi: the loop as a General MIDI drum track
// and back.
#include "cli.h"
#include "commands.h"
#include "file_io.h"
#include "midi.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Implements the two conversions between pattern files and MIDI files. Export loads a pattern into
// an engine, works out the swung ticks of one loop, repeats them for each pass and passes the
// notes to midi_write. Import goes the other way: midi_read supplies the notes, which are
// filtered, rescaled and packed into a pattern image, and the engine loads that image and saves
// the final bytes. Both check arguments and input before they write output.
const char *const EXPORT_HELP =
    "usage: drumkit export-midi PATTERN.dat -o OUT.mid [--loops N]\n"
    "\n"
    "Writes the pattern as a Standard MIDI File: format 0, 96 ticks per quarter\n"
    "note (one file tick per pattern tick), the pattern's tempo, a 4/4 time\n"
    "signature, and the notes on channel 10 with these General MIDI drum notes:\n"
    "  KICK 36, SNARE 38, CL HAT 42, OP HAT 46, HI TOM 50, MID TOM 47,\n"
    "  LOW TOM 43, CLAP 39, CRASH 49, RIDE 51\n"
    "Velocities are the stored ones, capped at 127. Each note starts when the\n"
    "engine plays it: with swing, at its swung time, rounded to the nearest\n"
    "file tick (half-way up, never past the loop's last tick); two notes of one\n"
    "instrument that round onto the same tick are written once (the first) and\n"
    "reported. Each note ends 12 ticks after it starts, or earlier when the same\n"
    "instrument plays again sooner or the file ends first. The track ends\n"
    "exactly after the last loop.\n"
    "\n"
    "options:\n"
    "  -o OUT.mid     output file (required; - for standard output)\n"
    "  --loops N      passes of the loop to write, 1 to 1000 (default 1)\n"
    "\n"
    "The pattern file is read like the libretro core reads it: at most 16580\n"
    "bytes, any further bytes are ignored with a warning. The output is written\n"
    "under a temporary name and renamed when complete; a line on standard error\n"
    "reports what was written.\n";

const char *const IMPORT_HELP =
    "usage: drumkit import-midi IN.mid -o PATTERN.dat [--bpm N] [--quantize]\n"
    "                           [--channel N|any] [--allow-empty]\n"
    "\n"
    "Builds a pattern from a Standard MIDI File (format 0 or 1, any number of\n"
    "ticks per quarter note; SMPTE time is refused). The notes of the first two\n"
    "4/4 bars (eight quarter notes, whatever the file's time signature says; a\n"
    "different one is warned about) are rescaled to 96 ticks per quarter note\n"
    "(to the nearest tick, half-way up) and mapped to instruments with the\n"
    "General MIDI drum map. A note rounded onto the end of bar 2 lands on the\n"
    "loop start. The engine loads the result by its own rules (sorted by time,\n"
    "one event per instrument and tick: the first wins, at most 4096 events)\n"
    "and its image is written. Notes without an instrument, notes past bar 2,\n"
    "notes on other channels and notes merged or over the limit are counted and\n"
    "reported. When no note at all maps to the pattern, nothing is written and\n"
    "the command fails, unless --allow-empty is given.\n"
    "Each event keeps its note's velocity (1 to 127). The tempo is the file's\n"
    "first tempo (120, the MIDI default, when the file has none); a tempo\n"
    "outside 40 to 240 becomes the nearer limit, with a warning. Click and\n"
    "quantize are switched on, as in a new pattern; the pattern plays straight\n"
    "(swing 50) with the default kit, and a swung groove keeps its feel in the\n"
    "notes' own times.\n"
    "\n"
    "options:\n"
    "  -o PATTERN.dat    output file (required; - for standard output)\n"
    "  --bpm N           tempo 40 to 240, instead of the file's\n"
    "  --quantize        snap the notes to the nearest sixteenth (24 ticks);\n"
    "                    --quantise is the same\n"
    "  --channel N|any   MIDI channel 1 to 16 to read, or any (default 10)\n"
    "  --allow-empty     write an empty pattern when no note maps\n"
    "\n"
    "The output is written under a temporary name and renamed when complete.\n"
    "The result and every skipped note are reported on standard error.\n";

// An upper bound on note length; export shortens a note when its instrument returns sooner or the
// file ends.
const uint32_t NOTE_TICKS = 12;    // a thirty-second note
const long MAX_MIDI_BYTES = 64L << 20;
const int ENGINE_RATE = 8000;      // the image does not depend on the rate

} // namespace

int cmd_export_midi(int argc, char **argv)
{
    const char *cmd = "export-midi";
    const char *in = nullptr, *out = nullptr;
    long loops = 1;
    arg_walker a{argc, argv, cmd};
    while (a.next()) {
        if (a.flag("--help") || a.flag("-h")) {
            std::fputs(EXPORT_HELP, stdout);
            return EXIT_OK;
        } else if (a.option("-o")) {
            out = a.value;
        } else if (a.option("--loops")) {
            // The value is parsed only when the walker found one. If a.bad is set, control falls
            // through to the check at the end of the loop body, which returns the usage status.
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

    dk_engine *eng = load_pattern(in, ENGINE_RATE);
    if (!eng)
        return EXIT_FAIL;
    const dk_event *ev = dk_events(eng);
    const int count = dk_event_count(eng);
    // The tick just after the last pass: 4 loops of 768 ticks end at 3072.
    const uint32_t end = (uint32_t)(DK_LOOP_TICKS * loops);

    // Where each event sounds in the loop, in whole file ticks. The warp keeps
    // the store's order, so the rounded ticks never go backwards and a note
    // rounded onto its instrument's previous tick follows it directly.
    std::vector<uint32_t> at((size_t)count);
    std::vector<bool> merged((size_t)count);
    int last_at[DK_NUM_INST];
    for (int k = 0; k < DK_NUM_INST; k++)
        last_at[k] = -1;
    long merged_count = 0;
    for (int i = 0; i < count; i++) {
        // Half-way values go up: 30.5 becomes 31.
        const double t = std::floor(dk_swung_tick(eng, ev[i].tick) + 0.5);
        // A swung time of 767.6 would round to 768, the first tick of the next pass, so it is held
        // at 767.
        at[(size_t)i] = t > DK_LOOP_TICKS - 1 ? DK_LOOP_TICKS - 1 : (uint32_t)t;
        // Comparing with the instrument's previous tick is enough because ticks do not go
        // backwards. The starting value of -1 matches no tick, so an instrument's first event is
        // kept.
        merged[(size_t)i] = (int)at[(size_t)i] == last_at[ev[i].inst];
        merged_count += merged[(size_t)i];
        last_at[ev[i].inst] = (int)at[(size_t)i];
    }

    std::vector<midi_out_note> notes;
    notes.reserve((size_t)count * (size_t)loops);
    for (long l = 0; l < loops; l++) {
        for (int i = 0; i < count; i++) {
            if (merged[(size_t)i])
                continue;
            uint32_t tick = (uint32_t)(at[(size_t)i] + DK_LOOP_TICKS * l);
            // A note-on with velocity 0 means note-off in MIDI, so a stored 0 is raised to 1.
            int vel = ev[i].vel > 127 ? 127 : (ev[i].vel < 1 ? 1 : ev[i].vel);
            notes.push_back({tick, tick + NOTE_TICKS, dk_inst_gm_note[ev[i].inst], vel});
        }
    }
    // Shorten a note that would still sound when its instrument plays again,
    // and keep every note inside the last loop.
    uint32_t next_on[DK_NUM_INST];
    // The end of the file acts as the next start for the last note of each instrument.
    for (int k = 0; k < DK_NUM_INST; k++)
        next_on[k] = end;
    // Walks backwards so that next_on holds the following start of the same instrument. Starts at
    // 0 and 6 give the first note an end of 6 instead of 12, and a last note at 760 in one loop
    // ends at 768, not 772. Merged notes were left out, so each note still ends after it starts.
    for (size_t i = notes.size(); i-- > 0;) {
        int inst = dk_gm_note_to_inst(notes[i].note);
        if (notes[i].off_tick > next_on[inst])
            notes[i].off_tick = next_on[inst];
        next_on[inst] = notes[i].tick;
    }
    const int bpm = dk_bpm(eng);
    const int swing = dk_swing(eng);
    // The file stores microseconds per quarter note: 120 bpm gives 500000 and 133 bpm rounds to
    // 451128. Everything needed from the engine, including the event array, must be read before
    // the destroy below.
    const uint32_t tempo_us = (uint32_t)std::lround(60000000.0 / bpm);
    dk_destroy(eng);

    // Channels are numbered from 0 in the file, so 9 is channel 10. Passing end keeps the trailing
    // silence, so the file repeats in time.
    std::vector<uint8_t> smf = midi_write(notes, DK_PPQ, tempo_us, 9, end, "drumkit pattern");
    if (!write_whole_file(out, smf.data(), smf.size()))
        return EXIT_FAIL;
    summary("wrote " + std::string(std::strcmp(out, "-") ? out : "standard output") + ": " +
            count_of((long long)notes.size(), "note") + ", " + count_of(loops, "loop") + " at " +
            std::to_string(bpm) + " bpm" +
            (swing != 50 ? ", swing " + std::to_string(swing) + " %" : ""));
    if (merged_count)
        std::fprintf(stderr, "  %s merged in each loop: same instrument on the same tick after swing\n",
                     count_of(merged_count, "note").c_str());
    return EXIT_OK;
}

// Keeps a separate count for each reason a note is left out, so that the report can account for
// them both when a file is written and when the command gives up for lack of notes.
int cmd_import_midi(int argc, char **argv)
{
    const char *cmd = "import-midi";
    const char *in = nullptr, *out = nullptr;
    // Zero is a marker in both: no --bpm given, and any channel. Neither can be typed as a number,
    // since parsing accepts 40 to 240 and 1 to 16.
    long bpm = 0, channel = 10;
    bool quantize = false, allow_empty = false;
    arg_walker a{argc, argv, cmd};
    while (a.next()) {
        if (a.flag("--help") || a.flag("-h")) {
            std::fputs(IMPORT_HELP, stdout);
            return EXIT_OK;
        } else if (a.option("-o")) {
            out = a.value;
        } else if (a.option("--bpm")) {
            if (!a.bad && !parse_int(a.value, 40, 240, bpm))
                return usage_error(cmd, "--bpm must be a whole number from 40 to 240"), EXIT_USAGE;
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
    if (!read_file(in, (size_t)MAX_MIDI_BYTES, data, longer, err)) {
        file_error(in, err);
        return EXIT_FAIL;
    }
    if (longer) {
        file_error(in, "larger than 64 MiB; not a drum groove");
        return EXIT_FAIL;
    }
    midi_song song;
    if (!midi_read(data.data(), data.size(), song, err)) {
        file_error(in, err);
        return EXIT_FAIL;
    }

    // Tempo: the file's first, brought within the engine's range.
    std::vector<std::string> warnings;
    // A stored tempo of 0 would divide by zero; it is treated as extremely fast instead and ends
    // up at the upper limit.
    double file_bpm = song.has_tempo ? (song.tempo_us ? 60000000.0 / song.tempo_us : 1e9) : 120.0;
    // The cap keeps the value within the range of a 32-bit long.
    long rounded = (long)std::floor(std::fmin(file_bpm, 1e6) + 0.5);
    int tempo = (int)(rounded < 40 ? 40 : rounded > 240 ? 240 : rounded);
    // An explicit --bpm replaces the file's tempo and also suppresses the range warning. The
    // warning compares rounded values, so 240.4 bpm becomes 240 without one, while 300 is
    // reported.
    if (bpm)
        tempo = (int)bpm;
    else if (tempo != rounded)
        warnings.push_back("tempo " + std::to_string(rounded) + " bpm is outside 40 to 240; the pattern uses " +
                           std::to_string(tempo) + " (see --bpm)");
    if (song.has_time_sig && (song.time_sig_num != 4 || song.time_sig_den != 4))
        warnings.push_back("time signature " + std::to_string(song.time_sig_num) + "/" +
                           std::to_string(song.time_sig_den) +
                           " is not 4/4; the pattern takes the first eight quarter notes as two 4/4 bars");

    // Notes of the first two bars, rescaled, mapped and deduplicated in file
    // order: the same rule the engine applies, applied first so that notes
    // are only ever lost to the 4096-event limit when there are that many.
    const uint64_t div = (uint64_t)song.division;
    // In file ticks: at 480 ticks per quarter note the window is 3840.
    const uint64_t window = 8 * div;  // eight quarter notes
    // Space for the header, filled in after the loop when the number of records is known. Records
    // of four bytes follow it.
    std::vector<uint8_t> image(11);
    // Static storage starts out all false. The marks are not cleared afterwards, which relies on
    // main running one command per process.
    static bool taken[DK_NUM_INST][DK_LOOP_TICKS];
    long other_channel = 0, unmapped = 0, late = 0, merged = 0, records = 0;
    bool unmapped_note[128] = {};
    for (const midi_note &n : song.notes) {
        // The tests run in a fixed order and each note falls into one count. A note with no
        // instrument that also lies past bar 2 is therefore counted as unmapped, not late.
        if (channel && n.channel != channel - 1) {
            other_channel++;
            continue;
        }
        int inst = dk_gm_note_to_inst(n.note);
        if (inst < 0) {
            unmapped++;
            unmapped_note[n.note] = true;
            continue;
        }
        // Tests the original time, before rounding. This also bounds n.time, so the
        // multiplications below cannot overflow.
        if (n.time >= window) {
            late++;
            continue;
        }
        // Integer rounding to the nearest, half-way up, by adding half of the divisor. At 480
        // ticks per quarter, time 242 is 48.4 pattern ticks and gives 46944 / 960 = 48. With
        // quantize, the step is rounded first: time 60 gives 960 / 960 = step 1, tick 24, and time
        // 59 gives step 0.
        uint64_t tick = quantize ? (8 * n.time + div) / (2 * div) * DK_STEP_TICKS
                                 : (192 * n.time + div) / (2 * div);
        // Time 3839 at 480 ticks per quarter rounds to 768 and wraps to 0. If that instrument
        // already has a note there, the wrapped one is merged, as it comes later in the list.
        tick %= DK_LOOP_TICKS;
        if (taken[inst][tick]) {
            merged++;
            continue;
        }
        taken[inst][tick] = true;
        // A record is the tick with its low byte first, the instrument and the velocity; tick 767
        // is stored as 0xFF 0x02.
        image.insert(image.end(), {(uint8_t)tick, (uint8_t)(tick >> 8), (uint8_t)inst,
                                   (uint8_t)n.velocity});
        records++;
    }
    std::memcpy(image.data(), "TMDK", 4);
    image[4] = 2;
    image[5] = 0;
    image[6] = (uint8_t)tempo;
    image[7] = (uint8_t)(tempo >> 8);
    image[8] = 0x03;  // click and quantise on
    // The merging allows one record per instrument and tick, at most 10 * 768 = 7680, so the count
    // fits in two bytes.
    image[9] = (uint8_t)records;
    image[10] = (uint8_t)(records >> 8);

    dk_engine *eng = dk_create(ENGINE_RATE);
    if (!eng) {
        file_error(in, "cannot create an engine (out of memory?)");
        return EXIT_FAIL;
    }
    if (!dk_load(eng, image.data(), image.size())) {
        dk_destroy(eng);
        file_error(in, "internal error: the engine refused the built pattern");
        return EXIT_FAIL;
    }
    // Can be below records, since the engine applies its event limit while loading. The difference
    // is reported as dropped.
    const long stored = dk_event_count(eng);
    // The first call has no buffer and serves to get the size; the second fills the buffer. Saving
    // from the engine writes the events as it holds them, in its own order, not as they were
    // packed above.
    std::vector<uint8_t> saved(dk_save(eng, nullptr, 0));
    dk_save(eng, saved.data(), saved.size());
    dk_destroy(eng);

    // What happened to the notes that did not make it, for either outcome.
    std::vector<std::string> details;
    if (unmapped) {
        std::string list;
        for (int k = 0; k < 128; k++)
            if (unmapped_note[k])
                list += (list.empty() ? "" : ", ") + std::to_string(k);
        details.push_back(count_of(unmapped, "note") + " skipped: no instrument for note " + list);
    }
    if (late)
        details.push_back(count_of(late, "note") + " skipped: past the end of bar 2");
    if (other_channel)
        details.push_back(count_of(other_channel, "note") + " skipped: not on channel " +
                          std::to_string(channel) + " (see --channel)");
    if (merged)
        details.push_back(count_of(merged, "note") + " merged: same instrument on the same tick");
    if (records > stored)
        details.push_back(count_of(records - stored, "note") + " dropped: over the limit of " +
                          std::to_string(DK_MAX_EVENTS) + " events");

    for (const std::string &w : warnings)
        file_warning(in, w);
    // Decided before the output is opened, so an existing file at that path is left as it was.
    if (stored == 0 && !allow_empty) {
        file_error(in, "no note maps to a drum in the first two bars; nothing written "
                       "(--allow-empty writes an empty pattern)");
        for (const std::string &d : details)
            std::fprintf(stderr, "  %s\n", d.c_str());
        return EXIT_FAIL;
    }
    if (!write_whole_file(out, saved.data(), saved.size()))
        return EXIT_FAIL;

    summary(std::string(in) + ": " + count_of(stored, "note") + " imported into " +
            (std::strcmp(out, "-") ? out : "standard output") + ", tempo " +
            std::to_string(tempo) + " bpm");
    for (const std::string &d : details)
        std::fprintf(stderr, "  %s\n", d.c_str());
    return EXIT_OK;
}

// drumkit render: plays a pattern from tick 0 for a number of loops (or the
// song, in song mode), lets the last notes ring out, and writes the engine's
// output as a WAV file.
#include "cli.h"
#include "commands.h"
#include "file_io.h"
#include "pass_clock.h"
#include "song_view.h"
#include "wav.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char *const HELP =
    "usage: drumkit render PATTERN.dat -o OUT.wav [options]\n"
    "\n"
    "Plays the pattern from tick 0 the given number of times and writes the\n"
    "engine's output as a RIFF/WAVE file. The transport stops just before the\n"
    "playhead would start another pass, so the file holds exactly the loops\n"
    "(frame for frame what the engine plays) followed by the tail, in which the\n"
    "last notes ring out. The pattern's swing and kit (level, tune, decay and\n"
    "pan of each drum) play as the engine plays them.\n"
    "\n"
    "In song mode (a file whose song mode is on and whose song has entries) the\n"
    "engine plays the song instead: from its first entry to the end of its last,\n"
    "every entry its repeats, each pattern at its own length; --loops runs\n"
    "through the whole song that many times. Otherwise the current pattern\n"
    "plays (pattern 1 unless the file selects another).\n"
    "\n"
    "Steps that vary play as the engine plays them: a step's chance is drawn\n"
    "for every pass, a condition a:b plays it on the a-th of every b passes\n"
    "(counted from the start of the render, in song mode from the start of its\n"
    "entry), a ratchet plays it several times over the step and a flam adds a\n"
    "softer grace note 20 ms before it; humanise moves every hit and its\n"
    "velocity. Every choice comes from the file's seed, the pattern, the pass\n"
    "and the step, so every render of one file with the same options gives the\n"
    "same samples. What sounds before a pass's start (the grace note of a flam\n"
    "on its first step, a hit humanised early) sounds at the end of the pass\n"
    "before: the first pass has none, and the last one ends with those of the\n"
    "pass that would follow it. A hit that would sound after the last pass (a\n"
    "humanised or swung ratchet) is left out, as the transport stops there.\n"
    "Steps that play only with the fill switch on, or only with it off, follow\n"
    "--fill; the file's count-in is for recording and does not play.\n"
    "\n"
    "options:\n"
    "  -o OUT.wav           output file (required; - for standard output)\n"
    "  --rate HZ            sample rate, 8000 to 384000 (default 44100)\n"
    "  --loops N            passes of the pattern, 1 to 10000 (default 2); in\n"
    "                       song mode, times through the song (default 1)\n"
    "  --bpm N              tempo 40 to 240 (default: the pattern's tempo)\n"
    "  --click              include the metronome click\n"
    "  --no-click           leave the click out (the default, whatever the\n"
    "                       pattern's own click switch says)\n"
    "  --fill               play with the fill switch on (it is off by default;\n"
    "                       the file does not hold it)\n"
    "  --channels 1|2       mono, or stereo with the kit's pans (default 2;\n"
    "                       both channels are equal while no drum is panned)\n"
    "  --format s16|f32     16-bit PCM or 32-bit float (default s16)\n"
    "  --tail SECONDS       ring-out after the loops, 0 to 60 (default 2, the\n"
    "                       length of the longest drum sound)\n"
    "  --stems DIR          also write one mono file per drum that plays into\n"
    "                       DIR (made when missing; its parent must exist):\n"
    "                       kick.wav, snare.wav, closed_hat.wav, open_hat.wav,\n"
    "                       high_tom.wav, mid_tom.wav, low_tom.wav, clap.wav,\n"
    "                       crash.wav, ride.wav\n"
    "\n"
    "16-bit samples are the engine's float output times 30000, truncated toward\n"
    "zero, as the libretro core hands them to the frontend; float samples are the\n"
    "engine's output unchanged. The pattern file is read like the core reads it:\n"
    "at most " MAX_IMAGE_TEXT " bytes, any further bytes are ignored with a warning.\n"
    "\n"
    "A stem holds its drum alone, after its level and decay and before its pan,\n"
    "at the gain the mix gives a quiet signal, with the mix's rate, format and\n"
    "length, so the stems line up with the mix sample for sample. Unlike the\n"
    "mix a stem is not saturated: where it is loud, the stems add up to more\n"
    "than the mix, and a 16-bit stem clips at full scale (f32 keeps it whole).\n"
    "The click is only in the mix. A drum without events (in song mode, in every\n"
    "pattern of the song) gets no stem; a file of that name left in DIR from\n"
    "before is kept and warned about.\n"
    "\n"
    "Every output is written under a temporary name and renamed when all of\n"
    "them are complete; a failed render leaves none of them behind. A line on\n"
    "standard error reports what was written.\n";

// Upper limit of frames in one render call; the sample and byte buffers in cmd_render are sized by
// it.
const int BLOCK = 4096;

// Progress on a terminal: shown once a render has run for half a second,
// updated at most ten times a second.
struct progress {
    // Looks at standard error, where the progress goes, so the line is kept out of logs and pipes
    // even when standard output is a terminal.
    bool tty = isatty(2) != 0;
    bool shown = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last = start;

    void update(unsigned long long done, unsigned long long total)
    {
        if (!tty)
            return;
        auto now = std::chrono::steady_clock::now();
        // The half second counts from the construction of the struct; the tenth of a second
        // applies only once a line is on screen. The carriage return in the output lets a new
        // percentage overwrite the old one.
        if (now - start < std::chrono::milliseconds(500) ||
            (shown && now - last < std::chrono::milliseconds(100)))
            return;
        last = now;
        shown = true;
        std::fprintf(stderr, "\rrendering: %3d%%", (int)(100.0 * (double)done / (double)total));
    }

    void finish()
    {
        // A render too quick to have shown a percentage prints nothing here either.
        if (shown)
            std::fprintf(stderr, "\rrendering: 100%%\n");
    }
};

} // namespace

// Counts frames by running the loop clock rather than by dividing, since the remainder carried
// over each wrap and the rounding of each addition decide in which frame a pass ends. The count
// includes the frame of the final wrap. At 120 bpm and 48000 Hz the clock moves 0.004 ticks a
// frame, so one pass of 96 ticks takes about 24000 frames. Returns 0 when there is no pass or the
// count exceeds the limit.
unsigned long long pass_frames(double bpm, double rate, const std::vector<int> &pass_ticks,
                               long times, unsigned long long limit)
{
    pass_clock clock(bpm, rate, pass_ticks);
    double ticks = 0.0;
    for (int t : pass_ticks)
        ticks += (double)t;
    // The estimate turns away far too long renders before the loop below steps through them. The
    // two frames of slack leave close cases to the exact count. The empty list has to be caught
    // here, because step() reads the length of the current pass.
    if (pass_ticks.empty() || (double)times * ticks / clock.inc > (double)limit + 2.0)
        return 0;
    unsigned long long frames = 0;
    long done = 0;
    for (;;) {
        frames++;
        // A wrap that lands on pass 0 has finished the whole list once, so `done` counts runs
        // through the list and not single passes.
        if (clock.step() && clock.pass == 0 && ++done == times)
            break;
    }
    // Zero can't be mistaken for a real count, as the loop counts at least one frame.
    return frames <= limit ? frames : 0;
}

namespace {

// File names of the drums' stems, by instrument id.
const char *const STEM_NAME[DK_NUM_INST] = {"kick",     "snare",   "closed_hat", "open_hat",
                                            "high_tom", "mid_tom", "low_tom",    "clap",
                                            "crash",    "ride"};

// The outputs of one render: the mix and, with --stems, one mono file per
// drum that plays. They appear together or not at all.
struct render_outputs {
    output mix;
    // Set once the mix has been opened, and cleared when it is published or aborted, so that
    // abort() touches only outputs that exist. stem_open does the same for the stems.
    bool mix_open = false;
    std::string stem_dir;
    bool dir_created = false;
    output stem[DK_NUM_INST];
    bool stem_open[DK_NUM_INST] = {};

    // Removes every temporary file, and the stems directory when this run
    // made it (it is empty then).
    void abort()
    {
        if (mix_open)
            output_abort(mix);
        for (int i = 0; i < DK_NUM_INST; i++)
            if (stem_open[i])
                output_abort(stem[i]);
        // Clearing the flags keeps a later abort() from handling the same outputs twice.
        mix_open = false;
        for (bool &o : stem_open)
            o = false;
        // Has to follow the stems' removal, since their temporary files would keep the directory
        // from being empty.
        if (dir_created)
            remove_directory(stem_dir.c_str());
    }

    // Finishes every file first, so that a failed write publishes nothing;
    // then renames the stems and the mix into place.
    bool commit()
    {
        bool ok = true;
        // Stops at the first stem that can't be finished; nothing has been renamed by then, so
        // abort() can still take everything back.
        for (int i = 0; i < DK_NUM_INST && ok; i++)
            if (stem_open[i])
                ok = output_finish(stem[i]);
        if (ok)
            ok = output_finish(mix);
        if (!ok) {
            abort();
            return false;
        }
        for (int i = 0; i < DK_NUM_INST; i++)
            if (stem_open[i]) {
                // The call stands to the left of && so that the remaining files are still renamed
                // after one rename has failed; the failure stays in ok. The flag is cleared either
                // way, as the output is no longer pending.
                ok = output_publish(stem[i]) && ok;
                stem_open[i] = false;
            }
        ok = output_publish(mix) && ok;
        mix_open = false;
        return ok;
    }
};

// The directory part of a path ("." when it has none) and its last name.
void split_path(const std::string &path, std::string &dir, std::string &base)
{
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.find_last_of('/');
#endif
    // The directory keeps its slash, so "/mix.wav" gives "/" and not an empty name, and
    // "out/mix.wav" gives "out/" and "mix.wav".
    dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    base = slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int cmd_render(int argc, char **argv)
{
    const char *cmd = "render";
    const char *in = nullptr, *out = nullptr, *stems_dir = nullptr;
    // A bpm of 0 likewise means that the option was not given and the file's tempo stands. Both
    // zeros lie outside the ranges accepted below, so they can't come from the command line.
    long rate = 44100, loops = 0, bpm = 0, channels = 2;  // loops 0: the default
    double tail = 2.0;
    int click = 0, fill = 0;
    wav_format fmt = WAV_S16;

    arg_walker a{argc, argv, cmd};
    while (a.next()) {
        if (a.flag("--help") || a.flag("-h")) {
            std::fputs(HELP, stdout);
            return EXIT_OK;
        } else if (a.option("-o")) {
            out = a.value;
        } else if (a.option("--rate")) {
            // a.bad marks an argument the walker has already rejected. The range tests are skipped
            // then, and the check at the end of the loop body returns the usage status.
            if (!a.bad && !parse_int(a.value, 8000, 384000, rate))
                return usage_error(cmd, "--rate must be a whole number from 8000 to 384000"), EXIT_USAGE;
        } else if (a.option("--loops")) {
            if (!a.bad && !parse_int(a.value, 1, 10000, loops))
                return usage_error(cmd, "--loops must be a whole number from 1 to 10000"), EXIT_USAGE;
        } else if (a.option("--bpm")) {
            if (!a.bad && !parse_int(a.value, 40, 240, bpm))
                return usage_error(cmd, "--bpm must be a whole number from 40 to 240"), EXIT_USAGE;
        } else if (a.option("--channels")) {
            if (!a.bad && !parse_int(a.value, 1, 2, channels))
                return usage_error(cmd, "--channels must be 1 or 2"), EXIT_USAGE;
        } else if (a.option("--format")) {
            std::string f = a.value;
            if (f == "s16")
                fmt = WAV_S16;
            else if (f == "f32")
                fmt = WAV_F32;
            else if (!a.bad)
                return usage_error(cmd, "--format must be s16 or f32"), EXIT_USAGE;
        } else if (a.option("--tail")) {
            if (!a.bad && !parse_seconds(a.value, 0.0, 60.0, tail))
                return usage_error(cmd, "--tail must be a number of seconds from 0 to 60"), EXIT_USAGE;
        } else if (a.option("--stems")) {
            // An empty name has to be refused here, because the code below looks at the last
            // character of the directory name.
            if (!a.bad && !*a.value)
                return usage_error(cmd, "--stems needs a directory name"), EXIT_USAGE;
            stems_dir = a.value;
        } else if (a.flag("--click")) {
            click = 1;
        } else if (a.flag("--no-click")) {
            // The later of --click and --no-click wins.
            click = 0;
        } else if (a.flag("--fill")) {
            fill = 1;
        } else {
            a.operand(in);
        }
        if (a.bad)
            return EXIT_USAGE;
    }
    // A nonzero result is the exit status itself, returned before an engine or an output exists
    // that would need cleaning up.
    if (int status = check_files(cmd, in, "the pattern file", out, "-o OUT.wav"))
        return status;

    std::vector<uint8_t> image;
    // The engine runs at the output rate, so its frames go to the file without resampling. The
    // image is kept because read_song_view reads the same bytes again below. From here on, every
    // return has to destroy eng first.
    dk_engine *eng = load_pattern(in, (double)rate, &image);
    if (!eng)
        return EXIT_FAIL;
    song_view view;
    if (!read_song_view(image, view)) {
        file_error(in, "cannot create an engine (out of memory?)");
        dk_destroy(eng);
        return EXIT_FAIL;
    }
    // The passes of one run: the song's, or the current pattern's one.
    const bool song = view.song_plays();
    // One length for every pass, not for every entry: a song entry with 3 repeats puts its
    // pattern's ticks in three times. This is the list pass_frames steps through.
    std::vector<int> passes;
    for (int p : view.pass_patterns())
        passes.push_back(view.pattern[p].ticks);
    // Can only be settled now, since the default depends on whether the file plays as a song.
    if (!loops)
        loops = song ? 1 : 2;
    if (bpm)
        dk_set_bpm(eng, (int)bpm);
    // Set in both cases, so that the click switch stored in the file has no say.
    dk_set_metronome(eng, click);
    dk_set_fill(eng, fill);

    // The mix's limit serves the stems too: they have the same format and length and just one
    // channel.
    const unsigned long long limit = wav_max_frames(fmt, (int)channels);
    const unsigned long long tail_frames = (unsigned long long)std::llround(tail * (double)rate);
    // Read back after dk_set_bpm, so that the frame count rests on the tempo the engine really
    // uses, whether it came from the option or from the file. Setting the tempo later would make
    // the count wrong.
    const double tempo = (double)dk_bpm(eng);
    const unsigned long long body = pass_frames(tempo, (double)rate, passes, loops, limit);
    // A body of 0 is pass_frames reporting that the loops alone are too long; the second test adds
    // the ring-out.
    if (!body || body + tail_frames > limit) {
        file_error(out, "this render would exceed the 4 GiB limit of a WAV file");
        dk_destroy(eng);
        return EXIT_FAIL;
    }
    const unsigned long long total = body + tail_frames;

    // The drums that play: every drum with an event in the loop, or in a
    // pattern of the song. Each gets a stem; the others stay silent and get
    // none.
    bool plays[DK_NUM_INST] = {};
    // Takes the drums of the pattern the engine has current after loading. In song mode the loop
    // below adds those of every entry's pattern; a pattern the song does not use gets no stem on
    // its own account.
    for (int i = 0; i < dk_event_count(eng); i++)
        plays[dk_events(eng)[i].inst] = true;
    for (size_t e = 0; song && e < view.entries.size(); e++)
        for (const dk_event &ev : view.pattern[view.entries[e].pattern].events)
            plays[ev.inst] = true;

    render_outputs outs;
    std::string err;
    if (stems_dir) {
        outs.stem_dir = stems_dir;
        // dir_created tells abort() whether the directory is this run's to remove; one that was
        // there before stays.
        if (!make_directory(stems_dir, outs.dir_created, err)) {
            file_error(stems_dir, err);
            dk_destroy(eng);
            return EXIT_FAIL;
        }
        std::string mix_dir, mix_base;
        split_path(out, mix_dir, mix_base);
        // Avoids a doubled slash when the directory was given with one at its end.
        const std::string sep = outs.stem_dir.back() == '/' ? "" : "/";
        for (int i = 0; i < DK_NUM_INST; i++) {
            if (!plays[i])
                continue;
            const std::string name = std::string(STEM_NAME[i]) + ".wav";
            const std::string path = outs.stem_dir + sep + name;
            // Compares the last names as text but the directories through same_file, as one
            // directory can be spelled in several ways: with `-o kit/kick.wav --stems ./kit` the
            // mix and the kick's stem would be one file. Standard output can't clash.
            bool clash = std::strcmp(out, "-") != 0 && mix_base == name &&
                         same_file(mix_dir.c_str(), stems_dir);
            if (clash)
                file_error(out, "is the " + std::string(STEM_NAME[i]) +
                                    " stem's file too; choose another output name");
            // The order matters: the stem is opened only after it is known to be neither the mix
            // nor the input file. On failure abort() removes the stems opened so far; the one that
            // failed has no flag yet and is left out.
            if (clash || !output_differs(in, path.c_str()) ||
                !output_open(outs.stem[i], path.c_str())) {
                outs.abort();
                dk_destroy(eng);
                return EXIT_FAIL;
            }
            outs.stem_open[i] = true;
        }
    }
    // The mix is opened last, so a failure among the stems returns while mix_open is still false.
    if (!output_open(outs.mix, out)) {
        outs.abort();
        dk_destroy(eng);
        return EXIT_FAIL;
    }
    outs.mix_open = true;

    // The header states the full length before a sample exists, so nothing has to be patched
    // afterwards and standard output works as a target. In return the loop below must write
    // exactly `total` frames.
    std::vector<uint8_t> hdr = wav_header(fmt, (int)channels, (uint32_t)rate, total);
    output_write(outs.mix, hdr.data(), hdr.size());
    std::vector<uint8_t> stem_hdr = wav_header(fmt, 1, (uint32_t)rate, total);
    for (int i = 0; i < DK_NUM_INST; i++)
        if (outs.stem_open[i])
            output_write(outs.stem[i], stem_hdr.data(), stem_hdr.size());

    // Two channels come from the engine's stereo output: equal while every
    // pan is at the centre, so a pattern without pans gives the same bytes
    // as a mono mix written twice.
    static float left[BLOCK], right[BLOCK], stem_buf[DK_NUM_INST][BLOCK];
    // Room for the largest block: two channels of four-byte floats. The mix and the stems share it
    // in turn.
    static uint8_t bytes[BLOCK * 2 * 4];
    // A null entry stands for a drum without a stem; the write loop below skips it.
    float *stems[DK_NUM_INST] = {};
    for (int i = 0; i < DK_NUM_INST; i++)
        if (outs.stem_open[i])
            stems[i] = stem_buf[i];
    // With one channel both entries point at left, and the channel count passed to wav_encode says
    // how many to use.
    const float *const mix_channels[2] = {left, channels == 2 ? right : left};
    progress prog;
    // Has to stay the same expression as in pass_clock, or the check before the stop could
    // disagree with the frame count by a rounding.
    const double inc = ((tempo * 96.0) / 60.0) / (double)rate;
    // Blocks short enough that none holds two wraps, however short a pass.
    int shortest = passes[0];
    for (int t : passes)
        shortest = t < shortest ? t : shortest;
    // Half of the shortest pass, in frames. A wrap is noticed below by the position having gone
    // back, which works only while a block covers less than a pass. A pass of 96 ticks at 240 bpm
    // and 8000 Hz lasts about 2000 frames, so the block comes down from 4096 to about 1000.
    const double half_pass = (double)shortest / inc / 2.0;
    const int block = half_pass >= (double)BLOCK ? BLOCK : (half_pass < 1.0 ? 1 : (int)half_pass);
    const long long all_passes = (long long)passes.size() * loops;
    // The loops: every frame but the last, in which the playhead would wrap
    // into a further pass and fire its first events.
    dk_play(eng);
    unsigned long long done = 0;
    long long wraps = 0;
    bool ok = true;
    // stop_at is first the frame before the final wrap, then the end of the file. Blocks are cut
    // at it, so the stop falls between two calls at exactly that frame.
    for (unsigned long long stop_at = body - 1; done < total && ok;) {
        if (done == stop_at) {
            // The clock and this count must agree: the next frame wraps.
            if (wraps != all_passes - 1 || !(dk_position(eng) + inc >= dk_pattern_ticks(eng))) {
                outs.abort();
                dk_destroy(eng);
                file_error(in, "internal error: the engine's loop length disagrees with the frame count");
                return EXIT_FAIL;
            }
            // One frame of the body is still owed, so tail_frames + 1 frames follow the stop and
            // the file keeps its planned length. With a tail of 0 that single frame is still
            // rendered.
            dk_stop(eng);
            stop_at = total;
        }
        unsigned long long remaining = (done < stop_at ? stop_at : total) - done;
        int n = remaining < (unsigned long long)block ? (int)remaining : block;
        // Taken before the call, since the render moves the playhead.
        double before = dk_position(eng);
        // Null pointers stand for what is not wanted: the right channel in mono, the stems without
        // --stems.
        dk_render_multi(eng, left, channels == 2 ? right : nullptr, stems_dir ? stems : nullptr, n);
        // Counts only while playing, so a change of position after the stop is not taken for a
        // wrap.
        if (dk_playing(eng) && dk_position(eng) < before)
            wraps++;  // a block covers less than a pass: at most one wrap
        size_t nb = wav_encode(bytes, mix_channels, n, fmt, (int)channels);
        // A failed write clears ok, which skips the stems of this block and ends the outer loop.
        ok = output_write(outs.mix, bytes, nb);
        for (int i = 0; i < DK_NUM_INST && ok; i++) {
            if (!stems[i])
                continue;
            const float *const stem_channel[1] = {stems[i]};
            // Overwrites the bytes of the output before, so each encoded block has to be written
            // before the next is encoded.
            nb = wav_encode(bytes, stem_channel, n, fmt, 1);
            ok = output_write(outs.stem[i], bytes, nb);
        }
        done += (unsigned long long)n;
        prog.update(done, total);
    }
    prog.finish();
    // The engine is not needed past this point: the report uses the tempo and the song view copied
    // earlier.
    dk_destroy(eng);
    // Reached after a failed write as well, because ok is not looked at here. output_finish has to
    // report such an earlier failure, or a short file would be renamed into place.
    if (!outs.commit())
        return EXIT_FAIL;
    char what[160];
    std::snprintf(what, sizeof what, " at %d bpm%s, %.2f s, %ld Hz %s %s", (int)tempo,
                  fill ? ", fill on" : "",
                  (double)total / (double)rate, rate, channels == 1 ? "mono" : "stereo",
                  fmt == WAV_S16 ? "s16" : "f32");
    // Patterns are numbered from 0 inside and from 1 for the user. Pattern 1 goes unmentioned: a
    // current of 2 reads "2 loops of pattern 3", a current of 0 just "2 loops".
    const std::string played =
        song ? song_times(view, loops)
             : count_of(loops, "loop") +
                   (view.current ? " of pattern " + std::to_string(view.current + 1) : "");
    std::string line = "wrote " + outs.mix.name + ": " + played + what;
    if (stems_dir) {
        std::string names;
        int count = 0;
        // Lists the drums in the order of their instrument ids. With no drum playing the count is
        // 0 and the brackets are left out.
        for (int i = 0; i < DK_NUM_INST; i++)
            if (plays[i]) {
                names += (count++ ? ", " : "") + std::string(STEM_NAME[i]);
            }
        line += "; " + count_of(count, "stem") + " in " + outs.stem_dir +
                (count ? " (" + names + ")" : "");
    }
    summary(line);
    // A stem left in the directory by an earlier render would not belong to
    // this mix; it is not ours to delete, so say so.
    if (stems_dir) {
        const std::string sep = outs.stem_dir.back() == '/' ? "" : "/";
        for (int i = 0; i < DK_NUM_INST; i++) {
            const std::string path = outs.stem_dir + sep + STEM_NAME[i] + ".wav";
            // Only the drums that do not play are looked at; the files of the others have just
            // been written by this run.
            if (!plays[i] && path_exists(path.c_str()))
                file_warning(path.c_str(), std::string("left from before: the ") + STEM_NAME[i] +
                                               " does not play in this " +
                                               (song ? "song" : "pattern"));
        }
    }
    return EXIT_OK;
}

// drumkit render: plays a pattern from tick 0 for a number of loops, lets the
// last notes ring out, and writes the engine's output as a WAV file.
#include "cli.h"
#include "commands.h"
#include "file_io.h"
#include "wav.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

const char *const HELP =
    "usage: drumkit render PATTERN.dat -o OUT.wav [options]\n"
    "\n"
    "Plays the pattern from tick 0 the given number of times and writes the\n"
    "engine's output as a RIFF/WAVE file. The transport stops just before the\n"
    "playhead would start another pass, so the file holds exactly the loops\n"
    "(frame for frame what the engine plays) followed by the tail, in which the\n"
    "last notes ring out.\n"
    "\n"
    "options:\n"
    "  -o OUT.wav           output file (required; - for standard output)\n"
    "  --rate HZ            sample rate, 8000 to 384000 (default 44100)\n"
    "  --loops N            passes of the two-bar loop, 1 to 10000 (default 2)\n"
    "  --bpm N              tempo 40 to 240 (default: the pattern's tempo)\n"
    "  --click              include the metronome click\n"
    "  --no-click           leave the click out (the default, whatever the\n"
    "                       pattern's own click switch says)\n"
    "  --channels 1|2       mono or stereo, both channels equal (default 2)\n"
    "  --format s16|f32     16-bit PCM or 32-bit float (default s16)\n"
    "  --tail SECONDS       ring-out after the loops, 0 to 60 (default 2, the\n"
    "                       length of the longest drum sound)\n"
    "\n"
    "16-bit samples are the engine's float output times 30000, truncated toward\n"
    "zero, as the libretro core hands them to the frontend; float samples are the\n"
    "engine's output unchanged. The pattern file is read like the core reads it:\n"
    "at most 16395 bytes, any further bytes are ignored with a warning.\n"
    "The output is written under a temporary name and renamed when complete.\n"
    "A line on standard error reports what was written.\n";

const int BLOCK = 4096;

// Progress on a terminal: shown once a render has run for half a second,
// updated at most ten times a second.
struct progress {
    bool tty = isatty(2) != 0;
    bool shown = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last = start;

    void update(unsigned long long done, unsigned long long total)
    {
        if (!tty)
            return;
        auto now = std::chrono::steady_clock::now();
        if (now - start < std::chrono::milliseconds(500) ||
            (shown && now - last < std::chrono::milliseconds(100)))
            return;
        last = now;
        shown = true;
        std::fprintf(stderr, "\rrendering: %3d%%", (int)(100.0 * (double)done / (double)total));
    }

    void finish()
    {
        if (shown)
            std::fprintf(stderr, "\rrendering: 100%%\n");
    }
};

} // namespace

unsigned long long loop_frames(double bpm, double rate, int loops, unsigned long long limit)
{
    // The same double arithmetic as the engine's clock: one increment per
    // call, one addition and one wrap test per frame.
    const double inc = ((bpm * 96.0) / 60.0) / rate;
    if ((double)loops * 768.0 / inc > (double)limit + 2.0)
        return 0;
    double pos = 0.0;
    unsigned long long frames = 0;
    int wraps = 0;
    for (;;) {
        frames++;
        pos = pos + inc;
        if (pos >= 768.0) {
            pos = pos - 768.0;
            if (++wraps == loops)
                break;
        }
    }
    return frames <= limit ? frames : 0;
}

int cmd_render(int argc, char **argv)
{
    const char *cmd = "render";
    const char *in = nullptr, *out = nullptr;
    long rate = 44100, loops = 2, bpm = 0, channels = 2;
    double tail = 2.0;
    int click = 0;
    wav_format fmt = WAV_S16;

    arg_walker a{argc, argv, cmd};
    while (a.next()) {
        if (a.flag("--help") || a.flag("-h")) {
            std::fputs(HELP, stdout);
            return EXIT_OK;
        } else if (a.option("-o")) {
            out = a.value;
        } else if (a.option("--rate")) {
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
        } else if (a.flag("--click")) {
            click = 1;
        } else if (a.flag("--no-click")) {
            click = 0;
        } else {
            a.operand(in);
        }
        if (a.bad)
            return EXIT_USAGE;
    }
    if (int status = check_files(cmd, in, "the pattern file", out, "-o OUT.wav"))
        return status;

    dk_engine *eng = load_pattern(in, (double)rate);
    if (!eng)
        return EXIT_FAIL;
    if (bpm)
        dk_set_bpm(eng, (int)bpm);
    dk_set_metronome(eng, click);

    const unsigned long long limit = wav_max_frames(fmt, (int)channels);
    const unsigned long long tail_frames = (unsigned long long)std::llround(tail * (double)rate);
    const double tempo = (double)dk_bpm(eng);
    const unsigned long long body = loop_frames(tempo, (double)rate, (int)loops, limit);
    if (!body || body + tail_frames > limit) {
        file_error(out, "this render would exceed the 4 GiB limit of a WAV file");
        dk_destroy(eng);
        return EXIT_FAIL;
    }
    const unsigned long long total = body + tail_frames;

    output o;
    if (!output_open(o, out)) {
        dk_destroy(eng);
        return EXIT_FAIL;
    }
    std::vector<uint8_t> hdr = wav_header(fmt, (int)channels, (uint32_t)rate, total);
    output_write(o, hdr.data(), hdr.size());

    static float buf[BLOCK];
    static uint8_t bytes[BLOCK * 2 * 4];
    progress prog;
    const double inc = ((tempo * 96.0) / 60.0) / (double)rate;
    // The loops: every frame but the last, in which the playhead would wrap
    // into a further pass and fire its first events.
    dk_play(eng);
    unsigned long long done = 0;
    int wraps = 0;
    bool ok = true;
    for (unsigned long long stop_at = body - 1; done < total && ok;) {
        if (done == stop_at) {
            // The clock and this count must agree: the next frame wraps.
            if (wraps != loops - 1 || !(dk_position(eng) + inc >= 768.0)) {
                output_abort(o);
                dk_destroy(eng);
                file_error(in, "internal error: the engine's loop length disagrees with the frame count");
                return EXIT_FAIL;
            }
            dk_stop(eng);
            stop_at = total;
        }
        unsigned long long left = (done < stop_at ? stop_at : total) - done;
        int n = left < (unsigned long long)BLOCK ? (int)left : BLOCK;
        double before = dk_position(eng);
        dk_render(eng, buf, nullptr, n);
        if (dk_playing(eng) && dk_position(eng) < before)
            wraps++;  // a block covers far less than a loop: at most one wrap
        size_t nb = wav_encode(bytes, buf, n, fmt, (int)channels);
        ok = output_write(o, bytes, nb);
        done += (unsigned long long)n;
        prog.update(done, total);
    }
    prog.finish();
    dk_destroy(eng);
    if (!output_commit(o))
        return EXIT_FAIL;
    char what[160];
    std::snprintf(what, sizeof what, "%s at %d bpm, %.2f s, %ld Hz %s %s",
                  count_of(loops, "loop").c_str(), (int)tempo, (double)total / (double)rate,
                  rate, channels == 1 ? "mono" : "stereo", fmt == WAV_S16 ? "s16" : "f32");
    summary("wrote " + o.name + ": " + what);
    return EXIT_OK;
}

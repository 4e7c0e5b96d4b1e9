// drumkit info: what a pattern file holds, with its step grid.
#include "cli.h"
#include "commands.h"

#include <cstdio>

namespace {

// Loads one pattern file and prints its contents to standard output. cmd_info gets two views of
// the file from load_pattern: the raw image, from which it reads the version and the announced
// event count, and the engine, which supplies what was actually loaded. Comparing the two reveals
// skipped records. The kit and event printers only query the engine, so they have to run before
// cmd_info destroys it.
const char *const HELP =
    "usage: drumkit info PATTERN.dat\n"
    "\n"
    "Prints the pattern's tempo, click and quantize switches, its swing when\n"
    "the pattern swings, the number of events, the kit (level, tune, decay and\n"
    "pan of each drum) when it differs from the default one, the 10 x 32 step\n"
    "grid (x: the instrument plays in that sixteenth-note step; events off the\n"
    "grid count for the nearest step) and every event: its tick (96 to the\n"
    "beat, 0 to 767), where it plays under the swing, its instrument and its\n"
    "velocity. The pattern file is read like the libretro core reads it: at\n"
    "most 16580 bytes; a longer file is reported and its further bytes are\n"
    "ignored.\n";

const char *on_off(int v) { return v ? "on" : "off"; }

// The kit, one row per drum, when any setting differs from its default.
void print_kit(const dk_engine *eng)
{
    // Indexed by parameter number, so the values must stay in the engine's parameter order. The
    // comparison below is exact: a level of 0.001 counts as changed and brings up the whole table,
    // although it prints as 0.00.
    static const float DEFAULT[DK_NUM_PARAMS] = {0.0f, 0.0f, 100.0f, 0.0f};
    bool plain = true;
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
void print_events(const dk_engine *eng)
{
    const int n = dk_event_count(eng);
    if (n == 0)
        return;
    // A swing of 50 leaves every event on its own tick, so the extra column would only repeat the
    // first one. The heading and the rows both depend on this flag and must change together.
    const bool swung = dk_swing(eng) != 50;
    std::printf(swung ? "\n tick  plays at  instrument  velocity\n"
                      : "\n tick  instrument  velocity\n");
    const dk_event *ev = dk_events(eng);
    for (int i = 0; i < n; i++) {
        std::printf("%5d  ", ev[i].tick);
        if (swung)
            std::printf("%8.2f  ", dk_swung_tick(eng, ev[i].tick));
        std::printf("%-10s  %8d", dk_inst_name[ev[i].inst], ev[i].vel);
        std::printf(ev[i].vel > 127 ? " (plays as 127)\n" : "\n");
    }
}

} // namespace

int cmd_info(int argc, char **argv)
{
    const char *cmd = "info";
    const char *in = nullptr;
    arg_walker a{argc, argv, cmd};
    while (a.next()) {
        if (a.flag("--help") || a.flag("-h")) {
            std::fputs(HELP, stdout);
            return EXIT_OK;
        }
        a.operand(in);
        if (a.bad)
            return EXIT_USAGE;
    }
    // The comma expression reports the error first and then yields the exit status.
    if (!in)
        return usage_error(cmd, "missing the pattern file"), EXIT_USAGE;

    std::vector<uint8_t> image;
    bool longer = false;
    dk_engine *eng = load_pattern(in, 8000, &image, &longer);
    if (!eng)
        return EXIT_FAIL;

    const int version = image[4] | image[5] << 8;
    // Little-endian, read from the image because the engine knows only what it kept. Bytes 0x10
    // 0x01 give 16 + 256 = 272.
    const int announced = image[9] | image[10] << 8;
    std::printf("file:      %s (version %d, %s%zu bytes)\n", in, version,
                longer ? "more than " : "", image.size());
    std::printf("tempo:     %d bpm\n", dk_bpm(eng));
    std::printf("click:     %s\n", on_off(dk_metronome(eng)));
    std::printf("quantize:  %s\n", on_off(dk_quantize(eng)));
    const int swing = dk_swing(eng);
    if (swing != 50)
        std::printf("swing:     %d %% (50 is straight)\n", swing);
    std::printf("events:    %d\n", dk_event_count(eng));
    if (announced != dk_event_count(eng))
        std::printf("note:      the file announces %d events; %d loaded (records that are\n"
                    "           missing, out of range or repeated, or past 4096, are skipped)\n",
                    announced, dk_event_count(eng));
    if (longer)
        std::printf("note:      the file is longer than %d bytes; the rest is ignored\n",
                    DK_MAX_IMAGE_BYTES);

    print_kit(eng);

    std::printf("\n         |1   2   3   4   |1   2   3   4   |\n");
    for (int inst = 0; inst < DK_NUM_INST; inst++) {
        // Bit s of the mask stands for step s, so the 32 steps fill the word exactly.
        uint32_t mask = dk_step_mask(eng, inst);
        // One row needs 32 marks, a bar line before steps 0 and 16, the closing one and the
        // terminator: 36 of the 64 bytes. The name column is 9 wide to line up with the ruler
        // above.
        char row[2 * DK_STEPS];
        int n = 0;
        for (int s = 0; s < DK_STEPS; s++) {
            if (s % 16 == 0)
                row[n++] = '|';
            row[n++] = (mask >> s & 1) ? 'x' : '.';
        }
        row[n++] = '|';
        row[n] = 0;
        std::printf("%-9s%s\n", dk_inst_name[inst], row);
    }

    print_events(eng);
    dk_destroy(eng);
    return EXIT_OK;
}

// drumkit info: what a pattern file holds, with its step grid.
#include "cli.h"
#include "commands.h"

#include <cstdio>

namespace {

const char *const HELP =
    "usage: drumkit info PATTERN.dat\n"
    "\n"
    "Prints the pattern's tempo, click and quantize switches, number of events\n"
    "and its 10 x 32 step grid (x: the instrument plays in that sixteenth-note\n"
    "step; events off the grid count for the nearest step). The pattern file\n"
    "is read like the libretro core reads it: at most 16395 bytes; a longer\n"
    "file is reported and its further bytes are ignored.\n";

const char *on_off(int v) { return v ? "on" : "off"; }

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
    if (!in)
        return usage_error(cmd, "missing the pattern file"), EXIT_USAGE;

    std::vector<uint8_t> image;
    bool longer = false;
    dk_engine *eng = load_pattern(in, 8000, &image, &longer);
    if (!eng)
        return EXIT_FAIL;

    const int version = image[4] | image[5] << 8;
    const int announced = image[9] | image[10] << 8;
    std::printf("file:      %s (version %d, %s%zu bytes)\n", in, version,
                longer ? "more than " : "", image.size());
    std::printf("tempo:     %d bpm\n", dk_bpm(eng));
    std::printf("click:     %s\n", on_off(dk_metronome(eng)));
    std::printf("quantize:  %s\n", on_off(dk_quantize(eng)));
    std::printf("events:    %d\n", dk_event_count(eng));
    if (announced != dk_event_count(eng))
        std::printf("note:      the file announces %d events; %d loaded (records that are\n"
                    "           missing, out of range or repeated, or past 4096, are skipped)\n",
                    announced, dk_event_count(eng));
    if (longer)
        std::printf("note:      the file is longer than %d bytes; the rest is ignored\n",
                    DK_MAX_IMAGE_BYTES);

    std::printf("\n         |1   2   3   4   |1   2   3   4   |\n");
    for (int inst = 0; inst < DK_NUM_INST; inst++) {
        uint32_t mask = dk_step_mask(eng, inst);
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
    dk_destroy(eng);
    return EXIT_OK;
}

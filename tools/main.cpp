// drumkit: command-line host of the drum engine. Bounces a pattern or a song
// to WAV, exports it as MIDI, imports a MIDI drum groove as patterns and a
// song, and describes a pattern file.
#include "cli.h"
#include "commands.h"
#include "file_io.h"

#include <cstdio>
#include <cstring>

namespace {

// Picks the command named by the first argument and passes the remaining ones on to it. main
// answers help and version requests itself, then looks the name up in COMMANDS and returns the
// chosen function's result as the exit status. A missing or unknown command ends in EXIT_USAGE.
const char *const HELP =
    "usage: drumkit COMMAND [options]   (drumkit COMMAND --help for details)\n"
    "\n"
    "commands:\n"
    "  render PATTERN.dat -o OUT.wav       play the loop, or the song in song\n"
    "                                      mode, into a WAV file (and one per\n"
    "                                      drum with --stems DIR)\n"
    "  export-midi PATTERN.dat -o OUT.mid  write the loop or the song as a MIDI\n"
    "                                      drum track\n"
    "  import-midi IN.mid -o PATTERN.dat   build patterns and a song from a MIDI\n"
    "                                      file\n"
    "  info PATTERN.dat                    tempo, switches, swing, kit, the\n"
    "                                      song, each pattern's step grid, the\n"
    "                                      steps that vary and the events\n"
    "\n"
    "-o - writes the output to standard output. drumkit --version prints the\n"
    "version.\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read, is malformed or\n"
    "cannot be written, 2 for a wrong command line. Output files are written\n"
    "under a temporary name and renamed when complete; an existing file is\n"
    "never left half-written and input files are never modified.\n";

struct command {
    const char *name;
    int (*run)(int, char **);
};

// Searched in order for an exact name. A new command needs a row here and its own lines in HELP,
// which is not built from this table.
const command COMMANDS[] = {
    {"render", cmd_render},
    {"export-midi", cmd_export_midi},
    {"import-midi", cmd_import_midi},
    {"info", cmd_info},
};

} // namespace

int main(int argc, char **argv)
{
    // The help goes to stderr here, as it answers a wrong command line; asked for, it goes to
    // stdout. The check also guarantees argv[1] for the comparisons below.
    if (argc < 2) {
        std::fputs(HELP, stderr);
        return EXIT_USAGE;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
        !std::strcmp(argv[1], "help")) {
        std::fputs(HELP, stdout);
        return EXIT_OK;
    }
    if (!std::strcmp(argv[1], "--version")) {
        std::puts("drumkit " DK_VERSION);
        return EXIT_OK;
    }
    // Has to come before the dispatch, so that the handlers are in place while a command runs.
    install_cleanup_handlers();
    // The program's name is dropped: drumkit info a.dat reaches cmd_info with argc 2 and info as
    // argv[0].
    for (const command &c : COMMANDS)
        if (!std::strcmp(argv[1], c.name))
            return c.run(argc - 1, argv + 1);
    std::fprintf(stderr, "drumkit: unknown command %s (see drumkit --help)\n", argv[1]);
    return EXIT_USAGE;
}

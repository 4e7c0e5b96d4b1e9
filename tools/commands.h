// The drumkit subcommands. Each takes its own arguments (argv[0] is the
// subcommand's name) and returns the process exit status.
#pragma once

#include <vector>

int cmd_render(int argc, char **argv);
int cmd_export_midi(int argc, char **argv);
int cmd_import_midi(int argc, char **argv);
int cmd_info(int argc, char **argv);

// Number of frames for `times` runs through the passes whose lengths in
// ticks `pass_ticks` holds, played in order, at the engine's tempo and
// rate: up to and including the frame in which the playhead wraps at the end
// of the last pass for the times-th time. Mirrors the engine's clock
// arithmetic exactly. Returns 0 when the count would exceed `limit`.
unsigned long long pass_frames(double bpm, double rate, const std::vector<int> &pass_ticks,
                               long times, unsigned long long limit);

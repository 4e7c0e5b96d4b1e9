// The drumkit subcommands. Each takes its own arguments (argv[0] is the
// subcommand's name) and returns the process exit status.
#pragma once

int cmd_render(int argc, char **argv);
int cmd_export_midi(int argc, char **argv);
int cmd_import_midi(int argc, char **argv);
int cmd_info(int argc, char **argv);

// Number of frames for `loops` passes of the loop at the engine's tempo and
// rate: up to and including the frame in which the playhead wraps for the
// loops-th time. Mirrors the engine's clock arithmetic exactly. Returns 0
// when the count would exceed `limit`.
unsigned long long loop_frames(double bpm, double rate, int loops, unsigned long long limit);

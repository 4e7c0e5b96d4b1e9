// Helpers shared by the drumkit subcommands: option parsing, messages and
// loading a pattern image into an engine.
#pragma once

#include "dk_engine.h"
#include "file_io.h"

#include <cstdint>
#include <string>
#include <vector>

// DK_MAX_IMAGE_BYTES as text, for the help texts.
#define DK_TEXT_OF(x) #x
#define DK_TEXT(x) DK_TEXT_OF(x)
#define MAX_IMAGE_TEXT DK_TEXT(DK_MAX_IMAGE_BYTES)

// Exit statuses.
enum { EXIT_OK = 0, EXIT_FAIL = 1, EXIT_USAGE = 2 };

// "drumkit: <file>: <what>" on stderr.
void file_error(const char *file, const std::string &what);
void file_warning(const char *file, const std::string &what);
// "drumkit <command>: <what> (see drumkit <command> --help)" on stderr.
void usage_error(const char *command, const std::string &what);

// Walks one subcommand's arguments. Options are "--name VALUE" or
// "--name=VALUE"; "-o FILE" is the output; one bare word is the input.
struct arg_walker {
    int argc;
    char **argv;
    const char *command;
    int i = 0;
    const char *value = nullptr;
    bool bad = false;  // set after a usage error has been printed

    // Next argument, or nullptr at the end.
    const char *next();
    // True when the current argument is option `name`; then `value` holds
    // its value (a missing value is a usage error).
    bool option(const char *name);
    // True when the current argument is the flag `name` (no value).
    bool flag(const char *name) const;
    // Any other argument: the first bare word becomes `input`; an unknown
    // option or a second word is a usage error (printed, `bad` set).
    void operand(const char *&input);
};

// Strict number parsing: the whole text must be a number within [lo, hi].
bool parse_int(const char *text, long lo, long hi, long &out);
bool parse_seconds(const char *text, double lo, double hi, double &out);

// Reads a pattern file as the libretro core does (at most DK_MAX_IMAGE_BYTES)
// and loads it into a new engine at `rate`. Prints the error and returns
// nullptr when the file cannot be read or the engine rejects the image;
// warns when the file is longer than an image can be.
dk_engine *load_pattern(const char *path, double rate, std::vector<uint8_t> *image = nullptr,
                        bool *longer = nullptr);

// "drumkit: <what>" on stderr: the one-line report of a finished command.
void summary(const std::string &what);

// "N word" or "N words": "1 note", "3 notes"; or with its own plural:
// "1 entry", "3 entries".
std::string count_of(long long n, const char *word);
std::string count_of(long long n, const char *one, const char *many);

// An output named on the command line: a file that appears only when complete
// (see out_file), or standard output for "-".
struct output {
    out_file file;
    bool to_stdout = false;
    bool failed = false;
    std::string name;  // for messages: the path, or "standard output"
};
// Each prints its own error and returns false on failure.
bool output_open(output &o, const char *path);
bool output_write(output &o, const void *data, size_t size);
bool output_commit(output &o);
// output_commit in two halves, for outputs that should appear together:
// finish all (everything written and flushed; standard output is complete
// after this), then publish all (files renamed into place).
bool output_finish(output &o);
bool output_publish(output &o);
// Gives up: a file output is removed, the target left as it was.
void output_abort(output &o);

// Writes `size` bytes to `path` ("-": standard output) through a temporary
// file; prints the error and returns false on failure (the target is then
// left as it was).
bool write_whole_file(const char *path, const void *data, size_t size);

// Refuses (with a message) an output that names the input file; standard
// output ("-") always differs.
bool output_differs(const char *input, const char *output);

// Checks that a command got its input and its -o output and that they are
// different files; prints the problem. Returns EXIT_OK or the exit status.
int check_files(const char *command, const char *input, const char *input_what,
                const char *output, const char *output_what);

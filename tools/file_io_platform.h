// What the output files need from the platform: the calls that differ between
// POSIX and Windows, in file_io_<platform>.cpp. file_io.cpp builds the
// all-or-nothing output on them; out_open is per platform as a whole, since
// making a temporary file safely differs throughout.
#pragma once

#include <cstdio>
#include <string>

// The temporary files being written, for the interrupt handlers: a render
// with stems has one per drum besides the mix. Fixed storage, so a handler
// touches no heap; slot i reads as "" while free.
constexpr int MAX_PENDING = 16;
void add_pending(const std::string &tmp_path);
void drop_pending(const std::string &tmp_path);
const char *pending_temp(int i);

// "what: reason" for an errno value.
std::string reason(const char *what, int e);

// Writes the file's buffered data through to the disk: 0, or an errno value.
int sync_to_disk(FILE *f);

// Moves `from` over `to`, replacing it atomically. On failure sets `err` to
// "cannot rename the finished file into place: ..." and returns false.
bool replace_file(const char *from, const char *to, std::string &err);

// Removes a file; failures are ignored (used to drop a temporary file).
void remove_file(const char *path);

// File handling for the drumkit tool: bounded reads of input files and output
// files that appear only when complete (written under a temporary name in the
// target directory, flushed, synced and renamed over the target).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reads up to `limit` bytes of `path` into `data`. `longer` tells whether the
// file holds more than `limit` bytes. On failure returns false and sets `err`
// to a short reason ("cannot open: No such file or directory").
bool read_file(const char *path, size_t limit, std::vector<uint8_t> &data,
               bool &longer, std::string &err);

// True when both paths exist and name the same file (also through links).
bool same_file(const char *a, const char *b);

struct out_file {
    std::string path;      // final name
    std::string tmp_path;  // temporary name while writing
    FILE *f = nullptr;
    int error = 0;         // errno of the first failed write, 0 if none
};

// Creates the temporary file next to `path`. Refuses a target that exists and
// is not a regular file (a directory, a device).
bool out_open(out_file &o, const char *path, std::string &err);

// Appends bytes; after the first failure every later call returns false and
// the failure is reported by out_commit.
bool out_write(out_file &o, const void *data, size_t size);

// Flushes, syncs and closes the temporary file and renames it to the final
// name. On any failure the temporary file is removed and false returned.
bool out_commit(out_file &o, std::string &err);

// The two halves of out_commit, for files that should appear together: finish
// every one of them first, then publish them. out_finish flushes, syncs and
// closes the temporary file (on failure it is removed and false returned);
// out_publish renames the finished file into place (on failure it is
// removed and false returned).
bool out_finish(out_file &o, std::string &err);
bool out_publish(out_file &o, std::string &err);

// Closes and removes the temporary file; the target is left as it was.
void out_abort(out_file &o);

// Makes the directory `path` unless it is one already; its parent must exist.
// `created` tells whether this call made it. On failure sets `err` ("exists
// and is not a directory", "cannot create: ...") and returns false.
bool make_directory(const char *path, bool &created, std::string &err);

// Removes an empty directory; failures are ignored.
void remove_directory(const char *path);

// True when `path` exists (as anything).
bool path_exists(const char *path);

// Removes a pending temporary file when the process is interrupted
// (SIGINT, SIGTERM, SIGHUP; Ctrl+C and closing the console on Windows);
// makes writes past a file size limit fail instead of raising SIGXFSZ.
void install_cleanup_handlers();

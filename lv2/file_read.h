// Reading a pattern file for the LV2 file parameter: the one call whose form
// differs between systems; file_read_posix.cpp and file_read_win.cpp
// implement it and the build picks one. Paths are UTF-8, as LV2 hosts pass
// them.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for a reason given by read_pattern_file, terminator included.
constexpr size_t FILE_REASON_BYTES = 120;

// Reads the whole of the regular file at `path` into buf when it holds at
// most `capacity` bytes. Returns its size, or -1 with a short reason in
// `reason` (no such file, not a regular file, too large for a pattern...).
// Devices, pipes and directories are refused before anything is read from
// them, and a file that grows past `capacity` while it is read is too large.
long read_pattern_file(const char *path, uint8_t *buf, size_t capacity,
                       char (&reason)[FILE_REASON_BYTES]);

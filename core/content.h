// Content the frontend opens: a song (a Standard MIDI File) or a pattern
// file, and the pattern file in the save directory that keeps it. Like
// core.h, everything here is fixed-size, zero when the library is loaded,
// and used only from the frontend's thread.
#pragma once

#include <cstddef>

struct retro_game_info;

// The extensions the core opens, as retro_get_system_info and the info file
// list them.
#define CONTENT_EXTENSIONS "mid|midi|dkp"

// In retro_load_game. Without content (no info, or one with neither path
// nor data) nothing changes: the pattern file is tindermoss-drumkit.dat.
// A song (.mid, .midi: imported as `drumkit import-midi` imports it) or a
// pattern file (.dkp: the pattern image) becomes the pattern, kept from
// then on in a pattern file of its own in the save directory (see
// content.cpp for its name and for which wins when it exists). Anything
// else is refused with a message, and then nothing has changed: another
// extension, an empty file, a damaged song or one without drum notes, a
// pattern image the engine refuses, a name too long for the save
// directory.
bool content_open(const retro_game_info *info);

// ---- The opened content's pattern file (persist.cpp) ---------------------------

// The longest file name of an opened content's pattern file, with its end.
constexpr size_t DOCUMENT_NAME_BYTES = 256;

// Whether `name` in the save directory is a path the core can hold (also
// true without a save directory, when nothing is kept).
bool persist_document_fits(const char *name);
// `name` in the save directory becomes the pattern file. When it exists and
// the engine takes it, it is the pattern (what the engine held is
// replaced); when it exists and is refused, the pattern stays and the
// first frame tells so (the first change replaces the file); when there is
// none, the pattern is written there in the first frame that stands.
void persist_open_document(const char *name);

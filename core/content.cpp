// Content: a song (a Standard MIDI File, .mid or .midi) or a pattern file
// (.dkp, the pattern image) opened through the frontend becomes the pattern.
// A song is imported exactly as `drumkit import-midi SONG -o FILE` imports
// it (the same import, import/, with its default options), in static room
// for the largest song the core opens; a pattern file is loaded as it is.
//
// The opened file is never written. Its pattern is kept in the save
// directory under the content's file name and the CRC-32 of its bytes,
// "song.mid-1a2b3c4d.dat": opening the same file again brings back that
// pattern with every change made to it, and a file changed since (other
// bytes, another checksum) opens afresh from what it now holds, leaving the
// pattern file of its earlier version where it was. The name keeps the
// content's own (directories stripped, characters a file name cannot hold
// on some system replaced), so it stays inside the save directory and
// never meets tindermoss-drumkit.dat, which has no checksum.
#include "content.h"
#include "core.h"
#include "libretro_api.h"
#include "session.h"

#include "midi_import.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using namespace midi_import;

enum ContentKind { SONG, PATTERN_FILE };

struct ExtensionKind {
    const char *ext;  // in lower case
    ContentKind kind;
};
const ExtensionKind KINDS[] = {{"mid", SONG}, {"midi", SONG}, {"dkp", PATTERN_FILE}};

// The largest song the core opens: more drum notes or time signatures than
// this (the import's room, in static storage) are refused.
constexpr size_t MAX_SONG_NOTES = 32768;
constexpr size_t MAX_SONG_METERS = 1024;
// The content's name kept in its pattern file's name, in bytes; what is
// longer is cut (the checksum still tells the files apart).
constexpr size_t NAME_KEPT_BYTES = 200;
constexpr size_t FILE_NAME_BYTES = 1024;

kept_note song_notes[MAX_SONG_NOTES];
midi_meter song_meters[MAX_SONG_METERS];
meter_section song_sections[MAX_SONG_METERS + 1];
import_result song;
uint8_t song_image[IMPORT_IMAGE_BYTES];

// CRC-32 (the polynomial of zip and PNG), a byte at a time from a table.
struct CrcTable {
    uint32_t v[256];
};
constexpr CrcTable make_crc_table()
{
    CrcTable t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t.v[i] = c;
    }
    return t;
}
constexpr CrcTable CRC_TABLE = make_crc_table();

uint32_t crc32(const uint8_t *p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++)
        c = CRC_TABLE.v[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (lower(*a) != lower(*b))
            return false;
    return *a == *b;
}

// What follows the last directory separator of either kind.
const char *last_component(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

// The content's file name without directories ("song.mid"): from
// GET_GAME_INFO_EXT's name and extension where the frontend has it, else
// from the path. Empty when neither is known.
void content_file_name(const retro_game_info *info, char (&out)[FILE_NAME_BYTES])
{
    const retro_game_info_ext *ext = nullptr;
    out[0] = '\0';
    if (env_cb(RETRO_ENVIRONMENT_GET_GAME_INFO_EXT, &ext) && ext && ext->name && ext->ext)
        std::snprintf(out, sizeof out, "%s%s%s", last_component(ext->name), ext->ext[0] ? "." : "",
                      ext->ext);
    else if (info->path)
        std::snprintf(out, sizeof out, "%s", last_component(info->path));
}

// The kind its extension names; false for none of them.
bool kind_of(const char *file, ContentKind &kind)
{
    const char *dot = std::strrchr(file, '.');
    for (const ExtensionKind &k : KINDS)
        if (dot && same_ignoring_case(dot + 1, k.ext)) {
            kind = k.kind;
            return true;
        }
    return false;
}

// A name Windows keeps for a device, whatever follows its first dot.
bool device_name(const char *file)
{
    static const char *const DEVICES[] = {"con", "prn", "aux", "nul"};
    static const char *const NUMBERED[] = {"com", "lpt"};
    size_t n = 0;
    while (file[n] && file[n] != '.')
        n++;
    char base[5] = {};
    if (n < 3 || n > 4)
        return false;
    for (size_t i = 0; i < n; i++)
        base[i] = lower(file[i]);
    for (const char *d : DEVICES)
        if (n == 3 && std::strcmp(base, d) == 0)
            return true;
    for (const char *d : NUMBERED)
        if (n == 4 && std::strncmp(base, d, 3) == 0 && base[3] >= '1' && base[3] <= '9')
            return true;
    return false;
}

// The pattern file's name for content `file` whose bytes have checksum
// `crc`: the name with control characters and <>:"|?* as '_', cut after
// NAME_KEPT_BYTES at the start of a character, with a '_' before a device
// name, then "-", the checksum in hex and ".dat".
void document_name(const char *file, uint32_t crc, char (&out)[DOCUMENT_NAME_BYTES])
{
    // A character cut short would not be UTF-8: the cut moves back to the
    // start of the character it falls in.
    size_t keep = std::strlen(file);
    if (keep > NAME_KEPT_BYTES) {
        keep = NAME_KEPT_BYTES;
        while (keep > 0 && ((unsigned char)file[keep] & 0xC0) == 0x80)
            keep--;
    }
    size_t n = 0;
    if (device_name(file))
        out[n++] = '_';
    for (size_t i = 0; i < keep; i++) {
        const unsigned char c = (unsigned char)file[i];
        out[n++] = c < 0x20 || c == 0x7F || std::strchr("<>:\"|?*", c) ? '_' : (char)c;
    }
    std::snprintf(out + n, sizeof out - n, "-%08x.dat", (unsigned)crc);
}

void log_warning(void *ctx, const char *text)
{
    if (log_cb)
        log_cb(RETRO_LOG_WARN, "drumkit: %s: %s\n", static_cast<const char *>(ctx), text);
}

// A song's pattern image into song_image: its size, or 0 with the reason
// in `why`.
size_t import_song(const char *file, const uint8_t *data, size_t size, report_text &why)
{
    if (size > MAX_MIDI_BYTES) {
        report(why, "larger than 64 MiB; not a drum groove");
        return 0;
    }
    const import_storage room = {song_notes, MAX_SONG_NOTES, song_meters, song_sections,
                                 MAX_SONG_METERS};
    const warning_sink warnings = {const_cast<char *>(file), log_warning};
    switch (import_midi(data, size, DEFAULT_IMPORT, room, warnings, song)) {
    case IMPORT_DONE:
        break;
    case IMPORT_NEEDS_ROOM:
        report(why, "more than %llu drum notes or %llu time signatures",
               (unsigned long long)MAX_SONG_NOTES, (unsigned long long)MAX_SONG_METERS);
        return 0;
    case IMPORT_UNREADABLE:
    case IMPORT_UNCUT:
        why = song.err;
        return 0;
    }
    if (song.plan.imported == 0) {
        report(why, "no note maps to a drum");
        return 0;
    }
    const size_t n = build_image(song.plan, song.song_mode, song.tempo, song_image, sizeof song_image);
    if (n == 0)
        report(why, "its patterns do not fit");
    return n;
}

bool refuse(const char *file, const char *why)
{
    message(MSG_FILE_REFUSED, "%s not opened: %s", file[0] ? file : "Content", why);
    return false;
}

}  // namespace

bool content_open(const retro_game_info *info)
{
    if (!info || (!info->path && !info->data))
        return true;
    char file[FILE_NAME_BYTES];
    content_file_name(info, file);
    ContentKind kind;
    if (!kind_of(file, kind))
        return refuse(file, "not a song (.mid, .midi) or a pattern file (.dkp)");
    const uint8_t *data = static_cast<const uint8_t *>(info->data);
    if (!data || info->size == 0)
        return refuse(file, "the file is empty");
    if (!eng)
        return refuse(file, "out of memory");

    char name[DOCUMENT_NAME_BYTES];
    document_name(file, crc32(data, info->size), name);
    if (!persist_document_fits(name))
        return refuse(file, "the save directory's path is too long for its pattern file");

    const uint8_t *image = data;
    size_t bytes = info->size;
    if (kind == SONG) {
        report_text why;
        image = song_image;
        bytes = import_song(file, data, info->size, why);
        if (bytes == 0)
            return refuse(file, why.text);
    }
    // The engine checks the whole image first and changes nothing for one
    // it refuses.
    if (!dk_load(eng, image, bytes))
        return refuse(file, "not a pattern this version reads");
    persist_open_document(name);
    if (log_cb)
        log_cb(RETRO_LOG_INFO, "drumkit: opened %s, kept as %s\n", file, name);
    return true;
}

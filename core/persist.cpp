// Pattern persistence: the pattern image (events, tempo, click and quantise)
// lives in tindermoss-drumkit.dat in the frontend's save directory, or with
// content opened, in the content's own pattern file there (content.cpp). It
// is read once at start-up (or when the content opens), written 29 frames
// after the last change, and written at unload and shut-down when the file
// does not hold the last change yet.
// Changes are detected only through the engine's revision counter.
//
// The countdown is part of the save state and runs the same whatever the
// disk does; the write itself happens only in a final frame (see replay.cpp),
// never in a frame run again nor in run-ahead's second instance. A state the
// player loads (or rewind) counts as a change, so the file follows it.
#include "content.h"
#include "core.h"
#include "libretro_api.h"
#include "platform.h"
#include "session.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t IMAGE_BYTES = DK_MAX_IMAGE_BYTES;
constexpr size_t PATH_BYTES = 1024;
constexpr const char *DEFAULT_FILE = "tindermoss-drumkit.dat";  // without content

}  // namespace

char save_path[PATH_BYTES];  // empty: persistence is off
int32_t saved_rev;           // the revision the file is known to hold
int32_t last_rev;            // the revision seen by the previous frame
int32_t dirty_frames;        // frames until the automatic write

namespace {

unsigned char load_buf[IMAGE_BYTES];
unsigned char save_buf[IMAGE_BYTES];
// The image is written here first and renamed over the file only when it is
// complete on disk, so a failed write never costs the previous pattern.
char tmp_path[PATH_BYTES + 4];
// The file may lag the pattern although the revision says it does not: a
// loaded state brought another pattern, or netplay replayed a write. Then
// the image is compared with the file's and written only when it differs.
bool file_behind;
uint64_t written_frame;  // the frame of the last write
// save_buf holds what the file holds: this run wrote it last.
bool disk_known;
size_t disk_bytes;
bool refused_file;       // the file found at start-up was no pattern (told once)
bool save_failing;       // the last write failed (told once per run of failures)

// The frontend's save directory, or null without one.
const char *save_directory()
{
    const char *dir = nullptr;
    if (env_cb(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, &dir) && dir && dir[0])
        return dir;
    return nullptr;
}

// `name` in `dir` into `path`; false when the whole path does not fit.
bool path_fits(char (&path)[PATH_BYTES], const char *dir, const char *name)
{
    int n = std::snprintf(path, sizeof path, "%s/%s", dir, name);
    return n >= 0 && (size_t)n < sizeof path;
}

// The pattern file and its temporary twin. A path cut short would name
// another file: without the whole path nothing is read or written in this
// run.
bool set_paths(const char *dir, const char *name)
{
    if (!path_fits(save_path, dir, name)) {
        save_path[0] = '\0';
        return false;
    }
    std::snprintf(tmp_path, sizeof tmp_path, "%s.tmp", save_path);
    return true;
}

// A new start: nothing written or pending, the engine's revision saved.
void counts_start()
{
    saved_rev = last_rev = dk_revision(eng);
    dirty_frames = 0;
    file_behind = save_failing = refused_file = disk_known = false;
    written_frame = 0;
}

// Loads the pattern file into the engine; false when there is none to read.
bool read_pattern_file()
{
    FILE *f = platform_fopen(save_path, "rb");
    if (!f)
        return false;
    size_t got = std::fread(load_buf, 1, sizeof load_buf, f);
    std::fclose(f);
    // A rejected image leaves the pattern as it was (and is told in the
    // first frame).
    refused_file = !dk_load(eng, load_buf, got);
    saved_rev = last_rev = dk_revision(eng);
    return true;
}

bool write_image(size_t n)
{
    FILE *f = platform_fopen(tmp_path, "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(save_buf, 1, n, f) == n;
    ok = ok && platform_sync(f);
    if (std::fclose(f) != 0)
        ok = false;
    if (ok && !platform_replace(tmp_path, save_path))
        ok = false;
    if (!ok)
        platform_remove(tmp_path);
    return ok;
}

// Whether the file holds exactly the current pattern (load_buf, free after
// start-up, takes the image to compare).
bool file_holds_pattern()
{
    const size_t n = dk_save(eng, load_buf, sizeof load_buf);
    return disk_known && n == disk_bytes && std::memcmp(load_buf, save_buf, n) == 0;
}

}  // namespace

void persist_start()
{
    // The new engine's state counts as saved until it changes. (A second start
    // in the same process must not inherit the previous engine's revision and
    // write defaults over a file that merely could not be read.)
    counts_start();
    const char *dir = save_directory();
    if (dir)
        set_paths(dir, DEFAULT_FILE);
    if (!save_path[0])
        return;
    read_pattern_file();
}

bool persist_document_fits(const char *name)
{
    const char *dir = save_directory();
    char path[PATH_BYTES];
    return !dir || path_fits(path, dir, name);
}

void persist_open_document(const char *name)
{
    counts_start();
    const char *dir = save_directory();
    save_path[0] = '\0';
    if (!dir || !set_paths(dir, name))
        return;
    // A document opened for the first time is kept from its first frame on.
    if (!read_pattern_file())
        file_behind = true;
}

bool pattern_unsaved() { return eng && (dk_revision(eng) != saved_rev || file_behind); }

void save_pattern()
{
    if (!save_path[0] || !eng || second_instance())
        return;
    size_t n = dk_save(eng, save_buf, sizeof save_buf);
    if (n > sizeof save_buf)
        return;  // the store never holds more than fits
    disk_known = false;
    if (write_image(n)) {
        saved_rev = dk_revision(eng);
        file_behind = save_failing = false;
        written_frame = frame_number;
        disk_known = true;
        disk_bytes = n;
        if (log_cb)
            log_cb(RETRO_LOG_DEBUG, "drumkit: wrote %s (%zu bytes)\n", save_path, n);
    } else if (!save_failing) {
        save_failing = true;
        message(MSG_SAVE_FAILED, "Pattern not saved: %s could not be written (trying again)",
                save_path);
    }
}

void persist_frame()
{
    if (!eng)
        return;
    int32_t rev = dk_revision(eng);
    if (rev != last_rev) {
        last_rev = rev;
        dirty_frames = SAVE_DELAY_FRAMES;
    }
    if (dirty_frames > 0)
        dirty_frames--;
    if (!frame_final())
        return;
    if (refused_file) {
        refused_file = false;
        message(MSG_FILE_REFUSED,
                "Pattern file not loaded (not a pattern this version reads): the first change replaces it");
    }
    if (dirty_frames == 0 && pattern_unsaved()) {
        if (file_behind && file_holds_pattern()) {
            file_behind = false;
            saved_rev = dk_revision(eng);
        } else {
            save_pattern();  // on failure, tried again next frame
        }
    }
}

void persist_state_replaced()
{
    last_rev = dk_revision(eng);
    dirty_frames = SAVE_DELAY_FRAMES;
    file_behind = true;
}

void persist_went_back(uint64_t frame)
{
    if (written_frame > frame)
        file_behind = true;
}

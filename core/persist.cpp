// Pattern persistence: the pattern image (events, tempo, click and quantise)
// lives in tindermoss-drumkit.dat in the frontend's save directory. It is read
// once at start-up, written 29 frames after the last change, and written at
// unload and shut-down when the file does not hold the last change yet.
// Changes are detected only through the engine's revision counter.
#include "core.h"
#include "libretro_api.h"
#include "platform.h"

#include <cstdio>

namespace {

constexpr int32_t SAVE_DELAY_FRAMES = 30;  // reload value: the write lands 29 frames later
constexpr size_t IMAGE_BYTES = DK_MAX_IMAGE_BYTES;
constexpr size_t PATH_BYTES = 1024;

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

}  // namespace

void persist_start()
{
    // The new engine's state counts as saved until it changes. (A second start
    // in the same process must not inherit the previous engine's revision and
    // write defaults over a file that merely could not be read.)
    saved_rev = dk_revision(eng);
    const char *dir = nullptr;
    if (env_cb(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, &dir) && dir && dir[0]) {
        int n = std::snprintf(save_path, sizeof save_path, "%s/tindermoss-drumkit.dat", dir);
        // A path cut short would name another file: without the whole path
        // nothing is read or written in this run.
        if (n < 0 || (size_t)n >= sizeof save_path)
            save_path[0] = '\0';
        else
            std::snprintf(tmp_path, sizeof tmp_path, "%s.tmp", save_path);
    }
    if (!save_path[0])
        return;

    FILE *f = platform_fopen(save_path, "rb");
    if (!f)
        return;
    size_t got = std::fread(load_buf, 1, sizeof load_buf, f);
    std::fclose(f);
    dk_load(eng, load_buf, got);  // a rejected image leaves the defaults
    saved_rev = dk_revision(eng);
}

void save_pattern()
{
    if (!save_path[0] || !eng)
        return;
    size_t n = dk_save(eng, save_buf, sizeof save_buf);
    if (n > sizeof save_buf)
        return;  // the store never holds more than fits
    if (write_image(n))
        saved_rev = dk_revision(eng);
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
    if (rev != saved_rev) {
        dirty_frames--;
        if (dirty_frames <= 0)
            save_pattern();  // on failure, tried again next frame
    }
}

// The pattern file parameter. run() hands the path to the host's worker;
// work() reads the file off the audio thread and checks it on a scratch
// engine (created there on first use); work_response() (in the audio
// context) loads the checked bytes into the playing engine, which does not
// allocate. One file is read at
// a time; a path set meanwhile waits, and only the latest one is kept.
#include "file_read.h"
#include "plugin.h"

#include <cstring>

namespace {

// Copies a string, cut to fit, always terminated.
template <size_t N> void copy_text(char (&dst)[N], const char *src)
{
    const size_t n = strnlen(src, N - 1);
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

void fail(Plugin *p, const char *path, const char *reason)
{
    copy_text(p->error_path, path);
    copy_text(p->error_reason, reason);
    p->reply_error = true;
}

void start(Plugin *p)
{
    p->pending = false;
    if (!p->schedule) {
        fail(p, p->requested, "the host offers no worker to read files");
        return;
    }
    const uint32_t len = (uint32_t)std::strlen(p->requested) + 1;
    if (p->schedule->schedule_work(p->schedule->handle, len, p->requested) != LV2_WORKER_SUCCESS) {
        fail(p, p->requested, "the host's worker refused the request");
        return;
    }
    p->busy = true;
}

LV2_Worker_Status work(LV2_Handle h, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle handle, uint32_t size, const void *data)
{
    Plugin *p = static_cast<Plugin *>(h);
    FileResult r{};
    char path[MAX_PATH_BYTES];
    const uint32_t n = size < sizeof path ? size : (uint32_t)sizeof path - 1;
    std::memcpy(path, data, n);
    path[n] = 0;

    char read_reason[FILE_REASON_BYTES];
    const char *reason = nullptr;
    const long got = read_pattern_file(path, p->file_buf, sizeof p->file_buf, read_reason);
    if (got < 0) {
        reason = read_reason;
    } else {
        const dkp::ImageCheck check = dkp::check_image(&p->scratch, p->file_buf, (size_t)got);
        if (check == dkp::IMAGE_NO_MEMORY)
            reason = "out of memory";
        else if (check == dkp::IMAGE_INVALID)
            reason = "not a valid pattern image";
    }
    if (reason) {
        lv2_log_error(&p->logger, "drumkit: cannot load %s: %s\n", path, reason);
        copy_text(r.reason, reason);
    } else {
        r.ok = 1;
        r.size = (uint32_t)got;
    }
    return respond(handle, sizeof r, &r);
}

LV2_Worker_Status work_response(LV2_Handle h, uint32_t size, const void *data)
{
    Plugin *p = static_cast<Plugin *>(h);
    FileResult r{};
    std::memcpy(&r, data, size < sizeof r ? size : sizeof r);
    r.reason[sizeof r.reason - 1] = 0;
    p->busy = false;
    if (!r.ok) {
        fail(p, p->requested, r.reason);
        return LV2_WORKER_SUCCESS;
    }
    if (!dkp::load_image(&p->inst, p->file_buf, r.size)) {
        fail(p, p->requested, "not a valid pattern image");
        return LV2_WORKER_SUCCESS;
    }
    std::memcpy(p->file_path, p->requested, sizeof p->file_path);
    p->reply_file = true;
    return LV2_WORKER_SUCCESS;
}

} // namespace

void file_request(Plugin *p, const char *path, uint32_t len)
{
    // The atom body may or may not hold the terminating zero.
    uint32_t n = 0;
    while (n < len && path[n])
        n++;
    char *dst = p->busy ? p->pending_path : p->requested;
    if (n == 0 || n >= (uint32_t)MAX_PATH_BYTES) {
        char shown[64];
        const uint32_t m = n < sizeof shown - 1 ? n : (uint32_t)sizeof shown - 1;
        std::memcpy(shown, path, m);
        shown[m] = 0;
        fail(p, shown, n == 0 ? "empty path" : "path too long");
        return;
    }
    std::memcpy(dst, path, n);
    dst[n] = 0;
    if (p->busy)
        p->pending = true;
    else
        start(p);
}

void file_start_pending(Plugin *p)
{
    std::memcpy(p->requested, p->pending_path, sizeof p->requested);
    start(p);
}

const LV2_Worker_Interface worker_interface = {work, work_response, nullptr};

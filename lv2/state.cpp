// The pattern in the host's session: the engine's pattern image (tempo and
// switches included) stored as one portable chunk property.
//
// A host may save while run() plays, so save() never reads the engine: run()
// keeps a copy of the image, rewritten whenever the pattern or the tempo
// changed, under a sequence lock that save() reads it through.
#include "plugin.h"

#include <cstring>

void snapshot_update(Plugin *p, bool always)
{
    const int rev = dk_revision(p->eng);
    const int bpm = dk_bpm(p->eng);
    if (!always && rev == p->snap_revision && bpm == p->snap_bpm)
        return;
    const uint32_t s = p->snap_seq.load(std::memory_order_relaxed);
    p->snap_seq.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    p->snap_size = dk_save(p->eng, p->snap, sizeof p->snap);
    p->snap_seq.store(s + 2, std::memory_order_release);
    p->snap_revision = rev;
    p->snap_bpm = bpm;
}

namespace {

size_t snapshot_read(Plugin *p, uint8_t *dst)
{
    for (;;) {
        const uint32_t s1 = p->snap_seq.load(std::memory_order_acquire);
        if (s1 & 1u)
            continue;
        const size_t n = p->snap_size;
        std::memcpy(dst, p->snap, n <= sizeof p->snap ? n : 0);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (p->snap_seq.load(std::memory_order_relaxed) == s1 && n <= sizeof p->snap)
            return n;
    }
}

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle,
                      uint32_t, const LV2_Feature *const *)
{
    Plugin *p = static_cast<Plugin *>(h);
    const size_t n = snapshot_read(p, p->save_buf);
    return store(handle, p->uris.dk_pattern, p->save_buf, n, p->uris.atom_Chunk,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle handle, uint32_t, const LV2_Feature *const *)
{
    Plugin *p = static_cast<Plugin *>(h);
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void *data = retrieve(handle, p->uris.dk_pattern, &size, &type, &flags);
    LV2_State_Status status = LV2_STATE_SUCCESS;
    if (!data) {
        lv2_log_warning(&p->logger, "drumkit: the saved state holds no pattern; keeping the current one\n");
        status = LV2_STATE_ERR_NO_PROPERTY;
    } else if (type != p->uris.atom_Chunk) {
        lv2_log_error(&p->logger, "drumkit: the saved pattern has the wrong type; keeping the current one\n");
        status = LV2_STATE_ERR_BAD_TYPE;
    } else if (!dk_load(p->eng, data, size)) {
        lv2_log_error(&p->logger, "drumkit: the saved pattern is damaged (%zu bytes); keeping the current one\n", size);
        status = LV2_STATE_ERR_UNKNOWN;
    }
    p->force_controls = true;
    snapshot_update(p, true);
    return status;
}

} // namespace

const LV2_State_Interface state_interface = {save, restore};

// The pattern in the host's session: the engine's pattern image (tempo and
// switches included) stored as one portable chunk property.
//
// A host may save while run() plays, and some restore while it plays (Ardour
// loads a preset into the running plugin), so neither touches the playing
// engine. save() reads the image posted and not yet played, else the
// layer's snapshot of the image. restore() checks the image on a scratch
// engine of its own and posts it to the layer's mailbox; run() loads it at
// the start of its next block, where the controls then apply again as after
// any loaded pattern. That is also why the plugin declares
// state:threadSafeRestore: restore() shares nothing with run() but the
// mailbox, whose posting never makes run() wait.
#include "plugin.h"

namespace {

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle,
                      uint32_t, const LV2_Feature *const *)
{
    Plugin *p = static_cast<Plugin *>(h);
    size_t n = dkp::mailbox_peek(&p->inst, p->save_buf);
    if (n == 0)
        n = dkp::snapshot_read(&p->inst, p->save_buf);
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
    if (!data) {
        lv2_log_warning(&p->logger, "drumkit: the saved state holds no pattern; keeping the current one\n");
        return LV2_STATE_ERR_NO_PROPERTY;
    }
    if (type != p->uris.atom_Chunk) {
        lv2_log_error(&p->logger, "drumkit: the saved pattern has the wrong type; keeping the current one\n");
        return LV2_STATE_ERR_BAD_TYPE;
    }
    // The engine would take an image with bytes behind its end, which the
    // mailbox has no room for: refused rather than lost.
    if (size > DK_MAX_IMAGE_BYTES) {
        lv2_log_error(&p->logger, "drumkit: the saved pattern is too large (%lu bytes); keeping the current one\n",
                      (unsigned long)size);
        return LV2_STATE_ERR_UNKNOWN;
    }
    // The scratch engine exists since instantiation: the check allocates
    // nothing and answers only whether the engine takes the image.
    if (dkp::check_image(&p->restore_scratch, data, size) != dkp::IMAGE_OK) {
        // %lu rather than %zu: the host formats the message, and older
        // Windows C runtimes know no z modifier.
        lv2_log_error(&p->logger, "drumkit: the saved pattern is damaged (%lu bytes); keeping the current one\n",
                      (unsigned long)size);
        return LV2_STATE_ERR_UNKNOWN;
    }
    dkp::mailbox_post(&p->inst, data, size);
    return LV2_STATE_SUCCESS;
}

} // namespace

const LV2_State_Interface state_interface = {save, restore};

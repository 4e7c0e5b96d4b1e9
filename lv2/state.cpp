// The pattern in the host's session: the engine's pattern image (tempo and
// switches included) stored as one portable chunk property.
//
// A host may save while run() plays, so save() never reads the engine: it
// reads the layer's snapshot of the image.
#include "plugin.h"

#include <cstring>

namespace {

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle,
                      uint32_t, const LV2_Feature *const *)
{
    Plugin *p = static_cast<Plugin *>(h);
    const size_t n = dkp::snapshot_read(&p->inst, p->save_buf);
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
    } else if (!dk_load(p->inst.eng, data, size)) {
        // %lu rather than %zu: the host formats the message, and older
        // Windows C runtimes know no z modifier.
        lv2_log_error(&p->logger, "drumkit: the saved pattern is damaged (%lu bytes); keeping the current one\n",
                      (unsigned long)size);
        status = LV2_STATE_ERR_UNKNOWN;
    }
    // Whatever came of it, the controls apply again at the next run.
    p->inst.force_controls = true;
    dkp::snapshot_update(&p->inst, true);
    return status;
}

} // namespace

const LV2_State_Interface state_interface = {save, restore};

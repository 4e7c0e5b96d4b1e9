// Entry points of the LV2 instrument (two plugins, the second with one
// output per drum) and its run() loop: the control ports go to the layer,
// then the control sequence is walked, the layer rendering the frames before
// each event and applying the event at its frame, then the rest of the block
// is rendered and the notify sequence written.
#include "plugin.h"

#include <lv2/atom/util.h>
#include <lv2/core/lv2_util.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <cstring>
#include <new>

// Adapts the host's LV2 calls to the shared instrument layer, with one Plugin record carrying the
// state from call to call. The host gets a descriptor, instantiates it and connects ports, which
// only stores pointers; run() reads them anew in each block. Events in a block either act on the
// engine at their frame or leave requests and reply flags in the record. Those flags are turned
// into atoms once rendering is over, and file loading goes through the worker.
#define DK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

LV2_Handle instantiate(const LV2_Descriptor *desc, double rate, const char *,
                       const LV2_Feature *const *features)
{
    LV2_URID_Map *map = nullptr;
    LV2_Log_Log *log = nullptr;
    LV2_Worker_Schedule *schedule = nullptr;
    // Only the URID map is required. Without a log the logger falls back to stderr, and without a
    // worker the plugin still runs but refuses pattern files.
    const char *missing = lv2_features_query(features,
        LV2_URID__map, &map, true,
        LV2_LOG__log, &log, false,
        LV2_WORKER__schedule, &schedule, false,
        NULL);
    // Kept local at first, since failures must be reported before a Plugin exists to hold it;
    // copied into the record at the end.
    LV2_Log_Logger logger;
    lv2_log_logger_init(&logger, map, log);
    if (missing) {
        lv2_log_error(&logger, "drumkit: the host does not provide %s\n", missing);
        return nullptr;
    }
    Plugin *p = new (std::nothrow) Plugin;
    if (!p)
        return nullptr;
    if (!dkp::init(&p->inst, rate)) {
        lv2_log_error(&logger, "drumkit: cannot create the engine at %g Hz\n", rate);
        delete p;
        return nullptr;
    }
    // At the cheapest rate: an image does not depend on it.
    if (!(p->restore_scratch = dk_create(8000.0))) {
        lv2_log_error(&logger, "drumkit: no memory for a second engine\n");
        // The playing engine already exists here, so it is destroyed before the record that
        // contains it.
        dkp::destroy(&p->inst);
        delete p;
        return nullptr;
    }
    // Both descriptors share this function, so the URI tells them apart. connect_port() depends on
    // this flag to decode port numbers.
    p->multi = !std::strcmp(desc->URI, DK_LV2_MULTI_URI);
    p->map = map;
    p->logger = logger;
    p->schedule = schedule;
    map_uris(map, &p->uris);
    lv2_atom_forge_init(&p->forge, map);
    return p;
}

void connect_port(LV2_Handle h, uint32_t port, void *data)
{
    Plugin *p = static_cast<Plugin *>(h);
    switch (port) {
    case PORT_CONTROL: p->control = static_cast<const LV2_Atom_Sequence *>(data); break;
    case PORT_NOTIFY: p->notify = static_cast<LV2_Atom_Sequence *>(data); break;
    case PORT_OUT_L: p->out_l = static_cast<float *>(data); break;
    case PORT_OUT_R: p->out_r = static_cast<float *>(data); break;
    default: {
        // The same index can mean different things: port 61 is a control in the stereo plugin but
        // the first drum output in the multi-out one, where that control sits at port 71.
        // port_control() returns -1 for drum outputs, which then fall to the stem branch.
        const int c = port_control(p->multi, port);
        if (c >= 0)
            p->ctl[c] = static_cast<const float *>(data);
        else if (p->multi && port >= PORT_FIRST_STEM && port < PORT_FIRST_STEM + DK_NUM_INST)
            p->stem[port - PORT_FIRST_STEM] = static_cast<float *>(data);
        break;
    }
    }
}

void activate(LV2_Handle h)
{
    static_cast<Plugin *>(h)->inst.force_controls = true;
}

// Reads a number from an atom of any numeric type; false for other atoms.
bool atom_number(const Uris &u, const LV2_Atom *a, double *out)
{
    if (!a)
        return false;
    // The size is checked as well as the type, so a truncated atom is never read past its end. On
    // failure `out` is left untouched, which on_position() relies on.
    if (a->type == u.atom_Float && a->size >= sizeof(float))
        *out = ((const LV2_Atom_Float *)a)->body;
    else if (a->type == u.atom_Double && a->size >= sizeof(double))
        *out = ((const LV2_Atom_Double *)a)->body;
    else if (a->type == u.atom_Int && a->size >= sizeof(int32_t))
        *out = ((const LV2_Atom_Int *)a)->body;
    else if (a->type == u.atom_Long && a->size >= sizeof(int64_t))
        *out = (double)((const LV2_Atom_Long *)a)->body;
    else
        return false;
    return true;
}

void on_position(Plugin *p, const LV2_Atom_Object *obj)
{
    const Uris &u = p->uris;
    const LV2_Atom *speed = nullptr, *bpm = nullptr, *bar = nullptr, *beat = nullptr,
                   *per_bar = nullptr;
    // Keys the object lacks leave their pointers null; the final 0 ends the argument list.
    lv2_atom_object_get(obj, u.time_speed, &speed, u.time_beatsPerMinute, &bpm, u.time_bar,
                        &bar, u.time_barBeat, &beat, u.time_beatsPerBar, &per_bar, 0);
    atom_number(u, speed, &p->host_speed);
    atom_number(u, bpm, &p->host_bpm);
    atom_number(u, bar, &p->host_bar);
    atom_number(u, beat, &p->host_bar_beat);
    atom_number(u, per_bar, &p->host_beats_per_bar);
    // Bars count from zero: bar 2 with 4 beats per bar and bar beat 1.5 gives 2 * 4 + 1.5 = 9.5
    // beats.
    const double beats = p->host_bar * p->host_beats_per_bar + p->host_bar_beat;
    dkp::follow_host(&p->inst, p->host_speed != 0.0, beats, p->host_bpm);
}

void on_patch(Plugin *p, const LV2_Atom_Object *obj)
{
    const Uris &u = p->uris;
    const LV2_Atom *property = nullptr, *value = nullptr;
    lv2_atom_object_get(obj, u.patch_property, &property, u.patch_value, &value, 0);
    const bool about_file = property && property->type == u.atom_URID &&
                            ((const LV2_Atom_URID *)property)->body == u.dk_file;
    // A Get without a property is answered with the file too; a Get for another property gets no
    // reply.
    if (obj->body.otype == u.patch_Get) {
        if (!property || about_file)
            p->reply_file = true;
        return;
    }
    if (!about_file || !value)
        return;
    if (value->type != u.atom_Path && value->type != u.atom_String) {
        // There is no path to show, so the error goes out with an empty one.
        std::strcpy(p->error_path, "");
        std::strcpy(p->error_reason, "the file value is not a path");
        p->reply_error = true;
        return;
    }
    file_request(p, (const char *)LV2_ATOM_BODY_CONST(value), value->size);
}

void run(LV2_Handle h, uint32_t frames)
{
    Plugin *p = static_cast<Plugin *>(h);
    const Uris &u = p->uris;
    // Must come before the events: a path set in this block then finds the worker busy and waits
    // its turn. Otherwise it would start first and the older pending path would load after it.
    if (!p->busy && p->pending)
        file_start_pending(p);
    dkp::mailbox_take(&p->inst);  // a restored pattern plays from this block
    float values[dkp::C_COUNT];
    // An unconnected control port takes its default from the layer's table.
    for (int c = 0; c < dkp::C_COUNT; c++)
        values[c] = p->ctl[c] ? *p->ctl[c] : dkp::CONTROLS[c].def;
    dkp::begin_block(&p->inst, values, p->out_l, p->out_r, p->multi ? p->stem : nullptr, frames);

    if (p->control) {
        LV2_ATOM_SEQUENCE_FOREACH (p->control, ev) {
            // Seeking comes before the type is looked at, so position and patch events also take
            // effect at their own frame.
            const uint32_t k = dkp::block_seek(&p->inst, ev->time.frames);
            if (ev->body.type == u.midi_Event) {
                dkp::midi_in(&p->inst, (const uint8_t *)LV2_ATOM_BODY_CONST(&ev->body),
                             ev->body.size, k);
            } else if (ev->body.type == u.atom_Object || ev->body.type == u.atom_Blank) {
                // Blank is the deprecated object type some older hosts still send; its layout is
                // the same.
                const LV2_Atom_Object *obj = (const LV2_Atom_Object *)&ev->body;
                if (obj->body.otype == u.time_Position)
                    on_position(p, obj);
                else if (obj->body.otype == u.patch_Set || obj->body.otype == u.patch_Get)
                    on_patch(p, obj);
            }
        }
    }
    dkp::block_finish(&p->inst);
    dkp::end_block(&p->inst);
    // Last, because it sends the MIDI gathered during the block and the replies raised by the
    // events above.
    notify_write(p);
}

void cleanup(LV2_Handle h)
{
    Plugin *p = static_cast<Plugin *>(h);
    dkp::destroy(&p->inst);
    // Created by the worker but owned by the record, like the restore engine.
    dk_destroy(p->scratch);
    dk_destroy(p->restore_scratch);
    delete p;
}

const void *extension_data(const char *uri)
{
    if (!std::strcmp(uri, LV2_STATE__interface))
        return &state_interface;
    if (!std::strcmp(uri, LV2_WORKER__interface))
        return &worker_interface;
    return nullptr;
}

// The plugin, and the same plugin with the drums' own outputs.
const LV2_Descriptor descriptors[] = {
    {DK_LV2_URI, instantiate, connect_port, activate, run, nullptr, cleanup, extension_data},
    {DK_LV2_MULTI_URI, instantiate, connect_port, activate, run, nullptr, cleanup, extension_data},
};

} // namespace

DK_EXPORT const LV2_Descriptor *lv2_descriptor(uint32_t index)
{
    // An index past the table gives null, which tells the host there are no more plugins.
    return index < sizeof descriptors / sizeof descriptors[0] ? &descriptors[index] : nullptr;
}

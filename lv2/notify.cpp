// The notify sequence written at the end of run(): replies about the pattern
// file parameter, then the block's MIDI messages in time order.
#include "plugin.h"

#include <cstring>

namespace {

// The forge fails cleanly on a full buffer only atom by atom: check that a
// whole event fits before starting it, so the sequence never ends in half of
// one.
bool room(const LV2_Atom_Forge *f, size_t bytes)
{
    return f->offset + bytes + 64 <= f->size;
}

void write_file_set(Plugin *p, const char *path)
{
    LV2_Atom_Forge *f = &p->forge;
    const Uris &u = p->uris;
    LV2_Atom_Forge_Frame frame;
    if (!room(f, std::strlen(path)) || !lv2_atom_forge_frame_time(f, 0))
        return;
    lv2_atom_forge_object(f, &frame, 0, u.patch_Set);
    lv2_atom_forge_key(f, u.patch_property);
    lv2_atom_forge_urid(f, u.dk_file);
    lv2_atom_forge_key(f, u.patch_value);
    lv2_atom_forge_path(f, path, (uint32_t)std::strlen(path));
    lv2_atom_forge_pop(f, &frame);
}

void write_file_error(Plugin *p)
{
    LV2_Atom_Forge *f = &p->forge;
    const Uris &u = p->uris;
    LV2_Atom_Forge_Frame frame;
    if (!room(f, std::strlen(p->error_path) + std::strlen(p->error_reason) + 32) ||
        !lv2_atom_forge_frame_time(f, 0))
        return;
    lv2_atom_forge_object(f, &frame, 0, u.patch_Error);
    lv2_atom_forge_key(f, u.patch_property);
    lv2_atom_forge_urid(f, u.dk_file);
    lv2_atom_forge_key(f, u.patch_value);
    lv2_atom_forge_path(f, p->error_path, (uint32_t)std::strlen(p->error_path));
    lv2_atom_forge_key(f, u.rdfs_comment);
    lv2_atom_forge_string(f, p->error_reason, (uint32_t)std::strlen(p->error_reason));
    lv2_atom_forge_pop(f, &frame);
}

} // namespace

void notify_write(Plugin *p)
{
    if (!p->notify)
        return;
    LV2_Atom_Forge *f = &p->forge;
    const uint32_t capacity = p->notify->atom.size;
    lv2_atom_forge_set_buffer(f, (uint8_t *)p->notify, capacity);
    LV2_Atom_Forge_Frame seq;
    if (!lv2_atom_forge_sequence_head(f, &seq, 0))
        return;
    // Replies about the file parameter first: the file is unchanged after an
    // error, so the host sees the value it still has, then why.
    if (p->reply_error) {
        write_file_error(p);
        p->reply_file = true;
    }
    if (p->reply_file)
        write_file_set(p, p->file_path);
    p->reply_error = p->reply_file = false;

    // The block's MIDI, already in time order.
    const dkp::Instrument &in = p->inst;
    for (int i = 0; i < in.out_count; i++) {
        if (f->offset + 24 > f->size)
            break;
        lv2_atom_forge_frame_time(f, in.out[i].frame);
        lv2_atom_forge_atom(f, 3, p->uris.midi_Event);
        lv2_atom_forge_write(f, in.out[i].msg, 3);
    }
    lv2_atom_forge_pop(f, &seq);
}

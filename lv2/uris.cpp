// Maps the URIs the plugin uses to URIDs, once per instance.
#include "plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

// Fills the Uris record by asking the host's map for the number of each URI in a local table that
// pairs it with the address of its field. instantiate runs this once, so that run can compare atom
// types and keys as plain integers instead of strings.
void map_uris(LV2_URID_Map *map, Uris *u)
{
    struct Entry {
        LV2_URID *urid;
        const char *uri;
    };
    // A field added to Uris needs a row here too. Without one it keeps the 0 it was initialised
    // with, which is no valid URID and, used as a key, would end an lv2_atom_object_get list
    // early.
    const Entry table[] = {
        {&u->atom_Blank, LV2_ATOM__Blank},
        {&u->atom_Chunk, LV2_ATOM__Chunk},
        {&u->atom_Double, LV2_ATOM__Double},
        {&u->atom_Float, LV2_ATOM__Float},
        {&u->atom_Int, LV2_ATOM__Int},
        {&u->atom_Long, LV2_ATOM__Long},
        {&u->atom_Object, LV2_ATOM__Object},
        {&u->atom_Path, LV2_ATOM__Path},
        {&u->atom_String, LV2_ATOM__String},
        {&u->atom_URID, LV2_ATOM__URID},
        {&u->midi_Event, LV2_MIDI__MidiEvent},
        {&u->time_Position, LV2_TIME__Position},
        {&u->time_bar, LV2_TIME__bar},
        {&u->time_barBeat, LV2_TIME__barBeat},
        {&u->time_beatsPerBar, LV2_TIME__beatsPerBar},
        {&u->time_beatsPerMinute, LV2_TIME__beatsPerMinute},
        {&u->time_speed, LV2_TIME__speed},
        {&u->patch_Error, LV2_PATCH__Error},
        {&u->patch_Get, LV2_PATCH__Get},
        {&u->patch_Set, LV2_PATCH__Set},
        {&u->patch_property, LV2_PATCH__property},
        {&u->patch_value, LV2_PATCH__value},
        {&u->rdfs_comment, "http://www.w3.org/2000/01/rdf-schema#comment"},
        {&u->dk_pattern, DK_LV2_PATTERN},
        {&u->dk_file, DK_LV2_FILE},
    };
    for (const Entry &e : table)
        *e.urid = map->map(map->handle, e.uri);
}

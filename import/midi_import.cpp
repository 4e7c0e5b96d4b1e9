// The import's steps in order: read (keeping the drum notes and the time
// signatures), sort them by time, the tempo, the cutting into slices and the
// plan of patterns and song.
#include "midi_import.h"

#include "dk_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace midi_import {

namespace {

struct reading {
    const import_options &opt;
    const import_storage &room;
    import_result &out;
};

void on_note(void *ctx, const midi_note &n)
{
    reading &r = *static_cast<reading *>(ctx);
    import_result &out = r.out;
    if (r.opt.channel && n.channel != r.opt.channel - 1) {
        out.other_channel++;
        return;
    }
    const int inst = dk_gm_note_to_inst(n.note);
    if (inst < 0) {
        out.unmapped++;
        out.unmapped_note[n.note] = true;
        return;
    }
    if (out.notes_found < r.room.note_room)
        r.room.notes[out.notes_found] = {n.time, n.seq, (uint8_t)inst, (uint8_t)n.velocity};
    out.notes_found++;
}

void on_meter(void *ctx, const midi_meter &m)
{
    reading &r = *static_cast<reading *>(ctx);
    if (r.out.meters_found < r.room.meter_room)
        r.room.meters[r.out.meters_found] = m;
    r.out.meters_found++;
}

// The file's order among events of one time: its order of appearance.
template <typename T> bool before(const T &a, const T &b)
{
    return a.time != b.time ? a.time < b.time : a.seq < b.seq;
}

// The file's first tempo, brought within the engine's range (told when it
// had to be), or the one asked for.
int import_tempo(const import_options &opt, const midi_facts &f, const warning_sink &warnings)
{
    double file_bpm = f.has_tempo ? (f.tempo_us ? 60000000.0 / f.tempo_us : 1e9) : 120.0;
    long rounded = (long)std::floor(std::fmin(file_bpm, 1e6) + 0.5);
    int tempo = (int)(rounded < 40 ? 40 : rounded > 240 ? 240 : rounded);
    if (opt.bpm)
        return opt.bpm;
    if (tempo != rounded && warnings.line) {
        report_text w;
        report(w, "tempo %ld bpm is outside 40 to 240; the pattern uses %d (see --bpm)", rounded,
               tempo);
        warnings.line(warnings.ctx, w.text);
    }
    return tempo;
}

}  // namespace

import_status import_midi(const uint8_t *data, size_t size, const import_options &opt,
                          const import_storage &room, const warning_sink &warnings,
                          import_result &out)
{
    out.notes_found = out.meters_found = 0;
    out.other_channel = out.unmapped = 0;
    std::memset(out.unmapped_note, 0, sizeof out.unmapped_note);
    out.slice_count = 0;
    out.err.text[0] = '\0';

    reading r{opt, room, out};
    const midi_sink sink{&r, on_note, on_meter};
    if (!midi_read(data, size, sink, out.facts, out.err))
        return IMPORT_UNREADABLE;
    if (out.notes_found > room.note_room || out.meters_found > room.meter_room)
        return IMPORT_NEEDS_ROOM;
    kept_note *kept = room.notes;
    std::sort(kept, kept + out.notes_found, before<kept_note>);
    std::sort(room.meters, room.meters + out.meters_found, before<midi_meter>);

    out.tempo = import_tempo(opt, out.facts, warnings);

    // The file in slices of whole bars, up to its end or its last note.
    const uint64_t last = out.notes_found ? kept[out.notes_found - 1].time : 0;
    if (!cut_into_slices(room.meters, out.meters_found, room.sections, out.facts.division, last,
                         out.facts.end_time, opt.bars, opt.scale, out.slices, out.slice_count,
                         warnings, out.err))
        return IMPORT_UNCUT;
    plan_song(kept, out.notes_found, out.slices, out.slice_count, (uint64_t)out.facts.division,
              opt.scale, opt.quantize, out.placed, out.plan, out.scratch);
    out.song_mode = out.slice_count > 1;
    return IMPORT_DONE;
}

}  // namespace midi_import

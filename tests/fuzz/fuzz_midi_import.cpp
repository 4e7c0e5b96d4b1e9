// Fuzz target: the MIDI import (import/) on arbitrary bytes, as drumkit
// import-midi reads a file and the core opens a song.
//
//   byte 0   the options: bits 0-1 the scale (3, 4, 6, 8), bits 2-4 the bars
//            per pattern (1, 2, 3, 4, 5, 7, 16, 64), bit 5 quantize, bit 6
//            any channel (else channel 10); bit 7 a first try in room for
//            only 8 drum notes and 2 time signatures
//   then     the file
//
// Checked on every input:
// - a first try in too little room finishes only when the file fits it, and
//   otherwise says how much it needs; in that much room it never asks for
//   more;
// - a finished cut gives slices of whole steps (1..64, 1..16 beats) that
//   follow each other from the file's start, at most MAX_SLICES;
// - every drum note is accounted for once: imported (once per pass of its
//   slice), merged, dropped, past the song, or left out with its slice; the
//   patterns (at most 16) hold their events in tick order, one per drum and
//   tick, within their length; the song's entries (at most 64) name those
//   patterns with 1..16 repeats, and every slice is a pass of the song or
//   left out;
// - the image of a finished import fits IMPORT_IMAGE_BYTES, the engine takes
//   it, and holds exactly its patterns (events, length, scale, beats) and,
//   in song mode, its song.
#include "fuzz_common.h"
#include "midi_import.h"

#include <cstring>

namespace {

using namespace midi_import;

constexpr size_t MAX_FILE = 8192;  // tests/fuzz/run's max_len for this target
constexpr size_t ROOM = MAX_FILE / 3 + 1;  // a note takes 3 bytes at least
constexpr size_t SMALL_NOTES = 8, SMALL_METERS = 2;
const int SCALES[4] = {3, 4, 6, 8};
const int BARS[8] = {1, 2, 3, 4, 5, 7, 16, 64};

kept_note notes[ROOM];
midi_meter meters[ROOM];
meter_section sections[ROOM + 1];
import_result result;
uint8_t image[IMPORT_IMAGE_BYTES + 1];
dk_engine *eng;

void check_plan(const import_result &r, const import_options &opt)
{
    FUZZ_CHECK(r.slice_count >= 1 && r.slice_count <= MAX_SLICES);
    uint64_t at = 0;
    for (size_t i = 0; i < r.slice_count; i++) {
        const midi_slice &s = r.slices[i];
        FUZZ_CHECK(s.start == at);
        FUZZ_CHECK(s.steps >= 1 && s.steps <= DK_MAX_PATTERN_STEPS);
        FUZZ_CHECK((long long)s.ticks * opt.scale == (long long)s.steps * DK_PPQ);
        FUZZ_CHECK(s.beats >= 1 && s.beats <= 16);
        at += (uint64_t)s.ticks;
    }
    const song_plan &plan = r.plan;
    FUZZ_CHECK(plan.pattern_count >= 0 && plan.pattern_count <= DK_NUM_PATTERNS);
    FUZZ_CHECK(plan.entry_count >= 0 && plan.entry_count <= DK_MAX_SONG_ENTRIES);
    for (int p = 0; p < plan.pattern_count; p++) {
        const image_pattern &pat = plan.patterns[p];
        FUZZ_CHECK(pat.count >= 0 && pat.count <= DK_MAX_EVENTS);
        FUZZ_CHECK(pat.scale == opt.scale);
        const int ticks = pat.length * DK_PPQ / pat.scale;
        for (int k = 0; k < pat.count; k++) {
            const dk_event &e = pat.events[k];
            FUZZ_CHECK(e.tick < ticks && e.inst < DK_NUM_INST && e.vel >= 1 && e.vel <= 127);
            if (k > 0)
                FUZZ_CHECK(pat.events[k - 1].tick <= e.tick);
            for (int j = k + 1; j < pat.count && pat.events[j].tick == e.tick; j++)
                FUZZ_CHECK(pat.events[j].inst != e.inst);
        }
    }
    long passes = 0;
    for (int e = 0; e < plan.entry_count; e++) {
        FUZZ_CHECK(plan.entries[e].pattern >= 0 && plan.entries[e].pattern < plan.pattern_count);
        FUZZ_CHECK(plan.entries[e].repeats >= 1 && plan.entries[e].repeats <= 16);
        passes += plan.entries[e].repeats;
    }
    FUZZ_CHECK((size_t)passes + plan.no_pattern.count + plan.no_entry.count == r.slice_count);
    const placement &pl = r.placed;
    FUZZ_CHECK((long)r.notes_found == plan.imported + pl.merged + pl.dropped + pl.past +
                                          plan.no_pattern_notes + plan.no_entry_notes);
}

void check_image(const import_result &r)
{
    const song_plan &plan = r.plan;
    const size_t n = build_image(plan, r.song_mode, r.tempo, image, sizeof image);
    FUZZ_CHECK(n > 0 && n <= IMPORT_IMAGE_BYTES);
    FUZZ_CHECK(dk_load(eng, image, n) == 1);
    FUZZ_CHECK(dk_song_length(eng) == (r.song_mode ? plan.entry_count : 0));
    FUZZ_CHECK(dk_bpm(eng) == r.tempo);
    for (int p = 0; p < plan.pattern_count; p++) {
        const image_pattern &want = plan.patterns[p];
        int length, scale, beats, count = 0;
        FUZZ_CHECK(dk_pattern_info(eng, p, &length, &scale, &beats) == want.count);
        FUZZ_CHECK(length == want.length && scale == want.scale && beats == want.beats);
        const dk_event *ev = dk_pattern_events(eng, p, &count);
        FUZZ_CHECK(count == want.count);
        for (int k = 0; k < count; k++)
            FUZZ_CHECK(ev[k].tick == want.events[k].tick && ev[k].inst == want.events[k].inst &&
                       ev[k].vel == want.events[k].vel);
    }
    for (int e = 0; r.song_mode && e < plan.entry_count; e++) {
        int repeats = 0;
        FUZZ_CHECK(dk_song_entry(eng, e, &repeats) == plan.entries[e].pattern);
        FUZZ_CHECK(repeats == plan.entries[e].repeats);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > MAX_FILE + 1)
        return 0;
    if (!eng)
        eng = dk_create(8000);
    FUZZ_CHECK(eng != nullptr);
    const uint8_t o = data[0];
    const import_options opt = {BARS[(o >> 2) & 7], SCALES[o & 3], 0, (o & 0x40) ? 0 : 10,
                                (o & 0x20) != 0};
    const uint8_t *file = data + 1;
    const size_t bytes = size - 1;
    const warning_sink quiet = {nullptr, nullptr};

    import_status status;
    if (o & 0x80) {
        const import_storage small = {notes, SMALL_NOTES, meters, sections, SMALL_METERS};
        status = import_midi(file, bytes, opt, small, quiet, result);
        if (status == IMPORT_NEEDS_ROOM)
            FUZZ_CHECK(result.notes_found > SMALL_NOTES || result.meters_found > SMALL_METERS);
        else if (status != IMPORT_UNREADABLE)
            FUZZ_CHECK(result.notes_found <= SMALL_NOTES && result.meters_found <= SMALL_METERS);
    }
    const import_storage room = {notes, ROOM, meters, sections, ROOM};
    status = import_midi(file, bytes, opt, room, quiet, result);
    FUZZ_CHECK(status != IMPORT_NEEDS_ROOM);
    if (status == IMPORT_UNREADABLE || status == IMPORT_UNCUT) {
        FUZZ_CHECK(result.err.text[0] != '\0');
        return 0;
    }
    check_plan(result, opt);
    check_image(result);
    return 0;
}

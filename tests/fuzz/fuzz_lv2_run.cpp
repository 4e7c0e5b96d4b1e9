// Fuzz target: the LV2 plugin's run() with arbitrary atom sequences.
//
// The first byte picks the sample rate (bits 0-1), the plugin (bit 2: the
// multi-out one, with the drums' own outputs) and whether blocks carry the
// groove, kit and pattern controls (bit 3). Then blocks follow: a block
// size, the values of the first six controls (any float, NaN and infinities
// included, now and then) and of up to two of the fill, humanise and
// count-in controls, with bit 3 a list of any other controls (the pattern
// and song mode too) and their values and (multi-out) which drum outputs
// are connected, then a number of events, each at any frame (out of order
// and past the block too): MIDI messages of any length and status,
// note-ons of the pattern notes 0..15, time:Position objects whose fields
// are present or not, of any numeric type, with NaN, infinite and huge bars,
// beats and tempos, patch:Set of the file parameter with good (a loop, a
// song of several patterns, a pattern whose steps vary), damaged, missing,
// directory, empty, unterminated and overlong paths (and values of the
// wrong type),
// patch:Get, and atoms of unknown types. The worker runs after each block,
// as a host's worker thread would.
//
// After every block: each output sample written, finite and within the
// volume in force, both channels the same until a pan is set; each connected
// drum output written and finite; the notify sequence well formed, its
// events in time order inside the block, its MIDI only drum notes.
#include "fuzz_common.h"
#include "instrument.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

extern "C" const LV2_Descriptor *lv2_descriptor(uint32_t index);

namespace {

// Instantiating synthesises the drums, which takes time in proportion to
// the rate: mostly the lowest one.
const double RATES[] = {8000.0, 8000.0, 8000.0, 48000.0};
constexpr uint32_t MAX_BLOCK = 2048;
constexpr int FRAME_BUDGET = 1 << 14;
constexpr size_t SEQ_BYTES = 1 << 14;
// The multi-out plugin's drum outputs keep their indices; the controls
// added after them follow them there (lv2/plugin.h).
constexpr int FIRST_CONTROL = 4, FIRST_STEM = FIRST_CONTROL + dkp::C_FIRST_AFTER_STEMS;
uint32_t control_port(bool multi, int c)
{
    return (uint32_t)(FIRST_CONTROL + c + (multi && c >= dkp::C_FIRST_AFTER_STEMS ? DK_NUM_INST : 0));
}
// The bound of a drum's own output: every voice of one drum at +6 dB, before
// the mix's saturation.
constexpr float STEM_BOUND = DK_MAX_VOICES * 2.0f * 0.9f * 1.5f;

std::vector<std::string> uris;
LV2_URID map_uri(LV2_URID_Map_Handle, const char *uri)
{
    for (size_t i = 0; i < uris.size(); i++)
        if (uris[i] == uri)
            return (LV2_URID)(i + 1);
    uris.push_back(uri);
    return (LV2_URID)uris.size();
}
LV2_URID_Map map{nullptr, map_uri};
LV2_URID id(const char *uri) { return map_uri(nullptr, uri); }

std::vector<std::vector<uint8_t>> requests, responses;
LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle, uint32_t size, const void *data)
{
    const uint8_t *b = (const uint8_t *)data;
    requests.emplace_back(b, b + size);
    return LV2_WORKER_SUCCESS;
}
LV2_Worker_Status respond(LV2_Worker_Respond_Handle, uint32_t size, const void *data)
{
    const uint8_t *b = (const uint8_t *)data;
    responses.emplace_back(b, b + size);
    return LV2_WORKER_SUCCESS;
}
LV2_Worker_Schedule sched{nullptr, schedule};

std::string scratch_dir, good_file, bad_file, song_file, varied_file;

void make_files()
{
    if (!scratch_dir.empty())
        return;
    char tmpl[] = "/tmp/dk_fuzz_lv2_XXXXXX";
    scratch_dir = mkdtemp(tmpl);
    good_file = scratch_dir + "/good.dat";
    bad_file = scratch_dir + "/bad.dat";
    const uint8_t good[] = {'T', 'M', 'D', 'K', 2, 0, 120, 0, 2, 2, 0, 0, 0, 0, 100, 96, 0, 1, 90};
    const uint8_t bad[] = {'T', 'M', 'D', 'K', 9, 9};
    song_file = scratch_dir + "/song.dat";
    varied_file = scratch_dir + "/varied.dat";
    static uint8_t song[DK_MAX_IMAGE_BYTES], varied[DK_MAX_IMAGE_BYTES];
    const size_t song_size = song_image(song), varied_size = varied_image(varied);
    FILE *f = std::fopen(good_file.c_str(), "wb");
    std::fwrite(good, 1, sizeof good, f);
    std::fclose(f);
    f = std::fopen(bad_file.c_str(), "wb");
    std::fwrite(bad, 1, sizeof bad, f);
    std::fclose(f);
    f = std::fopen(song_file.c_str(), "wb");
    std::fwrite(song, 1, song_size, f);
    std::fclose(f);
    f = std::fopen(varied_file.c_str(), "wb");
    std::fwrite(varied, 1, varied_size, f);
    std::fclose(f);
    std::atexit([] {
        std::remove(good_file.c_str());
        std::remove(bad_file.c_str());
        std::remove(song_file.c_str());
        std::remove(varied_file.c_str());
        std::remove(scratch_dir.c_str());
    });
}

// A number written as the atom type the input picks.
void forge_number(LV2_Atom_Forge *f, byte_reader &in)
{
    const double v = any_number(in);
    switch (in.u8() % 4) {
    case 0: lv2_atom_forge_float(f, (float)v); break;
    case 1: lv2_atom_forge_double(f, v); break;
    case 2: lv2_atom_forge_long(f, std::isfinite(v) && std::fabs(v) < 9e18 ? (int64_t)v : INT64_MIN); break;
    default: lv2_atom_forge_int(f, std::isfinite(v) && std::fabs(v) < 2e9 ? (int32_t)v : -1); break;
    }
}

void forge_event(LV2_Atom_Forge *f, byte_reader &in, int64_t frame)
{
    LV2_Atom_Forge_Frame obj;
    const uint8_t kind = in.u8() % 7;
    lv2_atom_forge_frame_time(f, frame);
    switch (kind) {
    case 0: {  // MIDI of any length and status
        size_t len;
        const uint8_t *bytes = in.take(in.u8() % 9, &len);
        lv2_atom_forge_atom(f, (uint32_t)len, id(LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(f, bytes, (uint32_t)len);
        break;
    }
    case 1: {  // a position, each field present or not
        lv2_atom_forge_object(f, &obj, 0, id(LV2_TIME__Position));
        const uint8_t present = in.u8();
        const char *keys[] = {LV2_TIME__speed, LV2_TIME__beatsPerMinute, LV2_TIME__bar,
                              LV2_TIME__barBeat, LV2_TIME__beatsPerBar};
        for (int k = 0; k < 5; k++)
            if (present & (1u << k)) {
                lv2_atom_forge_key(f, id(keys[k]));
                forge_number(f, in);
            }
        lv2_atom_forge_pop(f, &obj);
        break;
    }
    case 2: {  // set the file
        lv2_atom_forge_object(f, &obj, 0, id(LV2_PATCH__Set));
        lv2_atom_forge_key(f, id(LV2_PATCH__property));
        lv2_atom_forge_urid(f, in.u8() < 0xF0 ? id("urn:tindermoss:drumkit#file") : id(LV2_TIME__bar));
        lv2_atom_forge_key(f, id(LV2_PATCH__value));
        const uint8_t which = in.u8() % 10;
        std::string path;
        switch (which) {
        case 0: path = good_file; break;
        case 8: path = song_file; break;
        case 9: path = varied_file; break;
        case 1: path = bad_file; break;
        case 2: path = scratch_dir; break;
        case 3: path = scratch_dir + "/missing.dat"; break;
        case 4: path = std::string(5000, 'a'); break;
        case 5: path = ""; break;
        default: {
            size_t len;
            const uint8_t *b = in.take(in.u8() % 32, &len);
            path.assign((const char *)b, len);
        }
        }
        if (which == 7)  // not a path at all
            lv2_atom_forge_int(f, 7);
        else if (which == 6)  // no terminating zero
            lv2_atom_forge_path(f, path.data(), (uint32_t)path.size());
        else
            lv2_atom_forge_path(f, path.c_str(), (uint32_t)path.size() + 1);
        lv2_atom_forge_pop(f, &obj);
        break;
    }
    case 3:  // ask for the file
        lv2_atom_forge_object(f, &obj, 0, id(LV2_PATCH__Get));
        if (in.u8() & 1) {
            lv2_atom_forge_key(f, id(LV2_PATCH__property));
            lv2_atom_forge_urid(f, id("urn:tindermoss:drumkit#file"));
        }
        lv2_atom_forge_pop(f, &obj);
        break;
    case 4: {  // an object of another type, or an atom of an unknown type
        size_t len;
        const uint8_t *bytes = in.take(in.u8() % 16, &len);
        lv2_atom_forge_atom(f, (uint32_t)len, id("urn:fuzz:unknown"));
        lv2_atom_forge_write(f, bytes, (uint32_t)len);
        break;
    }
    case 6: {  // a pattern note: note-on 0..15, any channel and velocity byte
        const uint8_t note[3] = {(uint8_t)(0x90 | (in.u8() & 15)), (uint8_t)(in.u8() & 15), in.u8()};
        lv2_atom_forge_atom(f, 3, id(LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(f, note, 3);
        break;
    }
    default:
        lv2_atom_forge_object(f, &obj, 0, id(LV2_PATCH__Set));
        lv2_atom_forge_pop(f, &obj);
        break;
    }
}

void check_notify(const LV2_Atom_Sequence *seq, uint32_t frames, size_t capacity)
{
    FUZZ_CHECK(seq->atom.size <= capacity);
    int64_t last = 0;
    LV2_ATOM_SEQUENCE_FOREACH (seq, ev) {
        FUZZ_CHECK((const uint8_t *)ev + sizeof *ev + ev->body.size <=
                   (const uint8_t *)&seq->body + seq->atom.size);
        FUZZ_CHECK(ev->time.frames >= last && ev->time.frames < (int64_t)frames);
        last = ev->time.frames;
        if (ev->body.type == id(LV2_MIDI__MidiEvent)) {
            // Drum notes on channel 10 only: a pattern note is never echoed.
            const uint8_t *m = (const uint8_t *)LV2_ATOM_BODY_CONST(&ev->body);
            FUZZ_CHECK(ev->body.size == 3 && (m[0] == 0x99 || m[0] == 0x89));
            FUZZ_CHECK(dk_gm_note_to_inst(m[1]) >= 0);
        }
    }
}

// A control's new value: anywhere in its range, or a special value.
void set_control(float *ctl, int c, byte_reader &in, bool *panned)
{
    const dkp::ControlInfo &row = dkp::CONTROLS[c];
    ctl[c] = any_float(in, row.minimum, row.maximum);
    // A pan that is not a number leaves the drum where it was.
    if (row.apply == dkp::CONTROLS[dkp::C_KICK_PAN].apply && ctl[c] != 0.0f && !std::isnan(ctl[c]))
        *panned = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    make_files();
    byte_reader in(data, size);
    const uint8_t setup = in.u8();
    const double rate = RATES[setup % 4];
    const bool multi = setup & 4, groove_and_kit = setup & 8;
    LV2_Feature f_map{LV2_URID__map, &map}, f_sched{LV2_WORKER__schedule, &sched};
    const LV2_Feature *features[] = {&f_map, &f_sched, nullptr};
    const LV2_Descriptor *d = lv2_descriptor(multi ? 1 : 0);
    LV2_Handle h = d->instantiate(d, rate, "", features);
    FUZZ_CHECK(h != nullptr);
    const LV2_Worker_Interface *worker = (const LV2_Worker_Interface *)d->extension_data(LV2_WORKER__interface);

    static uint64_t control[SEQ_BYTES / 8], notify[SEQ_BYTES / 8];
    static float left[MAX_BLOCK], right[MAX_BLOCK], stems[DK_NUM_INST][MAX_BLOCK];
    float ctl[dkp::C_COUNT];
    for (int c = 0; c < dkp::C_COUNT; c++)
        ctl[c] = dkp::CONTROLS[c].def;
    d->connect_port(h, 0, control);
    d->connect_port(h, 1, notify);
    d->connect_port(h, 2, left);
    d->connect_port(h, 3, right);
    for (int c = 0; c < dkp::C_COUNT; c++)
        d->connect_port(h, control_port(multi, c), &ctl[c]);
    uint16_t connected = multi ? 0x3FF : 0;
    for (int i = 0; i < DK_NUM_INST && multi; i++)
        d->connect_port(h, (uint32_t)(FIRST_STEM + i), stems[i]);
    d->activate(h);

    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &map);
    float volume = 1.0f;
    bool panned = false;
    int budget = FRAME_BUDGET;
    while (!in.empty() && budget > 0) {
        uint32_t frames = 1 + in.u16() % MAX_BLOCK;
        if ((int)frames > budget)
            frames = (uint32_t)budget;
        budget -= (int)frames;
        const uint8_t changes = in.u8();
        for (int c = 0; c < 6; c++)
            if (changes & (1u << c))
                set_control(ctl, c, in, &panned);
        for (int k = 6; k < 8; k++)
            if (changes & (1u << k))
                set_control(ctl, dkp::C_FILL + in.u8() % 4, in, &panned);
        if (groove_and_kit) {
            const uint8_t more = in.u8();
            for (int k = 0; k < (more & 7); k++)
                set_control(ctl, in.u8() % dkp::C_COUNT, in, &panned);
            if (multi && (more & 8)) {
                connected = in.u16() & 0x3FF;
                for (int i = 0; i < DK_NUM_INST; i++)
                    d->connect_port(h, (uint32_t)(FIRST_STEM + i), connected & (1u << i) ? stems[i] : nullptr);
            }
        }
        if (!std::isnan(ctl[0]))
            volume = ctl[0] < 0.0f ? 0.0f : (ctl[0] > 1.5f ? 1.5f : ctl[0]);

        LV2_Atom_Forge_Frame seq;
        lv2_atom_forge_set_buffer(&forge, (uint8_t *)control, sizeof control);
        lv2_atom_forge_sequence_head(&forge, &seq, 0);
        const int events = in.u8() % 12;
        for (int e = 0; e < events && forge.offset + 6000 < forge.size; e++) {
            const uint16_t at = in.u16();
            forge_event(&forge, in, at < 0xF000 ? at % (frames + 2) : (int64_t)(int16_t)at);
        }
        lv2_atom_forge_pop(&forge, &seq);

        LV2_Atom_Sequence *out = (LV2_Atom_Sequence *)notify;
        out->atom.size = sizeof notify - sizeof(LV2_Atom);
        out->atom.type = 0;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (uint32_t k = 0; k < frames; k++)
            left[k] = right[k] = nan;
        for (int i = 0; i < DK_NUM_INST; i++)
            for (uint32_t k = 0; k < frames; k++)
                stems[i][k] = nan;
        d->run(h, frames);
        for (uint32_t k = 0; k < frames; k++) {
            FUZZ_CHECK(std::isfinite(left[k]) && std::fabs(left[k]) <= volume * 1.0001f);
            FUZZ_CHECK(std::isfinite(right[k]) && std::fabs(right[k]) <= volume * 1.0001f);
            FUZZ_CHECK(panned || left[k] == right[k]);
        }
        for (int i = 0; i < DK_NUM_INST; i++)
            for (uint32_t k = 0; k < frames; k++) {
                const bool written = std::isfinite(stems[i][k]) && std::fabs(stems[i][k]) <= STEM_BOUND;
                FUZZ_CHECK(connected & (1u << i) ? written : std::isnan(stems[i][k]));
            }
        if (out->atom.type == id(LV2_ATOM__Sequence))
            check_notify(out, frames, sizeof notify - sizeof(LV2_Atom));

        for (auto &r : requests)
            worker->work(h, respond, nullptr, (uint32_t)r.size(), r.data());
        requests.clear();
        for (auto &r : responses)
            worker->work_response(h, (uint32_t)r.size(), r.data());
        responses.clear();
    }
    d->deactivate ? d->deactivate(h) : (void)0;
    d->cleanup(h);
    return 0;
}

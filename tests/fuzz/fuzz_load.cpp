// Fuzz target: dk_load on arbitrary bytes.
//
// The image is loaded into a copy of one of two prepared engines (one
// recording mid-loop with a pattern, swing and a kit, one stopped and empty
// with the defaults), chosen by the parity of the input size. Checked on
// every input:
// - a rejected image changes nothing: the whole engine record is bit-for-bit
//   as before, and so is its saved image;
// - an accepted image gives exactly the patterns (events, length, scale,
//   beats per bar), tempo, switches, swing, kit, selected pattern and song
//   that an independent reading of the format gives (sorted by tick, first
//   of a duplicate wins, base ticks 0..767 and chunk ticks within 64 steps,
//   instruments 0..9, at most 4096 a pattern; the extension behind the
//   announced records: skipped unknown chunks, a damaged extension or a
//   damaged chunk falling back to the defaults, the first chunk of a pattern
//   counting), the current pattern is the selected one (the song's first in
//   song mode), the events carry no stamp, the cursor follows the playhead
//   rule, the revision grows by one per event plus one, and nothing else in
//   the record changes (mutes, transport and voices included);
// - the saved image of the accepted state has the documented layout, a save
//   into a buffer one byte too small writes nothing, and save -> load ->
//   save gives the same bytes.
#include "engine_internal.h"
#include "fuzz_common.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

dk_engine *base[2];
dk_engine work, twin, expect;
uint8_t img_before[DK_MAX_IMAGE_BYTES], img1[DK_MAX_IMAGE_BYTES + 1], img2[DK_MAX_IMAGE_BYTES];

struct expected_pattern {
    int length = 32, scale = 4, beats = 4;
    std::vector<dk_event> events;  // sorted, every stored one
    std::vector<uint32_t> attrs;   // alongside, packed as the engine packs them
};

struct expected_load {
    bool accepted = false;
    int tempo = -1;  // -1: the tempo stays
    int metronome = 0, quantize = 0;
    expected_pattern pattern[DK_NUM_PATTERNS];
    int swing = 50;
    float kit[DK_NUM_INST][DK_NUM_PARAMS];
    int selected = 0, song_mode = 0;
    std::vector<std::pair<int, int>> song;
    int events_loaded = 0;
    uint32_t seed = DK_DEFAULT_SEED;
    float humanize_ms = 0.0f;
    int humanize_vel = 0, count_in = 0;
};

const char EXT_TAG[] = "TMDX", SWING_TAG[] = "SWNG", KIT_TAG[] = "KIT ", PATTERN_TAG[] = "PATN",
           SONG_TAG[] = "SONG", STEP_TAG[] = "STEP", FEEL_TAG[] = "FEEL";

// Adds an event as a sorted store does: behind those of its tick, the first
// of an instrument on a tick winning, at most 4096.
void add_expected(expected_pattern &p, dk_event ev, expected_load &x)
{
    if (p.events.size() >= DK_MAX_EVENTS)
        return;
    for (const dk_event &o : p.events)
        if (o.tick == ev.tick && o.inst == ev.inst)
            return;
    auto at = std::upper_bound(p.events.begin(), p.events.end(), ev,
                               [](const dk_event &a, const dk_event &b) { return a.tick < b.tick; });
    p.attrs.insert(p.attrs.begin() + (at - p.events.begin()), 0u);
    p.events.insert(at, ev);
    x.events_loaded++;
}
const size_t KIT_BYTES = 4 * DK_NUM_INST * DK_NUM_PARAMS;

uint32_t le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void default_kit(float kit[DK_NUM_INST][DK_NUM_PARAMS])
{
    for (int i = 0; i < DK_NUM_INST; i++)
        for (int k = 0; k < DK_NUM_PARAMS; k++)
            kit[i][k] = KIT_DEFAULT[k];
}

// The extension at `at`: "TMDX", u32 length, then chunks (tag, u32 length,
// payload) that must fill that length exactly, else it is ignored. A swing
// chunk outside 50..75 or shorter than a byte reads as 50; a kit chunk
// shorter than 160 bytes or with a value outside its range (NaN included)
// reads as the default kit; unknown chunks are skipped; chunks apply in order.
void read_extension(const uint8_t *d, size_t n, size_t at, expected_load &x)
{
    if (at > n || n - at < 8 || std::memcmp(d + at, EXT_TAG, 4) != 0)
        return;
    const size_t len = le32(d + at + 4);
    if (len > n - at - 8)
        return;
    const uint8_t *p = d + at + 8, *end = p + len;
    for (const uint8_t *c = p; c < end;) {
        if ((size_t)(end - c) < 8 || le32(c + 4) > (size_t)(end - c) - 8)
            return;
        c += 8 + le32(c + 4);
    }
    bool seen[DK_NUM_PATTERNS] = {};  // the first chunk of a pattern counts
    for (const uint8_t *c = p; c < end; c += 8 + le32(c + 4)) {
        const uint32_t size = le32(c + 4);
        const uint8_t *v = c + 8;
        if (std::memcmp(c, SWING_TAG, 4) == 0) {
            x.swing = size >= 1 && v[0] >= 50 && v[0] <= 75 ? v[0] : 50;
        } else if (std::memcmp(c, KIT_TAG, 4) == 0) {
            float k[DK_NUM_INST][DK_NUM_PARAMS];
            bool ok = size >= KIT_BYTES;
            for (int i = 0; ok && i < DK_NUM_INST; i++)
                for (int q = 0; ok && q < DK_NUM_PARAMS; q++) {
                    const uint32_t bits = le32(v + 4 * (i * DK_NUM_PARAMS + q));
                    std::memcpy(&k[i][q], &bits, 4);
                    ok = ok && k[i][q] >= KIT_MIN[q] && k[i][q] <= KIT_MAX[q];
                }
            if (!ok)
                default_kit(x.kit);
            else
                for (int i = 0; i < DK_NUM_INST; i++)
                    for (int q = 0; q < DK_NUM_PARAMS; q++)
                        x.kit[i][q] = k[i][q] == 0.0f ? 0.0f : k[i][q];  // no negative zero
        } else if (std::memcmp(c, PATTERN_TAG, 4) == 0) {
            // index, length 1..64, scale 3/4/6/8, beats 1..16, whole records
            if (size < 4 || (size - 4) % 4 != 0 || v[0] >= DK_NUM_PATTERNS || seen[v[0]] || v[1] < 1 ||
                v[1] > 64 || !(v[2] == 3 || v[2] == 4 || v[2] == 6 || v[2] == 8) || v[3] < 1 || v[3] > 16)
                continue;
            seen[v[0]] = true;
            expected_pattern &pat = x.pattern[v[0]];
            pat.length = v[1];
            pat.scale = v[2];
            pat.beats = v[3];
            for (uint32_t i = 4; i < size; i += 4) {
                const unsigned tick = v[i] | v[i + 1] << 8, inst = v[i + 2];
                if (tick < 64u * (96u / v[2]) && inst < DK_NUM_INST)
                    add_expected(pat, dk_event{(uint16_t)tick, (uint8_t)inst, v[i + 3] ? v[i + 3] : (uint8_t)127}, x);
            }
        } else if (std::memcmp(c, SONG_TAG, 4) == 0) {
            bool ok = size >= 2 && (size - 2) % 2 == 0 && (size - 2) / 2 <= 64 && v[0] < 16 && v[1] <= 1;
            for (uint32_t i = 2; ok && i < size; i += 2)
                ok = v[i] < 16 && v[i + 1] >= 1 && v[i + 1] <= 16;
            if (!ok)
                continue;
            x.selected = v[0];
            x.song_mode = v[1];
            x.song.clear();
            for (uint32_t i = 2; i < size; i += 2)
                x.song.push_back({v[i], v[i + 1]});
        } else if (std::memcmp(c, STEP_TAG, 4) == 0) {
            // pattern, then 7-byte records naming an event by tick and
            // instrument: chance 1..100, a << 4 | b with 1 <= a <= b <= 8,
            // ratchet 1..4, flags (fill 0..2 in bits 0-1, flam bit 2)
            if (size < 1 || (size - 1) % 7 != 0 || v[0] >= DK_NUM_PATTERNS)
                continue;
            expected_pattern &pat = x.pattern[v[0]];
            for (uint32_t i = 1; i < size; i += 7) {
                const uint8_t *r = v + i;
                const unsigned tick = r[0] | r[1] << 8, a = r[4] >> 4, b = r[4] & 15;
                if (r[3] < 1 || r[3] > 100 || a < 1 || a > b || b > 8 || r[5] < 1 || r[5] > 4 ||
                    (r[6] & 3) > 2 || (r[6] & ~7))
                    continue;
                const uint32_t word = (100u - r[3]) | (a - 1) << 7 | (b - 1) << 10 | (r[6] & 3u) << 13 |
                                      (r[5] - 1u) << 15 | ((r[6] & 4u) ? 1u << 17 : 0u);
                for (size_t k = 0; k < pat.events.size(); k++)
                    if (pat.events[k].tick == tick && pat.events[k].inst == r[2])
                        pat.attrs[k] = word;
            }
        } else if (std::memcmp(c, FEEL_TAG, 4) == 0) {
            // seed u32, timing f32 0..20, velocity 0..30, count-in 0/1
            if (size < 10)
                continue;
            float ms;
            const uint32_t bits = le32(v + 4);
            std::memcpy(&ms, &bits, 4);
            if (!(ms >= 0.0f && ms <= 20.0f) || v[8] > 30 || v[9] > 1)
                continue;
            x.seed = le32(v);
            x.humanize_ms = ms == 0.0f ? 0.0f : ms;
            x.humanize_vel = v[8];
            x.count_in = v[9];
        }
    }
}

// The pattern image as the format defines it, read without the engine.
expected_load read_image(const uint8_t *d, size_t n)
{
    expected_load x;
    if (!d || n <= 10 || std::memcmp(d, "TMDK", 4) != 0)
        return x;
    unsigned version = d[4] | (d[5] << 8);
    if (version != 1 && version != 2)
        return x;
    x.accepted = true;
    default_kit(x.kit);
    unsigned tempo = d[6] | (d[7] << 8);
    if (tempo >= 40 && tempo <= 240)
        x.tempo = (int)tempo;
    x.metronome = d[8] & 1;
    x.quantize = (d[8] >> 1) & 1;
    size_t rec = version == 1 ? 3 : 4;
    size_t count = d[9] | (d[10] << 8);
    size_t records = std::min({count, (size_t)DK_MAX_EVENTS, (n - 11) / rec});
    for (size_t i = 0; i < records; i++) {
        const uint8_t *r = d + 11 + i * rec;
        unsigned tick = r[0] | (r[1] << 8), inst = r[2];
        if (tick >= DK_LOOP_TICKS || inst >= DK_NUM_INST)
            continue;
        uint8_t vel = version == 1 || r[3] == 0 ? 127 : r[3];
        add_expected(x.pattern[0], dk_event{(uint16_t)tick, (uint8_t)inst, vel}, x);
    }
    // The extension sits behind the records the header announces, present
    // or not.
    read_extension(d, n, 11 + rec * count, x);
    return x;
}

void prepare()
{
    // Recording mid-loop, click off, a few events of different velocities.
    dk_engine *e = dk_create(8000.0);
    FUZZ_CHECK(e);
    dk_set_bpm(e, 123);
    dk_set_metronome(e, 0);
    dk_toggle_step(e, DK_KICK, 0);
    dk_toggle_step(e, DK_SNARE, 8);
    dk_toggle_step(e, DK_RIDE, 31);
    dk_set_swing(e, 58);
    dk_set_inst_param(e, DK_SNARE, DK_PARAM_PAN, 0.5f);
    dk_set_inst_param(e, DK_KICK, DK_PARAM_TUNE, -2.0f);
    dk_set_inst_param(e, DK_CLOSED_HAT, DK_PARAM_DECAY, 30.0f);
    dk_set_mute(e, DK_RIDE, 1);
    dk_set_recording(e, 1);
    static float out[4000];
    for (int i = 0; i < 3; i++) {
        dk_render(e, out, nullptr, 4000);
        dk_hit(e, i, 40 * i + 1);
    }
    FUZZ_CHECK(dk_playing(e) && dk_recording(e) && dk_position(e) > 0.0);
    base[0] = e;

    // Stopped and empty, but with a history of changes.
    e = dk_create(8000.0);
    FUZZ_CHECK(e);
    dk_set_quantize(e, 0);
    dk_set_bpm(e, 41);
    dk_clear(e);
    base[1] = e;
}

// The patterns' events as the engine holds them: the current one's in the
// store, the others' in their banks.
void check_patterns(const dk_engine *e, const expected_load &x)
{
    for (int p = 0; p < DK_NUM_PATTERNS; p++) {
        int32_t n;
        const dk_event *ev = pattern_events(e, p, &n);
        const expected_pattern &want = x.pattern[p];
        FUZZ_CHECK((size_t)n == want.events.size());
        FUZZ_CHECK(n == 0 || std::memcmp(ev, want.events.data(), sizeof(dk_event) * n) == 0);
        FUZZ_CHECK(e->pat_length[p] == want.length && e->pat_scale[p] == want.scale &&
                   e->pat_beats[p] == want.beats);
        const uint32_t *attr = p == e->pattern ? e->event_attr : e->bank[p].attr;
        int varied = 0;
        for (int i = 0; i < n; i++) {
            FUZZ_CHECK(attr[i] == want.attrs[(size_t)i]);
            varied += attr[i] != 0;
        }
        FUZZ_CHECK(e->pat_varied[p] == varied);
    }
    for (int i = 0; i < e->event_total; i++)
        FUZZ_CHECK(e->event_pass[i] == -1);
}

// Everything but the event arrays, whose contents check_patterns compares.
void copy_stores(dk_engine *to, const dk_engine *from)
{
    std::memcpy(to->event, from->event, sizeof to->event);
    std::memcpy(to->event_pass, from->event_pass, sizeof to->event_pass);
    std::memcpy(to->event_attr, from->event_attr, sizeof to->event_attr);
    std::memcpy(to->bank, from->bank, sizeof to->bank);
    std::memcpy(to->pat_varied, from->pat_varied, sizeof to->pat_varied);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!base[0])
        prepare();
    const dk_engine *b = base[size & 1];
    std::memcpy(&work, b, sizeof work);
    size_t before_n = dk_save(&work, img_before, sizeof img_before);

    expected_load x = read_image(data, size);
    int ok = dk_load(&work, data, size);
    FUZZ_CHECK(ok == (x.accepted ? 1 : 0));

    if (!ok) {
        FUZZ_CHECK(std::memcmp(&work, b, sizeof work) == 0);
        FUZZ_CHECK(dk_save(&work, img1, sizeof img1) == before_n);
        FUZZ_CHECK(std::memcmp(img1, img_before, before_n) == 0);
        return 0;
    }

    check_event_store(&work);
    check_patterns(&work, x);

    // The record must be the prepared one with exactly the loaded parts replaced.
    std::memcpy(&expect, b, sizeof expect);
    for (int p = 0; p < DK_NUM_PATTERNS; p++) {
        expect.pat_length[p] = x.pattern[p].length;
        expect.pat_scale[p] = x.pattern[p].scale;
        expect.pat_beats[p] = x.pattern[p].beats;
    }
    for (int i = 0; i < DK_MAX_SONG_ENTRIES; i++) {
        const bool in = i < (int)x.song.size();
        expect.song_pattern[i] = in ? x.song[i].first : -1;
        expect.song_repeats[i] = in ? x.song[i].second : 1;
    }
    expect.song_len = (int)x.song.size();
    expect.song_mode = x.song_mode;
    expect.selected = x.selected;
    const bool song = x.song_mode && !x.song.empty();
    expect.pattern = song ? x.song[0].first : x.selected;
    expect.queued = -1;
    expect.song_pos = song ? 0 : -1;
    expect.song_rep = 0;
    expect.song_next = -1;
    expect.host_offset = 0.0;
    expect.song_loops = 0;
    expect.cond_pass = 0;
    expect.pass_key = 0;
    expect.pending_count = 0;
    expect.ahead_pattern = -1;
    expect.ahead_next = 0;
    expect.seed = x.seed;
    expect.humanize_ms = x.humanize_ms;
    expect.humanize_vel = x.humanize_vel;
    expect.count_in = x.count_in;
    const expected_pattern &cur = x.pattern[expect.pattern];
    expect.step_ticks = 96 / cur.scale;
    expect.loop_ticks = cur.length * expect.step_ticks;
    expect.loop_len = expect.loop_ticks;
    expect.event_total = (int)cur.events.size();
    int n = 0;
    while (n < expect.event_total && cur.events[n].tick < expect.loop_ticks)
        n++;
    expect.event_count = n;
    expect.sched_floor = expect.position;  // the schedule starts afresh where the playhead is
    if (expect.playing && expect.position >= expect.loop_len)
        expect.position = std::fmod(expect.position, expect.loop_len);
    if (x.tempo >= 0)
        expect.bpm = (double)x.tempo;
    expect.metronome = x.metronome;
    expect.quantize = x.quantize;
    expect.revision = b->revision + x.events_loaded + 1;
    copy_stores(&expect, &work);
    apply_swing(&expect, x.swing);
    for (int i = 0; i < DK_NUM_INST; i++)
        for (int k = 0; k < DK_NUM_PARAMS; k++)
            kit_store(&expect, i, k, x.kit[i][k]);
    // The cursor passes the events that sound (at their swung time under the
    // loaded swing) at or before the playhead.
    expect.next_event = 0;
    if (expect.playing)
        while (expect.next_event < n &&
               dk_swung_tick(&expect, cur.events[expect.next_event].tick) <= expect.position)
            expect.next_event++;
    FUZZ_CHECK(std::memcmp(&expect, &work, sizeof work) == 0);

    // The saved image of the accepted state: the size its parts give, the
    // header and pattern 1's records up to tick 767 (the chunks' contents
    // come back in the round trip below).
    const expected_pattern &first = x.pattern[0];
    size_t base_n = 0;
    while (base_n < first.events.size() && first.events[base_n].tick < DK_LOOP_TICKS)
        base_n++;
    bool plain_kit = true;
    for (int i = 0; i < DK_NUM_INST; i++)
        for (int k = 0; k < DK_NUM_PARAMS; k++)
            plain_kit = plain_kit && x.kit[i][k] == KIT_DEFAULT[k];
    size_t chunks = (x.swing != 50 ? 8 + 1 : 0) + (plain_kit ? 0 : 8 + KIT_BYTES);
    for (int p = 0; p < DK_NUM_PATTERNS; p++) {
        const expected_pattern &q = x.pattern[p];
        const size_t carried = q.events.size() - (p == 0 ? base_n : 0);
        if (carried || q.length != 32 || q.scale != 4 || q.beats != 4)
            chunks += 8 + 4 + 4 * carried;
    }
    if (x.selected != 0 || x.song_mode || !x.song.empty())
        chunks += 8 + 2 + 2 * x.song.size();
    for (int p = 0; p < DK_NUM_PATTERNS; p++) {
        size_t varied = 0;
        for (uint32_t a : x.pattern[p].attrs)
            varied += a != 0;
        if (varied)
            chunks += 8 + 1 + 7 * varied;
    }
    if (x.seed != DK_DEFAULT_SEED || x.humanize_ms != 0.0f || x.humanize_vel || x.count_in)
        chunks += 8 + 10;
    const size_t records = 11 + 4 * base_n;
    const size_t need = records + (chunks ? 8 + chunks : 0);
    FUZZ_CHECK(need <= DK_MAX_IMAGE_BYTES);
    FUZZ_CHECK(dk_save(&work, nullptr, 0) == need);
    std::memset(img1, 0xA5, sizeof img1);
    FUZZ_CHECK(dk_save(&work, img1, need - 1) == need);
    for (size_t i = 0; i < sizeof img1; i++)
        FUZZ_CHECK(img1[i] == 0xA5);
    FUZZ_CHECK(dk_save(&work, img1, sizeof img1) == need);
    FUZZ_CHECK(img1[need] == 0xA5);
    FUZZ_CHECK(std::memcmp(img1, "TMDK\x02\x00", 6) == 0);
    FUZZ_CHECK((img1[6] | (img1[7] << 8)) == dk_bpm(&work));
    FUZZ_CHECK(img1[8] == (dk_metronome(&work) | (dk_quantize(&work) << 1)));
    FUZZ_CHECK((size_t)(img1[9] | (img1[10] << 8)) == base_n);
    FUZZ_CHECK(base_n == 0 || std::memcmp(img1 + 11, first.events.data(), 4 * base_n) == 0);  // little-endian
    if (chunks) {
        const uint8_t *p = img1 + records;
        FUZZ_CHECK(std::memcmp(p, EXT_TAG, 4) == 0 && le32(p + 4) == chunks);
        p += 8;
        if (x.swing != 50) {
            FUZZ_CHECK(std::memcmp(p, SWING_TAG, 4) == 0 && le32(p + 4) == 1 && p[8] == x.swing);
            p += 9;
        }
        if (!plain_kit) {
            FUZZ_CHECK(std::memcmp(p, KIT_TAG, 4) == 0 && le32(p + 4) == KIT_BYTES);
            FUZZ_CHECK(std::memcmp(p + 8, x.kit, KIT_BYTES) == 0);  // little-endian floats
        }
    }

    // Round trip into the other prepared state: the same patterns, swing,
    // kit and song, the same bytes.
    std::memcpy(&twin, base[(size & 1) ^ 1], sizeof twin);
    FUZZ_CHECK(dk_load(&twin, img1, need) == 1);
    check_patterns(&twin, x);
    FUZZ_CHECK(dk_pattern(&twin) == dk_pattern(&work));
    FUZZ_CHECK(twin.selected == work.selected && twin.song_mode == work.song_mode &&
               twin.song_len == work.song_len);
    FUZZ_CHECK(std::memcmp(twin.song_pattern, work.song_pattern, sizeof twin.song_pattern) == 0);
    FUZZ_CHECK(std::memcmp(twin.song_repeats, work.song_repeats, sizeof twin.song_repeats) == 0);
    FUZZ_CHECK(dk_swing(&twin) == x.swing);
    FUZZ_CHECK(dk_seed(&twin) == x.seed && dk_count_in(&twin) == x.count_in &&
               dk_humanize_velocity(&twin) == x.humanize_vel &&
               std::memcmp(&twin.humanize_ms, &x.humanize_ms, 4) == 0);
    for (int i = 0; i < DK_NUM_INST; i++)
        FUZZ_CHECK(std::memcmp(twin.kit[i].param, work.kit[i].param, sizeof twin.kit[i].param) == 0);
    FUZZ_CHECK(dk_save(&twin, img2, sizeof img2) == need);
    FUZZ_CHECK(std::memcmp(img1, img2, need) == 0);
    return 0;
}

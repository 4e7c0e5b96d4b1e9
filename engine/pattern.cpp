// Pattern image: the patterns, tempo and the click/quantise switches as a
// little-endian byte image in caller memory. Writes version 2 (4-byte event
// records); reads versions 1 (3-byte records, velocity 127) and 2.
//
// The records after the header are pattern 1's events up to tick 767, what
// the format always held. Swing, kit, the other patterns, pattern 1's
// events beyond tick 767 and its length, scale and beats per bar, and the
// song follow the records in a tagged extension of tagged chunks (layout in
// dk_engine.h), each written only when it differs from its defaults: a
// default pattern's image is byte for byte what it always was, and readers
// that know only the records ignore the extension.
#include "engine_internal.h"

#include <math.h>
#include <string.h>

namespace {

const size_t HEADER_BYTES = 11;
const uint8_t MAGIC[4] = {'T', 'M', 'D', 'K'};
const uint8_t EXT_TAG[4] = {'T', 'M', 'D', 'X'};
const uint8_t SWING_TAG[4] = {'S', 'W', 'N', 'G'};
const uint8_t KIT_TAG[4] = {'K', 'I', 'T', ' '};
const uint8_t PATTERN_TAG[4] = {'P', 'A', 'T', 'N'};
const uint8_t SONG_TAG[4] = {'S', 'O', 'N', 'G'};
const uint8_t STEP_TAG[4] = {'S', 'T', 'E', 'P'};
const uint8_t FEEL_TAG[4] = {'F', 'E', 'E', 'L'};
const size_t STEP_RECORD_BYTES = 7;  // tick, instrument, chance, condition, ratchet, flags
const size_t FEEL_BYTES = 10;        // seed, humanise timing and velocity, count-in
const size_t TAG_BYTES = 8;  // a tag and a u32 length
const size_t SWING_BYTES = 1;
const size_t KIT_BYTES = 4 * DK_NUM_INST * DK_NUM_PARAMS;
const size_t PATTERN_HEAD_BYTES = 4;  // index, length, scale, beats per bar
const size_t SONG_HEAD_BYTES = 2;     // selected pattern, song mode
const size_t RECORD_BYTES = 4;
// Ticks the base records carry: the two bars of the original format.
const int32_t BASE_TICKS = DK_LOOP_TICKS;

unsigned read_u16(const uint8_t *p) { return (unsigned)p[0] | ((unsigned)p[1] << 8); }

uint32_t read_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void write_u16(uint8_t *p, unsigned v)
{
    p[0] = (uint8_t)(v & 0xFFu);
    p[1] = (uint8_t)((v >> 8) & 0xFFu);
}

void write_u32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

uint8_t *write_tag(uint8_t *p, const uint8_t tag[4], uint32_t length)
{
    memcpy(p, tag, 4);
    write_u32(p + 4, length);
    return p + TAG_BYTES;
}

bool kit_is_default(const dk_engine *e)
{
    for (const dk_kit_drum &d : e->kit)
        for (int p = 0; p < DK_NUM_PARAMS; p++)
            if (d.param[p] != KIT_DEFAULT[p])
                return false;
    return true;
}

// Pattern 1's events that the base records hold (those up to tick 767: a
// prefix of its sorted store).
int32_t base_count(const dk_engine *e)
{
    int32_t n;
    const dk_event *ev = pattern_events(e, 0, &n);
    return count_at_or_below(ev, n, BASE_TICKS - 1);
}

// The events a pattern chunk carries: pattern 1's past the base records,
// every event of the others. Their first one into *first.
int32_t chunk_events(const dk_engine *e, int32_t p, const dk_event **first)
{
    int32_t n;
    const dk_event *ev = pattern_events(e, p, &n);
    const int32_t skip = p == 0 ? base_count(e) : 0;
    *first = ev + skip;
    return n - skip;
}

bool pattern_is_default(const dk_engine *e, int32_t p)
{
    const dk_event *first;
    return chunk_events(e, p, &first) == 0 && e->pat_length[p] == DK_STEPS &&
           e->pat_scale[p] == 4 && e->pat_beats[p] == 4;
}

bool song_is_default(const dk_engine *e)
{
    return e->selected == 0 && !e->song_mode && e->song_len == 0;
}

bool feel_is_default(const dk_engine *e)
{
    return e->seed == DK_DEFAULT_SEED && e->humanize_ms == 0.0f && e->humanize_vel == 0 &&
           !e->count_in;
}

const uint32_t *pattern_attrs(const dk_engine *e, int32_t p)
{
    return p == e->pattern ? e->event_attr : e->bank[p].attr;
}

// Events of pattern p whose attributes are not all the defaults.
int32_t varied_events(const dk_engine *e, int32_t p)
{
    if (e->pat_varied[p] == 0)
        return 0;
    int32_t n, k = 0;
    pattern_events(e, p, &n);
    const uint32_t *attr = pattern_attrs(e, p);
    for (int32_t i = 0; i < n; i++)
        k += attr[i] != 0;
    return k;
}

// Bytes of the chunks the engine's state needs (0: no extension at all).
size_t chunk_bytes(const dk_engine *e)
{
    size_t n = 0;
    if (e->swing != 50)
        n += TAG_BYTES + SWING_BYTES;
    if (!kit_is_default(e))
        n += TAG_BYTES + KIT_BYTES;
    for (int32_t p = 0; p < DK_NUM_PATTERNS; p++) {
        const dk_event *first;
        if (!pattern_is_default(e, p))
            n += TAG_BYTES + PATTERN_HEAD_BYTES + RECORD_BYTES * (size_t)chunk_events(e, p, &first);
    }
    if (!song_is_default(e))
        n += TAG_BYTES + SONG_HEAD_BYTES + 2 * (size_t)e->song_len;
    for (int32_t p = 0; p < DK_NUM_PATTERNS; p++)
        if (const int32_t k = varied_events(e, p))
            n += TAG_BYTES + 1 + STEP_RECORD_BYTES * (size_t)k;
    if (!feel_is_default(e))
        n += TAG_BYTES + FEEL_BYTES;
    return n;
}

uint8_t *write_records(uint8_t *rec, const dk_event *ev, int32_t n)
{
    for (int32_t i = 0; i < n; i++, rec += RECORD_BYTES) {
        write_u16(rec, ev[i].tick);
        rec[2] = ev[i].inst;
        rec[3] = ev[i].vel;
    }
    return rec;
}

void write_extension(const dk_engine *e, uint8_t *p, size_t chunks)
{
    p = write_tag(p, EXT_TAG, (uint32_t)chunks);
    if (e->swing != 50) {
        p = write_tag(p, SWING_TAG, SWING_BYTES);
        *p++ = (uint8_t)e->swing;
    }
    if (!kit_is_default(e)) {
        p = write_tag(p, KIT_TAG, KIT_BYTES);
        for (const dk_kit_drum &d : e->kit)
            for (int i = 0; i < DK_NUM_PARAMS; i++, p += 4) {
                uint32_t bits;
                memcpy(&bits, &d.param[i], 4);
                write_u32(p, bits);
            }
    }
    for (int32_t k = 0; k < DK_NUM_PATTERNS; k++) {
        if (pattern_is_default(e, k))
            continue;
        const dk_event *first;
        const int32_t n = chunk_events(e, k, &first);
        p = write_tag(p, PATTERN_TAG, (uint32_t)(PATTERN_HEAD_BYTES + RECORD_BYTES * (size_t)n));
        p[0] = (uint8_t)k;
        p[1] = (uint8_t)e->pat_length[k];
        p[2] = (uint8_t)e->pat_scale[k];
        p[3] = (uint8_t)e->pat_beats[k];
        p = write_records(p + PATTERN_HEAD_BYTES, first, n);
    }
    if (!song_is_default(e)) {
        p = write_tag(p, SONG_TAG, (uint32_t)(SONG_HEAD_BYTES + 2 * (size_t)e->song_len));
        // The chosen pattern (a queued one is chosen already).
        p[0] = (uint8_t)e->selected;
        p[1] = (uint8_t)e->song_mode;
        p += SONG_HEAD_BYTES;
        for (int32_t i = 0; i < e->song_len; i++, p += 2) {
            p[0] = (uint8_t)e->song_pattern[i];
            p[1] = (uint8_t)e->song_repeats[i];
        }
    }
    for (int32_t k = 0; k < DK_NUM_PATTERNS; k++) {
        const int32_t m = varied_events(e, k);
        if (m == 0)
            continue;
        p = write_tag(p, STEP_TAG, (uint32_t)(1 + STEP_RECORD_BYTES * (size_t)m));
        *p++ = (uint8_t)k;
        int32_t n;
        const dk_event *ev = pattern_events(e, k, &n);
        const uint32_t *attr = pattern_attrs(e, k);
        for (int32_t i = 0; i < n; i++) {
            const uint32_t a = attr[i];
            if (a == 0)
                continue;
            write_u16(p, ev[i].tick);
            p[2] = ev[i].inst;
            p[3] = (uint8_t)attr_chance(a);
            p[4] = (uint8_t)(attr_a(a) << 4 | attr_b(a));
            p[5] = (uint8_t)attr_ratchet(a);
            p[6] = (uint8_t)(attr_fill(a) | ((a & ATTR_FLAM) ? 4 : 0));
            p += STEP_RECORD_BYTES;
        }
    }
    if (!feel_is_default(e)) {
        p = write_tag(p, FEEL_TAG, FEEL_BYTES);
        write_u32(p, e->seed);
        uint32_t bits;
        memcpy(&bits, &e->humanize_ms, 4);
        write_u32(p + 4, bits);
        p[8] = (uint8_t)e->humanize_vel;
        p[9] = (uint8_t)e->count_in;
    }
}

// A swing chunk's value, or 50 when the chunk is damaged.
int32_t read_swing(const uint8_t *p, uint32_t size)
{
    return size >= SWING_BYTES && p[0] >= 50 && p[0] <= 75 ? p[0] : 50;
}

// Applies a kit chunk; a damaged one (short, a value out of its range or
// not a number) gives the default kit.
void read_kit(dk_engine *e, const uint8_t *p, uint32_t size)
{
    kit_reset(e);
    if (size < KIT_BYTES)
        return;
    float v[DK_NUM_INST][DK_NUM_PARAMS];
    for (int i = 0; i < DK_NUM_INST; i++)
        for (int k = 0; k < DK_NUM_PARAMS; k++, p += 4) {
            const uint32_t bits = read_u32(p);
            memcpy(&v[i][k], &bits, 4);
            if (!(v[i][k] >= KIT_MIN[k] && v[i][k] <= KIT_MAX[k]))
                return;
        }
    for (int i = 0; i < DK_NUM_INST; i++)
        for (int k = 0; k < DK_NUM_PARAMS; k++)
            kit_store(e, i, k, v[i][k] == 0.0f ? 0.0f : v[i][k]);
}

bool valid_scale(unsigned k) { return k == 3 || k == 4 || k == 6 || k == 8; }

// A pattern chunk: the pattern's length, scale and beats per bar, and its
// events (pattern 1's behind those of the base records). A chunk whose head
// is out of range, or that is not a whole number of records, is damaged and
// leaves its pattern at the defaults; records out of range are skipped as in
// the base records. A second chunk for the same pattern is ignored.
void read_pattern(dk_engine *e, const uint8_t *c, uint32_t size, bool seen[DK_NUM_PATTERNS])
{
    if (size < PATTERN_HEAD_BYTES || (size - PATTERN_HEAD_BYTES) % RECORD_BYTES != 0)
        return;
    const unsigned k = c[0], length = c[1], scale = c[2], beats = c[3];
    if (k >= DK_NUM_PATTERNS || seen[k] || length < 1 || length > DK_MAX_PATTERN_STEPS ||
        !valid_scale(scale) || beats < 1 || beats > 16)
        return;
    seen[k] = true;
    e->pat_length[k] = (int32_t)length;
    e->pat_scale[k] = (int32_t)scale;
    e->pat_beats[k] = (int32_t)beats;
    // Pattern 1 is the current one while the image loads; the others go
    // straight into their banks.
    dk_event *events = k == 0 ? e->event : e->bank[k].event;
    uint32_t *attrs = k == 0 ? e->event_attr : e->bank[k].attr;
    int32_t *stamps = k == 0 ? e->event_pass : nullptr;
    int32_t *count = k == 0 ? &e->event_total : &e->bank[k].count;
    const int32_t room = DK_MAX_PATTERN_STEPS * scale_step_ticks((int32_t)scale);
    const uint32_t n = (size - PATTERN_HEAD_BYTES) / RECORD_BYTES;
    const uint8_t *rec = c + PATTERN_HEAD_BYTES;
    for (uint32_t i = 0; i < n && *count < DK_MAX_EVENTS; i++, rec += RECORD_BYTES) {
        const int32_t tick = (int32_t)read_u16(rec);
        const unsigned inst = rec[2];
        if (tick < room && inst < DK_NUM_INST &&
            store_event(events, attrs, stamps, count, (int32_t)inst, tick, rec[3] ? rec[3] : 127, -1, 0))
            e->revision = counter_next(e->revision);
    }
}

// The song chunk: the selected pattern, song mode and the entries. Anything
// out of range leaves all of it at the defaults.
void read_song(dk_engine *e, const uint8_t *c, uint32_t size)
{
    if (size < SONG_HEAD_BYTES || (size - SONG_HEAD_BYTES) % 2 != 0 ||
        (size - SONG_HEAD_BYTES) / 2 > DK_MAX_SONG_ENTRIES || c[0] >= DK_NUM_PATTERNS || c[1] > 1)
        return;
    const uint32_t n = (size - SONG_HEAD_BYTES) / 2;
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *entry = c + SONG_HEAD_BYTES + 2 * i;
        if (entry[0] >= DK_NUM_PATTERNS || entry[1] < 1 || entry[1] > 16)
            return;
    }
    e->selected = c[0];
    e->song_mode = c[1];
    for (uint32_t i = 0; i < n; i++) {
        e->song_pattern[i] = c[SONG_HEAD_BYTES + 2 * i];
        e->song_repeats[i] = c[SONG_HEAD_BYTES + 2 * i + 1];
    }
    e->song_len = (int32_t)n;
}

// A step chunk: attributes of a pattern's events, found by tick and
// instrument among what its pattern chunk (or the base records) brought. A
// record whose event is not there or whose values are out of range is
// skipped; a chunk that is not a whole number of records, or names no
// pattern, is ignored.
void read_steps(dk_engine *e, const uint8_t *c, uint32_t size)
{
    if (size < 1 || (size - 1) % STEP_RECORD_BYTES != 0 || c[0] >= DK_NUM_PATTERNS)
        return;
    const int32_t k = c[0];
    dk_event *events = k == 0 ? e->event : e->bank[k].event;
    uint32_t *attrs = k == 0 ? e->event_attr : e->bank[k].attr;
    const int32_t n = k == 0 ? e->event_total : e->bank[k].count;
    int32_t at = 0;  // the first event of the last record's tick
    for (const uint8_t *r = c + 1; r < c + size; r += STEP_RECORD_BYTES) {
        const unsigned tick = read_u16(r), inst = r[2], chance = r[3], a = r[4] >> 4, b = r[4] & 15u,
                       ratchet = r[5], fill = r[6] & 3u;
        if (chance < 1 || chance > 100 || a < 1 || a > b || b > 8 || ratchet < 1 || ratchet > 4 ||
            fill > 2 || (r[6] & ~7u) != 0)
            continue;
        const uint32_t word = (100u - chance) | (a - 1) << ATTR_A_SHIFT | (b - 1) << ATTR_B_SHIFT |
                              fill << ATTR_FILL_SHIFT | (ratchet - 1) << ATTR_RATCHET_SHIFT |
                              ((r[6] & 4u) ? ATTR_FLAM : 0u);
        // Records come in the store's order, so the events of a record's
        // tick are found walking on from the last record's; out of order,
        // they are looked for afresh.
        if (at >= n || events[at].tick > tick || (at > 0 && events[at - 1].tick >= tick))
            at = count_at_or_below(events, n, (int32_t)tick - 1);
        while (at < n && events[at].tick < tick)
            at++;
        for (int32_t i = at; i < n && events[i].tick == tick; i++) {
            if (events[i].inst != inst)
                continue;
            e->pat_varied[k] += (word != 0) - (attrs[i] != 0);
            attrs[i] = word;
            break;
        }
    }
}

// The feel chunk: seed, humanise and count-in; anything out of range leaves
// all four at their defaults.
void read_feel(dk_engine *e, const uint8_t *c, uint32_t size)
{
    if (size < FEEL_BYTES)
        return;
    const uint32_t bits = read_u32(c + 4);
    float ms;
    memcpy(&ms, &bits, 4);
    if (!(ms >= 0.0f && ms <= 20.0f) || c[8] > 30 || c[9] > 1)
        return;
    e->seed = read_u32(c);
    e->humanize_ms = ms == 0.0f ? 0.0f : ms;
    e->humanize_vel = c[8];
    e->count_in = c[9];
}

// Reads the extension at `at`, if the image holds one: swing, kit, the
// patterns and the song take its values; everything else, and all of it when
// the extension is damaged, stays at the defaults. Unknown chunks are
// skipped.
void read_extension(dk_engine *e, const uint8_t *b, size_t size, size_t at)
{
    apply_swing(e, 50);
    kit_reset(e);
    if (at > size || size - at < TAG_BYTES || memcmp(b + at, EXT_TAG, 4) != 0)
        return;
    const uint32_t length = read_u32(b + at + 4);
    if (length > size - at - TAG_BYTES)
        return;
    // The chunks must fill the extension exactly.
    const uint8_t *p = b + at + TAG_BYTES;
    const uint8_t *end = p + length;
    for (const uint8_t *c = p; c != end;) {
        if ((size_t)(end - c) < TAG_BYTES || read_u32(c + 4) > (size_t)(end - c) - TAG_BYTES)
            return;
        c += TAG_BYTES + read_u32(c + 4);
    }
    bool seen[DK_NUM_PATTERNS] = {};
    for (const uint8_t *c = p; c != end; c += TAG_BYTES + read_u32(c + 4)) {
        const uint32_t n = read_u32(c + 4);
        if (memcmp(c, SWING_TAG, 4) == 0)
            apply_swing(e, read_swing(c + TAG_BYTES, n));
        else if (memcmp(c, KIT_TAG, 4) == 0)
            read_kit(e, c + TAG_BYTES, n);
        else if (memcmp(c, PATTERN_TAG, 4) == 0)
            read_pattern(e, c + TAG_BYTES, n, seen);
        else if (memcmp(c, SONG_TAG, 4) == 0)
            read_song(e, c + TAG_BYTES, n);
        else if (memcmp(c, STEP_TAG, 4) == 0)
            read_steps(e, c + TAG_BYTES, n);
        else if (memcmp(c, FEEL_TAG, 4) == 0)
            read_feel(e, c + TAG_BYTES, n);
    }
}

}  // namespace

size_t dk_save(const dk_engine *e, void *buffer, size_t capacity)
{
    const int32_t n = base_count(e);
    const size_t chunks = chunk_bytes(e);
    const size_t records = HEADER_BYTES + RECORD_BYTES * (size_t)n;
    const size_t needed = records + (chunks ? TAG_BYTES + chunks : 0);
    if (buffer == nullptr || capacity < needed)
        return needed;

    uint8_t *b = static_cast<uint8_t *>(buffer);
    for (int i = 0; i < 4; i++)
        b[i] = MAGIC[i];
    write_u16(b + 4, 2);
    write_u16(b + 6, (unsigned)dk_bpm(e));
    b[8] = (uint8_t)((e->metronome ? 1u : 0u) | (e->quantize ? 2u : 0u));
    write_u16(b + 9, (unsigned)n);
    int32_t total;
    write_records(b + HEADER_BYTES, pattern_events(e, 0, &total), n);
    if (chunks)
        write_extension(e, b + records, chunks);
    return needed;
}

int dk_load(dk_engine *e, const void *data, size_t size)
{
    if (data == nullptr || size <= 10)
        return 0;
    const uint8_t *b = static_cast<const uint8_t *>(data);
    for (int i = 0; i < 4; i++) {
        if (b[i] != MAGIC[i])
            return 0;
    }
    const unsigned version = read_u16(b + 4);
    if (version != 1 && version != 2)
        return 0;
    const size_t rec_bytes = version == 1 ? 3 : 4;

    const unsigned tempo = read_u16(b + 6);
    if (tempo >= 40 && tempo <= 240)
        e->bpm = (double)tempo;

    // Every pattern, the song and the feel start from their defaults,
    // pattern 1 current and empty; what the image holds goes in on top.
    patterns_reset(e);
    e->seed = DK_DEFAULT_SEED;
    e->humanize_ms = 0.0f;
    e->humanize_vel = 0;
    e->count_in = 0;
    e->metronome = b[8] & 1u;
    e->quantize = (b[8] >> 1) & 1u;

    // Neither the count nor the size is trusted: only whole records inside
    // the image are read, and never more than the store holds.
    const size_t count = read_u16(b + 9);
    if (count != 0 && size >= HEADER_BYTES + rec_bytes) {
        for (size_t i = 0;; i++) {
            const uint8_t *rec = b + HEADER_BYTES + i * rec_bytes;
            const unsigned tick = read_u16(rec);
            const unsigned inst = rec[2];
            if (tick < (unsigned)BASE_TICKS && inst < DK_NUM_INST) {
                int32_t vel = 127;
                if (version == 2 && rec[3] != 0)
                    vel = rec[3];
                add_event(e, (int32_t)inst, (int32_t)tick, vel, -1);
            }
            if (i + 1 >= count || i + 1 >= DK_MAX_EVENTS ||
                HEADER_BYTES + (i + 2) * rec_bytes > size)
                break;
        }
    }

    // The extension follows the records the header announces.
    read_extension(e, b, size, HEADER_BYTES + rec_bytes * count);

    // Pattern 1's length and scale are known now; then the pattern the
    // image chose (or the song's first) becomes the current one.
    pattern_refresh(e);
    const int32_t target = song_active(e) ? e->song_pattern[0] : e->selected;
    if (target != e->pattern)
        switch_pattern(e, target);
    if (song_active(e)) {
        e->song_pos = 0;
        e->song_rep = 0;
    }
    fit_position(e);
    e->revision = counter_next(e->revision);
    return 1;
}

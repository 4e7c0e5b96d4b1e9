// Pattern image: the loop events, tempo and the click/quantise switches as a
// little-endian byte image in caller memory. Writes version 2 (4-byte event
// records); reads versions 1 (3-byte records, velocity 127) and 2.
//
// Swing and kit follow the records in a tagged extension of tagged chunks
// (layout in dk_engine.h), written only when they differ from their defaults:
// a default pattern's image is byte for byte what it always was, and readers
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
const size_t TAG_BYTES = 8;  // a tag and a u32 length
const size_t SWING_BYTES = 1;
const size_t KIT_BYTES = 4 * DK_NUM_INST * DK_NUM_PARAMS;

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

// Bytes of the chunks the engine's state needs (0: no extension at all).
size_t chunk_bytes(const dk_engine *e)
{
    size_t n = 0;
    if (e->swing != 50)
        n += TAG_BYTES + SWING_BYTES;
    if (!kit_is_default(e))
        n += TAG_BYTES + KIT_BYTES;
    return n;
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

// Reads the extension at `at`, if the image holds one: swing and kit take
// its values; everything else, and all of it when the extension is damaged,
// goes back to the defaults. Unknown chunks are skipped.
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
    for (const uint8_t *c = p; c != end; c += TAG_BYTES + read_u32(c + 4)) {
        const uint32_t n = read_u32(c + 4);
        if (memcmp(c, SWING_TAG, 4) == 0)
            apply_swing(e, read_swing(c + TAG_BYTES, n));
        else if (memcmp(c, KIT_TAG, 4) == 0)
            read_kit(e, c + TAG_BYTES, n);
    }
}

}  // namespace

size_t dk_save(const dk_engine *e, void *buffer, size_t capacity)
{
    const size_t n = (size_t)e->event_count;
    const size_t chunks = chunk_bytes(e);
    const size_t records = HEADER_BYTES + 4 * n;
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

    uint8_t *rec = b + HEADER_BYTES;
    for (size_t i = 0; i < n; i++, rec += 4) {
        const dk_event &ev = e->event[i];
        write_u16(rec, ev.tick);
        rec[2] = ev.inst;
        rec[3] = ev.vel;
    }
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

    e->event_count = 0;
    e->next_event = 0;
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
            if (tick < DK_LOOP_TICKS && inst < DK_NUM_INST) {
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

    e->next_event = cursor_after_position(e);
    e->revision = counter_next(e->revision);
    return 1;
}

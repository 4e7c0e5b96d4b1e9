// Pattern image: the loop events, tempo and the click/quantise switches as a
// little-endian byte image in caller memory. Writes version 2 (4-byte event
// records); reads versions 1 (3-byte records, velocity 127) and 2.
#include "engine_internal.h"

static const size_t HEADER_BYTES = 11;
static const uint8_t MAGIC[4] = {'T', 'M', 'D', 'K'};

static unsigned read_u16(const uint8_t *p) { return (unsigned)p[0] | ((unsigned)p[1] << 8); }

static void write_u16(uint8_t *p, unsigned v)
{
    p[0] = (uint8_t)(v & 0xFFu);
    p[1] = (uint8_t)((v >> 8) & 0xFFu);
}

size_t dk_save(const dk_engine *e, void *buffer, size_t capacity)
{
    const size_t n = (size_t)e->event_count;
    const size_t needed = HEADER_BYTES + 4 * n;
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

    e->next_event = cursor_after_position(e);
    e->revision = counter_next(e->revision);
    return 1;
}

// The pattern image, written field by field in little-endian order: the
// header and pattern 1's records, then the "TMDX" extension with a "PATN"
// chunk per pattern and the "SONG" chunk.
#include "image_build.h"

namespace midi_import {

namespace {

// Bytes into caller memory; a write past the end only marks it full.
struct image_writer {
    uint8_t *b;
    size_t capacity, n;
    bool full;

    void put(uint8_t v)
    {
        if (n < capacity)
            b[n++] = v;
        else
            full = true;
    }
    void put_u16(unsigned v)
    {
        put((uint8_t)v);
        put((uint8_t)(v >> 8));
    }
    void put_tag(const char tag[4])
    {
        for (int i = 0; i < 4; i++)
            put((uint8_t)tag[i]);
    }
    void put_record(const dk_event &e)
    {
        put_u16(e.tick);
        put(e.inst);
        put(e.vel);
    }
    // A tag and a length to fill in once the payload is written; returns
    // where the payload starts.
    size_t open_chunk(const char tag[4])
    {
        put_tag(tag);
        for (int i = 0; i < 4; i++)
            put(0);
        return n;
    }
    void close_chunk(size_t payload)
    {
        if (full)
            return;
        const size_t length = n - payload;
        for (int i = 0; i < 4; i++)
            b[payload - 4 + (size_t)i] = (uint8_t)(length >> (8 * i));
    }
};

}  // namespace

size_t build_image(const song_plan &plan, bool song_mode, int tempo, uint8_t *out,
                   size_t capacity)
{
    image_writer w{out, capacity, 0, false};
    // Pattern 1's events up to tick 767 go in the records, as in the format
    // without an extension; the rest in its chunk.
    const image_pattern *first = plan.pattern_count ? &plan.patterns[0] : nullptr;
    int base = 0;
    for (int k = 0; first && k < first->count; k++)
        base += first->events[k].tick < DK_LOOP_TICKS;

    w.put_tag("TMDK");
    w.put_u16(2);
    w.put_u16((unsigned)tempo);
    w.put(0x03);  // click and quantise on
    w.put_u16((unsigned)base);
    for (int k = 0; first && k < first->count; k++)
        if (first->events[k].tick < DK_LOOP_TICKS)
            w.put_record(first->events[k]);

    const size_t ext = w.open_chunk("TMDX");
    for (int p = 0; p < plan.pattern_count; p++) {
        const image_pattern &pat = plan.patterns[p];
        const size_t at = w.open_chunk("PATN");
        w.put((uint8_t)p);
        w.put((uint8_t)pat.length);
        w.put((uint8_t)pat.scale);
        w.put((uint8_t)pat.beats);
        for (int k = 0; k < pat.count; k++)
            if (p != 0 || pat.events[k].tick >= DK_LOOP_TICKS)
                w.put_record(pat.events[k]);
        w.close_chunk(at);
    }
    if (song_mode) {
        const size_t at = w.open_chunk("SONG");
        w.put(0);  // pattern 1 selected
        w.put(1);  // song mode on
        for (int e = 0; e < plan.entry_count; e++) {
            w.put((uint8_t)plan.entries[e].pattern);
            w.put((uint8_t)plan.entries[e].repeats);
        }
        w.close_chunk(at);
    }
    w.close_chunk(ext);
    return w.full ? 0 : w.n;
}

}  // namespace midi_import

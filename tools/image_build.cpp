// The pattern image, written field by field in little-endian order: the
// header and pattern 1's records, then the "TMDX" extension with a "PATN"
// chunk per pattern and the "SONG" chunk.
#include "image_build.h"

#include <cstring>

namespace {

void put_u16(std::vector<uint8_t> &b, unsigned v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

void put_u32_at(std::vector<uint8_t> &b, size_t at, size_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

void put_record(std::vector<uint8_t> &b, const dk_event &e)
{
    put_u16(b, e.tick);
    b.push_back(e.inst);
    b.push_back(e.vel);
}

// A tag and a length to fill in once the payload is written; returns where
// the payload starts.
size_t open_chunk(std::vector<uint8_t> &b, const char tag[4])
{
    b.insert(b.end(), tag, tag + 4);
    b.insert(b.end(), 4, 0);
    return b.size();
}

void close_chunk(std::vector<uint8_t> &b, size_t payload)
{
    put_u32_at(b, payload - 4, b.size() - payload);
}

}  // namespace

std::vector<uint8_t> build_image(const std::vector<image_pattern> &patterns,
                                 const std::vector<song_entry> &song, bool song_mode, int tempo)
{
    // Pattern 1's events up to tick 767 go in the records, as in the format
    // without an extension.
    std::vector<dk_event> base, rest;
    if (!patterns.empty())
        for (const dk_event &e : patterns[0].events)
            (e.tick < DK_LOOP_TICKS ? base : rest).push_back(e);

    std::vector<uint8_t> b = {'T', 'M', 'D', 'K'};
    put_u16(b, 2);
    put_u16(b, (unsigned)tempo);
    b.push_back(0x03);  // click and quantise on
    put_u16(b, (unsigned)base.size());
    for (const dk_event &e : base)
        put_record(b, e);

    const size_t ext = open_chunk(b, "TMDX");
    for (size_t p = 0; p < patterns.size(); p++) {
        const image_pattern &pat = patterns[p];
        const size_t at = open_chunk(b, "PATN");
        b.insert(b.end(), {(uint8_t)p, (uint8_t)pat.length, (uint8_t)pat.scale, (uint8_t)pat.beats});
        for (const dk_event &e : p == 0 ? rest : pat.events)
            put_record(b, e);
        close_chunk(b, at);
    }
    if (song_mode) {
        const size_t at = open_chunk(b, "SONG");
        b.insert(b.end(), {0, 1});  // pattern 1 selected, song mode on
        for (const song_entry &e : song)
            b.insert(b.end(), {(uint8_t)e.pattern, (uint8_t)e.repeats});
        close_chunk(b, at);
    }
    close_chunk(b, ext);
    return b;
}

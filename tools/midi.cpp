// Standard MIDI File writer (format 0).
#include "midi.h"

#include <algorithm>
#include <cstring>

namespace {

// Splits v into groups of seven bits, low group first in tmp, then writes them out backwards so
// the highest comes first. Every byte but the last has its high bit set to say that more follow:
// 200 becomes 0x81 0x48, and 0 still gives one byte.
void put_vlq(std::vector<uint8_t> &b, uint32_t v)
{
    // Five groups of seven bits cover the 32 bits of v.
    uint8_t tmp[5];
    int n = 0;
    tmp[n++] = v & 0x7F;
    while (v >>= 7)
        tmp[n++] = (uint8_t)(0x80 | (v & 0x7F));
    while (n)
        b.push_back(tmp[--n]);
}

// Writes the low `bytes` bytes of v, most significant first, the byte order of MIDI file headers:
// 6 in four bytes is 00 00 00 06. Higher bits are dropped.
void put_be(std::vector<uint8_t> &b, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        b.push_back((uint8_t)(v >> (8 * i)));
}

} // namespace

std::vector<uint8_t> midi_write(const std::vector<midi_out_note> &notes,
                                const std::vector<midi_out_meter> &meters, int division,
                                uint32_t tempo_us, int channel, uint32_t end_tick,
                                const char *track_name)
{
    // Kinds in the order they go at one tick: time signatures, note-offs,
    // note-ons.
    enum { METER, OFF, ON };
    struct ev {
        uint32_t tick;
        int kind;
        size_t order;
        int a, b;  // note and velocity, or numerator and power of two
    };
    std::vector<ev> evs;
    evs.reserve(notes.size() * 2 + meters.size());
    // Starts at 1 because meters[0] goes into the track's opening events below; its own tick is
    // not read.
    for (size_t i = 1; i < meters.size(); i++)
        evs.push_back({meters[i].tick, METER, i, meters[i].num, meters[i].den_power});
    for (size_t i = 0; i < notes.size(); i++) {
        const midi_out_note &n = notes[i];
        evs.push_back({n.tick, ON, i, n.note, n.velocity});
        evs.push_back({n.off_tick, OFF, i, n.note, 0});
        // Keeps the end of track from falling before the last note-off when the caller's end_tick
        // is too early.
        end_tick = std::max(end_tick, n.off_tick);
    }
    // At one tick the note-offs must precede the note-ons: where a drum is struck again just as
    // its previous note ends, the old off would otherwise silence the new note.
    std::stable_sort(evs.begin(), evs.end(), [](const ev &a, const ev &b) {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        if (a.kind != b.kind)
            return a.kind < b.kind;
        return a.order < b.order;
    });
    auto put_meter = [](std::vector<uint8_t> &b, int num, int den_power) {
        // The click on every quarter note (24 MIDI clocks), eight 32nds to
        // the quarter.
        b.insert(b.end(), {0xFF, 0x58, 0x04, (uint8_t)num, (uint8_t)den_power, 0x18, 0x08});
    };

    std::vector<uint8_t> trk;
    size_t name_len = std::strlen(track_name);
    put_vlq(trk, 0);
    trk.insert(trk.end(), {0xFF, 0x03});
    put_vlq(trk, (uint32_t)name_len);
    trk.insert(trk.end(), track_name, track_name + name_len);
    put_vlq(trk, 0);
    if (meters.empty())
        put_meter(trk, 4, 2);
    else
        put_meter(trk, meters[0].num, meters[0].den_power);
    put_vlq(trk, 0);
    trk.insert(trk.end(), {0xFF, 0x51, 0x03});
    // The tempo has three bytes in the file, in microseconds per quarter note: 500000 is written
    // 07 A1 20.
    put_be(trk, tempo_us & 0xFFFFFF, 3);

    uint32_t now = 0;
    for (const ev &e : evs) {
        // Times in a track are distances from the previous event, so the events must be in tick
        // order here; a smaller tick after a larger one would wrap the unsigned difference.
        put_vlq(trk, e.tick - now);
        now = e.tick;
        if (e.kind == METER) {
            put_meter(trk, e.a, e.b);
            continue;
        }
        // The channel is ORed into the status byte unmasked, so a value above 15 would change the
        // kind of message.
        trk.push_back((uint8_t)((e.kind == ON ? 0x90 : 0x80) | channel));
        trk.push_back((uint8_t)e.a);
        trk.push_back((uint8_t)(e.kind == ON ? e.b : 0x40));
    }
    put_vlq(trk, end_tick - now);
    trk.insert(trk.end(), {0xFF, 0x2F, 0x00});

    std::vector<uint8_t> f;
    f.insert(f.end(), {'M', 'T', 'h', 'd'});
    put_be(f, 6, 4);
    put_be(f, 0, 2);  // format 0
    put_be(f, 1, 2);  // one track
    put_be(f, (uint32_t)division, 2);
    f.insert(f.end(), {'M', 'T', 'r', 'k'});
    // The chunk's length stands before its data, which is why the track is built in a buffer of
    // its own first.
    put_be(f, (uint32_t)trk.size(), 4);
    f.insert(f.end(), trk.begin(), trk.end());
    return f;
}

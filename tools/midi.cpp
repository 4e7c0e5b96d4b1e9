// Standard MIDI File parser and format 0 writer.
#include "midi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

uint32_t be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

uint32_t be16(const uint8_t *p) { return (uint32_t)p[0] << 8 | p[1]; }

std::string at(size_t offset, const char *what)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, " at byte %zu", offset);
    return std::string(what) + buf;
}

// Track parser state; `base` is the file offset of the track's first byte,
// for error messages.
struct track_reader {
    const uint8_t *d;
    size_t len;
    size_t base;
    size_t p = 0;

    // Variable-length quantity: at most four bytes, seven bits each.
    bool vlq(uint32_t &v, std::string &err)
    {
        v = 0;
        for (int i = 0; i < 4; i++) {
            if (p >= len) {
                err = at(base + p, "track ends inside a variable-length number");
                return false;
            }
            uint8_t b = d[p++];
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        err = at(base + p - 4, "variable-length number longer than four bytes");
        return false;
    }

    bool skip(uint32_t n, std::string &err)
    {
        if (n > len - p) {
            err = at(base + p, "event runs past the end of its track");
            return false;
        }
        p += n;
        return true;
    }
};

bool read_track(const uint8_t *d, size_t len, size_t base, uint32_t &seq,
                midi_song &song, uint64_t &tempo_time, std::string &err)
{
    track_reader t{d, len, base};
    uint64_t time = 0;
    uint8_t running = 0;  // last channel status; sysex and meta events cancel it
    while (t.p < len) {
        uint32_t delta;
        if (!t.vlq(delta, err))
            return false;
        time += delta;
        if (t.p >= len) {
            err = at(base + t.p, "track ends after a delta time, without its event");
            return false;
        }
        size_t ev_at = base + t.p;
        uint8_t status = d[t.p];
        if (status & 0x80) {
            t.p++;
        } else if (running) {
            status = running;
        } else {
            err = at(ev_at, "data byte without a status byte (no running status in effect)");
            return false;
        }

        if (status < 0xF0) {
            running = status;
            uint8_t kind = status & 0xF0;
            uint32_t n = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            if (n > len - t.p) {
                err = at(ev_at, "channel message runs past the end of its track");
                return false;
            }
            for (uint32_t i = 0; i < n; i++) {
                if (d[t.p + i] & 0x80) {
                    err = at(base + t.p + i, "status byte where a data byte belongs");
                    return false;
                }
            }
            if (kind == 0x90 && d[t.p + 1] > 0)
                song.notes.push_back({time, seq++, status & 0x0F, d[t.p], d[t.p + 1]});
            t.p += n;
        } else if (status == 0xF0 || status == 0xF7) {
            running = 0;
            uint32_t n;
            if (!t.vlq(n, err) || !t.skip(n, err))
                return false;
        } else if (status == 0xFF) {
            running = 0;
            if (t.p >= len) {
                err = at(ev_at, "meta event runs past the end of its track");
                return false;
            }
            uint8_t type = d[t.p++];
            uint32_t n;
            if (!t.vlq(n, err))
                return false;
            size_t data_at = t.p;
            if (!t.skip(n, err))
                return false;
            if (type == 0x51) {
                if (n != 3) {
                    err = at(ev_at, "tempo event with a length other than 3");
                    return false;
                }
                uint32_t us = (uint32_t)d[data_at] << 16 | (uint32_t)d[data_at + 1] << 8 | d[data_at + 2];
                if (!song.has_tempo || time < tempo_time) {
                    song.has_tempo = true;
                    song.tempo_us = us;
                    tempo_time = time;
                }
            } else if (type == 0x58 && n >= 2) {
                // Numerator and the power of two of the denominator; the
                // clock and 32nd-note bytes do not change the bar length.
                song.meters.push_back({time, seq++, d[data_at],
                                       d[data_at + 1] < 31 ? 1 << d[data_at + 1] : 0});
            } else if (type == 0x2F) {
                song.end_time = std::max(song.end_time, time);
                return true;  // end of track; anything after it is ignored
            }
        } else {
            char buf[64];
            std::snprintf(buf, sizeof buf, "status byte 0x%02X is not allowed in a file", status);
            err = at(ev_at, buf);
            return false;
        }
    }
    song.end_time = std::max(song.end_time, time);
    return true;  // tolerated: a track that lacks its end-of-track event
}

void put_vlq(std::vector<uint8_t> &b, uint32_t v)
{
    uint8_t tmp[5];
    int n = 0;
    tmp[n++] = v & 0x7F;
    while (v >>= 7)
        tmp[n++] = (uint8_t)(0x80 | (v & 0x7F));
    while (n)
        b.push_back(tmp[--n]);
}

void put_be(std::vector<uint8_t> &b, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        b.push_back((uint8_t)(v >> (8 * i)));
}

} // namespace

bool midi_read(const uint8_t *d, size_t size, midi_song &song, std::string &err)
{
    song = midi_song();
    if (size < 8 || std::memcmp(d, "MThd", 4) != 0) {
        err = "not a Standard MIDI File (no MThd header)";
        return false;
    }
    uint32_t hlen = be32(d + 4);
    if (hlen < 6) {
        err = "MThd chunk shorter than 6 bytes";
        return false;
    }
    if (hlen > size - 8) {
        err = "truncated MThd chunk";
        return false;
    }
    song.format = (int)be16(d + 8);
    song.tracks = (int)be16(d + 10);
    uint32_t division = be16(d + 12);
    if (song.format == 2) {
        err = "format 2 (independent sequences) is not supported";
        return false;
    }
    if (song.format > 2) {
        err = "unknown MIDI file format " + std::to_string(song.format);
        return false;
    }
    if (song.format == 0 && song.tracks != 1) {
        err = "format 0 file announcing " + std::to_string(song.tracks) + " tracks instead of 1";
        return false;
    }
    if (division & 0x8000) {
        err = "SMPTE time division is not supported (only ticks per quarter note)";
        return false;
    }
    if (division == 0) {
        err = "time division of 0 ticks per quarter note";
        return false;
    }
    song.division = (int)division;

    size_t pos = 8 + (size_t)hlen;
    uint32_t seq = 0;
    uint64_t tempo_time = 0;
    for (int found = 0; found < song.tracks;) {
        if (size - pos < 8) {
            err = "file ends after " + std::to_string(found) + " of " +
                  std::to_string(song.tracks) + " tracks";
            return false;
        }
        uint32_t len = be32(d + pos + 4);
        if (len > size - pos - 8) {
            char buf[128];
            std::snprintf(buf, sizeof buf,
                          "chunk at byte %zu announces %u bytes but only %zu remain",
                          pos, len, size - pos - 8);
            err = buf;
            return false;
        }
        if (std::memcmp(d + pos, "MTrk", 4) == 0) {
            if (!read_track(d + pos + 8, len, pos + 8, seq, song, tempo_time, err))
                return false;
            found++;
        }
        pos += 8 + (size_t)len;  // chunks of other types are skipped
    }
    std::stable_sort(song.notes.begin(), song.notes.end(),
                     [](const midi_note &a, const midi_note &b) { return a.time < b.time; });
    std::stable_sort(song.meters.begin(), song.meters.end(),
                     [](const midi_meter &a, const midi_meter &b) { return a.time < b.time; });
    return true;
}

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
    for (size_t i = 1; i < meters.size(); i++)
        evs.push_back({meters[i].tick, METER, i, meters[i].num, meters[i].den_power});
    for (size_t i = 0; i < notes.size(); i++) {
        const midi_out_note &n = notes[i];
        evs.push_back({n.tick, ON, i, n.note, n.velocity});
        evs.push_back({n.off_tick, OFF, i, n.note, 0});
        end_tick = std::max(end_tick, n.off_tick);
    }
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
    put_be(trk, tempo_us & 0xFFFFFF, 3);

    uint32_t now = 0;
    for (const ev &e : evs) {
        put_vlq(trk, e.tick - now);
        now = e.tick;
        if (e.kind == METER) {
            put_meter(trk, e.a, e.b);
            continue;
        }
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
    put_be(f, (uint32_t)trk.size(), 4);
    f.insert(f.end(), trk.begin(), trk.end());
    return f;
}

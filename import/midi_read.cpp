// Standard MIDI File parser: the header, then each track's events in order,
// every length checked against what remains of its chunk.
#include "midi_read.h"

#include <cstring>

namespace midi_import {

namespace {

// Each byte is widened before its shift: as a plain int, a first byte of 0x80 or more would not
// fit once shifted by 24.
uint32_t be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

uint32_t be16(const uint8_t *p) { return (uint32_t)p[0] << 8 | p[1]; }

void at(report_text &err, size_t offset, const char *what)
{
    report(err, "%s at byte %llu", what, (unsigned long long)offset);
}

// Track parser state; `base` is the file offset of the track's first byte,
// for error messages.
struct track_reader {
    const uint8_t *d;
    size_t len;
    size_t base;
    // Stays at or below len, so len - p cannot wrap; every check of remaining bytes relies on it.
    size_t p;

    // Variable-length quantity: at most four bytes, seven bits each.
    bool vlq(uint32_t &v, report_text &err)
    {
        v = 0;
        for (int i = 0; i < 4; i++) {
            if (p >= len) {
                at(err, base + p, "track ends inside a variable-length number");
                return false;
            }
            uint8_t b = d[p++];
            // The high bit says another byte follows: 0x81 0x48 gives 1, then 1 * 128 + 72 = 200.
            // Four bytes fill at most 28 bits, so v cannot overflow.
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        at(err, base + p - 4, "variable-length number longer than four bytes");
        return false;
    }

    bool skip(uint32_t n, report_text &err)
    {
        // Compared with what remains rather than as p + n, a sum that could wrap for a large n
        // where size_t has 32 bits.
        if (n > len - p) {
            at(err, base + p, "event runs past the end of its track");
            return false;
        }
        p += n;
        return true;
    }
};

// What the tracks gather as they are read.
struct file_reader {
    const midi_sink &sink;
    midi_facts &facts;
    // One counter across tracks, shared by notes and time signatures, so the import can sort
    // events of equal time back into file order.
    uint32_t seq;
    uint64_t tempo_time;
};

bool read_track(const uint8_t *d, size_t len, size_t base, file_reader &f, report_text &err)
{
    track_reader t{d, len, base, 0};
    // Every track counts from 0, since the tracks play together. 64 bits, because a few dozen of
    // the largest deltas would overflow 32.
    uint64_t time = 0;
    uint8_t running = 0;  // last channel status; sysex and meta events cancel it
    while (t.p < len) {
        uint32_t delta;
        if (!t.vlq(delta, err))
            return false;
        time += delta;
        if (t.p >= len) {
            at(err, base + t.p, "track ends after a delta time, without its event");
            return false;
        }
        size_t ev_at = base + t.p;
        // Only looked at here: under running status this byte is already the message's first data
        // byte and must not be consumed.
        uint8_t status = d[t.p];
        if (status & 0x80) {
            t.p++;
        } else if (running) {
            status = running;
        } else {
            at(err, ev_at, "data byte without a status byte (no running status in effect)");
            return false;
        }

        if (status < 0xF0) {
            running = status;
            uint8_t kind = status & 0xF0;
            uint32_t n = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            if (n > len - t.p) {
                at(err, ev_at, "channel message runs past the end of its track");
                return false;
            }
            // Checked before the sink sees them, which keeps note numbers within 0..127; on_note
            // in the import indexes a table of 128 with them.
            for (uint32_t i = 0; i < n; i++) {
                if (d[t.p + i] & 0x80) {
                    at(err, base + t.p + i, "status byte where a data byte belongs");
                    return false;
                }
            }
            // A note-on with velocity 0 is a note-off, so it is passed over. The channel handed on
            // counts from 0.
            if (kind == 0x90 && d[t.p + 1] > 0)
                f.sink.note(f.sink.ctx, {time, f.seq++, status & 0x0F, d[t.p], d[t.p + 1]});
            t.p += n;
        } else if (status == 0xF0 || status == 0xF7) {
            running = 0;
            uint32_t n;
            if (!t.vlq(n, err) || !t.skip(n, err))
                return false;
        } else if (status == 0xFF) {
            running = 0;
            if (t.p >= len) {
                at(err, ev_at, "meta event runs past the end of its track");
                return false;
            }
            uint8_t type = d[t.p++];
            uint32_t n;
            if (!t.vlq(n, err))
                return false;
            // Kept before the skip, which proves all n bytes lie in the track; only then are they
            // read below.
            size_t data_at = t.p;
            if (!t.skip(n, err))
                return false;
            if (type == 0x51) {
                if (n != 3) {
                    at(err, ev_at, "tempo event with a length other than 3");
                    return false;
                }
                // Microseconds per quarter note, high byte first: 07 A1 20 is 500000, or 120 bpm.
                uint32_t us = (uint32_t)d[data_at] << 16 | (uint32_t)d[data_at + 1] << 8 | d[data_at + 2];
                // Tracks are read one after another, so a later one may hold an earlier tempo. The
                // strict comparison lets the first in the file win a tie.
                if (!f.facts.has_tempo || time < f.tempo_time) {
                    f.facts.has_tempo = true;
                    f.facts.tempo_us = us;
                    f.tempo_time = time;
                }
            } else if (type == 0x58 && n >= 2) {
                // Numerator and the power of two of the denominator; the
                // clock and 32nd-note bytes do not change the bar length.
                f.sink.meter(f.sink.ctx, {time, f.seq++, d[data_at],
                                          d[data_at + 1] < 31 ? 1 << d[data_at + 1] : 0});
            } else if (type == 0x2F) {
                // The file ends with its longest track, so the end only ever moves later.
                if (time > f.facts.end_time)
                    f.facts.end_time = time;
                return true;  // end of track; anything after it is ignored
            }
        } else {
            report(err, "status byte 0x%02X is not allowed in a file at byte %llu", status,
                   (unsigned long long)ev_at);
            return false;
        }
    }
    if (time > f.facts.end_time)
        f.facts.end_time = time;
    return true;  // tolerated: a track that lacks its end-of-track event
}

}  // namespace

bool midi_read(const uint8_t *d, size_t size, const midi_sink &sink, midi_facts &facts,
               report_text &err)
{
    facts = midi_facts{};
    // The size test comes first: it covers both this comparison and the length read from bytes 4
    // to 7.
    if (size < 8 || std::memcmp(d, "MThd", 4) != 0) {
        report(err, "not a Standard MIDI File (no MThd header)");
        return false;
    }
    uint32_t hlen = be32(d + 4);
    if (hlen < 6) {
        report(err, "MThd chunk shorter than 6 bytes");
        return false;
    }
    // Together with the minimum of 6 above, this puts the three header fields, up to byte 13,
    // within the data.
    if (hlen > size - 8) {
        report(err, "truncated MThd chunk");
        return false;
    }
    facts.format = (int)be16(d + 8);
    facts.tracks = (int)be16(d + 10);
    uint32_t division = be16(d + 12);
    if (facts.format == 2) {
        report(err, "format 2 (independent sequences) is not supported");
        return false;
    }
    if (facts.format > 2) {
        report(err, "unknown MIDI file format %d", facts.format);
        return false;
    }
    if (facts.format == 0 && facts.tracks != 1) {
        report(err, "format 0 file announcing %d tracks instead of 1", facts.tracks);
        return false;
    }
    // With the top bit ruled out here and 0 below, division is 1..32767, and later code can divide
    // by it.
    if (division & 0x8000) {
        report(err, "SMPTE time division is not supported (only ticks per quarter note)");
        return false;
    }
    if (division == 0) {
        report(err, "time division of 0 ticks per quarter note");
        return false;
    }
    facts.division = (int)division;

    // Follows the announced length, so a header longer than 6 bytes is stepped over whole.
    size_t pos = 8 + (size_t)hlen;
    file_reader f{sink, facts, 0, 0};
    // Only MTrk chunks count towards the total. Each round moves pos on by at least 8 or fails, so
    // the loop ends; bytes after the last announced track are not looked at.
    for (int found = 0; found < facts.tracks;) {
        if (size - pos < 8) {
            report(err, "file ends after %d of %d tracks", found, facts.tracks);
            return false;
        }
        uint32_t len = be32(d + pos + 4);
        if (len > size - pos - 8) {
            report(err, "chunk at byte %llu announces %u bytes but only %llu remain",
                   (unsigned long long)pos, len, (unsigned long long)(size - pos - 8));
            return false;
        }
        if (std::memcmp(d + pos, "MTrk", 4) == 0) {
            // A failure here comes after earlier notes and time signatures have reached the sink,
            // so the caller has to discard them.
            if (!read_track(d + pos + 8, len, pos + 8, f, err))
                return false;
            found++;
        }
        pos += 8 + (size_t)len;  // chunks of other types are skipped
    }
    return true;
}

}  // namespace midi_import

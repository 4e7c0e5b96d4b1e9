// Standard MIDI Files for the tool's tests: written from notes and time
// signatures, and the notes and time signatures of a file the tool wrote
// (format 0, no running status) read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

// A note-on to write (with its note-off 10 ticks later) and a time
// signature of num / 2^den_power.
struct smf_note {
    uint64_t time;
    int note, vel;
    int channel = 9;
};
struct smf_meter {
    uint64_t time;
    int num, den_power;
    bool operator==(const smf_meter &o) const
    {
        return time == o.time && num == o.num && den_power == o.den_power;
    }
};

inline void PrintTo(const smf_meter &m, std::ostream *os)
{
    *os << m.time << ": " << m.num << "/" << (1 << m.den_power);
}

inline void smf_put_vlq(std::vector<uint8_t> &b, uint64_t v)
{
    uint8_t tmp[5];
    int n = 0;
    tmp[n++] = v & 0x7F;
    while (v >>= 7)
        tmp[n++] = (uint8_t)(0x80 | (v & 0x7F));
    while (n)
        b.push_back(tmp[--n]);
}

inline void smf_put_be(std::vector<uint8_t> &b, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        b.push_back((uint8_t)(v >> (8 * i)));
}

// A file of `division` ticks per quarter note whose tracks end at `end`:
// format 0 with everything in one track, or format 1 with the time
// signatures in a first track and the notes in a second.
inline std::vector<uint8_t> smf_file(int division, const std::vector<smf_note> &notes,
                                     const std::vector<smf_meter> &meters, uint64_t end,
                                     bool two_tracks = false)
{
    struct item {
        uint64_t time;
        int track;
        std::vector<uint8_t> bytes;
    };
    std::vector<item> items;
    for (const smf_meter &m : meters)
        items.push_back({m.time, 0, {0xFF, 0x58, 0x04, (uint8_t)m.num, (uint8_t)m.den_power, 24, 8}});
    for (const smf_note &n : notes) {
        const int t = two_tracks ? 1 : 0;
        items.push_back({n.time, t, {(uint8_t)(0x90 | n.channel), (uint8_t)n.note, (uint8_t)n.vel}});
        items.push_back({n.time + 10, t, {(uint8_t)(0x80 | n.channel), (uint8_t)n.note, 0x40}});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const item &a, const item &b) { return a.time < b.time; });
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, (uint8_t)(two_tracks ? 1 : 0)};
    smf_put_be(file, two_tracks ? 2 : 1, 2);
    smf_put_be(file, (uint32_t)division, 2);
    for (int track = 0; track < (two_tracks ? 2 : 1); track++) {
        std::vector<uint8_t> trk;
        uint64_t now = 0;
        for (const item &i : items) {
            if (i.track != track)
                continue;
            smf_put_vlq(trk, i.time - now);
            now = i.time;
            trk.insert(trk.end(), i.bytes.begin(), i.bytes.end());
        }
        smf_put_vlq(trk, end > now ? end - now : 0);
        trk.insert(trk.end(), {0xFF, 0x2F, 0x00});
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        smf_put_be(file, (uint32_t)trk.size(), 4);
        file.insert(file.end(), trk.begin(), trk.end());
    }
    return file;
}

// A note event of a file the tool wrote.
struct note_event {
    uint32_t tick;
    bool on;
    int note, vel;
    bool operator==(const note_event &o) const
    {
        return tick == o.tick && on == o.on && note == o.note && vel == o.vel;
    }
};

inline void PrintTo(const note_event &e, std::ostream *os)
{
    *os << e.tick << (e.on ? " on " : " off ") << e.note << " " << e.vel;
}

// The note events and time signatures of a format 0 file as the tool writes
// it, and the tick at which its track ends.
inline std::vector<note_event> track_notes(const std::vector<uint8_t> &smf, uint32_t &end_tick,
                                           std::vector<smf_meter> *meters = nullptr)
{
    std::vector<note_event> evs;
    end_tick = 0;
    size_t p = 22;  // MThd chunk and the MTrk chunk's header
    uint32_t now = 0;
    auto vlq = [&]() {
        uint32_t v = 0;
        while (p < smf.size()) {
            uint8_t b = smf[p++];
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        return v;
    };
    while (p < smf.size()) {
        now += vlq();
        uint8_t status = smf[p++];
        if (status == 0xFF) {
            uint8_t type = smf[p++];
            const uint32_t len = vlq();
            if (type == 0x58 && meters && p + 1 < smf.size())
                meters->push_back({now, smf[p], smf[p + 1]});
            p += len;
            if (type == 0x2F) {
                end_tick = now;
                break;
            }
        } else {
            EXPECT_TRUE((status & 0xE0) == 0x80) << (int)status;
            evs.push_back({now, (status & 0xF0) == 0x90, smf[p], smf[p + 1]});
            p += 2;
        }
    }
    return evs;
}

// Pattern image: the bytes the writer produces, the size protocol, and every
// rule by which the reader accepts, rejects, skips or limits what it reads.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;


// Uses the writer's two-step size protocol: a null buffer with no room returns the byte count
// needed, and a second call with exactly that much room writes. The check inside makes every test
// that saves also verify that both calls agree on the size.
Bytes save(const dk_engine *e)
{
    Bytes b(dk_save(e, nullptr, 0));
    EXPECT_EQ(dk_save(e, b.data(), b.size()), b.size());
    return b;
}

// An image header followed by raw record bytes.
Bytes image(unsigned version, unsigned tempo, uint8_t flags, unsigned count,
            const Bytes &records = {})
{
    // `version`, `tempo` and `count` go in low byte first, so tempo 240 becomes F0 00. `count` is
    // taken as given, not derived from `records`, which lets a test announce more or fewer records
    // than it supplies.
    const uint8_t header[11] = {'T', 'M', 'D', 'K', (uint8_t)version, (uint8_t)(version >> 8),
                                (uint8_t)tempo, (uint8_t)(tempo >> 8), flags, (uint8_t)count,
                                (uint8_t)(count >> 8)};
    // The record copy further down is skipped for an empty vector, because its data() may be null
    // and memcpy must not be given a null pointer even for zero bytes.
    Bytes b(sizeof header + records.size());
    std::memcpy(b.data(), header, sizeof header);
    if (!records.empty())
        std::memcpy(b.data() + sizeof header, records.data(), records.size());
    return b;
}

// A version 2 record: tick with its low byte first, then instrument and velocity. rec2(0x123, 0,
// 1) gives 23 01 00 01. Nothing is range-checked, so tests can build invalid records with it too.
Bytes rec2(unsigned tick, uint8_t inst, uint8_t vel)
{
    return {(uint8_t)tick, (uint8_t)(tick >> 8), inst, vel};
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Passes on the reader's verdict: 1 for an accepted image, 0 for a rejected one.
int load(dk_engine *e, const Bytes &b) { return dk_load(e, b.data(), b.size()); }

} // namespace

TEST(Pattern, FreshEngineSavesTheElevenByteHeader)
{
    // The expected bytes are spelled out instead of built with image(), so this also pins the
    // layout that image() assumes: tempo 0x64 is 100, flags 0x03 means metronome and quantize are
    // both on, and the count is zero.
    Engine e = make_engine();
    const Bytes want = {0x54, 0x4D, 0x44, 0x4B, 0x02, 0x00, 0x64, 0x00, 0x03, 0x00, 0x00};
    EXPECT_EQ(save(e.get()), want);

    // The metronome is flag bit 0 and quantize bit 1, so switching the click off leaves 0x02.
    dk_set_metronome(e.get(), 0);
    dk_set_bpm(e.get(), 240);
    EXPECT_EQ(save(e.get()), image(2, 240, 0x02, 0));
}

TEST(Pattern, SaveWritesEventsInStoreOrderAndOnlyIntoRoomEnough)
{
    // Added out of tick order on purpose: the image must list them as 5, 0x123, 767. Velocity 200
    // must come out unchanged, and the last argument, here 7 or -1, leaves no trace in the bytes.
    Engine e = make_engine();
    add_event(e.get(), DK_RIDE, 767, 127, -1);
    add_event(e.get(), DK_KICK, 0x123, 1, 7);
    add_event(e.get(), DK_CLAP, 5, 200, -1);
    const size_t need = 11 + 4 * 3;

    // The 0xEE filler shows up any stray write. A null buffer only asks for the size, even when
    // the room claimed is large, and one byte too little must not produce a partial image.
    Bytes buf(need, 0xEE);
    EXPECT_EQ(dk_save(e.get(), nullptr, 1000), need);
    EXPECT_EQ(dk_save(e.get(), buf.data(), need - 1), need);
    EXPECT_EQ(buf, Bytes(need, 0xEE)) << "too small: nothing written";

    // The last record is written as raw bytes to check the split of the tick: 767 is 0x02FF,
    // stored as FF 02.
    EXPECT_EQ(dk_save(e.get(), buf.data(), need), need);
    EXPECT_EQ(buf, image(2, 100, 0x03, 3,
                         cat({rec2(5, 7, 200), rec2(0x123, 0, 1), {0xFF, 0x02, 0x09, 0x7F}})));
}

TEST(Pattern, SaveWritesTheRoundedHostTempo)
{
    Engine e = make_engine();
    // The half rounds up, and a host tempo above 240 is written as it is, not limited to the range
    // the reader takes from a header.
    dk_host_sync(e.get(), 0, 0.0, 399.5);
    EXPECT_EQ(save(e.get()), image(2, 400, 0x03, 0));
}

TEST(Pattern, RejectedImagesChangeNothing)
{
    struct Case {
        const char *name;
        Bytes data;
        size_t size;  // bytes passed; the data may be longer
    };
    // Each case departs from an acceptable image in one respect. The two size cases pass this good
    // data with a smaller size, so only the size argument can cause the rejection.
    Bytes good = image(2, 120, 0, 1, rec2(10, 1, 100));
    Bytes bad_magic = good;
    bad_magic[3] = 'X';
    // The last two versions have a low byte of 2 and 1. A reader that looked at the low byte alone
    // would take them for supported versions.
    const Case cases[] = {
        {"size 0", good, 0},
        {"size 10", good, 10},
        {"bad magic", bad_magic, bad_magic.size()},
        {"version 0", image(0, 120, 0, 0), 11},
        {"version 3", image(3, 120, 0, 0), 11},
        {"version 0x0102", image(0x0102, 120, 0, 0), 11},
        {"version 0x0201", image(0x0201, 120, 0, 0), 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine e = make_engine();
        add_event(e.get(), DK_SNARE, 48, 127, 3);
        dk_play(e.get());
        // Comparing the raw bytes of the whole engine covers stored events, transport and settings
        // at once. The event and the running playback set up above give a faulty rejection
        // something to disturb.
        std::vector<unsigned char> before(sizeof(dk_engine));
        std::memcpy(before.data(), e.get(), sizeof(dk_engine));
        EXPECT_EQ(dk_load(e.get(), c.data.data(), c.size), 0);
        EXPECT_EQ(std::memcmp(before.data(), e.get(), sizeof(dk_engine)), 0);
    }
    Engine e = make_engine();
    EXPECT_EQ(dk_load(e.get(), nullptr, 100), 0);
    EXPECT_EQ(dk_revision(e.get()), 0);
}

TEST(Pattern, HeaderOnlyImageAppliesTempoAndFlags)
{
    struct Case {
        unsigned tempo;
        uint8_t flags;
        double bpm;
        int metronome, quantize;
    };
    // Tempos 40 and 240 are the inclusive limits; outside them the fresh engine's 100 remains
    // while the flags still apply. 0xFF and 0xFC show that flag bits above the lowest two are
    // ignored.
    const Case cases[] = {
        {40, 0x00, 40.0, 0, 0},  {240, 0x01, 240.0, 1, 0}, {39, 0x02, 100.0, 0, 1},
        {241, 0xFF, 100.0, 1, 1}, {0, 0xFC, 100.0, 0, 0},  {0xFFFF, 0x03, 100.0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tempo);
        Engine e = make_engine();
        add_event(e.get(), DK_KICK, 0, 127, -1);
        // Read after the event is added, so the difference checked below belongs to the load
        // alone.
        const int rev = dk_revision(e.get());
        // Header announces five events but brings none.
        EXPECT_EQ(load(e.get(), image(2, c.tempo, c.flags, 5)), 1);
        EXPECT_EQ(e->bpm, c.bpm);
        EXPECT_EQ(dk_metronome(e.get()), c.metronome);
        EXPECT_EQ(dk_quantize(e.get()), c.quantize);
        // The event added before the load is gone: an accepted image replaces the pattern, even
        // when it brings no events.
        EXPECT_EQ(dk_event_count(e.get()), 0);
        EXPECT_EQ(dk_revision(e.get()), rev + 1);
    }
}

TEST(Pattern, RecordsAreValidatedSortedAndDeduplicated)
{
    // Descending ticks, an equal-tick pair, invalid records in between, a
    // duplicate, velocity 0 and a velocity above 127.
    const Bytes records = cat({
        rec2(700, DK_RIDE, 10),
        rec2(768, DK_KICK, 10),   // tick out of range
        rec2(96, DK_SNARE, 0),    // velocity 0 reads as 127
        rec2(96, 10, 10),         // instrument out of range
        rec2(96, DK_KICK, 200),   // kept as 200
        rec2(0xFFFF, 0xFF, 0),    // out of range in both fields
        rec2(700, DK_RIDE, 99),   // duplicate: the first one wins
        rec2(3, DK_CLAP, 64),
    });
    Engine e = make_engine();
    EXPECT_EQ(load(e.get(), image(2, 100, 3, 8, records)), 1);

    // At tick 96 the snare stays ahead of the kick although its instrument number is higher: equal
    // ticks keep the order of the image.
    const dk_event want[] = {{3, DK_CLAP, 64}, {96, DK_SNARE, 127}, {96, DK_KICK, 200},
                             {700, DK_RIDE, 10}};
    ASSERT_EQ(dk_event_count(e.get()), 4);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dk_events(e.get())[i].tick, want[i].tick);
        EXPECT_EQ(dk_events(e.get())[i].inst, want[i].inst);
        EXPECT_EQ(dk_events(e.get())[i].vel, want[i].vel);
        EXPECT_EQ(e->event_pass[i], -1);
    }
    // Each stored event raises the revision by one and the load itself by one more. The four
    // skipped records add nothing.
    EXPECT_EQ(dk_revision(e.get()), 4 + 1);
}

TEST(Pattern, VersionOneRecordsLoadAtFullVelocity)
{
    // Second record at tick 767; the third names instrument 10 and is skipped.
    const Bytes records = {10, 0, DK_KICK, 0xFF, 0x02, DK_HIGH_TOM, 5, 0, 10};
    // Version 1 records have three bytes, tick and instrument, with no velocity, hence the 127
    // expected for both loaded events.
    Engine e = make_engine();
    EXPECT_EQ(load(e.get(), image(1, 90, 1, 3, records)), 1);
    ASSERT_EQ(dk_event_count(e.get()), 2);
    EXPECT_EQ(dk_events(e.get())[0].tick, 10);
    EXPECT_EQ(dk_events(e.get())[0].vel, 127);
    EXPECT_EQ(dk_events(e.get())[1].tick, 767);
    EXPECT_EQ(dk_events(e.get())[1].inst, DK_HIGH_TOM);
    EXPECT_EQ(dk_events(e.get())[1].vel, 127);
    EXPECT_EQ(e->bpm, 90.0);
}

TEST(Pattern, ReaderTrustsNeitherCountNorSize)
{
    struct Case {
        const char *name;
        unsigned version, count, present;  // records announced and present
        size_t extra;                      // bytes of a further partial record
        int loaded;
    };
    // Record 1 is always invalid (tick 768), so a reader that went past the
    // 4096th record would still fill the store.
    const Case cases[] = {
        {"v2 count above store", 2, 5000, 5000, 0, 4095},
        {"v2 fewer present", 2, 10, 6, 3, 5},
        {"v1 fewer present", 1, 10, 6, 2, 5},
        {"v2 more present than count", 2, 4, 9, 0, 3},
        {"v2 one partial record only", 2, 1, 0, 3, 0},
        {"v1 one record exactly", 1, 1, 1, 0, 1},
        {"count 0 with records", 2, 0, 3, 0, 0},
    };
    // `loaded` is the number of whole records within both the announced count and the image, less
    // the invalid record 1. With 5000 announced, reading stops after 4096, which leaves 4095; with
    // 10 announced and 6 present, 5 load.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t r = c.version == 1 ? 3 : 4;
        Bytes records;
        for (unsigned i = 0; i < c.present; i++) {
            // Dividing and taking the remainder gives each record its own tick and instrument
            // pair, so none is dropped as a duplicate. Even record 4999 lands on tick 499, well in
            // range, which leaves record 1 as the only loss.
            const unsigned tick = i == 1 ? 768 : i / DK_NUM_INST, inst = i % DK_NUM_INST;
            // A version 1 record is the first three of these four bytes, so one builder serves
            // both versions.
            const Bytes one = {(uint8_t)tick, (uint8_t)(tick >> 8), (uint8_t)inst, 77};
            records.insert(records.end(), one.begin(), one.begin() + r);
        }
        // Bytes of 1 would read as tick 257 on instrument 1, both valid, so counting the partial
        // record as a whole one would show in the event count.
        records.insert(records.end(), c.extra, (uint8_t)1);
        Engine e = make_engine();
        const Bytes img = image(c.version, 100, 0, c.count, records);
        EXPECT_EQ(load(e.get(), img), 1);
        EXPECT_EQ(dk_event_count(e.get()), c.loaded);
        EXPECT_EQ(dk_revision(e.get()), c.loaded + 1);
    }
}

TEST(Pattern, LoadDuringPlaybackKeepsTransportAndResumesAfterThePlayhead)
{
    Engine e = make_engine();
    // No separate play call is made: turning recording on is expected to start playback as well,
    // as the checks after the load show.
    dk_set_recording(e.get(), 1);
    e->position = 96.0;
    dk_audition(e.get(), DK_CRASH, 127);
    dk_set_volume(e.get(), 0.5f);
    const int pass = e->pass;
    const Bytes img =
        image(2, 120, 0, 3, cat({rec2(0, DK_KICK, 1), rec2(96, DK_SNARE, 1), rec2(97, DK_CLAP, 1)}));
    EXPECT_EQ(load(e.get(), img), 1);
    EXPECT_EQ(dk_playing(e.get()), 1);
    EXPECT_EQ(dk_recording(e.get()), 1);
    EXPECT_EQ(dk_position(e.get()), 96.0);
    EXPECT_EQ(e->pass, pass);
    // Ticks 0 and 96 are at or before the position of 96, so the event at index 2, tick 97, is the
    // next to sound.
    EXPECT_EQ(e->next_event, 2) << "ticks at the playhead count as passed";
    EXPECT_EQ(e->voice[0].active, 1);
    EXPECT_EQ(e->volume, 0.5f);

    // Once stopped, the same image must start from its first event, so the one at tick 0 is not
    // taken as passed.
    dk_stop(e.get());
    EXPECT_EQ(load(e.get(), img), 1);
    EXPECT_EQ(e->next_event, 0);
}

TEST(Pattern, SaveLoadSaveGivesTheSameBytes)
{
    Engine a = make_engine();
    dk_set_bpm(a.get(), 173);
    dk_set_quantize(a.get(), 0);
    // 389 shares no factor with the 768 ticks of the loop, so all 300 events get different ticks,
    // in scrambled order. Velocities run from 1 to 200: above 127 they must survive, and 0 is
    // avoided because it would read back as 127.
    for (int i = 0; i < 300; i++)
        add_event(a.get(), (i * 7) % DK_NUM_INST, (i * 389) % DK_LOOP_TICKS, 1 + i % 200, -1);
    const Bytes first = save(a.get());

    Engine b = make_engine();
    ASSERT_EQ(load(b.get(), first), 1);
    EXPECT_EQ(save(b.get()), first);
    // Loading into the engine that already holds these events must replace them, not merge with
    // them.
    ASSERT_EQ(load(a.get(), first), 1);
    EXPECT_EQ(save(a.get()), first);
}

// ---- The extension: swing and kit after the event records -------------------

namespace {

Bytes u32(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }

// A chunk is a four-byte tag, the payload length with its low byte first, and the payload. The
// tag's terminating null is not written. A one-byte swing payload thus makes a chunk of 9 bytes.
Bytes chunk(const char tag[5], const Bytes &payload)
{
    return cat({Bytes(tag, tag + 4), u32((uint32_t)payload.size()), payload});
}

// The length field counts the chunks only, not the 8 bytes of tag and length before them.
Bytes extension(const Bytes &chunks) { return cat({Bytes{'T', 'M', 'D', 'X'}, u32((uint32_t)chunks.size()), chunks}); }

// Four floats per drum, in the order level, tune, decay, pan, all at their defaults except the
// first drum's level. Ten drums make 160 bytes.
Bytes kit_payload(float first_level)
{
    Bytes p;
    for (int i = 0; i < DK_NUM_INST; i++)
        for (float v : {i == 0 ? first_level : 0.0f, 0.0f, 100.0f, 0.0f}) {
            // Copying the bits keeps every value exact, including a NAN passed in to test its
            // rejection.
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            p = cat({p, u32(bits)});
        }
    return p;
}

// The reader a host written from the documented record layout alone would
// have: header, then `count` 4-byte records; it knows nothing after them.
struct PlainPattern {
    unsigned tempo, flags;
    std::vector<dk_event> events;
};

PlainPattern read_records_only(const Bytes &b)
{
    PlainPattern p{};
    EXPECT_GE(b.size(), 11u);
    EXPECT_EQ(std::memcmp(b.data(), "TMDK", 4), 0);
    EXPECT_EQ(b[4] | b[5] << 8, 2);
    p.tempo = b[6] | b[7] << 8;
    p.flags = b[8];
    const unsigned count = b[9] | b[10] << 8;
    // Stops at the announced count or at the last whole record, whichever comes first, so anything
    // that follows the records goes unseen.
    for (unsigned i = 0; i < count && 11 + 4 * (i + 1) <= b.size(); i++) {
        const uint8_t *r = b.data() + 11 + 4 * i;
        p.events.push_back(dk_event{(uint16_t)(r[0] | r[1] << 8), r[2], r[3]});
    }
    return p;
}

// An engine with a few events, tempo 132, click off.
Engine with_events()
{
    Engine e = make_engine();
    dk_set_bpm(e.get(), 132);
    dk_set_metronome(e.get(), 0);
    add_event(e.get(), DK_KICK, 0, 127, -1);
    add_event(e.get(), DK_SNARE, 24, 48, -1);
    add_event(e.get(), DK_RIDE, 767, 96, -1);
    return e;
}

}  // namespace

TEST(PatternExtension, DefaultsWriteNoExtensionAndSwingWritesOneChunk)
{
    Engine e = with_events();
    const Bytes plain = save(e.get());
    EXPECT_EQ(plain.size(), 11u + 12u);

    dk_set_swing(e.get(), 66);
    const Bytes swung = save(e.get());
    // The outer length 9 is the one swing chunk: 4 bytes of tag, 4 of length and 1 of payload.
    EXPECT_EQ(swung, cat({plain, Bytes{'T', 'M', 'D', 'X', 9, 0, 0, 0, 'S', 'W', 'N', 'G', 1, 0, 0, 0, 66}}));
    EXPECT_EQ(dk_save(e.get(), nullptr, 0), swung.size());

    // Back at the defaults the image is the plain one again.
    dk_set_swing(e.get(), 50);
    // The writer must go by the current values, not by whether a setting was ever touched.
    dk_set_inst_param(e.get(), DK_KICK, DK_PARAM_PAN, 0.5f);
    dk_set_inst_param(e.get(), DK_KICK, DK_PARAM_PAN, 0.0f);
    EXPECT_EQ(save(e.get()), plain);
}

TEST(PatternExtension, SwingAndKitRoundTripAndOldReadersStillReadTheRecords)
{
    Engine a = with_events();
    dk_set_swing(a.get(), 71);
    // The ids share a float array with the values; such small whole numbers are exact in a float,
    // so the casts back lose nothing.
    const float set[][3] = {{DK_KICK, DK_PARAM_TUNE, -7.5f},  {DK_SNARE, DK_PARAM_LEVEL, -18.25f},
                            {DK_RIDE, DK_PARAM_PAN, 0.3f},    {DK_OPEN_HAT, DK_PARAM_DECAY, 12.0f},
                            {DK_CLAP, DK_PARAM_LEVEL, 6.0f}};
    for (const auto &s : set)
        dk_set_inst_param(a.get(), (int)s[0], (int)s[1], s[2]);
    const Bytes img = save(a.get());
    // Header, three records, extension header, swing chunk, kit chunk. The kit chunk is 8 + 160
    // bytes: it holds every drum's four values although only five were changed.
    EXPECT_EQ(img.size(), 11u + 12u + 8u + 9u + 168u);

    Engine b = make_engine();
    // Mutes are not part of the image, so this one must outlast the load.
    dk_set_mute(b.get(), DK_KICK, 1);
    ASSERT_EQ(load(b.get(), img), 1);
    EXPECT_EQ(dk_swing(b.get()), 71);
    for (int i = 0; i < DK_NUM_INST; i++)
        for (int p = 0; p < DK_NUM_PARAMS; p++)
            EXPECT_EQ(dk_inst_param(b.get(), i, p), dk_inst_param(a.get(), i, p)) << i << " " << p;
    EXPECT_EQ(dk_mute(b.get(), DK_KICK), 1);
    EXPECT_EQ(save(b.get()), img);

    // The records are where a reader of the record layout alone finds them.
    const PlainPattern old = read_records_only(img);
    EXPECT_EQ(old.tempo, 132u);
    EXPECT_EQ(old.flags, 2u);
    ASSERT_EQ(old.events.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(old.events[i].tick, dk_events(a.get())[i].tick);
        EXPECT_EQ(old.events[i].inst, dk_events(a.get())[i].inst);
        EXPECT_EQ(old.events[i].vel, dk_events(a.get())[i].vel);
    }

    // An image without the extension is the whole pattern: straight, default kit.
    ASSERT_EQ(load(b.get(), save(with_events().get())), 1);
    EXPECT_EQ(dk_swing(b.get()), 50);
    EXPECT_EQ(dk_inst_param(b.get(), DK_KICK, DK_PARAM_TUNE), 0.0f);
}

TEST(PatternExtension, DamagedExtensionsAreIgnoredAndTheRecordsStillLoad)
{
    const Bytes records = save(with_events().get());
    const Bytes swing = chunk("SWNG", {60});
    const Bytes kit = chunk("KIT ", kit_payload(-6.0f));
    struct Case {
        const char *name;
        Bytes tail;
        int swing;
        float kick_level;
    };
    Bytes long_length = extension(swing);
    // Byte 4 is the low byte of the extension's length, which was 9.
    long_length[4] = 50;  // more chunk bytes than the image holds
    Bytes overrun = extension(cat({swing, kit}));
    // Offset 8 skips the extension's tag and length, and 4 more skip the chunk's tag. With 2
    // payload bytes claimed, the swing chunk swallows the K of the kit's tag and every later
    // boundary shifts.
    overrun[8 + 4] = 2;  // the swing chunk claims 2 bytes: the chunks no longer fit
    // The length still says 9 while only 8 chunk bytes remain.
    Bytes cut_short = extension(swing);
    cut_short.pop_back();
    // Damage to the frame drops the whole extension, so swing and kit both go to their defaults. A
    // bad value or size inside a well-framed chunk costs only that chunk. A kit level of -61 is
    // refused, not clamped as the setter does. In the repeated case the last kit is invalid, and
    // the earlier good one does not stand in for it.
    const Case cases[] = {
        {"well formed", extension(cat({swing, kit})), 60, -6.0f},
        {"unknown chunk skipped", extension(cat({chunk("ZZZZ", {1, 2, 3}), swing})), 60, 0.0f},
        {"unknown tag", cat({Bytes{'T', 'M', 'D', 'Y'}, u32(9), swing}), 50, 0.0f},
        {"length past the end", long_length, 50, 0.0f},
        {"chunks do not fill it", overrun, 50, 0.0f},
        {"cut short", cut_short, 50, 0.0f},
        {"truncated header", Bytes{'T', 'M', 'D', 'X', 9}, 50, 0.0f},
        {"swing out of range", extension(cat({chunk("SWNG", {76}), kit})), 50, -6.0f},
        {"empty swing chunk", extension(cat({chunk("SWNG", {}), kit})), 50, -6.0f},
        {"kit value out of range", extension(cat({swing, chunk("KIT ", kit_payload(-61.0f))})), 60, 0.0f},
        {"kit value not a number", extension(cat({swing, chunk("KIT ", kit_payload(NAN))})), 60, 0.0f},
        {"short kit", extension(cat({swing, chunk("KIT ", Bytes(100, 0))})), 60, 0.0f},
        {"trailing bytes after it", cat({extension(swing), Bytes{1, 2, 3}}), 60, 0.0f},
        {"chunks repeated, the last one of each counts",
         extension(cat({kit, swing, chunk("KIT ", kit_payload(NAN)), chunk("SWNG", {74})})), 74, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine e = make_engine();
        // No case expects these two values, so a load that merely left the old settings in place
        // would fail.
        dk_set_swing(e.get(), 75);
        dk_set_inst_param(e.get(), DK_KICK, DK_PARAM_LEVEL, 3.0f);
        const int rev = dk_revision(e.get());
        ASSERT_EQ(load(e.get(), cat({records, c.tail})), 1);
        EXPECT_EQ(dk_swing(e.get()), c.swing);
        EXPECT_EQ(dk_inst_param(e.get(), DK_KICK, DK_PARAM_LEVEL), c.kick_level);
        EXPECT_EQ(dk_event_count(e.get()), 3);
        EXPECT_EQ(dk_bpm(e.get()), 132);
        EXPECT_EQ(dk_metronome(e.get()), 0);
        EXPECT_EQ(dk_revision(e.get()) - rev, 4);  // three events and the load
    }
}


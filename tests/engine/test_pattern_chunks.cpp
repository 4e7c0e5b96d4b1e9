// The pattern image with patterns and a song: what a default image keeps,
// the round trip of every pattern and the song, an independent reader of
// the documented chunk layout, damaged chunks, and the largest image.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Asks twice: the first call, with no buffer, only returns the size needed; the second fills a
// vector of that size and must report the same size again.
Bytes save(const dk_engine *e)
{
    Bytes b(dk_save(e, nullptr, 0));
    EXPECT_EQ(dk_save(e, b.data(), b.size()), b.size());
    return b;
}

int load(dk_engine *e, const Bytes &b) { return dk_load(e, b.data(), b.size()); }

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Low byte first, whatever the machine's own byte order: 300 becomes 2C 01 00 00.
Bytes u32(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }

// The size field counts the payload alone, not the eight bytes of tag and size, and the tag's
// terminating zero is left out. chunk("SONG", {2, 0}) is therefore ten bytes long with a size of
// 2.
Bytes chunk(const char tag[5], const Bytes &payload)
{
    return cat({Bytes(tag, tag + 4), u32((uint32_t)payload.size()), payload});
}

// The size here covers the chunks with their own headers but not these first eight bytes. One SONG
// chunk with a two-byte payload gives 10.
Bytes extension(const Bytes &chunks)
{
    return cat({Bytes{'T', 'M', 'D', 'X'}, u32((uint32_t)chunks.size()), chunks});
}

// Four bytes in the order of dk_event's fields: tick low byte first, instrument, velocity. Tick
// 744 is stored as E8 02.
Bytes rec(unsigned tick, uint8_t inst, uint8_t vel) { return {(uint8_t)tick, (uint8_t)(tick >> 8), inst, vel}; }

// A pattern as a host reading the documented layout sees it.
struct Pattern {
    // These defaults carry meaning: a pattern that has no PATN chunk in the image is compared with
    // the engine on exactly these values.
    int length = 32, scale = 4, beats = 4;
    std::vector<dk_event> events;  // in file order
    // Order counts: the same events stored in another sequence make the patterns unequal.
    bool operator==(const Pattern &o) const
    {
        if (length != o.length || scale != o.scale || beats != o.beats || events.size() != o.events.size())
            return false;
        for (size_t i = 0; i < events.size(); i++)
            if (std::memcmp(&events[i], &o.events[i], sizeof(dk_event)) != 0)
                return false;
        return true;
    }
};

// Patterns are indexed from 0, so what the comments call pattern 1 is pattern[0]. Each song pair
// is the pattern index and its repeats. selected is the choice made outside the song, which can
// differ from the pattern the engine stands at.
struct Image {
    unsigned tempo = 0, flags = 0;
    Pattern pattern[DK_NUM_PATTERNS];
    int selected = 0, song_mode = 0;
    std::vector<std::pair<int, int>> song;
};

// The top byte is widened to unsigned before the shift, because a byte of 128 or more shifted by
// 24 would overflow a signed int.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Reads an image the writer made, from the layout in dk_engine.h and the
// README alone: the header and pattern 1's records, then the extension's
// chunks in order, "PATN" (index, length, scale, beats per bar, records)
// and "SONG" (selected, song mode, pattern and repeats per entry).
Image read_documented(const Bytes &b)
{
    // Offsets and sizes are followed without bounds checks, so this must only be given images that
    // dk_save produced, never the damaged ones built further down.
    Image img;
    EXPECT_EQ(std::memcmp(b.data(), "TMDK\x02\x00", 6), 0);
    img.tempo = b[6] | b[7] << 8;
    img.flags = b[8];
    // The header takes 11 bytes and each record four, so the extension, if there is one, starts at
    // 11 + 4 * count.
    const size_t count = b[9] | b[10] << 8;
    for (size_t i = 0; i < count; i++) {
        const uint8_t *r = b.data() + 11 + 4 * i;
        img.pattern[0].events.push_back(dk_event{(uint16_t)(r[0] | r[1] << 8), r[2], r[3]});
    }
    size_t at = 11 + 4 * count;
    // An image that ends with its records has no extension: the other patterns, the shapes and the
    // song stay at the defaults of Image.
    if (at == b.size())
        return img;
    EXPECT_EQ(std::memcmp(b.data() + at, "TMDX", 4), 0);
    const size_t end = at + 8 + le32(&b[at + 4]);
    EXPECT_EQ(end, b.size());
    for (at += 8; at < end;) {
        const uint8_t *c = b.data() + at;
        const uint32_t n = le32(c + 4);
        const uint8_t *v = c + 8;
        if (std::memcmp(c, "PATN", 4) == 0) {
            // For index 0 the chunk's records are appended to those already read from the header.
            // That gives the engine's tick order, since the header holds pattern 1 up to tick 767
            // and the chunk holds what comes later.
            Pattern &p = img.pattern[v[0]];
            p.length = v[1];
            p.scale = v[2];
            p.beats = v[3];
            // The first four payload bytes are index, length, scale and beats, so a payload of
            // exactly four bytes is a pattern with a shape and no events.
            for (uint32_t i = 4; i < n; i += 4)
                p.events.push_back(dk_event{(uint16_t)(v[i] | v[i + 1] << 8), v[i + 2], v[i + 3]});
        } else if (std::memcmp(c, "SONG", 4) == 0) {
            img.selected = v[0];
            img.song_mode = v[1];
            for (uint32_t i = 2; i < n; i += 2)
                img.song.push_back({v[i], v[i + 1]});
        }
        // Chunks with any other tag are stepped over by their size, so further kinds of chunk in
        // the image do not disturb this reader.
        at += 8 + n;
    }
    return img;
}

// The same from the engine's interface.
Image read_engine(dk_engine *e)
{
    // Walks through the patterns by selecting each one, so the engine must be stopped: while it
    // plays, a selection is only queued and every pass of the loop would read the same pattern. It
    // is called with song mode off, where selecting the first pattern again restores the state.
    Image img;
    img.tempo = (unsigned)dk_bpm(e);
    // Packed as in the image's flag byte: metronome in bit 0, quantize in bit 1.
    img.flags = (unsigned)(dk_metronome(e) | dk_quantize(e) << 1);
    const int playing = dk_pattern(e);
    for (int p = 0; p < DK_NUM_PATTERNS; p++) {
        dk_select_pattern(e, p);
        Pattern &x = img.pattern[p];
        x.length = dk_pattern_length(e);
        x.scale = dk_pattern_scale(e);
        x.beats = dk_beats_per_bar(e);
        // Every stored event, those past the length included.
        const int n = e->event_total;
        x.events.assign(e->event, e->event + n);
    }
    dk_select_pattern(e, playing);
    // Read only after the original pattern is selected again, because the loop above has moved the
    // selection.
    img.selected = e->selected;
    img.song_mode = dk_song_mode(e);
    for (int i = 0; i < dk_song_length(e); i++) {
        int r;
        const int p = dk_song_entry(e, i, &r);
        img.song.push_back({p, r});
    }
    return img;
}

void expect_same(const Image &a, const Image &b)
{
    EXPECT_EQ(a.tempo, b.tempo);
    EXPECT_EQ(a.flags, b.flags);
    // Patterns are compared whole, so a failure names the index but not the field or event that
    // differs.
    for (int p = 0; p < DK_NUM_PATTERNS; p++)
        EXPECT_TRUE(a.pattern[p] == b.pattern[p]) << "pattern " << p;
    EXPECT_EQ(a.selected, b.selected);
    EXPECT_EQ(a.song_mode, b.song_mode);
    EXPECT_EQ(a.song, b.song);
}

// Patterns of every shape, a song, song mode off, pattern 6 selected.
Engine arranged()
{
    Engine e = make_engine();
    dk_set_bpm(e.get(), 97);
    dk_set_swing(e.get(), 61);
    dk_toggle_step(e.get(), DK_KICK, 0);
    // The length has to grow first, since toggling a step past the end does nothing. At 24 ticks a
    // step, step 40 lies at tick 960 and step 31 at 744, one on each side of the 767 limit.
    dk_set_pattern_length(e.get(), 64);  // pattern 1 past tick 767
    dk_toggle_step(e.get(), DK_SNARE, 40);
    dk_toggle_step(e.get(), DK_CLAP, 31);
    const struct {
        int p, len, scale, beats;
    } shapes[] = {{2, 12, 3, 3}, {5, 7, 6, 7}, {6, 64, 8, 16}, {15, 1, 4, 1}};
    for (const auto &s : shapes) {
        dk_select_pattern(e.get(), s.p);
        // Scale and length come before the steps: a later change of scale would move the events,
        // and steps past the length would be refused. Pattern index 2 gets steps 0, 3, 6 and 9 at
        // 32 ticks each.
        dk_set_pattern_scale(e.get(), s.scale);
        dk_set_pattern_length(e.get(), s.len);
        dk_set_beats_per_bar(e.get(), s.beats);
        for (int k = 0; k < s.len; k += 3)
            dk_toggle_step(e.get(), (k + s.p) % DK_NUM_INST, k);
    }
    dk_select_pattern(e.get(), 9);
    dk_set_beats_per_bar(e.get(), 3);  // an empty pattern in another meter
    // Index 6 appears in none of the song entries, so the selection can be told apart from a
    // pattern the song has put the engine on.
    dk_select_pattern(e.get(), 6);
    dk_set_song_entry(e.get(), 0, 2, 4);
    dk_set_song_entry(e.get(), 1, 0, 1);
    dk_set_song_entry(e.get(), 2, 15, 16);
    return e;
}

}  // namespace

TEST(PatternChunks, OnlyPatternOneAtItsDefaultsWritesTodaysBytes)
{
    Engine e = make_engine();
    dk_toggle_step(e.get(), DK_KICK, 3);
    const Bytes plain = save(e.get());
    // Eleven bytes of header and one four-byte record, with no extension.
    EXPECT_EQ(plain.size(), 15u);
    // Visiting other patterns, or changing a shape and back, leaves no trace.
    dk_select_pattern(e.get(), 4);
    dk_set_beats_per_bar(e.get(), 5);
    dk_set_beats_per_bar(e.get(), 4);
    dk_select_pattern(e.get(), 0);
    dk_set_song_mode(e.get(), 1);
    dk_set_song_mode(e.get(), 0);
    EXPECT_EQ(save(e.get()), plain);

    // Each row makes one change on a fresh engine that already has the kick, and tail is the exact
    // extension that must follow the unchanged plain bytes. The PATN rows for pattern 1 hold no
    // records, as its kick is already in the header's records.
    struct Case {
        const char *name;
        void (*change)(dk_engine *);
        Bytes tail;
    };
    const Case cases[] = {
        {"pattern 1 shorter", [](dk_engine *x) { dk_set_pattern_length(x, 16); },
         extension(chunk("PATN", {0, 16, 4, 4}))},
        {"pattern 1 in 3/4", [](dk_engine *x) { dk_set_beats_per_bar(x, 3); },
         extension(chunk("PATN", {0, 32, 4, 3}))},
        {"a step in pattern 2",
         [](dk_engine *x) {
             dk_select_pattern(x, 1);
             dk_toggle_step(x, DK_RIDE, 1);
             // Back to the first pattern, or the selection would add a SONG chunk to the expected
             // bytes.
             dk_select_pattern(x, 0);
         },
         extension(chunk("PATN", cat({Bytes{1, 32, 4, 4}, rec(24, DK_RIDE, 127)})))},
        {"pattern 3 selected", [](dk_engine *x) { dk_select_pattern(x, 2); },
         extension(chunk("SONG", {2, 0}))},
        {"song mode", [](dk_engine *x) { dk_set_song_mode(x, 1); }, extension(chunk("SONG", {0, 1}))},
        {"a song entry", [](dk_engine *x) { dk_set_song_entry(x, 0, 3, 2); },
         extension(chunk("SONG", {0, 0, 3, 2}))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine x = make_engine();
        dk_toggle_step(x.get(), DK_KICK, 3);
        c.change(x.get());
        EXPECT_EQ(save(x.get()), cat({plain, c.tail}));
    }
}

TEST(PatternChunks, EveryPatternTheSongAndTheChoiceRoundTrip)
{
    Engine a = arranged();
    const Bytes img = save(a.get());
    const Image want = read_engine(a.get());
    // What the documented layout says the bytes hold is what the engine holds.
    expect_same(read_documented(img), want);

    Engine b = make_engine();
    dk_select_pattern(b.get(), 11);
    dk_toggle_step(b.get(), DK_KICK, 1);  // replaced by the load
    dk_set_song_entry(b.get(), 5, 1, 1);
    ASSERT_EQ(load(b.get(), img), 1);
    EXPECT_EQ(dk_pattern(b.get()), 6);
    // Image has no field for swing, so it is checked by itself here and through the byte
    // comparison below.
    EXPECT_EQ(dk_swing(b.get()), 61);
    EXPECT_EQ(save(b.get()), img);
    expect_same(read_engine(b.get()), want);

    // Song mode on: the loaded engine stands at the song's first entry, and
    // the choice made outside the song comes back too.
    dk_set_song_mode(a.get(), 1);
    EXPECT_EQ(dk_pattern(a.get()), 2);
    const Bytes song = save(a.get());
    ASSERT_EQ(load(b.get(), song), 1);
    EXPECT_EQ(dk_song_mode(b.get()), 1);
    EXPECT_EQ(dk_song_position(b.get()), 0);
    EXPECT_EQ(dk_pattern(b.get()), 2);
    // Read from the field because in song mode dk_pattern gives the song's pattern, here 2, and
    // not the choice.
    EXPECT_EQ(b->selected, 6);
    EXPECT_EQ(save(b.get()), song);
}

TEST(PatternChunks, AReaderOfTheRecordsAloneGetsPatternOneUpToTick767)
{
    Engine a = arranged();
    // Song mode puts the engine on pattern index 2, yet the header's records must still be those
    // of pattern 1.
    dk_set_song_mode(a.get(), 1);
    const Bytes img = save(a.get());
    const unsigned count = img[9] | img[10] << 8;
    ASSERT_EQ(count, 2u);  // the kick on step 0, the clap on step 31; the snare at 960 is not there
    const uint8_t *r = img.data() + 11;
    EXPECT_EQ(Bytes(r, r + 8), cat({rec(0, DK_KICK, 127), rec(744, DK_CLAP, 127)}));
    EXPECT_EQ(img[6], 97);

    // The engine reading it as an old image would (the records alone) plays
    // those two events at the defaults.
    Bytes plain(img.begin(), img.begin() + 11 + 8);
    Engine b = make_engine();
    ASSERT_EQ(load(b.get(), plain), 1);
    EXPECT_EQ(dk_event_count(b.get()), 2);
    EXPECT_EQ(dk_pattern_length(b.get()), 32);
    EXPECT_EQ(dk_song_length(b.get()), 0);
}

TEST(PatternChunks, DamagedChunksLeaveTheirOwnPartsAtTheDefaults)
{
    // A new engine saves as the bare header with a record count of 0, to which each case adds its
    // own extension.
    const Bytes records = save(make_engine().get());
    const Bytes good_pattern = chunk("PATN", cat({Bytes{3, 12, 3, 3}, rec(32, DK_SNARE, 90)}));
    const Bytes good_song = chunk("SONG", {3, 1, 3, 2});
    struct Case {
        const char *name;
        Bytes chunks;
        // A length of 32 with 0 events means the PATN chunk was dropped whole. A song length of 0
        // with pattern 0 means the same for SONG, its selection and mode included.
        int length3, events3, song_len, pattern;  // what pattern 4 and the song come out as
    };
    // Damage stays within its chunk: after a bad PATN the good song still loads, and the reverse.
    // Single bad records are skipped while the rest of their chunk is kept; tick 2048 is the first
    // one past the longest pattern, 64 steps of 32 ticks. Bytes(130, 1) is 130 bytes of value 1,
    // which makes 65 song entries.
    const Case cases[] = {
        {"well formed", cat({good_pattern, good_song}), 12, 1, 1, 3},
        {"pattern index 16", cat({chunk("PATN", {16, 12, 3, 3}), good_song}), 32, 0, 1, 3},
        {"length 0", cat({chunk("PATN", {3, 0, 3, 3}), good_song}), 32, 0, 1, 3},
        {"length 65", cat({chunk("PATN", {3, 65, 3, 3}), good_song}), 32, 0, 1, 3},
        {"scale 5", cat({chunk("PATN", {3, 12, 5, 3}), good_song}), 32, 0, 1, 3},
        {"beats 0", cat({chunk("PATN", {3, 12, 3, 0}), good_song}), 32, 0, 1, 3},
        {"beats 17", cat({chunk("PATN", {3, 12, 3, 17}), good_song}), 32, 0, 1, 3},
        {"half a record", cat({chunk("PATN", {3, 12, 3, 3, 32, 0}), good_song}), 32, 0, 1, 3},
        {"records out of range are skipped",
         cat({chunk("PATN", cat({Bytes{3, 12, 3, 3}, rec(2048, 1, 1), rec(5, 10, 1), rec(32, DK_SNARE, 90)})),
              good_song}),
         12, 1, 1, 3},
        {"a second chunk for a pattern is ignored",
         cat({good_pattern, chunk("PATN", {3, 5, 4, 4}), good_song}), 12, 1, 1, 3},
        {"song entry pattern 16", cat({good_pattern, chunk("SONG", {3, 1, 16, 2})}), 12, 1, 0, 0},
        {"song entry repeats 0", cat({good_pattern, chunk("SONG", {3, 1, 3, 0})}), 12, 1, 0, 0},
        {"song mode 2", cat({good_pattern, chunk("SONG", {3, 2, 3, 2})}), 12, 1, 0, 0},
        {"selected 16", cat({good_pattern, chunk("SONG", {16, 1, 3, 2})}), 12, 1, 0, 0},
        {"song of odd size", cat({good_pattern, chunk("SONG", {3, 1, 3})}), 12, 1, 0, 0},
        {"65 song entries", cat({good_pattern, chunk("SONG", cat({Bytes{3, 1}, Bytes(130, 1)}))}), 12, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine e = make_engine();
        // The extension's own size is right in every case, so the load as a whole must succeed
        // even where a chunk is refused.
        ASSERT_EQ(load(e.get(), cat({records, extension(c.chunks)})), 1);
        EXPECT_EQ(dk_song_length(e.get()), c.song_len);
        EXPECT_EQ(dk_pattern(e.get()), c.pattern);
        int len;
        EXPECT_EQ(dk_pattern_info(e.get(), 3, &len, nullptr, nullptr), c.events3);
        EXPECT_EQ(len, c.length3);
        // The neighbours must stay empty. Indexes 0 and 15 are where a bad index of 16 would land
        // if it were wrapped or clamped instead of refused.
        for (int p : {0, 1, 2, 4, 15})
            EXPECT_EQ(dk_pattern_info(e.get(), p, &len, nullptr, nullptr), 0) << p;
    }
}

TEST(PatternChunks, SixteenFullPatternsAndAFullSongAreTheLargestImage)
{
    Engine a = make_engine();
    for (int p = 0; p < DK_NUM_PATTERNS; p++) {
        dk_select_pattern(a.get(), p);
        dk_set_pattern_length(a.get(), 64);
        dk_set_pattern_scale(a.get(), 3);  // 2048 ticks: pattern 1 reaches past 767
        // Two events share each tick but have different instruments, so none replaces another: i =
        // 6 and 7 both fall on tick 3. Velocities cycle through 1 to 127, shifted by p so that the
        // patterns differ.
        for (int i = 0; i < DK_MAX_EVENTS; i++)
            add_event(a.get(), i % DK_NUM_INST, i / 2, 1 + (i + p) % 127, -1);
        ASSERT_EQ(dk_event_count(a.get()), DK_MAX_EVENTS);
        // Every event varied, in every way.
        for (int inst = 0; inst < DK_NUM_INST; inst++)
            for (int s = 0; s < 64; s++) {
                // The values cycle with step and instrument: chance from 1 to 100, ratchet from 1
                // to 4, fill from 0 to 2, flam 0 or 1. For instrument 0, step 14 gets chance 99
                // and step 15 gets 6.
                dk_set_step_chance(a.get(), inst, s, 1 + (s * 7 + inst) % 100);
                dk_set_step_condition(a.get(), inst, s, 1 + s % 8, 8);
                dk_set_step_ratchet(a.get(), inst, s, 1 + inst % 4);
                dk_set_step_fill(a.get(), inst, s, s % 3);
                dk_set_step_flam(a.get(), inst, s, s & 1);
            }
        ASSERT_EQ(a->pat_varied[p], DK_MAX_EVENTS);
    }
    dk_set_seed(a.get(), 0xDEADBEEF);
    dk_set_humanize(a.get(), 12.5f, 30);
    dk_set_count_in(a.get(), 1);
    for (int i = 0; i < DK_MAX_SONG_ENTRIES; i++)
        dk_set_song_entry(a.get(), i, i % DK_NUM_PATTERNS, 1 + i % 16);
    dk_select_pattern(a.get(), 7);
    dk_set_swing(a.get(), 58);
    dk_set_inst_param(a.get(), DK_CRASH, DK_PARAM_DECAY, 40.0f);
    const Bytes img = save(a.get());
    // An equality, not an upper bound: DK_MAX_IMAGE_BYTES must be reached exactly, so any part
    // left out of the setup above would show here.
    EXPECT_EQ(img.size(), (size_t)DK_MAX_IMAGE_BYTES);
    // With room for one byte too few the full size is still returned, so a caller sees the
    // shortfall by comparing it with its capacity.
    EXPECT_EQ(dk_save(a.get(), nullptr, DK_MAX_IMAGE_BYTES - 1), (size_t)DK_MAX_IMAGE_BYTES);

    Engine b = make_engine();
    ASSERT_EQ(load(b.get(), img), 1);
    EXPECT_EQ(dk_pattern(b.get()), 7);
    EXPECT_EQ(dk_event_count(b.get()), DK_MAX_EVENTS);
    EXPECT_EQ(dk_song_length(b.get()), DK_MAX_SONG_ENTRIES);
    // The byte comparison also covers what Image does not hold, such as chance, ratchet, seed and
    // humanize.
    EXPECT_EQ(save(b.get()), img);
    for (int p = 0; p < DK_NUM_PATTERNS; p++)
        EXPECT_EQ(b->pat_varied[p], DK_MAX_EVENTS) << p;
    expect_same(read_documented(img), read_engine(a.get()));
}

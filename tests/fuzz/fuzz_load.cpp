// Fuzz target: dk_load on arbitrary bytes.
//
// The image is loaded into a copy of one of two prepared engines (one
// recording mid-loop with a pattern, swing and a kit, one stopped and empty
// with the defaults), chosen by the parity of the input size. Checked on
// every input:
// - a rejected image changes nothing: the whole engine record is bit-for-bit
//   as before, and so is its saved image;
// - an accepted image gives exactly the events, tempo, switches, swing and
//   kit that an independent reading of the format gives (sorted by tick,
//   first of a duplicate wins, ticks 0..767, instruments 0..9, at most 4096;
//   the extension behind the announced records: skipped unknown chunks, a
//   damaged extension or a damaged chunk falling back to the defaults), the
//   events carry no stamp, the cursor follows the playhead rule, the
//   revision grows by one per event plus one, and nothing else in the record
//   changes (mutes, transport and voices included);
// - the saved image of the accepted state has the documented layout, a save
//   into a buffer one byte too small writes nothing, and save -> load ->
//   save gives the same bytes.
#include "engine_internal.h"
#include "fuzz_common.h"

#include <algorithm>
#include <vector>

namespace {

dk_engine *base[2];
dk_engine work, twin, expect;
uint8_t img_before[DK_MAX_IMAGE_BYTES], img1[DK_MAX_IMAGE_BYTES + 1], img2[DK_MAX_IMAGE_BYTES];

struct expected_load {
    bool accepted = false;
    int tempo = -1;  // -1: the tempo stays
    int metronome = 0, quantize = 0;
    std::vector<dk_event> events;
    int swing = 50;
    float kit[DK_NUM_INST][DK_NUM_PARAMS];
};

const char EXT_TAG[] = "TMDX", SWING_TAG[] = "SWNG", KIT_TAG[] = "KIT ";
const size_t KIT_BYTES = 4 * DK_NUM_INST * DK_NUM_PARAMS;

uint32_t le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void default_kit(float kit[DK_NUM_INST][DK_NUM_PARAMS])
{
    for (int i = 0; i < DK_NUM_INST; i++)
        for (int k = 0; k < DK_NUM_PARAMS; k++)
            kit[i][k] = KIT_DEFAULT[k];
}

// The extension at `at`: "TMDX", u32 length, then chunks (tag, u32 length,
// payload) that must fill that length exactly, else it is ignored. A swing
// chunk outside 50..75 or shorter than a byte reads as 50; a kit chunk
// shorter than 160 bytes or with a value outside its range (NaN included)
// reads as the default kit; unknown chunks are skipped; chunks apply in order.
void read_extension(const uint8_t *d, size_t n, size_t at, expected_load &x)
{
    if (at > n || n - at < 8 || std::memcmp(d + at, EXT_TAG, 4) != 0)
        return;
    const size_t len = le32(d + at + 4);
    if (len > n - at - 8)
        return;
    const uint8_t *p = d + at + 8, *end = p + len;
    for (const uint8_t *c = p; c < end;) {
        if ((size_t)(end - c) < 8 || le32(c + 4) > (size_t)(end - c) - 8)
            return;
        c += 8 + le32(c + 4);
    }
    for (const uint8_t *c = p; c < end; c += 8 + le32(c + 4)) {
        const uint32_t size = le32(c + 4);
        const uint8_t *v = c + 8;
        if (std::memcmp(c, SWING_TAG, 4) == 0) {
            x.swing = size >= 1 && v[0] >= 50 && v[0] <= 75 ? v[0] : 50;
        } else if (std::memcmp(c, KIT_TAG, 4) == 0) {
            float k[DK_NUM_INST][DK_NUM_PARAMS];
            bool ok = size >= KIT_BYTES;
            for (int i = 0; ok && i < DK_NUM_INST; i++)
                for (int q = 0; ok && q < DK_NUM_PARAMS; q++) {
                    const uint32_t bits = le32(v + 4 * (i * DK_NUM_PARAMS + q));
                    std::memcpy(&k[i][q], &bits, 4);
                    ok = ok && k[i][q] >= KIT_MIN[q] && k[i][q] <= KIT_MAX[q];
                }
            if (!ok)
                default_kit(x.kit);
            else
                for (int i = 0; i < DK_NUM_INST; i++)
                    for (int q = 0; q < DK_NUM_PARAMS; q++)
                        x.kit[i][q] = k[i][q] == 0.0f ? 0.0f : k[i][q];  // no negative zero
        }
    }
}

// The pattern image as the format defines it, read without the engine.
expected_load read_image(const uint8_t *d, size_t n)
{
    expected_load x;
    if (!d || n <= 10 || std::memcmp(d, "TMDK", 4) != 0)
        return x;
    unsigned version = d[4] | (d[5] << 8);
    if (version != 1 && version != 2)
        return x;
    x.accepted = true;
    default_kit(x.kit);
    unsigned tempo = d[6] | (d[7] << 8);
    if (tempo >= 40 && tempo <= 240)
        x.tempo = (int)tempo;
    x.metronome = d[8] & 1;
    x.quantize = (d[8] >> 1) & 1;
    size_t rec = version == 1 ? 3 : 4;
    size_t count = d[9] | (d[10] << 8);
    size_t records = std::min({count, (size_t)DK_MAX_EVENTS, (n - 11) / rec});
    static bool seen[DK_LOOP_TICKS][DK_NUM_INST];
    std::memset(seen, 0, sizeof seen);
    for (size_t i = 0; i < records; i++) {
        const uint8_t *r = d + 11 + i * rec;
        unsigned tick = r[0] | (r[1] << 8), inst = r[2];
        if (tick >= DK_LOOP_TICKS || inst >= DK_NUM_INST || seen[tick][inst])
            continue;
        seen[tick][inst] = true;
        uint8_t vel = version == 1 || r[3] == 0 ? 127 : r[3];
        x.events.push_back(dk_event{(uint16_t)tick, (uint8_t)inst, vel});
    }
    std::stable_sort(x.events.begin(), x.events.end(),
                     [](const dk_event &a, const dk_event &b) { return a.tick < b.tick; });
    // The extension sits behind the records the header announces, present
    // or not.
    read_extension(d, n, 11 + rec * count, x);
    return x;
}

void prepare()
{
    // Recording mid-loop, click off, a few events of different velocities.
    dk_engine *e = dk_create(8000.0);
    FUZZ_CHECK(e);
    dk_set_bpm(e, 123);
    dk_set_metronome(e, 0);
    dk_toggle_step(e, DK_KICK, 0);
    dk_toggle_step(e, DK_SNARE, 8);
    dk_toggle_step(e, DK_RIDE, 31);
    dk_set_swing(e, 58);
    dk_set_inst_param(e, DK_SNARE, DK_PARAM_PAN, 0.5f);
    dk_set_inst_param(e, DK_KICK, DK_PARAM_TUNE, -2.0f);
    dk_set_inst_param(e, DK_CLOSED_HAT, DK_PARAM_DECAY, 30.0f);
    dk_set_mute(e, DK_RIDE, 1);
    dk_set_recording(e, 1);
    static float out[4000];
    for (int i = 0; i < 3; i++) {
        dk_render(e, out, nullptr, 4000);
        dk_hit(e, i, 40 * i + 1);
    }
    FUZZ_CHECK(dk_playing(e) && dk_recording(e) && dk_position(e) > 0.0);
    base[0] = e;

    // Stopped and empty, but with a history of changes.
    e = dk_create(8000.0);
    FUZZ_CHECK(e);
    dk_set_quantize(e, 0);
    dk_set_bpm(e, 41);
    dk_clear(e);
    base[1] = e;
}

// Everything but the unused tail of the event store.
void copy_store_tail(dk_engine *to, const dk_engine *from)
{
    int n = from->event_count;
    std::memcpy(to->event + n, from->event + n, sizeof(dk_event) * (DK_MAX_EVENTS - n));
    std::memcpy(to->event_pass + n, from->event_pass + n, sizeof(int32_t) * (DK_MAX_EVENTS - n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!base[0])
        prepare();
    const dk_engine *b = base[size & 1];
    std::memcpy(&work, b, sizeof work);
    size_t before_n = dk_save(&work, img_before, sizeof img_before);

    expected_load x = read_image(data, size);
    int ok = dk_load(&work, data, size);
    FUZZ_CHECK(ok == (x.accepted ? 1 : 0));

    if (!ok) {
        FUZZ_CHECK(std::memcmp(&work, b, sizeof work) == 0);
        FUZZ_CHECK(dk_save(&work, img1, sizeof img1) == before_n);
        FUZZ_CHECK(std::memcmp(img1, img_before, before_n) == 0);
        return 0;
    }

    check_event_store(&work);

    // The record must be the prepared one with exactly the loaded parts replaced.
    std::memcpy(&expect, b, sizeof expect);
    int n = (int)x.events.size();
    for (int i = 0; i < n; i++) {
        expect.event[i] = x.events[i];
        expect.event_pass[i] = -1;
    }
    expect.event_count = n;
    if (x.tempo >= 0)
        expect.bpm = (double)x.tempo;
    expect.metronome = x.metronome;
    expect.quantize = x.quantize;
    expect.revision = b->revision + n + 1;
    apply_swing(&expect, x.swing);
    for (int i = 0; i < DK_NUM_INST; i++)
        for (int k = 0; k < DK_NUM_PARAMS; k++)
            kit_store(&expect, i, k, x.kit[i][k]);
    // The cursor passes the events that sound (at their swung time under the
    // loaded swing) at or before the playhead.
    expect.next_event = 0;
    if (expect.playing)
        while (expect.next_event < n &&
               dk_swung_tick(&expect, x.events[expect.next_event].tick) <= expect.position)
            expect.next_event++;
    copy_store_tail(&expect, &work);
    FUZZ_CHECK(std::memcmp(&expect, &work, sizeof work) == 0);

    // The saved image of the accepted state: header, records, and the
    // extension with the chunks that differ from the defaults.
    bool plain_kit = true;
    for (int i = 0; i < DK_NUM_INST; i++)
        for (int k = 0; k < DK_NUM_PARAMS; k++)
            plain_kit = plain_kit && x.kit[i][k] == KIT_DEFAULT[k];
    const size_t records = 11 + 4 * (size_t)n;
    const size_t chunks = (x.swing != 50 ? 8 + 1 : 0) + (plain_kit ? 0 : 8 + KIT_BYTES);
    const size_t need = records + (chunks ? 8 + chunks : 0);
    FUZZ_CHECK(need <= DK_MAX_IMAGE_BYTES);
    FUZZ_CHECK(dk_save(&work, nullptr, 0) == need);
    std::memset(img1, 0xA5, sizeof img1);
    FUZZ_CHECK(dk_save(&work, img1, need - 1) == need);
    for (size_t i = 0; i < sizeof img1; i++)
        FUZZ_CHECK(img1[i] == 0xA5);
    FUZZ_CHECK(dk_save(&work, img1, sizeof img1) == need);
    FUZZ_CHECK(img1[need] == 0xA5);
    FUZZ_CHECK(std::memcmp(img1, "TMDK\x02\x00", 6) == 0);
    FUZZ_CHECK((img1[6] | (img1[7] << 8)) == dk_bpm(&work));
    FUZZ_CHECK(img1[8] == (dk_metronome(&work) | (dk_quantize(&work) << 1)));
    FUZZ_CHECK((size_t)(img1[9] | (img1[10] << 8)) == (size_t)n);
    if (chunks) {
        const uint8_t *p = img1 + records;
        FUZZ_CHECK(std::memcmp(p, EXT_TAG, 4) == 0 && le32(p + 4) == chunks);
        p += 8;
        if (x.swing != 50) {
            FUZZ_CHECK(std::memcmp(p, SWING_TAG, 4) == 0 && le32(p + 4) == 1 && p[8] == x.swing);
            p += 9;
        }
        if (!plain_kit) {
            FUZZ_CHECK(std::memcmp(p, KIT_TAG, 4) == 0 && le32(p + 4) == KIT_BYTES);
            FUZZ_CHECK(std::memcmp(p + 8, x.kit, KIT_BYTES) == 0);  // little-endian floats
        }
    }

    // Round trip into the other prepared state: same events, swing and kit,
    // same bytes.
    std::memcpy(&twin, base[(size & 1) ^ 1], sizeof twin);
    FUZZ_CHECK(dk_load(&twin, img1, need) == 1);
    FUZZ_CHECK(dk_event_count(&twin) == n);
    FUZZ_CHECK(std::memcmp(dk_events(&twin), dk_events(&work), sizeof(dk_event) * n) == 0);
    FUZZ_CHECK(dk_swing(&twin) == x.swing);
    for (int i = 0; i < DK_NUM_INST; i++)
        FUZZ_CHECK(std::memcmp(twin.kit[i].param, work.kit[i].param, sizeof twin.kit[i].param) == 0);
    FUZZ_CHECK(dk_save(&twin, img2, sizeof img2) == need);
    FUZZ_CHECK(std::memcmp(img1, img2, need) == 0);
    return 0;
}

// Fuzz target: dk_load on arbitrary bytes.
//
// The image is loaded into a copy of one of two prepared engines (one
// recording mid-loop with a pattern, one stopped and empty), chosen by the
// parity of the input size. Checked on every input:
// - a rejected image changes nothing: the whole engine record is bit-for-bit
//   as before, and so is its saved image;
// - an accepted image gives exactly the events, tempo and switches that an
//   independent reading of the format gives (sorted by tick, first of a
//   duplicate wins, ticks 0..767, instruments 0..9, at most 4096), the events
//   carry no stamp, the cursor follows the playhead rule, the revision grows
//   by one per event plus one, and nothing else in the record changes;
// - save -> load -> save of the accepted state gives the same bytes, and a
//   save into a buffer one byte too small writes nothing.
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
};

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
    expect.next_event = 0;
    if (expect.playing)
        while (expect.next_event < n && (double)x.events[expect.next_event].tick <= expect.position)
            expect.next_event++;
    copy_store_tail(&expect, &work);
    FUZZ_CHECK(std::memcmp(&expect, &work, sizeof work) == 0);

    // The saved image of the accepted state.
    size_t need = 11 + 4 * (size_t)n;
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

    // Round trip into the other prepared state: same events, same bytes.
    std::memcpy(&twin, base[(size & 1) ^ 1], sizeof twin);
    FUZZ_CHECK(dk_load(&twin, img1, need) == 1);
    FUZZ_CHECK(dk_event_count(&twin) == n);
    FUZZ_CHECK(std::memcmp(dk_events(&twin), dk_events(&work), sizeof(dk_event) * n) == 0);
    FUZZ_CHECK(dk_save(&twin, img2, sizeof img2) == need);
    FUZZ_CHECK(std::memcmp(img1, img2, need) == 0);
    return 0;
}

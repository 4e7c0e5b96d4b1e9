// Heap guard: with the counting allocator (heap_counter.h), shows that once
// an engine exists, a long session of rendering, playing, recording,
// editing, saving, loading and host sync never touches the heap.
#include "dk_engine.h"
#include "heap_counter.h"

#include <gtest/gtest.h>

namespace {

// Static buffers, so the measured loop needs no heap storage of its own. A block of 735 samples is
// one sixtieth of a second at 44100 Hz.
float out_a[735];
float out_b[735];
float stem_buf[DK_NUM_INST][735];
uint8_t image[DK_MAX_IMAGE_BYTES];
uint8_t full_image[DK_MAX_IMAGE_BYTES];

// A version 2 image holding the largest pattern: 4096 distinct events.
size_t make_full_image()
{
    // The last two header bytes are the event count, low byte first: 0x00, 0x10 is 4096, which has
    // to match the number of records written below.
    const uint8_t header[11] = {'T', 'M', 'D', 'K', 2, 0, 130, 0, 3, 0x00, 0x10};
    for (int i = 0; i < 11; i++)
        full_image[i] = header[i];
    for (int i = 0; i < DK_MAX_EVENTS; i++) {
        uint8_t *r = full_image + 11 + 4 * i;
        // Tick and instrument together make each event distinct: with ten instruments, i = 4095
        // gives tick 409 and instrument 5. Ticks never fall as i grows, so the records are already
        // in tick order.
        const int tick = i / DK_NUM_INST;
        r[0] = (uint8_t)tick;
        r[1] = (uint8_t)(tick >> 8);
        r[2] = (uint8_t)(i % DK_NUM_INST);
        r[3] = (uint8_t)(1 + i % 127);
    }
    return DK_MAX_IMAGE_BYTES;
}

} // namespace

// Backs up the zero expected by the next test, which a counter that sees nothing would also
// report.
TEST(HeapGuard, CounterSeesEngineCreation)
{
    if (!heap_counter_active())
        GTEST_SKIP() << "allocator replaced by the sanitizer";
    heap_count_begin();
    dk_engine *e = dk_create(44100.0);
    dk_destroy(e);
    const long calls = heap_count_end();
    ASSERT_NE(e, nullptr);
    EXPECT_GE(calls, 13 + 13) << "one record and twelve buffers, each freed";
}

TEST(HeapGuard, PlayingEditingAndSerialisingNeverAllocate)
{
    if (!heap_counter_active())
        GTEST_SKIP() << "allocator replaced by the sanitizer";
    const size_t full_size = make_full_image();
    dk_engine *e = dk_create(44100.0);
    ASSERT_NE(e, nullptr);

    int max_events = 0;
    uint32_t masks = 0;
    // Counting starts once the engine and the full image exist. Until it ends, results go into
    // plain variables only, because a failing gtest check would itself allocate.
    heap_count_begin();
    // The differing periods make the calls meet in changing combinations.
    for (int f = 0; f < 3000; f++) {
        const int k = f % DK_NUM_INST;
        dk_hit(e, k, 40 + f % 100);
        if (f % 7 == 0)
            dk_audition(e, (k + 3) % DK_NUM_INST, 127);
        if (f % 97 == 0)
            dk_toggle_play(e);
        if (f % 53 == 0)
            dk_toggle_record(e);
        if (f % 131 == 0)
            dk_set_recording(e, 1);
        dk_toggle_step(e, k, f % DK_STEPS);
        // f % 33 reaches 32, one past the highest bit of the mask.
        masks |= dk_step_mask(e, k) | (uint32_t)dk_step_on(e, k, f % 33);
        // First at frame 499: the pattern filled at frame 0 is emptied, and edits work on a
        // sparser one until the full image returns at frame 877.
        if (f % 500 == 499)
            dk_clear(e);
        if (f % 211 == 0) {
            const size_t n = dk_save(e, image, sizeof image);
            dk_load(e, image, n);
        }
        if (f % 877 == 0)
            dk_load(e, full_image, full_size);
        if (f % 301 == 0)
            dk_host_sync(e, f % 2, f * 0.37, 90.0 + f % 50);
        if (f % 41 == 0) {
            dk_set_bpm(e, 60 + f % 150);
            dk_set_metronome(e, f % 3);
            dk_set_quantize(e, f % 5);
            dk_set_volume(e, 0.2f + (f % 10) * 0.1f);
        }
        // Groove and kit: swing, velocities, mutes, tuned, faded, panned voices.
        if (f % 37 == 0) {
            dk_set_swing(e, 50 + f % 26);
            dk_set_step_velocity(e, k, f % DK_STEPS, 20 + f % 100);
            dk_set_mute(e, (k + 5) % DK_NUM_INST, f % 3 == 0);
            dk_set_inst_param(e, k, f % DK_NUM_PARAMS, (float)(f % 21) - 10.0f);
        }
        if (f % 3 == 0) {
            float *stems[DK_NUM_INST];
            for (int i = 0; i < DK_NUM_INST; i++)
                stems[i] = stem_buf[i];
            dk_render_multi(e, out_a, out_b, stems, 735);
        } else {
            // Odd frames pass a second channel, even ones null, so both forms are covered.
            dk_render(e, out_a, (f & 1) ? out_b : nullptr, 735);
        }
        if (dk_event_count(e) > max_events)
            max_events = dk_event_count(e);
    }
    const long calls = heap_count_end();

    EXPECT_EQ(calls, 0);
    // The session did reach the busy paths it claims to cover.
    EXPECT_EQ(max_events, DK_MAX_EVENTS);
    EXPECT_NE(masks, 0u);
    EXPECT_GT(dk_revision(e), 3000);
    // The direct hits give each instrument 3000 / 10 = 300, so a higher count must include other
    // triggers, such as the auditions.
    EXPECT_GT(dk_hit_count(e, DK_KICK), 300);
    dk_destroy(e);
}

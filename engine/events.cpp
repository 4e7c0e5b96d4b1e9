// Loop event store: sorted insertion with its duplicate and capacity rules,
// live recording with quantise and pass stamps, clearing, and the step view
// (32 steps of 24 ticks) used by step editors. Keeps the loop clock's cursor
// consistent after every change.
#include "engine_internal.h"

#include <math.h>
#include <string.h>

static const int32_t LOOP = DK_LOOP_TICKS;

// Number of leading events whose tick is at or below t: where an event of
// tick t goes. The store is sorted by tick: a binary search.
static int32_t count_at_or_below(const dk_engine *e, int32_t t)
{
    int32_t lo = 0, hi = e->event_count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (e->event[mid].tick <= t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int32_t cursor_after_position(const dk_engine *e)
{
    if (!e->playing)
        return 0;
    // The events that sound at or before the playhead; swing keeps their
    // order, so this is a binary search too.
    int32_t lo = 0, hi = e->event_count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (swung(e, e->event[mid].tick) <= e->position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void add_event(dk_engine *e, int32_t inst, int32_t tick, int32_t vel, int32_t stamp)
{
    int32_t t = ((tick % LOOP) + LOOP) % LOOP;

    // Behind every event of the same tick: equal ticks keep insertion order.
    const int32_t at = count_at_or_below(e, t);
    // A duplicate can only be among the events of this tick, just before.
    for (int32_t i = at - 1; i >= 0 && e->event[i].tick == t; i--) {
        if (e->event[i].inst == inst)
            return;
    }
    if (e->event_count >= DK_MAX_EVENTS)
        return;

    const size_t behind = (size_t)(e->event_count - at);
    memmove(&e->event[at + 1], &e->event[at], behind * sizeof e->event[0]);
    memmove(&e->event_pass[at + 1], &e->event_pass[at], behind * sizeof e->event_pass[0]);
    e->event[at].tick = (uint16_t)t;
    e->event[at].inst = (uint8_t)inst;
    e->event[at].vel = (uint8_t)vel;
    e->event_pass[at] = stamp;
    e->event_count++;

    e->next_event = cursor_after_position(e);
    e->revision = counter_next(e->revision);
}

void record_hit(dk_engine *e, int inst, int velocity)
{
    // The straight tick whose swung time is the playhead: a hit played on a
    // swung off-beat is stored on the off-beat and plays back where it was
    // heard.
    double p = unswung(e, e->position);
    double t = e->quantize ? floor(p / DK_STEP_TICKS + 0.5) * DK_STEP_TICKS : floor(p + 0.5);
    int32_t tick = (int32_t)t;
    int32_t stamp;
    if (tick >= LOOP) {
        // Rounded onto the loop end: the clock meets it right after the wrap.
        tick -= LOOP;
        stamp = counter_next(e->pass);
    } else if (swung(e, tick) > e->position) {
        // Ahead of the playhead: reached later in this pass, already heard.
        stamp = e->pass;
    } else {
        stamp = -1;
    }
    add_event(e, inst, tick, velocity, stamp);
}

void dk_clear(dk_engine *e)
{
    e->event_count = 0;
    e->next_event = 0;
    e->recording = 0;
    e->revision = counter_next(e->revision);
}

int dk_step_on(const dk_engine *e, int inst, int step)
{
    // The window is worked out in 64 bits: no step can overflow it or wrap a
    // far-away step onto the grid, so negative and huge steps find nothing.
    const int64_t start = (int64_t)step * DK_STEP_TICKS - DK_STEP_TICKS / 2;
    for (int32_t i = 0; i < e->event_count; i++) {
        const dk_event &ev = e->event[i];
        if (ev.inst == inst && (uint64_t)(ev.tick - start) <= (uint64_t)(DK_STEP_TICKS - 1))
            return 1;
    }
    if (step == 0) {
        for (int32_t i = 0; i < e->event_count; i++) {
            if (e->event[i].inst == inst && e->event[i].tick >= LOOP - DK_STEP_TICKS / 2)
                return 1;
        }
    }
    return 0;
}

uint32_t dk_step_mask(const dk_engine *e, int inst)
{
    uint32_t mask = 0;
    for (int32_t i = 0; i < e->event_count; i++) {
        if (e->event[i].inst == inst)
            mask |= 1u << step_of(e->event[i].tick);
    }
    return mask;
}

void dk_toggle_step(dk_engine *e, int inst, int step)
{
    if ((uint32_t)inst >= DK_NUM_INST || (uint32_t)step >= DK_STEPS)
        return;

    bool removed = false;
    for (int32_t i = e->event_count - 1; i >= 0; i--) {
        if (e->event[i].inst != inst || step_of(e->event[i].tick) != (uint32_t)step)
            continue;
        for (int32_t j = i; j + 1 < e->event_count; j++) {
            e->event[j] = e->event[j + 1];
            e->event_pass[j] = e->event_pass[j + 1];
        }
        e->event_count--;
        e->next_event = cursor_after_position(e);
        e->revision = counter_next(e->revision);
        removed = true;
    }
    if (removed)
        return;

    add_event(e, inst, step * DK_STEP_TICKS, 127, -1);
    // While stopped the player hears the step being set; while playing the
    // clock plays it when it gets there.
    if (!e->playing)
        sound(e, inst, 1.0f);
}

// Loop event store of the current pattern: sorted insertion with its
// duplicate and capacity rules, live recording with quantise and pass
// stamps, clearing, and the step view (the pattern's steps of T ticks) used
// by step editors. Keeps the loop clock's cursor consistent after every
// change. Events past the pattern's length stay at the end of the store,
// outside event_count: nothing plays, draws or edits them.
#include "engine_internal.h"

#include <math.h>
#include <string.h>

int32_t count_at_or_below(const dk_event *events, int32_t count, int32_t t)
{
    // Events mostly arrive in order (recording, loading): check the end first.
    if (count == 0 || events[count - 1].tick <= t)
        return count;
    int32_t lo = 0, hi = count - 1;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (events[mid].tick <= t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

namespace {

// The events whose swung tick, less `lead`, lies at or before t; swing
// keeps their order, so this is a binary search.
int32_t reached(const dk_engine *e, double t, double lead)
{
    int32_t lo = 0, hi = e->event_count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (swung(e, e->event[mid].tick) - lead <= t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

int32_t cursor_after_position(const dk_engine *e)
{
    if (!e->playing)
        return 0;
    // The events that sound at or before the playhead (the varied clock has
    // worked out those up to its lead ahead of it as well).
    return reached(e, e->position, e->sched_lead);
}

void cursors_after_edit(dk_engine *e)
{
    e->next_event = cursor_after_position(e);
    // Looking ahead into the pattern's own next pass: what is in reach there.
    if (e->playing && e->ahead_pattern == e->pattern)
        e->ahead_next = reached(e, e->position - e->loop_len, e->sched_lead);
}

bool store_event(dk_event *events, uint32_t *attrs, int32_t *stamps, int32_t *count, int32_t inst,
                 int32_t tick, int32_t vel, int32_t stamp, uint32_t attr)
{
    // Behind every event of the same tick: equal ticks keep insertion order.
    const int32_t n = *count;
    const int32_t at = count_at_or_below(events, n, tick);
    // A duplicate can only be among the events of this tick, just before.
    for (int32_t i = at - 1; i >= 0 && events[i].tick == tick; i--) {
        if (events[i].inst == inst)
            return false;
    }
    if (n >= DK_MAX_EVENTS)
        return false;

    const size_t behind = (size_t)(n - at);
    memmove(&events[at + 1], &events[at], behind * sizeof events[0]);
    memmove(&attrs[at + 1], &attrs[at], behind * sizeof attrs[0]);
    events[at].tick = (uint16_t)tick;
    events[at].inst = (uint8_t)inst;
    events[at].vel = (uint8_t)vel;
    attrs[at] = attr;
    if (stamps) {
        memmove(&stamps[at + 1], &stamps[at], behind * sizeof stamps[0]);
        stamps[at] = stamp;
    }
    *count = n + 1;
    return true;
}

void insert_event(dk_engine *e, int32_t inst, int32_t tick, int32_t vel, int32_t stamp)
{
    if (!store_event(e->event, e->event_attr, e->event_pass, &e->event_total, inst, tick, vel,
                     stamp, 0))
        return;
    if (tick < e->loop_ticks)
        e->event_count++;
    cursors_after_edit(e);
    e->revision = counter_next(e->revision);
}

void add_event(dk_engine *e, int32_t inst, int32_t tick, int32_t vel, int32_t stamp)
{
    const int32_t loop = e->loop_ticks;
    insert_event(e, inst, ((tick % loop) + loop) % loop, vel, stamp);
}

void remove_event(dk_engine *e, int32_t i)
{
    if (e->event_attr[i] != 0)
        e->pat_varied[e->pattern]--;
    const size_t behind = (size_t)(e->event_total - i - 1);
    memmove(&e->event[i], &e->event[i + 1], behind * sizeof e->event[0]);
    memmove(&e->event_pass[i], &e->event_pass[i + 1], behind * sizeof e->event_pass[0]);
    memmove(&e->event_attr[i], &e->event_attr[i + 1], behind * sizeof e->event_attr[0]);
    e->event_total--;
    if (i < e->event_count)
        e->event_count--;
    cursors_after_edit(e);
    e->revision = counter_next(e->revision);
}

void record_hit(dk_engine *e, int inst, int velocity)
{
    if (e->counting)
        return;  // the count-in is heard, not recorded
    // The straight tick whose swung time is the playhead: a hit played on a
    // swung off-beat is stored on the off-beat and plays back where it was
    // heard.
    const double step = (double)e->step_ticks;
    const double p = unswung(e, e->position);
    const double t = e->quantize ? floor(p / step + 0.5) * step : floor(p + 0.5);
    int32_t tick = (int32_t)t;
    int32_t stamp;
    if (tick >= e->loop_ticks) {
        // Rounded onto the loop end: the clock meets it right after the wrap.
        tick -= e->loop_ticks;
        stamp = counter_next(e->pass);
    } else if (swung(e, tick) > e->position) {
        // Ahead of the playhead: reached later in this pass, already heard.
        stamp = e->pass;
    } else {
        stamp = -1;
    }
    insert_event(e, inst, tick, velocity, stamp);
}

void dk_clear(dk_engine *e)
{
    e->event_count = 0;
    e->event_total = 0;
    e->pat_varied[e->pattern] = 0;
    e->next_event = 0;
    if (e->ahead_pattern == e->pattern)
        e->ahead_next = 0;
    e->recording = 0;
    // The count-in was for recording: with that over, nothing starts.
    if (e->counting)
        stop_transport(e);
    e->revision = counter_next(e->revision);
}

int dk_step_on(const dk_engine *e, int inst, int step)
{
    // The window is worked out in 64 bits: no step can overflow it or wrap a
    // far-away step onto the grid, so negative and huge steps find nothing.
    const int64_t t = e->step_ticks;
    const int64_t start = (int64_t)step * t - t / 2;
    for (int32_t i = 0; i < e->event_count; i++) {
        const dk_event &ev = e->event[i];
        if (ev.inst == inst && (uint64_t)(ev.tick - start) <= (uint64_t)(t - 1))
            return 1;
    }
    if (step == 0) {
        for (int32_t i = 0; i < e->event_count; i++) {
            if (e->event[i].inst == inst && e->event[i].tick >= e->loop_ticks - t / 2)
                return 1;
        }
    }
    return 0;
}

uint32_t dk_step_mask(const dk_engine *e, int inst)
{
    uint32_t mask = 0;
    for (int32_t i = 0; i < e->event_count; i++) {
        if (e->event[i].inst == inst) {
            const uint32_t s = step_of(e, e->event[i].tick);
            if (s < 32)
                mask |= 1u << s;
        }
    }
    return mask;
}

uint64_t dk_step_mask64(const dk_engine *e, int inst)
{
    uint64_t mask = 0;
    for (int32_t i = 0; i < e->event_count; i++) {
        if (e->event[i].inst == inst)
            mask |= 1ull << step_of(e, e->event[i].tick);
    }
    return mask;
}

void dk_toggle_step(dk_engine *e, int inst, int step)
{
    if ((uint32_t)inst >= DK_NUM_INST || (uint32_t)step >= (uint32_t)e->pat_length[e->pattern])
        return;

    bool removed = false;
    for (int32_t i = e->event_count - 1; i >= 0; i--) {
        if (e->event[i].inst != inst || step_of(e, e->event[i].tick) != (uint32_t)step)
            continue;
        remove_event(e, i);
        removed = true;
    }
    if (removed)
        return;

    insert_event(e, inst, step * e->step_ticks, 127, -1);
    // While stopped the player hears the step being set; while playing the
    // clock plays it when it gets there.
    if (!e->playing) {
        sound(e, inst, 1.0f);
        log_hit(e, inst, 127, 1);
    }
}

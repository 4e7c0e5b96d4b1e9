// Patterns: sixteen of them, each with its own events, length, scale and
// beats per bar. The current one's events are the engine's event store,
// where the clock, recording and the step editors work; the others wait in
// their banks. Selecting, switching at the end of a pass, length, scale and
// beats per bar, copying, and the queries hosts use to list them.
#include "engine_internal.h"

#include <math.h>
#include <string.h>

namespace {

constexpr int32_t DEFAULT_LENGTH = DK_STEPS;
constexpr int32_t DEFAULT_SCALE = 4;
constexpr int32_t DEFAULT_BEATS = 4;

bool valid_pattern(int p) { return (uint32_t)p < DK_NUM_PATTERNS; }

// The events of pattern p within its length: a prefix of its sorted store.
int32_t within_length(const dk_engine *e, int32_t p)
{
    int32_t n;
    const dk_event *ev = pattern_events(e, p, &n);
    const int32_t loop = e->pat_length[p] * scale_step_ticks(e->pat_scale[p]);
    return count_at_or_below(ev, n, loop - 1);
}

}  // namespace

const dk_event *pattern_events(const dk_engine *e, int32_t p, int32_t *count)
{
    if (p == e->pattern) {
        *count = e->event_total;
        return e->event;
    }
    *count = e->bank[p].count;
    return e->bank[p].event;
}

void patterns_reset(dk_engine *e)
{
    for (int p = 0; p < DK_NUM_PATTERNS; p++) {
        e->bank[p].count = 0;
        e->pat_varied[p] = 0;
        e->pat_length[p] = DEFAULT_LENGTH;
        e->pat_scale[p] = DEFAULT_SCALE;
        e->pat_beats[p] = DEFAULT_BEATS;
    }
    e->pattern = 0;
    e->queued = -1;
    e->selected = 0;
    e->event_total = 0;
    e->event_count = 0;
    e->next_event = 0;
    for (int i = 0; i < DK_MAX_SONG_ENTRIES; i++) {
        e->song_pattern[i] = -1;
        e->song_repeats[i] = 1;
    }
    e->song_len = 0;
    e->song_mode = 0;
    e->song_pos = -1;
    e->song_rep = 0;
    e->song_next = -1;
    e->song_loops = 0;
    e->host_offset = 0.0;
    pattern_refresh(e);
    start_pass_keys(e);
    schedule_reset(e);
}

void pattern_refresh(dk_engine *e)
{
    const int32_t p = e->pattern;
    e->step_ticks = scale_step_ticks(e->pat_scale[p]);
    e->loop_ticks = e->pat_length[p] * e->step_ticks;
    e->loop_len = (double)e->loop_ticks;
    e->event_count = count_at_or_below(e->event, e->event_total, e->loop_ticks - 1);
    apply_swing(e, e->swing);
}

void switch_pattern(dk_engine *e, int32_t p)
{
    const int32_t was = e->pattern;
    dk_pattern_bank &out = e->bank[was];
    out.count = e->event_total;
    memcpy(out.event, e->event, (size_t)e->event_total * sizeof e->event[0]);
    memcpy(out.attr, e->event_attr, (size_t)e->event_total * sizeof e->event_attr[0]);

    const dk_pattern_bank &in = e->bank[p];
    memcpy(e->event, in.event, (size_t)in.count * sizeof e->event[0]);
    memcpy(e->event_attr, in.attr, (size_t)in.count * sizeof e->event_attr[0]);
    e->event_total = in.count;
    // Stamps are for the pass a hit was heard in: a pattern starts with none.
    for (int32_t i = 0; i < in.count; i++)
        e->event_pass[i] = -1;
    e->pattern = p;
    pattern_refresh(e);
}

void fit_position(dk_engine *e)
{
    if (e->playing && e->position >= e->loop_len)
        e->position = fmod(e->position, e->loop_len);
    cursors_after_edit(e);
}

void dk_select_pattern(dk_engine *e, int p)
{
    if (!valid_pattern(p) || song_active(e))
        return;
    if (!e->playing) {
        e->queued = -1;
        if (p != e->pattern) {
            switch_pattern(e, p);
            e->next_event = 0;
        }
    } else {
        // Waits for the end of the pass; the current pattern again cancels.
        e->queued = p == e->pattern ? -1 : p;
    }
    if (e->selected != p) {
        e->selected = p;
        e->revision = counter_next(e->revision);
    }
}

int dk_pattern(const dk_engine *e) { return e->pattern; }

int dk_queued_pattern(const dk_engine *e)
{
    if (!e->playing)
        return -1;
    const int32_t next = next_pass_pattern(e);
    return next != e->pattern ? next : -1;
}

void dk_set_pattern_length(dk_engine *e, int steps)
{
    const int32_t n = steps < 1 ? 1 : (steps > DK_MAX_PATTERN_STEPS ? DK_MAX_PATTERN_STEPS : steps);
    if (n == e->pat_length[e->pattern])
        return;
    e->pat_length[e->pattern] = n;
    pattern_refresh(e);
    fit_position(e);
    e->revision = counter_next(e->revision);
}

int dk_pattern_length(const dk_engine *e) { return e->pat_length[e->pattern]; }

void dk_set_pattern_scale(dk_engine *e, int k)
{
    if ((k != 3 && k != 4 && k != 6 && k != 8) || k == e->pat_scale[e->pattern])
        return;
    const int32_t from = e->step_ticks, to = scale_step_ticks(k);
    const int32_t room = DK_MAX_PATTERN_STEPS * to;
    // Every event moves with its step, to the nearest tick of the new grid
    // (half-way ticks later); two that land on one tick become one. The
    // pattern's own bank is free while it is current: the old events wait
    // there while the store is built anew.
    dk_pattern_bank &old = e->bank[e->pattern];
    old.count = e->event_total;
    memcpy(old.event, e->event, (size_t)e->event_total * sizeof e->event[0]);
    memcpy(old.attr, e->event_attr, (size_t)e->event_total * sizeof e->event_attr[0]);
    e->event_total = 0;
    e->pat_varied[e->pattern] = 0;
    for (int32_t i = 0; i < old.count; i++) {
        const dk_event &ev = old.event[i];
        int32_t t = (2 * ev.tick * to + from) / (2 * from);
        if (t >= room)
            t -= room;  // the last half step of the longest pattern wraps to its start
        if (store_event(e->event, e->event_attr, e->event_pass, &e->event_total, ev.inst, t, ev.vel,
                        -1, old.attr[i]) &&
            old.attr[i] != 0)
            e->pat_varied[e->pattern]++;
    }
    e->pat_scale[e->pattern] = k;
    // The playhead stays on its step too.
    if (e->playing)
        e->position = e->position * to / from;
    pattern_refresh(e);
    fit_position(e);
    e->revision = counter_next(e->revision);
}

int dk_pattern_scale(const dk_engine *e) { return e->pat_scale[e->pattern]; }

void dk_set_beats_per_bar(dk_engine *e, int beats)
{
    const int32_t n = beats < 1 ? 1 : (beats > 16 ? 16 : beats);
    if (n == e->pat_beats[e->pattern])
        return;
    e->pat_beats[e->pattern] = n;
    e->revision = counter_next(e->revision);
}

int dk_beats_per_bar(const dk_engine *e) { return e->pat_beats[e->pattern]; }

int dk_pattern_ticks(const dk_engine *e) { return e->loop_ticks; }

void dk_copy_pattern(dk_engine *e, int from, int to)
{
    if (!valid_pattern(from) || !valid_pattern(to) || from == to)
        return;
    int32_t n;
    const dk_event *src = pattern_events(e, from, &n);
    const uint32_t *attrs = from == e->pattern ? e->event_attr : e->bank[from].attr;
    if (to == e->pattern) {
        memcpy(e->event, src, (size_t)n * sizeof e->event[0]);
        memcpy(e->event_attr, attrs, (size_t)n * sizeof e->event_attr[0]);
        for (int32_t i = 0; i < n; i++)
            e->event_pass[i] = -1;
        e->event_total = n;
    } else {
        memcpy(e->bank[to].event, src, (size_t)n * sizeof src[0]);
        memcpy(e->bank[to].attr, attrs, (size_t)n * sizeof attrs[0]);
        e->bank[to].count = n;
        // What the clock worked out ahead for that pattern is out of date.
        if (e->ahead_pattern == to)
            schedule_reset(e);
    }
    e->pat_varied[to] = e->pat_varied[from];
    e->pat_length[to] = e->pat_length[from];
    e->pat_scale[to] = e->pat_scale[from];
    e->pat_beats[to] = e->pat_beats[from];
    if (to == e->pattern) {
        pattern_refresh(e);
        fit_position(e);
    }
    e->revision = counter_next(e->revision);
}

const dk_event *dk_pattern_events(const dk_engine *e, int p, int *count)
{
    if (!valid_pattern(p)) {
        if (count)
            *count = 0;
        return nullptr;
    }
    int32_t n;
    const dk_event *ev = pattern_events(e, p, &n);
    if (count)
        *count = n;
    return ev;
}

int dk_pattern_info(const dk_engine *e, int p, int *length, int *scale, int *beats)
{
    if (!valid_pattern(p))
        return -1;
    if (length)
        *length = e->pat_length[p];
    if (scale)
        *scale = e->pat_scale[p];
    if (beats)
        *beats = e->pat_beats[p];
    return p == e->pattern ? e->event_count : within_length(e, p);
}

// Steps that vary: each event's chance, condition, fill mode, ratchet and
// flam, the humaniser and its seed, the fill switch and the count-in.
//
// With every attribute at its default and humanise off, the loop clock
// plays each event in the frame that reaches it (transport.cpp). Otherwise
// the varied clock here works each event out a little ahead of the
// playhead (far enough for a flam's grace note and for an event humanised
// early): whether it plays in this pass, when and how loud each of its hits
// sounds. The hits wait in a short queue until the playhead reaches them.
// Every choice comes from an integer hash keyed by the seed, the pattern,
// the pass and the event's tick and instrument, never from the clock or the
// block, so every render of the same pattern and transport makes the same
// choices, and editing one step leaves the others' choices alone.
#include "engine_internal.h"

#include <math.h>
#include <string.h>

namespace {

constexpr double FLAM_SECONDS = 0.020;
constexpr int GRACE_PERCENT = 60;
constexpr uint32_t SALT_CHANCE = 1, SALT_TIMING = 2, SALT_VELOCITY = 3;

uint32_t mix32(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// The keyed draw: 32 bits that depend only on what they are for.
uint32_t draw(const dk_engine *e, uint32_t salt, int32_t pattern, uint32_t pass_key,
              int32_t tick, int32_t inst)
{
    uint32_t h = mix32(e->seed + salt * 0x9E3779B9u);
    h = mix32(h ^ (uint32_t)pattern);
    h = mix32(h ^ pass_key);
    return mix32(h ^ ((uint32_t)tick | (uint32_t)inst << 16));
}

// A draw as a whole number 0 .. n-1.
uint32_t below(uint32_t h, uint32_t n) { return (uint32_t)(((uint64_t)h * n) >> 32); }

double ticks_per_second(const dk_engine *e) { return (e->bpm * 96.0) / 60.0; }

// ---- The queue of hits worked out ahead ------------------------------------------

bool before(const dk_pending &a, const dk_pending &b)
{
    return a.time < b.time || (a.time == b.time && a.seq < b.seq);
}

// The hits wait in the order they sound (by time, equal times by seq) from
// pending[pending_head] on. Nearly every hit is later than those waiting (a
// flam's grace note and a hit humanised early are the exceptions), so a new
// one usually goes on the end. Hits played leave from the front, and the
// rest move back to the array's start, where the cache has them: at once
// while the queue is short (the usual case, a few dozen hits), else once as
// many have left as wait (so each hit is moved about once).
constexpr int32_t QUEUE_SHORT = 64;

dk_pending *queue(dk_engine *e) { return e->pending + e->pending_head; }

void queue_to_start(dk_engine *e)
{
    memmove(e->pending, queue(e), (size_t)e->pending_count * sizeof(dk_pending));
    e->pending_head = 0;
}

void queue_push(dk_engine *e, const dk_pending p)  // by value: callers may pass an entry of the queue itself
{
    if (e->pending_head + e->pending_count == DK_MAX_PENDING)
        queue_to_start(e);
    dk_pending *q = queue(e);
    int32_t i = e->pending_count++;
    while (i > 0 && before(p, q[i - 1])) {
        q[i] = q[i - 1];
        i--;
    }
    q[i] = p;
}

// Takes the first n hits off the front.
void queue_drop_front(dk_engine *e, int32_t n)
{
    e->pending_head += n;
    e->pending_count -= n;
    if (e->pending_count <= QUEUE_SHORT || e->pending_head >= e->pending_count)
        queue_to_start(e);
}

// Keeps the hits `keep` accepts, in their order, from the array's start.
template <class F> void filter_hits(dk_engine *e, F keep)
{
    const dk_pending *q = queue(e);
    int32_t n = 0;
    for (int32_t i = 0; i < e->pending_count; i++)
        if (keep(q[i]))
            e->pending[n++] = q[i];
    e->pending_head = 0;
    e->pending_count = n;
}

void play(dk_engine *e, int32_t inst, float gain, int32_t vel)
{
    if (!e->mute[inst]) {
        sound(e, inst, gain);
        log_hit(e, inst, vel, 0);
    }
}

void add_hit(dk_engine *e, double time, int32_t inst, int32_t vel, int32_t next_pass)
{
    const float gain = velocity_gain(vel) * 0.9f;
    if (e->pending_count >= DK_MAX_PENDING) {
        play(e, inst, gain, vel);  // no room to wait: now rather than never
        return;
    }
    queue_push(e, dk_pending{time, e->pending_seq++, inst, gain, next_pass, vel, 0});
}

// ---- Working one event out ------------------------------------------------------

// Where a pattern's stored tick sounds under the swing: swung() for the
// current pattern, the same warp worked out afresh for another.
double swung_in(const dk_engine *e, int32_t p, int32_t tick)
{
    if (p == e->pattern)
        return swung(e, tick);
    const int32_t scale = e->pat_scale[p];
    const int32_t half = scale_step_ticks(scale), pair = 2 * half;
    if (e->swing == 50 || (scale != 4 && scale != 8) || tick >= pair * (e->pat_length[p] / 2))
        return (double)tick;
    const double s = ((double)pair * e->swing) / 100.0;
    const int32_t q = tick % pair;
    const double at = q < half ? q * (s / half) : s + (q - half) * ((pair - s) / half);
    return (double)(tick - q) + at;
}

// The pass an event is worked out for.
struct Pass {
    int32_t pattern, cond_pass;
    uint32_t pass_key;
    double base;   // ticks from the current pass's start to this pass's
    double floor;  // hits before this sound not at all (grace) or at once
    int32_t next;  // 1: the next pass
};

bool fires(const dk_engine *e, const Pass &ps, const dk_event &ev, uint32_t attr)
{
    const int32_t b = attr_b(attr);
    if (b > 1) {
        const int32_t n = ((ps.cond_pass % b) + b) % b;
        if (n != attr_a(attr) - 1)
            return false;
    }
    const int32_t mode = attr_fill(attr);
    if ((mode == 1 && !e->fill) || (mode == 2 && e->fill))
        return false;
    const int32_t chance = attr_chance(attr);
    return chance >= 100 ||
           (int32_t)below(draw(e, SALT_CHANCE, ps.pattern, ps.pass_key, ev.tick, ev.inst), 100) < chance;
}

void schedule(dk_engine *e, const Pass &ps, const dk_event &ev, uint32_t attr)
{
    if (!fires(e, ps, ev, attr))
        return;
    int32_t v = ev.vel > 127 ? 127 : (ev.vel < 1 ? 1 : ev.vel);
    double t = ps.base + swung_in(e, ps.pattern, ev.tick);
    if (e->humanize_vel > 0) {
        const uint32_t span = 2u * (uint32_t)e->humanize_vel + 1u;
        v += (int32_t)below(draw(e, SALT_VELOCITY, ps.pattern, ps.pass_key, ev.tick, ev.inst), span) -
             e->humanize_vel;
        v = v > 127 ? 127 : (v < 1 ? 1 : v);
    }
    if (e->humanize_ms > 0.0f) {
        // Evenly over -1 .. +1 of the setting.
        const uint32_t h = draw(e, SALT_TIMING, ps.pattern, ps.pass_key, ev.tick, ev.inst);
        const double u = (double)h / 2147483648.0 - 1.0;
        t += u * (e->humanize_ms / 1000.0) * ticks_per_second(e);
    }
    if (attr & ATTR_FLAM) {
        const double g = t - FLAM_SECONDS * ticks_per_second(e);
        int32_t gv = (v * GRACE_PERCENT + 50) / 100;
        if (gv < 1)
            gv = 1;
        if (g >= ps.floor)
            add_hit(e, g, ev.inst, gv, ps.next);
    }
    if (t < ps.floor)
        t = ps.floor;
    const int32_t n = attr_ratchet(attr);
    const double spacing = (double)scale_step_ticks(e->pat_scale[ps.pattern]) / n;
    for (int32_t k = 0; k < n; k++)
        add_hit(e, t + k * spacing, ev.inst, v, ps.next);
}

// The attributes of the instrument's events in one step of the current
// pattern; `apply` returns the new word for an old one.
template <class F> void change_step(dk_engine *e, int inst, int step, F apply)
{
    if ((uint32_t)inst >= DK_NUM_INST || (uint32_t)step >= (uint32_t)e->pat_length[e->pattern])
        return;
    bool changed = false;
    for (int32_t i = 0; i < e->event_count; i++) {
        const dk_event &ev = e->event[i];
        if (ev.inst != inst || step_of(e, ev.tick) != (uint32_t)step)
            continue;
        const uint32_t old = e->event_attr[i], now = apply(old);
        if (now == old)
            continue;
        e->event_attr[i] = now;
        e->pat_varied[e->pattern] += (now != 0) - (old != 0);
        changed = true;
    }
    if (changed)
        e->revision = counter_next(e->revision);
}

// The attribute word of the step's first event, or -1 for an empty step.
int64_t step_attr(const dk_engine *e, int inst, int step)
{
    if ((uint32_t)inst >= DK_NUM_INST || (uint32_t)step >= (uint32_t)e->pat_length[e->pattern])
        return -1;
    for (int32_t i = 0; i < e->event_count; i++) {
        const dk_event &ev = e->event[i];
        if (ev.inst == inst && step_of(e, ev.tick) == (uint32_t)step)
            return e->event_attr[i];
    }
    return -1;
}

uint32_t with_field(uint32_t word, int shift, uint32_t mask, uint32_t value)
{
    return (word & ~(mask << shift)) | (value << shift);
}

}  // namespace

// ---- The varied clock ---------------------------------------------------------------

bool variation_active(const dk_engine *e)
{
    return e->pending_count > 0 || e->humanize_ms > 0.0f || e->humanize_vel > 0 ||
           e->pat_varied[e->pattern] > 0 || e->pat_varied[next_pass_pattern(e)] > 0;
}

double variation_lead(const dk_engine *e)
{
    const bool varied = e->pat_varied[e->pattern] > 0 || e->pat_varied[next_pass_pattern(e)] > 0;
    return ((varied ? FLAM_SECONDS : 0.0) + e->humanize_ms / 1000.0) * ticks_per_second(e);
}

void schedule_reset(dk_engine *e)
{
    e->pending_head = e->pending_count = 0;
    e->ahead_pattern = -1;
    e->ahead_next = 0;
    e->sched_floor = e->position;
    e->sched_wake = -INFINITY;
}

void varied_step(dk_engine *e)
{
    const double pos = e->position, lead = e->sched_lead;
    const double ahead_from = e->loop_len - lead;

    const Pass now{e->pattern, e->cond_pass, e->pass_key, 0.0, e->sched_floor, 0};
    // Until the playhead reaches what is next, nothing here has work: the
    // next event of this pass, the next pass's start, a hit waiting.
    double wake = INFINITY;
    while (e->next_event < e->event_count) {
        const double at = swung(e, e->event[e->next_event].tick) - lead;
        if (at > pos) {
            wake = at;
            break;
        }
        const int32_t i = e->next_event++;
        if (e->event_pass[i] == e->pass) {
            e->event_pass[i] = -1;  // already heard live in this pass
            continue;
        }
        schedule(e, now, e->event[i], e->event_attr[i]);
    }

    // Close to the end of the pass, the start of the next one is in reach.
    if (pos < ahead_from) {
        wake = fmin(wake, ahead_from);
    } else {
        const PassPlace np = next_pass(e);
        if (e->ahead_pattern != np.pattern) {
            // Another pattern follows than the one worked out so far.
            if (e->ahead_pattern >= 0)
                filter_hits(e, [](const dk_pending &h) { return !h.next_pass; });
            e->ahead_pattern = np.pattern;
            e->ahead_next = 0;
        }
        const Pass ahead{np.pattern, np.cond_pass, np.pass_key, e->loop_len, -INFINITY, 1};
        const bool same = np.pattern == e->pattern;
        int32_t n;
        const dk_event *ev = pattern_events(e, np.pattern, &n);
        const uint32_t *attr = same ? e->event_attr : e->bank[np.pattern].attr;
        const int32_t loop = e->pat_length[np.pattern] * scale_step_ticks(e->pat_scale[np.pattern]);
        n = count_at_or_below(ev, n, loop - 1);
        while (e->ahead_next < n &&
               swung_in(e, np.pattern, ev[e->ahead_next].tick) - lead <= pos - e->loop_len) {
            const int32_t i = e->ahead_next++;
            if (same && e->event_pass[i] == counter_next(e->pass)) {
                e->event_pass[i] = -1;
                continue;
            }
            schedule(e, ahead, ev[i], attr[i]);
        }
        // Woken a little early rather than late: the test above rounds
        // differently from this sum.
        if (e->ahead_next < n) {
            const double at = swung_in(e, np.pattern, ev[e->ahead_next].tick) - lead + e->loop_len;
            wake = fmin(wake, at - 1e-9 * e->loop_len);
        }
    }

    const dk_pending *q = queue(e);
    int32_t due = 0;
    for (; due < e->pending_count && q[due].time <= pos; due++)
        play(e, q[due].inst, q[due].gain, q[due].vel);
    if (due > 0)
        queue_drop_front(e, due);
    if (e->pending_count > 0)
        wake = fmin(wake, queue(e)[0].time);
    e->sched_wake = wake;
}

void schedule_wrap(dk_engine *e, double loop)
{
    // The next pass's hits were worked out for the pattern expected then;
    // if another took over, they go. The rest move by the pass's length;
    // rounding can make two different times equal, where seq decides, so
    // each goes into its place again.
    const bool kept = e->ahead_pattern == e->pattern;
    const int32_t n = e->pending_count;
    queue_to_start(e);
    e->pending_count = 0;
    for (int32_t i = 0; i < n; i++) {
        dk_pending h = e->pending[i];
        if (h.next_pass && !kept)
            continue;
        h.time -= loop;
        h.next_pass = 0;
        queue_push(e, h);
    }
    e->next_event = kept ? e->ahead_next : 0;
    e->ahead_pattern = -1;
    e->ahead_next = 0;
    e->sched_floor = -INFINITY;
    e->sched_wake = -INFINITY;  // everything moved: look again in the next frame
}

void schedule_sort(dk_engine *e)
{
    const int32_t n = e->pending_count;
    queue_to_start(e);
    e->pending_count = 0;
    for (int32_t i = 0; i < n; i++)
        queue_push(e, e->pending[i]);
}

// ---- The count-in --------------------------------------------------------------------

bool count_in_step(dk_engine *e, double inc)
{
    const double prev = e->count_pos;
    const double pos = prev + inc;
    if (pos >= e->count_len) {
        // The bar is over: playback and recording start here, at tick 0, as
        // they do from dk_play.
        e->counting = 0;
        start_from_zero(e);
        return false;
    }
    e->count_pos = pos;
    const int beat = (int)floor(pos / 96.0);
    const int last = e->restarted ? -1 : (int)floor(prev / 96.0);
    if (beat != last)
        sound(e, beat == 0 ? DK_CLICK_ACCENT : DK_CLICK, 1.0f);
    e->restarted = 0;
    return true;
}

int dk_counting_in(const dk_engine *e)
{
    if (!e->counting)
        return 0;
    return (int)ceil((e->count_len - e->count_pos) / 96.0);
}

// ---- Settings --------------------------------------------------------------------------

void dk_set_step_chance(dk_engine *e, int inst, int step, int percent)
{
    const uint32_t c = (uint32_t)(100 - (percent < 1 ? 1 : (percent > 100 ? 100 : percent)));
    change_step(e, inst, step, [&](uint32_t a) { return (a & ~ATTR_CHANCE_MASK) | c; });
}

int dk_step_chance(const dk_engine *e, int inst, int step)
{
    const int64_t a = step_attr(e, inst, step);
    return a < 0 ? 0 : attr_chance((uint32_t)a);
}

void dk_set_step_condition(dk_engine *e, int inst, int step, int a, int b)
{
    const int32_t bb = b < 1 ? 1 : (b > 8 ? 8 : b);
    const int32_t aa = bb == 1 ? 1 : (a < 1 ? 1 : (a > bb ? bb : a));
    change_step(e, inst, step, [&](uint32_t w) {
        w = with_field(w, ATTR_A_SHIFT, 7u, (uint32_t)(aa - 1));
        return with_field(w, ATTR_B_SHIFT, 7u, (uint32_t)(bb - 1));
    });
}

int dk_step_condition(const dk_engine *e, int inst, int step, int *b)
{
    const int64_t w = step_attr(e, inst, step);
    if (w < 0)
        return 0;
    if (b)
        *b = attr_b((uint32_t)w);
    return attr_a((uint32_t)w);
}

void dk_set_step_fill(dk_engine *e, int inst, int step, int mode)
{
    if (mode < 0 || mode > 2)
        return;
    change_step(e, inst, step,
                [&](uint32_t w) { return with_field(w, ATTR_FILL_SHIFT, 3u, (uint32_t)mode); });
}

int dk_step_fill(const dk_engine *e, int inst, int step)
{
    const int64_t w = step_attr(e, inst, step);
    return w < 0 ? 0 : attr_fill((uint32_t)w);
}

void dk_set_step_ratchet(dk_engine *e, int inst, int step, int count)
{
    const uint32_t n = (uint32_t)(count < 1 ? 1 : (count > 4 ? 4 : count));
    change_step(e, inst, step,
                [&](uint32_t w) { return with_field(w, ATTR_RATCHET_SHIFT, 3u, n - 1u); });
}

int dk_step_ratchet(const dk_engine *e, int inst, int step)
{
    const int64_t w = step_attr(e, inst, step);
    return w < 0 ? 0 : attr_ratchet((uint32_t)w);
}

void dk_set_step_flam(dk_engine *e, int inst, int step, int on)
{
    change_step(e, inst, step, [&](uint32_t w) { return on ? w | ATTR_FLAM : w & ~ATTR_FLAM; });
}

int dk_step_flam(const dk_engine *e, int inst, int step)
{
    const int64_t w = step_attr(e, inst, step);
    return w < 0 ? 0 : (w & ATTR_FLAM) != 0;
}

uint64_t dk_step_attr_mask64(const dk_engine *e, int inst)
{
    uint64_t mask = 0;
    if (e->pat_varied[e->pattern] == 0)
        return 0;
    for (int32_t i = 0; i < e->event_count; i++)
        if (e->event[i].inst == inst && e->event_attr[i] != 0)
            mask |= 1ull << step_of(e, e->event[i].tick);
    return mask;
}

void dk_set_fill(dk_engine *e, int on) { e->fill = on != 0; }
int dk_fill(const dk_engine *e) { return e->fill; }

void dk_set_humanize(dk_engine *e, float timing_ms, int velocity)
{
    float t = e->humanize_ms;
    if (!isnan(timing_ms))
        t = timing_ms < 0.0f ? 0.0f : (timing_ms > 20.0f ? 20.0f : timing_ms);
    if (t == 0.0f)
        t = 0.0f;  // no negative zero
    const int32_t v = velocity < 0 ? 0 : (velocity > 30 ? 30 : velocity);
    if (t == e->humanize_ms && v == e->humanize_vel)
        return;
    e->humanize_ms = t;
    e->humanize_vel = v;
    e->revision = counter_next(e->revision);
}

float dk_humanize_timing(const dk_engine *e) { return e->humanize_ms; }
int dk_humanize_velocity(const dk_engine *e) { return e->humanize_vel; }

void dk_set_seed(dk_engine *e, uint32_t seed)
{
    if (seed == e->seed)
        return;
    e->seed = seed;
    e->revision = counter_next(e->revision);
}

uint32_t dk_seed(const dk_engine *e) { return e->seed; }

void dk_set_count_in(dk_engine *e, int on)
{
    const int32_t flag = on != 0;
    if (flag == e->count_in)
        return;
    e->count_in = flag;
    e->revision = counter_next(e->revision);
}

int dk_count_in(const dk_engine *e) { return e->count_in; }

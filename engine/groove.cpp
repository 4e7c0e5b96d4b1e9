// Groove: swing, per-step velocities and mutes.
//
// Swing moves the second step of every pair of steps. Events stay stored at
// their straight ticks; the loop clock plays a stored tick when the playhead
// reaches its swung position, and live recording maps the playhead back to
// the straight tick before it quantises. Within each pair of 2T ticks
// starting at b (T the pattern's step, 24 for sixteenths), with
// s = 2T * swing / 100 (T at swing 50), a stored tick b + p sounds at
// b + p * s / T for p < T and at b + s + (p - T) * (2T - s) / T after it:
// beats and bars stay where they are. The triplet scales have no pairs of
// steps within a beat and play straight, as does the lone last step of a
// pattern of an odd length. The warp is monotonic, so the store's tick order
// is also the order in which events sound.
#include "engine_internal.h"

#include <math.h>

void apply_swing(dk_engine *e, int32_t percent)
{
    const int32_t half = e->step_ticks;
    const int32_t pair = 2 * half;
    const int32_t scale = e->pat_scale[e->pattern];
    e->swing = percent;
    e->swing_on = percent != 50 && (scale == 4 || scale == 8);
    e->swing_pair = pair;
    e->swing_end = pair * (e->pat_length[e->pattern] / 2);
    e->swing_s = ((double)pair * percent) / 100.0;
    e->swing_k1 = e->swing_s / half;
    e->swing_k2 = (pair - e->swing_s) / half;
    // The loop clock asks for the next event's time every frame: a table of
    // the pair keeps that a lookup. (The triplet scales' pairs are never
    // warped; their table is filled all the same, so that the engine's
    // record depends only on its settings.)
    const int32_t room = (int32_t)(sizeof e->swing_at / sizeof e->swing_at[0]);
    for (int32_t p = 0; p < room; p++)
        e->swing_at[p] = p >= pair ? 0.0
                         : p < half ? p * e->swing_k1
                                    : e->swing_s + (p - half) * e->swing_k2;
}

double unswung(const dk_engine *e, double position)
{
    if (!e->swing_on || position >= (double)e->swing_end)
        return position;
    const double pair = (double)e->swing_pair;
    const double b = pair * floor(position / pair);
    const double q = position - b;
    return q < e->swing_s ? b + q / e->swing_k1
                          : b + (double)e->step_ticks + (q - e->swing_s) / e->swing_k2;
}

void dk_set_swing(dk_engine *e, int percent)
{
    const int32_t v = percent < 50 ? 50 : (percent > 75 ? 75 : percent);
    if (v == e->swing)
        return;
    // The playback cursor stays: the warp keeps the events' order, so every
    // event still sounds once in this pass, the next ones at their new time.
    apply_swing(e, v);
    e->revision = counter_next(e->revision);
}

int dk_swing(const dk_engine *e) { return e->swing; }

double dk_swung_tick(const dk_engine *e, int tick)
{
    const int32_t loop = e->loop_ticks;
    return swung(e, ((tick % loop) + loop) % loop);
}

namespace {

bool valid_step(const dk_engine *e, int inst, int step)
{
    return (uint32_t)inst < DK_NUM_INST && (uint32_t)step < (uint32_t)e->pat_length[e->pattern];
}

// dk_step_velocity of the first n steps, in one pass over the events.
void step_velocities(const dk_engine *e, int inst, int *vel, int n)
{
    for (int s = 0; s < n; s++)
        vel[s] = 0;
    if ((uint32_t)inst >= DK_NUM_INST)
        return;
    // Stored velocities are never 0, so 0 marks a step not seen yet.
    for (int32_t i = 0; i < e->event_count; i++) {
        const dk_event &ev = e->event[i];
        if (ev.inst != inst)
            continue;
        const uint32_t s = step_of(e, ev.tick);
        if (s < (uint32_t)n && vel[s] == 0)
            vel[s] = ev.vel;
    }
}

}  // namespace

void dk_set_step_velocity(dk_engine *e, int inst, int step, int velocity)
{
    if (!valid_step(e, inst, step))
        return;
    const uint8_t v = (uint8_t)(velocity > 127 ? 127 : (velocity < 1 ? 1 : velocity));
    bool changed = false;
    for (int32_t i = 0; i < e->event_count; i++) {
        dk_event &ev = e->event[i];
        if (ev.inst == inst && step_of(e, ev.tick) == (uint32_t)step && ev.vel != v) {
            ev.vel = v;
            changed = true;
        }
    }
    if (changed)
        e->revision = counter_next(e->revision);
}

int dk_step_velocity(const dk_engine *e, int inst, int step)
{
    if (!valid_step(e, inst, step))
        return 0;
    for (int32_t i = 0; i < e->event_count; i++) {
        const dk_event &ev = e->event[i];
        if (ev.inst == inst && step_of(e, ev.tick) == (uint32_t)step)
            return ev.vel;
    }
    return 0;
}

void dk_step_velocities(const dk_engine *e, int inst, int vel[DK_STEPS])
{
    step_velocities(e, inst, vel, DK_STEPS);
}

void dk_step_velocities64(const dk_engine *e, int inst, int vel[DK_MAX_PATTERN_STEPS])
{
    step_velocities(e, inst, vel, DK_MAX_PATTERN_STEPS);
}

void dk_set_mute(dk_engine *e, int inst, int on)
{
    if ((uint32_t)inst < DK_NUM_INST)
        e->mute[inst] = on != 0;
}

int dk_mute(const dk_engine *e, int inst)
{
    return (uint32_t)inst < DK_NUM_INST ? e->mute[inst] : 0;
}

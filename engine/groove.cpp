// Groove: swing, per-step velocities and mutes.
//
// Swing moves the second sixteenth of every eighth-note pair. Events stay
// stored at their straight ticks; the loop clock plays a stored tick when the
// playhead reaches its swung position, and live recording maps the playhead
// back to the straight tick before it quantises. Within each 48-tick pair
// starting at b, with s = 48 * swing / 100 (24 at swing 50), a stored tick
// b + p sounds at b + p * s / 24 for p < 24 and at b + s + (p - 24) * (48 - s)
// / 24 after it: beats and bars stay where they are. The warp is monotonic,
// so the store's tick order is also the order in which events sound.
#include "engine_internal.h"

#include <math.h>

namespace {

constexpr int32_t PAIR = 2 * DK_STEP_TICKS;   // 48 ticks: one eighth note
constexpr int32_t HALF = DK_STEP_TICKS;       // 24 ticks: one sixteenth

}  // namespace

void apply_swing(dk_engine *e, int32_t percent)
{
    e->swing = percent;
    e->swing_s = (48.0 * percent) / 100.0;
    e->swing_k1 = e->swing_s / HALF;
    e->swing_k2 = (PAIR - e->swing_s) / HALF;
    // The loop clock asks for the next event's time every frame: a table of
    // the pair keeps that a lookup.
    for (int32_t p = 0; p < PAIR; p++)
        e->swing_at[p] = p < HALF ? p * e->swing_k1 : e->swing_s + (p - HALF) * e->swing_k2;
}

double swung(const dk_engine *e, int32_t tick)
{
    if (e->swing == 50)
        return (double)tick;
    const int32_t p = tick % PAIR;
    return (double)(tick - p) + e->swing_at[p];
}

double unswung(const dk_engine *e, double position)
{
    if (e->swing == 50)
        return position;
    const double b = PAIR * floor(position / PAIR);
    const double q = position - b;
    return q < e->swing_s ? b + q / e->swing_k1 : b + HALF + (q - e->swing_s) / e->swing_k2;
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
    const int32_t t = ((tick % DK_LOOP_TICKS) + DK_LOOP_TICKS) % DK_LOOP_TICKS;
    return swung(e, t);
}

void dk_set_step_velocity(dk_engine *e, int inst, int step, int velocity)
{
    if ((uint32_t)inst >= DK_NUM_INST || (uint32_t)step >= DK_STEPS)
        return;
    const uint8_t v = (uint8_t)(velocity > 127 ? 127 : (velocity < 1 ? 1 : velocity));
    bool changed = false;
    for (int32_t i = 0; i < e->event_count; i++) {
        dk_event &ev = e->event[i];
        if (ev.inst == inst && step_of(ev.tick) == (uint32_t)step && ev.vel != v) {
            ev.vel = v;
            changed = true;
        }
    }
    if (changed)
        e->revision = counter_next(e->revision);
}

int dk_step_velocity(const dk_engine *e, int inst, int step)
{
    if ((uint32_t)inst >= DK_NUM_INST || (uint32_t)step >= DK_STEPS)
        return 0;
    for (int32_t i = 0; i < e->event_count; i++) {
        const dk_event &ev = e->event[i];
        if (ev.inst == inst && step_of(ev.tick) == (uint32_t)step)
            return ev.vel;
    }
    return 0;
}

void dk_step_velocities(const dk_engine *e, int inst, int vel[DK_STEPS])
{
    for (int s = 0; s < DK_STEPS; s++)
        vel[s] = 0;
    if ((uint32_t)inst >= DK_NUM_INST)
        return;
    // Stored velocities are never 0, so 0 marks a step not seen yet.
    for (int32_t i = 0; i < e->event_count; i++) {
        const dk_event &ev = e->event[i];
        int &v = vel[step_of(ev.tick)];
        if (ev.inst == inst && v == 0)
            v = ev.vel;
    }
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

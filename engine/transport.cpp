// Transport and loop clock: play, stop and record, tempo and the two switches,
// following a host transport, and the per-frame clock that advances the
// playhead, fires the stored events (at their swung times, muted drums left
// silent) and sounds the metronome. The clock runs
// inside dk_render ahead of the mixer and starts voices through sound().
#include "engine_internal.h"
#include "exact_fma.h"

#include <math.h>

static const double LOOP = (double)DK_LOOP_TICKS;
static const double BEAT = (double)DK_PPQ;

// Index of the first event that sounds at or after t: an event exactly at the
// new playhead is still to come.
static int32_t cursor_at_or_after(const dk_engine *e, double t)
{
    int32_t n = 0;
    while (n < e->event_count && swung(e, e->event[n].tick) < t)
        n++;
    return n;
}

void dk_play(dk_engine *e)
{
    if (e->playing)
        return;
    e->position = 0.0;
    e->next_event = 0;
    e->playing = 1;
    e->restarted = 1;
    e->pass = counter_next(e->pass);
}

void dk_stop(dk_engine *e)
{
    if (e->recording)
        e->revision = counter_next(e->revision);
    e->recording = 0;
    e->playing = 0;
    e->position = 0.0;
    e->next_event = 0;
}

void dk_toggle_play(dk_engine *e)
{
    if (e->playing)
        dk_stop(e);
    else
        dk_play(e);
}

void dk_set_recording(dk_engine *e, int on)
{
    int32_t flag = on != 0;
    if (flag == e->recording)
        return;
    e->recording = flag;
    if (flag && !e->playing)
        dk_play(e);
    e->revision = counter_next(e->revision);
}

void dk_toggle_record(dk_engine *e) { dk_set_recording(e, e->recording ? 0 : 1); }

void dk_set_bpm(dk_engine *e, int bpm)
{
    if (bpm > 240)
        bpm = 240;
    else if (bpm < 40)
        bpm = 40;
    double b = (double)bpm;
    // A fractional host tempo differs from every whole one, so this counts.
    if (b != e->bpm) {
        e->bpm = b;
        e->revision = counter_next(e->revision);
    }
}

void dk_set_metronome(dk_engine *e, int on)
{
    int32_t flag = on != 0;
    if (flag != e->metronome) {
        e->metronome = flag;
        e->revision = counter_next(e->revision);
    }
}

void dk_set_quantize(dk_engine *e, int on)
{
    int32_t flag = on != 0;
    if (flag != e->quantize) {
        e->quantize = flag;
        e->revision = counter_next(e->revision);
    }
}

void dk_host_sync(dk_engine *e, int host_playing, double host_beats, double host_bpm)
{
    if (host_bpm > 0.0)
        e->bpm = host_bpm < 20.0 ? 20.0 : (host_bpm > 400.0 ? 400.0 : host_bpm);

    if (!host_playing) {
        if (e->host_sync) {
            dk_stop(e);
            e->host_sync = 0;
        }
        return;
    }

    // A position that is not a number (or too large to scale to ticks) says
    // nothing about where the host is: leave the transport as it is.
    double p = host_beats * BEAT;
    if (!isfinite(p))
        return;
    double t = dk_fma(-LOOP, floor(p / LOOP), p);
    if (!(t >= 0.0 && t < LOOP)) {
        // Very large positions lose the loop phase to rounding; fold whatever
        // came out back into the loop so the playhead stays in range.
        t = fmod(t, LOOP);
        if (t < 0.0)
            t += LOOP;
        if (t >= LOOP)
            t = 0.0;
    }

    if (!e->playing || !e->host_sync) {
        e->playing = 1;
        e->position = t;
        e->next_event = cursor_at_or_after(e, t);
        e->pass = counter_next(e->pass);
        e->restarted = dk_fma(-BEAT, floor(t / BEAT), t) < 0.000001 ? 1 : 0;
        e->host_sync = 1;
        return;
    }

    // Compare the short way around the loop; up to one tick of drift is left
    // to the engine's own clock.
    double d = t - e->position;
    if (d > LOOP / 2.0)
        d -= LOOP;
    else if (d < -LOOP / 2.0)
        d += LOOP;
    if (fabs(d) > 1.0) {
        e->position = t;
        e->next_event = cursor_at_or_after(e, t);
        e->restarted = 0;
    }
}

double next_due(const dk_engine *e)
{
    return e->next_event < e->event_count ? swung(e, e->event[e->next_event].tick) : INFINITY;
}

void clock_step(dk_engine *e, double inc)
{
    double prev = e->position;
    double pos = prev + inc;
    if (pos >= LOOP) {
        pos -= LOOP;
        e->pass = counter_next(e->pass);
        e->next_event = 0;
        e->clock_due = next_due(e);
        prev = -1.0;  // marks the wrap for the metronome
    }
    e->position = pos;

    while (e->clock_due <= pos) {
        int32_t idx = e->next_event++;
        e->clock_due = next_due(e);
        if (e->event_pass[idx] == e->pass) {
            // Already heard live in this pass: stay silent once.
            e->event_pass[idx] = -1;
            continue;
        }
        const dk_event &ev = e->event[idx];
        if (!e->mute[ev.inst])
            sound(e, ev.inst, velocity_gain(ev.vel) * 0.9f);
    }

    if (e->metronome) {
        int beat = (int)floor(pos / BEAT);
        int last = (prev < 0.0 || e->restarted) ? -1 : (int)floor(prev / BEAT);
        if (beat != last)
            sound(e, (beat & 3) == 0 ? DK_CLICK_ACCENT : DK_CLICK, 1.0f);
    }
    e->restarted = 0;
}

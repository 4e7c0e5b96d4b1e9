// Transport and loop clock: play, stop and record, tempo and the two switches,
// following a host transport (into the current pattern, or into the song),
// and the per-frame clock that advances the playhead, fires the stored events
// (at their swung times, muted drums left silent), sounds the metronome and,
// at the end of each pass, lets the song or a queued pattern take over. The
// clock runs inside dk_render ahead of the mixer and starts voices through
// sound().
#include "engine_internal.h"
#include "exact_fma.h"

#include <math.h>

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

void start_from_zero(dk_engine *e)
{
    e->position = 0.0;
    e->next_event = 0;
    e->playing = 1;
    e->restarted = 1;
    e->pass = counter_next(e->pass);
    start_pass_keys(e);
    schedule_reset(e);
}

void dk_play(dk_engine *e)
{
    if (!e->playing)
        start_from_zero(e);
}

void stop_transport(dk_engine *e)
{
    e->recording = 0;
    e->playing = 0;
    e->counting = 0;
    e->position = 0.0;
    e->next_event = 0;
    patterns_on_stop(e);
    schedule_reset(e);
}

void dk_stop(dk_engine *e)
{
    if (e->recording)
        e->revision = counter_next(e->revision);
    stop_transport(e);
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
    if (flag && !e->playing) {
        if (e->count_in) {
            // A bar of clicks first; the clock starts the loop after it.
            e->playing = 1;
            e->counting = 1;
            e->count_pos = 0.0;
            e->count_len = 96.0 * e->pat_beats[e->pattern];
            e->restarted = 1;
            e->position = 0.0;
            e->next_event = 0;
            schedule_reset(e);
        } else {
            dk_play(e);
        }
    } else if (!flag && e->counting) {
        // Recording switched off before the count-in ended: nothing started.
        stop_transport(e);
    }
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

namespace {

// t = p - loop * floor(p / loop), the multiply and subtraction rounded once:
// a position folded into [0, loop).
double fold(double p, double loop)
{
    double t = dk_fma(-loop, floor(p / loop), p);
    if (!(t >= 0.0 && t < loop)) {
        // Very large positions lose the loop phase to rounding; fold whatever
        // came out back into the loop so the playhead stays in range.
        t = fmod(t, loop);
        if (t < 0.0)
            t += loop;
        if (t >= loop)
            t = 0.0;
    }
    return t;
}

// Places the playhead at t of the current pattern: the events from t on
// are still to come in this pass.
void place(dk_engine *e, double t)
{
    e->position = t;
    e->next_event = cursor_at_or_after(e, t);
}

bool on_beat(double t) { return dk_fma(-BEAT, floor(t / BEAT), t) < 0.000001; }

// Following a host with the song: the host's beat 0 is the song's start and
// the song loops; the entry, its pass and the playhead are where the host is.
void follow_song(dk_engine *e, double p, bool start)
{
    int32_t entry, rep, loops;
    double within;
    if (!song_locate(e, p, &entry, &rep, &within, &loops))
        return;
    if (!start && e->song_pos >= 0) {
        // The short way around the song; up to one tick of drift is left
        // to the engine's own clock.
        const double total = song_ticks(e);
        double d = fold(p, total) - song_place(e);
        if (d > total / 2.0)
            d -= total;
        else if (d < -total / 2.0)
            d += total;
        if (fabs(d) <= 1.0)
            return;
    }
    e->song_pos = entry;
    e->song_rep = rep;
    e->song_loops = loops;
    e->song_next = -1;
    e->queued = -1;
    if (e->song_pattern[entry] != e->pattern)
        switch_pattern(e, e->song_pattern[entry]);
    place(e, within);
    e->restarted = start && on_beat(within) ? 1 : 0;
    start_pass_keys(e);
    schedule_reset(e);
}

// Following a host in pattern mode, the pass is the one the host is in:
// counted from its beat 0 (from the switch, after a queued one).
void host_pass_keys(dk_engine *e, double p)
{
    const double n = floor((p - e->host_offset) / e->loop_len);
    const int64_t k = n >= -2147483648.0 && n < 2147483648.0 ? (int64_t)n : 0;
    e->cond_pass = (int32_t)k;
    e->pass_key = (uint32_t)k;
}

}  // namespace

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

    const bool start = !e->playing || !e->host_sync || e->counting;
    if (start) {
        e->playing = 1;
        e->counting = 0;  // the host's transport leads, count-in or not
        e->pass = counter_next(e->pass);
        e->host_sync = 1;
        e->host_offset = 0.0;
    }
    if (song_active(e)) {
        follow_song(e, p, start);
        return;
    }

    const double loop = e->loop_len;
    double t = fold(p - e->host_offset, loop);
    if (start) {
        place(e, t);
        e->host_pass_start = p - t;
        e->restarted = on_beat(t) ? 1 : 0;
        host_pass_keys(e, p);
        schedule_reset(e);
        return;
    }

    // Compare the short way around the loop; up to one tick of drift is left
    // to the engine's own clock.
    double d = t - e->position;
    if (d > loop / 2.0)
        d -= loop;
    else if (d < -loop / 2.0)
        d += loop;
    if (fabs(d) > 1.0) {
        // The host moved: its beat 0 is the pattern's start again.
        e->host_offset = 0.0;
        t = fold(p, loop);
        place(e, t);
        e->host_pass_start = p - t;
        e->restarted = 0;
        host_pass_keys(e, p);
        schedule_reset(e);
    }
}

int dk_frames_left_in_pass(const dk_engine *e, int limit)
{
    if (limit <= 0)
        return 0;
    if (!e->playing)
        return limit;
    const double inc = clock_increment(e);
    double pos = e->position;
    // Far from the end there is nothing to walk: the clock's rounding over
    // `limit` frames is many orders of magnitude below `limit` steps.
    if (pos + 2.0 * inc * limit < e->loop_len)
        return limit;
    // The clock's own additions and comparison (clock_step), frame by frame.
    for (int i = 0; i < limit; i++) {
        pos += inc;
        if (pos >= e->loop_len)
            return i;
    }
    return limit;
}

double next_due(const dk_engine *e)
{
    return e->next_event < e->event_count ? swung(e, e->event[e->next_event].tick) : INFINITY;
}

void clock_step(dk_engine *e, double inc)
{
    if (e->counting && count_in_step(e, inc))
        return;
    double prev = e->position;
    double pos = prev + inc;
    if (pos >= e->loop_len) {
        const double loop = e->loop_len;
        pos -= loop;
        e->pass = counter_next(e->pass);
        if (e->host_sync)
            e->host_pass_start += loop;
        const int32_t was = e->pattern;
        pass_end(e);  // the next pass may be another pattern's
        // Following a host, a pattern that takes over starts here, not where
        // the host's beat 0 would put it.
        if (e->host_sync && e->pattern != was && !song_active(e))
            e->host_offset = fold(e->host_pass_start, e->loop_len);
        schedule_wrap(e, loop);  // the cursor: past what is worked out already
        e->varied = variation_active(e);
        e->sched_lead = e->varied ? variation_lead(e) : 0.0;
        e->clock_due = next_due(e);
        prev = -1.0;  // marks the wrap for the metronome
    }
    e->position = pos;

    if (e->varied) {
        if (pos >= e->sched_wake)
            varied_step(e);
    } else {
        while (e->clock_due <= pos) {
            int32_t idx = e->next_event++;
            e->clock_due = next_due(e);
            if (e->event_pass[idx] == e->pass) {
                // Already heard live in this pass: stay silent once.
                e->event_pass[idx] = -1;
                continue;
            }
            const dk_event &ev = e->event[idx];
            if (!e->mute[ev.inst]) {
                sound(e, ev.inst, velocity_gain(ev.vel) * 0.9f);
                log_hit(e, ev.inst, ev.vel, 0);
            }
        }
    }

    if (e->metronome) {
        int beat = (int)floor(pos / BEAT);
        int last = (prev < 0.0 || e->restarted) ? -1 : (int)floor(prev / BEAT);
        if (beat != last)
            sound(e, beat % e->pat_beats[e->pattern] == 0 ? DK_CLICK_ACCENT : DK_CLICK, 1.0f);
    }
    e->restarted = 0;
}

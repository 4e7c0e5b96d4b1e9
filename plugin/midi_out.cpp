// Rendering (the mix and the drums' own outputs) and the MIDI output: every hit the engine plays, live or from
// the loop, goes out as a note-on on channel 10 (the instrument's General
// MIDI note, the velocity) with a note-off a fixed time later.
//
// Live hits are known when they are applied. Loop events fire inside
// dk_render, so after each rendered stretch in which the engine's hit total
// moved, the drums' hit counters are compared with the ones seen before and
// the fired events taken from the event list, in order from where the
// playhead stood; their frame comes from the distance the playhead travelled
// to the position where each sounds (its swung tick: the store keeps straight
// ticks). A muted drum's events do not fire, so its counter stands still and
// nothing of it goes out.
//
// Each stretch lies within one pass, so that the event list is the one of
// the pattern that played: rendering stops before the frame in which a pass
// ends, and that frame (where the next pass, perhaps of another pattern,
// begins) is rendered on its own.
#include "midi_out.h"

#include <cmath>

namespace dkp {

namespace {

const uint8_t CHANNEL = 9;  // channel 10
const uint8_t NOTE_ON = 0x90, NOTE_OFF = 0x80;

bool push(Instrument *in, uint32_t frame, uint8_t status, uint8_t note, uint8_t vel)
{
    if (in->out_count >= MAX_OUT_EVENTS)
        return false;
    OutEvent &o = in->out[in->out_count++];
    o.frame = frame;
    o.msg[0] = (uint8_t)(status | CHANNEL);
    o.msg[1] = note;
    o.msg[2] = vel;
    return true;
}

void note_off(Instrument *in, int inst, uint32_t frame)
{
    push(in, frame, NOTE_OFF, (uint8_t)dk_inst_gm_note[inst], 0);
    in->off_at[inst] = -1;
}

// A note-on of `inst` at `frame`, ending the drum's previous note first, and
// its pending note-off.
void send_note(Instrument *in, int inst, int velocity, uint32_t frame)
{
    // Room for this note-on, a note-off that makes way for it, and the
    // note-offs still pending at the end of the block.
    if (in->out_count + 2 + DK_NUM_INST > MAX_OUT_EVENTS)
        return;
    if (in->off_at[inst] >= 0)
        note_off(in, inst, in->off_at[inst] < (int64_t)frame ? (uint32_t)in->off_at[inst] : frame);
    push(in, frame, NOTE_ON, (uint8_t)dk_inst_gm_note[inst], (uint8_t)velocity);
    in->off_at[inst] = (int64_t)frame + in->note_off_frames;
}

// Sends the loop events that fired while the playhead moved from p0 over
// `len` frames starting at `start`, within one pass; fired[i] counts
// instrument i's.
void loop_notes(Instrument *in, double p0, uint32_t start, uint32_t len, const int *fired)
{
    int left[DK_NUM_INST];
    int total = 0;
    for (int i = 0; i < DK_NUM_INST; i++)
        total += (left[i] = fired[i]);
    const double per_frame = (dk_position(in->eng) - p0) / len;

    const dk_event *ev = dk_events(in->eng);
    const int n = dk_event_count(in->eng);
    int first = 0;
    while (first < n && dk_swung_tick(in->eng, ev[first].tick) < p0)
        first++;
    for (int k = first; k < n && total > 0; k++) {
        const dk_event &e = ev[k];
        if (left[e.inst] == 0)
            continue;
        left[e.inst]--;
        total--;
        const double ahead = dk_swung_tick(in->eng, e.tick) - p0;
        // The frame whose step carries the playhead onto the event.
        double f = per_frame > 0.0 ? std::ceil(ahead / per_frame) - 1.0 : 0.0;
        if (!(f >= 0.0))
            f = 0.0;
        if (f > len - 1.0)
            f = len - 1.0;
        send_note(in, e.inst, e.vel > 127 ? 127 : e.vel, start + (uint32_t)f);
    }
}

// Insertion sort by frame; equal frames keep their order (an off that makes
// way for an on stays before it).
void sort_out(Instrument *in)
{
    for (int i = 1; i < in->out_count; i++) {
        const OutEvent o = in->out[i];
        int j = i;
        for (; j > 0 && in->out[j - 1].frame > o.frame; j--)
            in->out[j] = in->out[j - 1];
        in->out[j] = o;
    }
}

} // namespace

void midi_out_sync(Instrument *in)
{
    for (int i = 0; i < DK_NUM_INST; i++)
        in->counts[i] = dk_hit_count(in->eng, i);
    in->hit_total = dk_hit_total(in->eng);
}

void midi_out_begin(Instrument *in)
{
    in->out_count = 0;
    // Whatever was triggered between blocks is not sent.
    if (dk_hit_total(in->eng) != in->hit_total)
        midi_out_sync(in);
}

void midi_out_note(Instrument *in, int inst, int velocity, uint32_t frame)
{
    in->counts[inst] = dk_hit_count(in->eng, inst);
    in->hit_total = dk_hit_total(in->eng);
    send_note(in, inst, velocity, frame);
}

void render_span(Instrument *in, uint32_t from, uint32_t to)
{
    while (from < to) {
        uint32_t len = to - from;
        if (len > (uint32_t)MAX_RENDER_CHUNK)
            len = MAX_RENDER_CHUNK;
        // Up to the end of the pass, or the frame the next one starts in
        // alone: its notes are the new pass's, from its start.
        const int in_pass = dk_frames_left_in_pass(in->eng, (int)len);
        const bool new_pass = in_pass == 0;
        if (in_pass < (int)len)
            len = new_pass ? 1 : (uint32_t)in_pass;
        const double p0 = new_pass ? 0.0 : dk_position(in->eng);
        float *stems[DK_NUM_INST];
        if (in->any_stem) {
            for (int i = 0; i < DK_NUM_INST; i++)
                stems[i] = in->stems[i] ? in->stems[i] + from : nullptr;
        }
        dk_render_multi(in->eng, in->out_l + from, in->out_r ? in->out_r + from : nullptr,
                        in->any_stem ? stems : nullptr, (int)len);
        const int total = dk_hit_total(in->eng);
        if (total != in->hit_total) {
            in->hit_total = total;
            int fired[DK_NUM_INST];
            bool any = false;
            for (int i = 0; i < DK_NUM_INST; i++) {
                const int now = dk_hit_count(in->eng, i);
                fired[i] = now - in->counts[i];
                if (fired[i] < 0)  // the counter wrapped
                    fired[i] = 0;
                any |= fired[i] > 0;
                in->counts[i] = now;
            }
            if (any)
                loop_notes(in, p0, from, len, fired);
        }
        from += len;
    }
}

void midi_out_end(Instrument *in, uint32_t frames)
{
    for (int i = 0; i < DK_NUM_INST; i++) {
        if (in->off_at[i] < 0)
            continue;
        if (in->off_at[i] < (int64_t)frames)
            note_off(in, i, (uint32_t)in->off_at[i]);
        else
            in->off_at[i] -= frames;
    }
    sort_out(in);
}

} // namespace dkp

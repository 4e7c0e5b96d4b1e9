// Rendering (the mix and the drums' own outputs) and the MIDI output: every
// hit the engine plays, live or from the loop, goes out as a note-on on
// channel 10 (the instrument's General MIDI note, the velocity) with a
// note-off a fixed time later.
//
// Live hits are sent when they are applied. The loop's hits are those
// dk_render_hits lists after each dk_render call, at the frame and the
// velocity the engine played them: ratchets, flams, chance, conditions,
// fills, humanise, swing, mutes and pattern switches are the engine's own
// and reach MIDI out as they sound. The live hits at the head of that list
// are left out: those of the block's MIDI are sent already, and those made
// on the engine between blocks (by something other than the block's MIDI)
// are not sent at all.
#include "midi_out.h"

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

void midi_out_begin(Instrument *in) { in->out_count = 0; }

void midi_out_note(Instrument *in, int inst, int velocity, uint32_t frame)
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

void render_span(Instrument *in, uint32_t from, uint32_t to)
{
    while (from < to) {
        uint32_t len = to - from;
        if (len > (uint32_t)MAX_RENDER_CHUNK)
            len = MAX_RENDER_CHUNK;
        float *stems[DK_NUM_INST];
        if (in->any_stem) {
            for (int i = 0; i < DK_NUM_INST; i++)
                stems[i] = in->stems[i] ? in->stems[i] + from : nullptr;
        }
        dk_render_multi(in->eng, in->out_l + from, in->out_r ? in->out_r + from : nullptr,
                        in->any_stem ? stems : nullptr, (int)len);
        // The engine keeps the first DK_MAX_RENDER_HITS of a call's hits:
        // more loop hits than that in one call would need more messages
        // than a block's MIDI out holds.
        int n = dk_render_hits(in->eng, in->hits, DK_MAX_RENDER_HITS);
        if (n > DK_MAX_RENDER_HITS)
            n = DK_MAX_RENDER_HITS;
        for (int k = 0; k < n; k++) {
            const dk_hit_info &h = in->hits[k];
            if (!h.live)
                midi_out_note(in, h.inst, h.vel, from + (uint32_t)h.frame);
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

// One block of audio: the controls first, then the events in frame order,
// each acting at its frame between two dk_render calls, then the rest of
// the block and the bookkeeping of MIDI out and the snapshot.
#include "midi_out.h"

#include <cmath>

namespace dkp {

// Renders a block in pieces, with done marking how many frames are finished. begin_block resets it
// and stores the output pointers, block_seek moves it to each event, block_finish takes it to the
// end, and end_block drops the pointers. The applied values start at the table's defaults and are
// sent in full on the first block, because init sets force_controls.
Instrument::Instrument()
{
    for (int c = 0; c < C_COUNT; c++)
        applied[c] = CONTROLS[c].def;
}

bool init(Instrument *in, double rate)
{
    in->eng = dk_create(rate);
    if (!in->eng)
        return false;
    in->rate = rate;
    in->note_off_frames = (uint32_t)std::lround(rate * NOTE_OFF_SECONDS);
    for (int i = 0; i < DK_NUM_INST; i++)
        in->off_at[i] = -1;
    in->force_controls = true;
    snapshot_update(in, true);
    return true;
}

void destroy(Instrument *in)
{
    dk_destroy(in->eng);
    in->eng = nullptr;
}

void begin_block(Instrument *in, const float *values, float *out_l, float *out_r,
                 float *const *stems, uint32_t frames)
{
    // Without values the last applied ones stay in force, and are sent again only when forced.
    if (values)
        apply_controls(in, values);
    else if (in->force_controls)
        apply_controls(in, in->applied);
    midi_out_begin(in);
    in->out_l = out_l;
    in->out_r = out_r;
    in->any_stem = false;
    for (int i = 0; i < DK_NUM_INST; i++) {
        in->stems[i] = stems ? stems[i] : nullptr;
        in->any_stem |= in->stems[i] != nullptr;
    }
    in->frames = frames;
    in->done = 0;
}

uint32_t block_seek(Instrument *in, int64_t at)
{
    // Clamps the event into the frames not yet rendered, so time never runs backwards: in a block
    // of 256, events at 10, 4 and 300 act at 10, 10 and 255.
    const int64_t last = in->frames > 0 ? (int64_t)in->frames - 1 : 0;
    const uint32_t k = at < (int64_t)in->done ? in->done : (uint32_t)(at > last ? last : at);
    render_span(in, in->done, k);
    in->done = k;
    return k;
}

void midi_in(Instrument *in, const uint8_t *m, uint32_t size, uint32_t frame)
{
    if (size < 3 || (m[0] & 0xF0) != 0x90 || m[2] == 0 || m[2] > 127)
        return;
    // Below the General MIDI drum notes: the patterns.
    if (m[1] < DK_NUM_PATTERNS) {
        dk_select_pattern(in->eng, m[1]);
        return;
    }
    const int inst = dk_gm_note_to_inst(m[1]);
    if (inst < 0)
        return;
    dk_hit(in->eng, inst, m[2]);
    midi_out_note(in, inst, m[2], frame);
}

void follow_host(Instrument *in, bool playing, double beats, double bpm)
{
    if (on(in->applied[C_FOLLOW]))
        dk_host_sync(in->eng, playing, beats, bpm);
}

void block_finish(Instrument *in)
{
    render_span(in, in->done, in->frames);
    in->done = in->frames;
}

void end_block(Instrument *in)
{
    midi_out_end(in, in->frames);
    snapshot_update(in, false);
    in->out_l = in->out_r = nullptr;
    for (int i = 0; i < DK_NUM_INST; i++)
        in->stems[i] = nullptr;
    in->any_stem = false;
}

} // namespace dkp

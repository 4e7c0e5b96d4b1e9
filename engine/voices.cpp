// Voice pool and output mixer: starting voices (choke, slot choice, stealing,
// trigger counts, the drum's kit settings), the live trigger calls, the output
// volume and dk_render, which runs the loop clock and then mixes, saturates
// and meters every frame, in mono or in stereo, with per-drum stems on request.
// Depends on the sample buffers made at creation, the kit and the loop clock.
#include "engine_internal.h"
#include "exact_fma.h"

#include <math.h>
#include <string.h>

// On x86-64 with GCC or Clang and glibc, the mixer's inner loop is compiled
// twice, with and without the processor's fused multiply-add instructions,
// and the loader picks the one the machine runs. Both give the same bits:
// fmaf rounds once either way. Elsewhere there is only the plain version.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && defined(__GLIBC__)
#define DK_FMA_CLONES __attribute__((target_clones("fma", "default")))
#else
#define DK_FMA_CLONES
#endif

void sound(dk_engine *e, int id, float gain)
{
    // The frames of this render before the current one are mixed with the
    // voices as they were.
    mix_pending(e);

    // A closed hat cuts every sounding open hat, as a foot on the pedal would.
    if (id == DK_CLOSED_HAT) {
        for (int i = 0; i < DK_MAX_VOICES; i++) {
            if (e->voice[i].active && e->voice[i].inst == DK_OPEN_HAT)
                e->voice[i].active = 0;
        }
    }

    int slot = -1;
    for (int i = 0; i < DK_MAX_VOICES; i++) {
        if (!e->voice[i].active) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        // All busy: steal the voice that has played longest; on a tie the
        // lowest slot goes first.
        slot = 0;
        for (int i = 1; i < DK_MAX_VOICES; i++) {
            if (e->voice[i].pos > e->voice[slot].pos)
                slot = i;
        }
    }

    dk_voice &v = e->voice[slot];
    v.inst = id;
    v.pos = 0;
    v.gain = gain;
    v.active = 1;
    v.shaped = 0;
    v.panned = 0;
    v.gain_l = gain;
    v.gain_r = gain;
    // The clicks are not part of the kit, nor counted.
    if (id >= 0 && id < DK_NUM_INST) {
        kit_shape_voice(e, v);
        e->hit_count[id] = counter_next(e->hit_count[id]);
    }
}

void log_hit(dk_engine *e, int inst, int vel, int live)
{
    dk_hit_info h{e->rendering ? e->mix_next : 0, (uint8_t)inst, (uint8_t)(vel > 127 ? 127 : vel),
                  (uint8_t)live, 0};
    if (e->rendering) {
        if (e->hit_log_count < DK_MAX_RENDER_HITS)
            e->hit_log[e->hit_log_count] = h;
        e->hit_log_count++;
    } else {
        if (e->live_log_count < DK_MAX_RENDER_HITS)
            e->live_log[e->live_log_count] = h;
        e->live_log_count++;
    }
}

int dk_render_hits(const dk_engine *e, dk_hit_info *out, int max)
{
    const int32_t kept = e->hit_log_count < DK_MAX_RENDER_HITS ? e->hit_log_count : DK_MAX_RENDER_HITS;
    for (int32_t i = 0; out && i < kept && i < max; i++)
        out[i] = e->hit_log[i];
    return e->hit_log_count;
}

float velocity_gain(int velocity)
{
    if (velocity > 127)
        velocity = 127;
    else if (velocity < 1)
        velocity = 1;
    return powf((float)velocity / 127.0f, 1.3f);
}

void dk_hit(dk_engine *e, int inst, int velocity)
{
    if ((uint32_t)inst >= DK_NUM_INST)
        return;
    int v = velocity > 127 ? 127 : (velocity < 1 ? 1 : velocity);
    sound(e, inst, velocity_gain(v));
    log_hit(e, inst, v, 1);
    if (e->recording && e->playing)
        record_hit(e, inst, v);
}

void dk_audition(dk_engine *e, int inst, int velocity)
{
    if ((uint32_t)inst >= DK_NUM_INST)
        return;
    sound(e, inst, velocity_gain(velocity));
    log_hit(e, inst, velocity > 127 ? 127 : (velocity < 1 ? 1 : velocity), 1);
}

void dk_set_volume(dk_engine *e, float volume)
{
    if (isnan(volume))
        return;  // no meaningful gain: keep the one in use
    if (volume < 0.0f)
        e->volume = 0.0f;
    else if (volume > 1.5f)
        e->volume = 1.5f;
    else
        e->volume = volume;
}

namespace {

// Frames mixed together: long enough for the per-voice loop to run fast and
// for the frames between two busy ticks to be one run (a tick is 230 frames
// at 120 BPM and 44.1 kHz, and swing 66 stretches half of them to 303),
// short enough for the sums and the tuned frames (8 KB) to stay in the
// first-level cache.
constexpr int MIX_BLOCK = 512;

// One voice's share of a run of frames: acc[k] = x[k] * gain + acc[k], one
// rounding per frame.
DK_FMA_CLONES
void accumulate(float *__restrict acc, const float *__restrict x, float gain, int n)
{
    for (int k = 0; k < n; k++)
        acc[k] = dk_fmaf(x[k], gain, acc[k]);
}

// The same into both channels at once, each with its own gain.
DK_FMA_CLONES
void accumulate2(float *__restrict acc, float *__restrict acc_r, const float *__restrict x,
                 float gain, float gain_r, int n)
{
    for (int k = 0; k < n; k++) {
        acc[k] = dk_fmaf(x[k], gain, acc[k]);
        acc_r[k] = dk_fmaf(x[k], gain_r, acc_r[k]);
    }
}

// A fading run: frame k is x[k] * ((float)(left - k) * fall) first, the
// fade's envelope with `left` frames to go at frame 0 (kit.cpp), rounded as
// a separate product, then accumulated as above.
DK_FMA_CLONES
void accumulate_faded(float *__restrict acc, const float *__restrict x, float gain,
                      int32_t left, float fall, int n)
{
    for (int k = 0; k < n; k++) {
        const float y = x[k] * ((float)(left - k) * fall);
        acc[k] = dk_fmaf(y, gain, acc[k]);
    }
}

DK_FMA_CLONES
void accumulate2_faded(float *__restrict acc, float *__restrict acc_r, const float *__restrict x,
                       float gain, float gain_r, int32_t left, float fall, int n)
{
    for (int k = 0; k < n; k++) {
        const float y = x[k] * ((float)(left - k) * fall);
        acc[k] = dk_fmaf(y, gain, acc[k]);
        acc_r[k] = dk_fmaf(y, gain_r, acc_r[k]);
    }
}

// Two voices' runs of n frames into both channels. Every frame adds voice
// a's frame and then voice b's, as two accumulate2 (or accumulate2_faded)
// calls in a row do, with each sum loaded and stored once. A voice whose
// `fades` is set fades over the whole run, as in accumulate2_faded.
DK_FMA_CLONES
void accumulate2_pair(float *__restrict acc, float *__restrict acc_r,
                      const float *__restrict xa, float ga, float ga_r, bool fades_a,
                      int32_t la, float falla, const float *__restrict xb, float gb,
                      float gb_r, bool fades_b, int32_t lb, float fallb, int n)
{
    if (!fades_a && !fades_b) {
        for (int k = 0; k < n; k++) {
            const float l = dk_fmaf(xa[k], ga, acc[k]);
            const float r = dk_fmaf(xa[k], ga_r, acc_r[k]);
            acc[k] = dk_fmaf(xb[k], gb, l);
            acc_r[k] = dk_fmaf(xb[k], gb_r, r);
        }
    } else if (!fades_b) {
        for (int k = 0; k < n; k++) {
            const float ya = xa[k] * ((float)(la - k) * falla);
            const float l = dk_fmaf(ya, ga, acc[k]);
            const float r = dk_fmaf(ya, ga_r, acc_r[k]);
            acc[k] = dk_fmaf(xb[k], gb, l);
            acc_r[k] = dk_fmaf(xb[k], gb_r, r);
        }
    } else if (!fades_a) {
        for (int k = 0; k < n; k++) {
            const float yb = xb[k] * ((float)(lb - k) * fallb);
            const float l = dk_fmaf(xa[k], ga, acc[k]);
            const float r = dk_fmaf(xa[k], ga_r, acc_r[k]);
            acc[k] = dk_fmaf(yb, gb, l);
            acc_r[k] = dk_fmaf(yb, gb_r, r);
        }
    } else {
        for (int k = 0; k < n; k++) {
            const float ya = xa[k] * ((float)(la - k) * falla);
            const float yb = xb[k] * ((float)(lb - k) * fallb);
            const float l = dk_fmaf(ya, ga, acc[k]);
            const float r = dk_fmaf(ya, ga_r, acc_r[k]);
            acc[k] = dk_fmaf(yb, gb, l);
            acc_r[k] = dk_fmaf(yb, gb_r, r);
        }
    }
}

// One voice's run of m frames into acc (and acc_r unless null): frames from
// fade.from on fade out.
void mix_voice(float *acc, float *acc_r, float gain, float gain_r, const float *x, int m,
               const KitFade &fade)
{
    const int k0 = fade.from < m ? fade.from : m;
    if (acc_r)
        accumulate2(acc, acc_r, x, gain, gain_r, k0);
    else
        accumulate(acc, x, gain, k0);
    if (k0 == m)
        return;
    if (acc_r)
        accumulate2_faded(acc + k0, acc_r + k0, x + k0, gain, gain_r, fade.left - k0, fade.fall,
                          m - k0);
    else
        accumulate_faded(acc + k0, x + k0, gain, fade.left - k0, fade.fall, m - k0);
}

// A voice's frames of one run and its gains into the two channels.
struct VoiceRun {
    const float *x;
    int m;
    float gain, gain_r;
    KitFade fade;
};

// Two voices into both channels, a before b in every frame: the frames
// both play, in stretches where neither voice starts or stops fading, then
// the longer one's frames past the shorter one's end on their own.
void mix_pair(float *acc, float *acc_r, const VoiceRun &a, const VoiceRun &b)
{
    const int n = a.m < b.m ? a.m : b.m;
    const int fa = a.fade.from < n ? a.fade.from : n;
    const int fb = b.fade.from < n ? b.fade.from : n;
    const int cuts[4] = {0, fa < fb ? fa : fb, fa < fb ? fb : fa, n};
    for (int c = 0; c < 3; c++) {
        const int k = cuts[c];
        if (cuts[c + 1] > k)
            accumulate2_pair(acc + k, acc_r + k, a.x + k, a.gain, a.gain_r, k >= fa,
                             a.fade.left - k, a.fade.fall, b.x + k, b.gain, b.gain_r, k >= fb,
                             b.fade.left - k, b.fade.fall, cuts[c + 1] - k);
    }
    const VoiceRun &rest = a.m > n ? a : b;
    if (rest.m > n) {
        const KitFade fade{rest.fade.from > n ? rest.fade.from - n : 0, rest.fade.left - n,
                           rest.fade.fall};
        mix_voice(acc + n, acc_r + n, rest.gain, rest.gain_r, rest.x + n, rest.m - n, fade);
    }
}

// The meter over n silent frames: |y| is zero and the meter is never below
// it, so each frame only decays it.
float meter_decay(float level, float decay, int n)
{
    for (int k = 0; k < n; k++) {
        const float next = level * decay;
        if (next == level)
            break;  // the meter has reached the value it keeps from here on
        level = next;
    }
    return level;
}

// Mixes frames [from, from + n) of the render in progress, n <= MIX_BLOCK.
// The voice table does not change inside the run.
void mix_run(dk_engine *e, int32_t from, int n)
{
    float *out = e->mix_out + from;
    float *out2 = e->mix_out2 ? e->mix_out2 + from : nullptr;
    float *const *stems = e->mix_stems;
    const float volume = e->volume;

    // The channels differ only while a panned voice sounds into a stereo
    // output; otherwise one sum serves both.
    bool split = false;
    if (out2) {
        for (const dk_voice &v : e->voice)
            split |= v.active && v.panned;
    }
    if (stems) {
        for (int i = 0; i < DK_NUM_INST; i++)
            if (stems[i])
                for (int k = 0; k < n; k++)
                    stems[i][from + k] = 0.0f;
    }

    // Slots outer, frames inner: each frame's sum still takes the active
    // slots in order 0..31, one fused multiply-add each, starting at 0.0, so
    // it rounds exactly as a frame-by-frame mix does.
    //
    // Into two channels the voices go in pairs, each pair's sums loaded and
    // stored once; the first of a pair waits, its frames in tmp[0] where
    // they are made here, until the second is read into tmp[1].
    float acc[MIX_BLOCK];
    float acc_r[MIX_BLOCK];
    float tmp[2][MIX_BLOCK];
    VoiceRun held{};
    bool holding = false;
    for (int k = 0; k < n; k++)
        acc[k] = 0.0f;
    if (split)
        for (int k = 0; k < n; k++)
            acc_r[k] = 0.0f;
    bool silent = true;
    for (int s = 0; s < DK_MAX_VOICES; s++) {
        dk_voice &v = e->voice[s];
        if (!v.active)
            continue;
        silent = false;
        const int inst = v.inst;
        const float *src;
        int m;
        KitFade fade{n, 0, 0.0f};  // no fade
        if (!v.shaped) {
            const int32_t left = e->sample_len[inst] - v.pos;
            m = left < n ? (int)left : n;
            src = e->sample[inst] + v.pos;
            v.pos += m;
            if (v.pos >= e->sample_len[inst])
                v.active = 0;
        } else {
            src = kit_read(e, v, tmp[holding], n, &m, &fade);
        }
        if (stems && inst < DK_NUM_INST && stems[inst])
            mix_voice(stems[inst] + from, nullptr, v.gain, v.gain, src, m, fade);
        if (!split) {
            mix_voice(acc, nullptr, v.gain, v.gain, src, m, fade);
            continue;
        }
        const VoiceRun run{src, m, v.panned ? v.gain_l : v.gain, v.panned ? v.gain_r : v.gain,
                           fade};
        if (holding)
            mix_pair(acc, acc_r, held, run);
        else
            held = run;
        holding = !holding;
    }
    if (holding)
        mix_voice(acc, acc_r, held.gain, held.gain_r, held.x, held.m, held.fade);

    if (stems) {
        // The mix's gain for a quiet signal: tanh(x) is x near zero.
        for (int i = 0; i < DK_NUM_INST; i++)
            if (stems[i])
                for (int k = 0; k < n; k++)
                    stems[i][from + k] = (stems[i][from + k] * 0.9f) * volume;
    }

    if (silent) {
        // Every frame is tanhf(0.0 * 0.9) * volume, a zero (negative when
        // the volume is -0.0): one value for the whole run.
        const float y = tanhf(0.0f * 0.9f) * volume;
        for (int k = 0; k < n; k++)
            out[k] = y;
        if (out2)
            for (int k = 0; k < n; k++)
                out2[k] = y;
        e->level = meter_decay(e->level, e->mix_decay, n);
        return;
    }

    const float decay = e->mix_decay;
    float level = e->level;
    if (!split) {
        for (int k = 0; k < n; k++) {
            const float y = tanhf(acc[k] * 0.9f) * volume;
            const float a = fabsf(y);
            if (level < a)
                level = a;
            else
                level = level * decay;
            out[k] = y;
            if (out2)
                out2[k] = y;
        }
    } else {
        // The meter follows the louder channel.
        for (int k = 0; k < n; k++) {
            const float y = tanhf(acc[k] * 0.9f) * volume;
            const float y2 = tanhf(acc_r[k] * 0.9f) * volume;
            const float a1 = fabsf(y), a2 = fabsf(y2);
            const float a = a1 < a2 ? a2 : a1;  // neither is a NaN
            if (level < a)
                level = a;
            else
                level = level * decay;
            out[k] = y;
            out2[k] = y2;
        }
    }
    e->level = level;
}

}  // namespace

void mix_pending(dk_engine *e)
{
    while (e->mix_done < e->mix_next) {
        const int32_t left = e->mix_next - e->mix_done;
        const int n = left < MIX_BLOCK ? (int)left : MIX_BLOCK;
        mix_run(e, e->mix_done, n);
        e->mix_done += n;
    }
}

namespace {

void render(dk_engine *e, float *out, float *out2, float *const *stems, int frames)
{
    const double inc = clock_increment(e);
    // Same meter release time at every rate: half-way in about 31 ms.
    const float decay = (float)pow(0.9995, 44100.0 / e->sample_rate);
    if (frames <= 0)
        return;

    // This render's hits: those made live since the last one, then its own.
    const int32_t live = e->live_log_count < DK_MAX_RENDER_HITS ? e->live_log_count : DK_MAX_RENDER_HITS;
    memcpy(e->hit_log, e->live_log, (size_t)live * sizeof e->hit_log[0]);
    e->hit_log_count = e->live_log_count;
    e->live_log_count = 0;
    e->rendering = 1;

    e->mix_out = out;
    e->mix_out2 = out2 != nullptr && out2 != out ? out2 : nullptr;
    e->mix_stems = stems;
    e->mix_decay = decay;
    e->mix_done = 0;
    // The clock runs ahead of the mixer. A voice it starts in frame i calls
    // sound(), which first mixes frames up to i - 1 with the old voices; the
    // new voice then sounds from frame i on, as in a frame-by-frame loop.
    // Nothing in the clock stops the transport.
    if (e->playing) {
        // Varied steps and humanise need the hits worked out ahead; without
        // them each event plays in the frame that reaches it.
        e->varied = variation_active(e);
        e->sched_lead = e->varied ? variation_lead(e) : 0.0;
        e->sched_wake = -INFINITY;  // calls since the last render may have changed anything
        e->clock_due = next_due(e);
        for (int i = 0; i < frames; i++) {
            e->mix_next = i;
            clock_step(e, inc);
        }
    }
    e->mix_next = frames;
    mix_pending(e);
    e->rendering = 0;

    e->mix_out = nullptr;
    e->mix_out2 = nullptr;
    e->mix_stems = nullptr;
    e->mix_decay = 0.0f;
    e->mix_done = 0;
    e->mix_next = 0;
    e->clock_due = 0.0;
}

}  // namespace

void dk_render(dk_engine *e, float *out, float *out2, int frames)
{
    render(e, out, out2, nullptr, frames);
}

void dk_render_multi(dk_engine *e, float *left, float *right, float *const *stems, int frames)
{
    render(e, left, right, stems, frames);
}

// The kit: level, tune, decay and pan for each drum, and how a voice plays
// them. A voice takes its drum's settings when it starts and keeps them, so a
// change applies from the next hit on.
//
// - Level scales the voice's gain by 10^(dB / 20).
// - Tune reads the buffer at 2^(semitones / 12) frames per output frame, as
//   a sampler does (pitch and length change together), with 4-point Hermite
//   (Catmull-Rom) interpolation between the buffer's frames.
// - Decay ends the voice after that share of its length as played; the last
//   part fades linearly to silence, so the waveform never steps. The fade
//   starts at decay^2 of the length, so it is long for short settings and
//   vanishes as the setting reaches 100 %, where nothing changes.
// - Pan is a balance: left gain min(1, 1 - pan), right gain min(1, 1 + pan).
//
// A drum at its defaults gives voices that play their buffer frame by frame
// at the centre, exactly as the mixer's plain path does.
#include "engine_internal.h"

#include <math.h>

const float KIT_MIN[DK_NUM_PARAMS] = {-60.0f, -12.0f, 5.0f, -1.0f};
const float KIT_MAX[DK_NUM_PARAMS] = {6.0f, 12.0f, 100.0f, 1.0f};
const float KIT_DEFAULT[DK_NUM_PARAMS] = {0.0f, 0.0f, 100.0f, 0.0f};

namespace {

constexpr uint64_t UNIT = 1ull << 32;  // one buffer frame per output frame

}  // namespace

void kit_store(dk_engine *e, int inst, int param, float value)
{
    dk_kit_drum &d = e->kit[inst];
    d.param[param] = value;
    switch (param) {
    case DK_PARAM_LEVEL:
        d.level_gain = powf(10.0f, value / 20.0f);  // exactly 1 at 0 dB
        break;
    case DK_PARAM_TUNE:
        d.step = value == 0.0f ? UNIT : (uint64_t)llround(pow(2.0, value / 12.0) * (double)UNIT);
        break;
    case DK_PARAM_DECAY:
        d.decay = value / 100.0;
        break;
    default:
        d.pan_l = fminf(1.0f, 1.0f - value);
        d.pan_r = fminf(1.0f, 1.0f + value);
        break;
    }
}

void kit_reset(dk_engine *e)
{
    for (int i = 0; i < DK_NUM_INST; i++)
        for (int p = 0; p < DK_NUM_PARAMS; p++)
            kit_store(e, i, p, KIT_DEFAULT[p]);
}

void dk_set_inst_param(dk_engine *e, int inst, int param, float value)
{
    if ((uint32_t)inst >= DK_NUM_INST || (uint32_t)param >= DK_NUM_PARAMS || isnan(value))
        return;
    if (value < KIT_MIN[param])
        value = KIT_MIN[param];
    else if (value > KIT_MAX[param])
        value = KIT_MAX[param];
    else if (value == 0.0f)
        value = 0.0f;  // no negative zero in the pattern image
    if (value == e->kit[inst].param[param])
        return;
    kit_store(e, inst, param, value);
    e->revision = counter_next(e->revision);
}

float dk_inst_param(const dk_engine *e, int inst, int param)
{
    if ((uint32_t)inst >= DK_NUM_INST || (uint32_t)param >= DK_NUM_PARAMS)
        return 0.0f;
    return e->kit[inst].param[param];
}

void kit_shape_voice(const dk_engine *e, dk_voice &v)
{
    const dk_kit_drum &d = e->kit[v.inst];
    v.gain = v.gain * d.level_gain;
    v.panned = d.param[DK_PARAM_PAN] != 0.0f;
    v.gain_l = v.gain * d.pan_l;
    v.gain_r = v.gain * d.pan_r;
    const bool tuned = d.step != UNIT;
    const bool cut = d.decay < 1.0;
    v.shaped = tuned || cut;
    if (!v.shaped)
        return;
    // The output frames the whole buffer lasts at this rate: the frames k
    // with k * step still inside the buffer.
    const uint64_t len = (uint64_t)e->sample_len[v.inst] << 32;
    const int64_t whole = (int64_t)((len + d.step - 1) / d.step);
    v.phase = 0;
    v.step = d.step;
    v.end = (int32_t)whole;
    v.fade_from = v.end;
    v.fade_step = 0.0f;
    if (cut) {
        const double share = (double)whole * d.decay;
        v.end = share < 1.0 ? 1 : (int32_t)share;
        v.fade_from = (int32_t)(share * d.decay);
        if (v.fade_from > v.end - 1)
            v.fade_from = v.end - 1;
        v.fade_step = 1.0f / (float)(v.end - v.fade_from);
    }
}

const float *kit_read(const dk_engine *e, dk_voice &v, float *tmp, int n, int *played)
{
    const float *x = e->sample[v.inst];
    const int32_t len = e->sample_len[v.inst];
    const int32_t left = v.end - v.pos;
    const int m = left < n ? (int)left : n;
    *played = m;

    const float *src;
    if (v.step == UNIT) {
        src = x + v.pos;  // untuned: output frame k is buffer frame k
    } else {
        uint64_t ph = v.phase;
        for (int k = 0; k < m; k++, ph += v.step) {
            const int32_t i = (int32_t)(ph >> 32);
            const float f = (float)(uint32_t)ph * 0x1p-32f;
            float xm1, x0, x1, x2;
            if (i >= 1 && i + 2 < len) {
                xm1 = x[i - 1];
                x0 = x[i];
                x1 = x[i + 1];
                x2 = x[i + 2];
            } else {
                // Before the first frame and past the last the buffer is silent.
                xm1 = i >= 1 ? x[i - 1] : 0.0f;
                x0 = x[i];
                x1 = i + 1 < len ? x[i + 1] : 0.0f;
                x2 = i + 2 < len ? x[i + 2] : 0.0f;
            }
            const float c1 = 0.5f * (x1 - xm1);
            const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
            const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
            tmp[k] = ((c3 * f + c2) * f + c1) * f + x0;
        }
        v.phase = ph;
        src = tmp;
    }

    // The fade, over the frames of this run from fade_from on.
    int k0 = v.fade_from - v.pos;
    if (k0 < m) {
        if (k0 < 0)
            k0 = 0;
        if (src != tmp) {
            for (int k = 0; k < m; k++)
                tmp[k] = src[k];
            src = tmp;
        }
        for (int k = k0; k < m; k++)
            tmp[k] = tmp[k] * ((float)(v.end - (v.pos + k)) * v.fade_step);
    }

    v.pos += m;
    if (v.pos >= v.end)
        v.active = 0;
    return src;
}

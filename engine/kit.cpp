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
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// On x86-64 with GCC or Clang and glibc the tuned read also has an AVX2
// version, taken when the processor has it (the same bits either way).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && defined(__GLIBC__)
#define DK_KIT_AVX2 1
#include <immintrin.h>
#else
#define DK_KIT_AVX2 0
#endif

const float KIT_MIN[DK_NUM_PARAMS] = {-60.0f, -12.0f, 5.0f, -1.0f};
const float KIT_MAX[DK_NUM_PARAMS] = {6.0f, 12.0f, 100.0f, 1.0f};
const float KIT_DEFAULT[DK_NUM_PARAMS] = {0.0f, 0.0f, 100.0f, 0.0f};

namespace {

constexpr uint64_t UNIT = 1ull << 32;  // one buffer frame per output frame

// The fraction of a 32.32 read position as a float in [0, 1), from its top
// 23 bits put under the exponent of 1.0 (no integer conversion, whose partial
// register write would chain the frames together).
inline float fraction(uint64_t phase)
{
    const uint32_t bits = 0x3F800000u | ((uint32_t)phase >> 9);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f - 1.0f;
}

// One frame of 4-point Hermite (Catmull-Rom) interpolation at fraction f
// between x0 and x1.
inline float catmull_rom(float xm1, float x0, float x1, float x2, float f)
{
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    return ((c3 * f + c2) * f + c1) * f + x0;
}

#if DK_KIT_AVX2
const bool has_avx2 = __builtin_cpu_supports("avx2");

// Eight frames at a time where the processor has AVX2: each frame's four
// neighbours are one unaligned load, two frames to a register, transposed
// into one vector per neighbour; the same arithmetic as catmull_rom, so the
// same bits. Every frame's neighbours must lie inside the buffer. Returns
// the number of frames done (a multiple of 8, at most run).
__attribute__((target("avx2"))) int hermite_avx2(const float *x, uint64_t ph,
                                                  uint64_t step, float *out, int run)
{
    const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f),
                 c25 = _mm256_set1_ps(2.5f), c2 = _mm256_set1_ps(2.0f), c15 = _mm256_set1_ps(1.5f);
    const __m256i exponent = _mm256_set1_epi32(0x3F800000);
    // The fractions' low 32 bits of the read positions advance by the low
    // 32 bits of the step, wrapping as the positions carry into the index.
    const uint32_t s32 = (uint32_t)step, p32 = (uint32_t)ph;
    __m256i lo = _mm256_setr_epi32((int)p32, (int)(p32 + s32), (int)(p32 + 2 * s32),
                                   (int)(p32 + 3 * s32), (int)(p32 + 4 * s32), (int)(p32 + 5 * s32),
                                   (int)(p32 + 6 * s32), (int)(p32 + 7 * s32));
    const __m256i lo_step = _mm256_set1_epi32((int)(8 * s32));
    int j = 0;
    for (; j + 8 <= run; j += 8) {
        const float *q[8];
        for (int k = 0; k < 8; k++, ph += step)
            q[k] = x + (ph >> 32) - 1;
        // Frames 0..3 in the low halves, 4..7 in the high halves.
        const __m256 r0 = _mm256_set_m128(_mm_loadu_ps(q[4]), _mm_loadu_ps(q[0]));
        const __m256 r1 = _mm256_set_m128(_mm_loadu_ps(q[5]), _mm_loadu_ps(q[1]));
        const __m256 r2 = _mm256_set_m128(_mm_loadu_ps(q[6]), _mm_loadu_ps(q[2]));
        const __m256 r3 = _mm256_set_m128(_mm_loadu_ps(q[7]), _mm_loadu_ps(q[3]));
        const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3),
                     t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
        const __m256 xm1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 x0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 x1 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 x2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 f = _mm256_sub_ps(
            _mm256_castsi256_ps(_mm256_or_si256(_mm256_srli_epi32(lo, 9), exponent)), one);
        lo = _mm256_add_epi32(lo, lo_step);
        const __m256 k1 = _mm256_mul_ps(half, _mm256_sub_ps(x1, xm1));
        const __m256 k2 = _mm256_sub_ps(
            _mm256_add_ps(_mm256_sub_ps(xm1, _mm256_mul_ps(c25, x0)), _mm256_mul_ps(c2, x1)),
            _mm256_mul_ps(half, x2));
        const __m256 k3 = _mm256_add_ps(_mm256_mul_ps(half, _mm256_sub_ps(x2, xm1)),
                                        _mm256_mul_ps(c15, _mm256_sub_ps(x0, x1)));
        const __m256 y = _mm256_add_ps(
            _mm256_mul_ps(
                _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(k3, f), k2), f), k1), f),
            x0);
        _mm256_storeu_ps(out + j, y);
    }
    return j;
}
#endif

// Reads n frames of buffer x (len frames) from phase on, step per frame.
// Before its first frame and past its last the buffer is silent.
void hermite(const float *x, int32_t len, uint64_t phase, uint64_t step, float *out, int n)
{
    int k = 0;
    // Frames whose four neighbours lie inside the buffer need no checks.
    auto inside = [&](uint64_t ph) {
        const int64_t i = (int64_t)(ph >> 32);
        return i >= 1 && i + 2 < len;
    };
    while (k < n) {
        uint64_t ph = phase + (uint64_t)k * step;
        if (inside(ph)) {
            // The last frame of this run still inside: i + 2 < len.
            const uint64_t last_ph = ((uint64_t)(len - 3) << 32) | 0xFFFFFFFFu;
            int run = (int)((last_ph - ph) / step) + 1;
            if (run > n - k)
                run = n - k;
            int j = 0;
#if DK_KIT_AVX2
            if (has_avx2) {
                j = hermite_avx2(x, ph, step, out + k, run);
                ph += (uint64_t)j * step;
            }
#endif
#if defined(__SSE2__)
            // Four frames at a time: each frame's four neighbours are one
            // unaligned load, transposed into one vector per neighbour. The
            // arithmetic is catmull_rom's, operation for operation, so the
            // result is the same to the bit.
            const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f),
                         c25 = _mm_set1_ps(2.5f), c2 = _mm_set1_ps(2.0f),
                         c15 = _mm_set1_ps(1.5f);
            const __m128i exponent = _mm_set1_epi32(0x3F800000);
            for (; j + 4 <= run; j += 4, ph += 4 * step) {
                const uint64_t p1 = ph + step, p2 = p1 + step, p3 = p2 + step;
                __m128 xm1 = _mm_loadu_ps(x + (ph >> 32) - 1);
                __m128 x0 = _mm_loadu_ps(x + (p1 >> 32) - 1);
                __m128 x1 = _mm_loadu_ps(x + (p2 >> 32) - 1);
                __m128 x2 = _mm_loadu_ps(x + (p3 >> 32) - 1);
                _MM_TRANSPOSE4_PS(xm1, x0, x1, x2);
                const __m128i lo = _mm_set_epi32((int)(uint32_t)p3, (int)(uint32_t)p2,
                                                 (int)(uint32_t)p1, (int)(uint32_t)ph);
                const __m128 f = _mm_sub_ps(
                    _mm_castsi128_ps(_mm_or_si128(_mm_srli_epi32(lo, 9), exponent)), one);
                const __m128 k1 = _mm_mul_ps(half, _mm_sub_ps(x1, xm1));
                const __m128 k2 = _mm_sub_ps(
                    _mm_add_ps(_mm_sub_ps(xm1, _mm_mul_ps(c25, x0)), _mm_mul_ps(c2, x1)),
                    _mm_mul_ps(half, x2));
                const __m128 k3 = _mm_add_ps(_mm_mul_ps(half, _mm_sub_ps(x2, xm1)),
                                             _mm_mul_ps(c15, _mm_sub_ps(x0, x1)));
                const __m128 y = _mm_add_ps(
                    _mm_mul_ps(
                        _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(k3, f), k2), f), k1), f),
                    x0);
                _mm_storeu_ps(out + k + j, y);
            }
#endif
            for (; j < run; j++, ph += step) {
                const float *p = x + (ph >> 32) - 1;
                out[k + j] = catmull_rom(p[0], p[1], p[2], p[3], fraction(ph));
            }
            k += run;
        } else {
            const int64_t i = (int64_t)(ph >> 32);
            const float xm1 = i >= 1 ? x[i - 1] : 0.0f;
            const float x0 = x[i];
            const float x1 = i + 1 < len ? x[i + 1] : 0.0f;
            const float x2 = i + 2 < len ? x[i + 2] : 0.0f;
            out[k++] = catmull_rom(xm1, x0, x1, x2, fraction(ph));
        }
    }
}

}  // namespace

// The output frames a voice of the drum sounds, and where and how fast its
// fade falls, from the drum's step and decay.
void kit_shape(dk_engine *e, int inst)
{
    dk_kit_drum &d = e->kit[inst];
    // The output frames the whole buffer lasts at this rate: the frames k
    // with k * step still inside the buffer.
    const uint64_t len = (uint64_t)e->sample_len[inst] << 32;
    const int64_t whole = (int64_t)((len + d.step - 1) / d.step);
    d.end = (int32_t)whole;
    d.fade_from = d.end;
    d.fade_step = 0.0f;
    if (d.decay < 1.0) {
        const double share = (double)whole * d.decay;
        d.end = share < 1.0 ? 1 : (int32_t)share;
        d.fade_from = (int32_t)(share * d.decay);
        if (d.fade_from > d.end - 1)
            d.fade_from = d.end - 1;
        d.fade_step = 1.0f / (float)(d.end - d.fade_from);
    }
}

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
        kit_shape(e, inst);
        break;
    case DK_PARAM_DECAY:
        d.decay = value / 100.0;
        kit_shape(e, inst);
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

void kit_shape_voice(dk_engine *e, dk_voice &v)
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
    v.phase = 0;
    v.step = d.step;
    if (tuned && e->tuned_step[v.inst] != d.step) {
        // A new tuning: the kept frames start again at this step (voices
        // still playing at another step read their buffer themselves).
        e->tuned_step[v.inst] = d.step;
        e->tuned_done[v.inst] = 0;
    }
    v.end = d.end;
    v.fade_from = d.fade_from;
    v.fade_step = d.fade_step;
}

const float *kit_read(dk_engine *e, dk_voice &v, float *tmp, int n, int *played, KitFade *fade)
{
    const int inst = v.inst;
    const float *x = e->sample[inst];
    const int32_t len = e->sample_len[inst];
    const int32_t left = v.end - v.pos;
    const int m = left < n ? (int)left : n;
    *played = m;

    const float *src;
    if (v.step == UNIT) {
        src = x + v.pos;  // untuned: output frame k is buffer frame k
    } else if (v.step == e->tuned_step[inst] && v.pos <= e->tuned_done[inst] && v.pos + m <= len) {
        // The drum's kept frames, extended by the ones this run reaches
        // first: the same interpolation at the same read positions (frame k
        // at k * step), so the same bits as reading them afresh.
        float *kept = e->tuned[inst];
        const int32_t done = e->tuned_done[inst];
        if (v.pos + m > done) {
            hermite(x, len, (uint64_t)done * v.step, v.step, kept + done, v.pos + m - done);
            e->tuned_done[inst] = v.pos + m;
        }
        v.phase += (uint64_t)m * v.step;
        src = kept + v.pos;
    } else {
        hermite(x, len, v.phase, v.step, tmp, m);
        v.phase += (uint64_t)m * v.step;
        src = tmp;
    }

    // The fade, over the frames of this run from fade_from on: output frame
    // pos + k gets the envelope (end - (pos + k)) * fade_step.
    const int32_t k0 = v.fade_from - v.pos;
    fade->from = k0 < 0 ? 0 : (k0 < m ? (int)k0 : m);
    fade->left = v.end - v.pos;
    fade->fall = v.fade_step;

    v.pos += m;
    if (v.pos >= v.end)
        v.active = 0;
    return src;
}

// Drum sample synthesis: fills the twelve sample buffers (ten instruments and
// two metronome clicks) at the engine's rate, once, inside dk_create, and
// scales each to its peak level.
//
// The waveforms are bit-exact for a given maths library: every step fixes its
// precision (double unless a float is named), the order of its operations and
// where a multiply and an add are fused. The build must not contract on its
// own (-ffp-contract=off), so dk_fma / dk_fmaf appear exactly where a
// single rounding is wanted and nowhere else (they round once on every
// platform, see exact_fma.h).
#include "engine_internal.h"
#include "exact_fma.h"

#include <cmath>

namespace {

const double TWO_PI = 6.283185307179586;

// Frequency ratios of the six square waves of the metallic sounds.
const double r[6] = {1.0, 1.4471, 1.617, 1.9265, 2.5028, 2.6637};

// Base frequencies of the high, mid and low tom, in Hz.
const double tf[3] = {210.0, 150.0, 105.0};

// Level of each buffer after normalisation, by sample id.
const float PEAK[DK_NUM_SAMPLES] = {
    0.95f, 0.8f, 0.5f, 0.45f, 0.8f, 0.8f, 0.8f, 0.8f, 0.5f, 0.45f, 0.35f, 0.35f,
};

// One noise value in [-1, 1] from the engine's 32-bit xorshift (13, 17, 5).
// The draws form one sequence across all buffers, so every recipe draws in
// frame order and only as often as it says.
float noise(dk_engine *e)
{
    uint32_t x = e->rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    e->rng = x;
    // Signed reading, rounded to float, then an exact scaling by 2^-31.
    return (float)(int32_t)x * 0x1p-31f;
}

// Bank of six square waves at base * r[l] Hz, taken from t directly (no
// running phase), averaged in float.
float square_bank(double t, double base)
{
    const double tb = t * base;
    float sum = 0.0f;
    for (int l = 0; l < 6; l++) {
        const double u = tb * r[l];
        const double f = u - std::floor(u);
        sum += f < 0.5 ? 1.0f : -1.0f;
    }
    return sum / 6.0f;
}

// One-pole high-pass in float. The coefficient is given for 44100 Hz and
// rescaled so that the time constant in seconds stays the same at any rate.
struct high_pass {
    float a;
    float x_prev;
    float y;

    high_pass(float b, double sr)
        : a((float)std::pow((double)b, 44100.0 / sr)), x_prev(0.0f), y(0.0f)
    {
    }

    float step(float x)
    {
        y = a * ((x + y) - x_prev);
        x_prev = x;
        return y;
    }
};

// Sine swept from 158 Hz down to 48 Hz with a 4 ms noise click. Noise is
// drawn only for the click's frames.
void kick(dk_engine *e, float *buf, int32_t len)
{
    const double sr = e->sample_rate;
    double phase = 0.0;
    for (int32_t k = 0; k < len; k++) {
        const double t = (double)k / sr;
        const double env = std::exp(-(t * 28.0));
        phase += (dk_fma(env, 110.0, 48.0) * TWO_PI) / sr;
        const float v = (float)(std::sin(phase) * std::exp(-(t * 6.5)));
        float c = 0.0f;
        if (t < 0.004) {
            const float n = noise(e);
            c = (n * 0.6f) * (float)(1.0 - t / 0.004);
        }
        buf[k] = v + c;
    }
}

// Sine swept from 225 Hz to 185 Hz plus high-passed noise.
void snare(dk_engine *e, float *buf, int32_t len)
{
    const double sr = e->sample_rate;
    high_pass hp(0.85f, sr);
    double phase = 0.0;
    for (int32_t k = 0; k < len; k++) {
        const double t = (double)k / sr;
        const double env = std::exp(-(t * 40.0));
        const float n = noise(e);
        phase += (dk_fma(env, 40.0, 185.0) * TWO_PI) / sr;
        const float y = hp.step(n);
        // Tone and noise meet in one fused step: its single rounding fixes
        // the last bits of every frame.
        buf[k] = (float)dk_fma(std::sin(phase) * 0.55, std::exp(-(t * 28.0)),
                                 ((double)y * 0.8) * std::exp(-(t * 16.0)));
    }
}

// Square bank on 420 Hz mixed with noise, through two cascaded high-pass
// stages, with a 2 ms attack and an exponential decay at the given rate.
void hat(dk_engine *e, float *buf, int32_t len, double decay)
{
    const double sr = e->sample_rate;
    high_pass first(0.6f, sr);
    high_pass second(0.6f, sr);
    for (int32_t k = 0; k < len; k++) {
        const double t = (double)k / sr;
        const float s = square_bank(t, 420.0);
        const float n = noise(e);
        const float x = dk_fmaf(s, 0.7f, n * 0.5f);
        const float m = second.step(first.step(x));
        double v = (double)m * std::exp(-(t * decay));
        if (t < 0.002)
            v = v * (t / 0.002);
        buf[k] = (float)v;
    }
}

// Sine that starts at 1.6 times the base pitch and settles to it, plus a
// short noise burst.
void tom(dk_engine *e, float *buf, int32_t len, double base)
{
    const double sr = e->sample_rate;
    const double omega = base * TWO_PI;
    double phase = 0.0;
    for (int32_t k = 0; k < len; k++) {
        const double t = (double)k / sr;
        const double env = std::exp(-(t * 18.0));
        phase += (dk_fma(env, 0.6, 1.0) * omega) / sr;
        const double s = std::sin(phase);
        const double amp = std::exp(-(t * 7.5));
        const float n = noise(e);
        const double burst = std::exp(-(t * 60.0));
        buf[k] = (float)dk_fma(s, amp, ((double)n * 0.15) * burst);
    }
}

// Noise through a 1200 Hz band-pass (Q 1.2, constant 0 dB peak gain), shaped
// by three bursts 11 ms apart and a longer tail.
void clap(dk_engine *e, float *buf, int32_t len)
{
    const double sr = e->sample_rate;
    const double w0 = 7539.822368615503 / sr;  // 2 pi * 1200 Hz
    const double sn = std::sin(w0);
    const double cs = std::cos(w0);
    const double alpha = sn / 2.4;
    const double a0 = alpha + 1.0;
    const double b0 = alpha / a0;
    const double b2 = -b0;
    const double a1 = (cs * -2.0) / a0;
    const double a2 = (1.0 - alpha) / a0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (int32_t k = 0; k < len; k++) {
        const double t = (double)k / sr;
        const double x = (double)noise(e);
        // The first product is rounded on its own; each later term is fused.
        double p = b2 * x2;
        p = dk_fma(b0, x, p);
        p = dk_fma(-a1, y1, p);
        const double y = dk_fma(-a2, y2, p);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        double burst = 0.0;
        for (int i = 0; i < 3; i++) {
            const double tau = dk_fma(-(double)i, 0.011, t);
            if (tau >= 0.0)
                burst = std::fmax(std::exp(-(tau * 180.0)), burst);
        }
        const double tail = t > 0.022 ? std::exp(-((t - 0.022) * 14.0)) * 0.7 : 0.0;
        buf[k] = (float)(y * std::fmax(tail, burst));
    }
}

// Square bank on 300 Hz mixed with much noise, one high-pass stage, a 3 ms
// attack and a two-second decay.
void crash(dk_engine *e, float *buf, int32_t len)
{
    const double sr = e->sample_rate;
    high_pass hp(0.7f, sr);
    for (int32_t k = 0; k < len; k++) {
        const double t = (double)k / sr;
        const float s = square_bank(t, 300.0);
        const float n = noise(e);
        const float y = hp.step(dk_fmaf(s, 0.5f, n * 0.8f));
        double v = (double)y * std::exp((-t) + (-t));
        if (t < 0.003)
            v = v * (t / 0.003);
        buf[k] = (float)v;
    }
}

// Square bank on 520 Hz with a little noise, one high-pass stage, and a
// 2900 Hz bell sine taken from t directly.
void ride(dk_engine *e, float *buf, int32_t len)
{
    const double sr = e->sample_rate;
    high_pass hp(0.7f, sr);
    for (int32_t k = 0; k < len; k++) {
        const double t = (double)k / sr;
        const float s = square_bank(t, 520.0);
        const float n = noise(e);
        const float y = hp.step(dk_fmaf(s, 0.6f, n * 0.15f));
        const double amp = std::exp(-(t * 3.2));
        const double bell = std::sin(t * 18221.2373908208);  // 2 pi * 2900 Hz
        const double bell_amp = std::exp(-(t * 6.0));
        buf[k] = (float)dk_fma(amp, (double)y, (bell * 0.25) * bell_amp);
    }
}

// Short decaying sine; no noise.
void click(double sr, float *buf, int32_t len, double freq)
{
    const double omega = freq * TWO_PI;
    for (int32_t k = 0; k < len; k++) {
        const double t = (double)k / sr;
        buf[k] = (float)(std::sin(t * omega) * std::exp(-(t * 180.0)));
    }
}

}  // namespace

void normalize(float *buf, int32_t count, float peak)
{
    if (count <= 0)
        return;
    // Only a strictly larger magnitude replaces the maximum, so a NaN element
    // can never become it.
    float m = 0.0f;
    for (int32_t k = 0; k < count; k++) {
        const float mag = std::fabs(buf[k]);
        if (mag > m)
            m = mag;
    }
    if (!(m > 0.0f))
        return;
    const float g = peak / m;
    for (int32_t k = 0; k < count; k++)
        buf[k] *= g;
}

void synthesize(dk_engine *e, int id)
{
    if ((unsigned)id >= DK_NUM_SAMPLES)
        return;
    float *buf = e->sample[id];
    const int32_t len = e->sample_len[id];
    switch (id) {
    case DK_KICK: kick(e, buf, len); break;
    case DK_SNARE: snare(e, buf, len); break;
    case DK_CLOSED_HAT: hat(e, buf, len, 55.0); break;
    case DK_OPEN_HAT: hat(e, buf, len, 7.5); break;
    case DK_HIGH_TOM:
    case DK_MID_TOM:
    case DK_LOW_TOM: tom(e, buf, len, tf[id - DK_HIGH_TOM]); break;
    case DK_CLAP: clap(e, buf, len); break;
    case DK_CRASH: crash(e, buf, len); break;
    case DK_RIDE: ride(e, buf, len); break;
    case DK_CLICK_ACCENT: click(e->sample_rate, buf, len, 1600.0); break;
    case DK_CLICK: click(e->sample_rate, buf, len, 1000.0); break;
    }
    normalize(buf, len, PEAK[id]);
}

// The twelve sample buffers against a model of the recipes written from their
// description, run with this platform's own maths functions (exp, sin, cos,
// pow) so that it holds on every platform, not only where the recorded
// hashes were made. Fused steps use dk_fma / dk_fmaf, whose single rounding
// test_fma.cpp checks.
#include "engine_fixture.h"
#include "exact_fma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Rebuilds the twelve buffers from one generator state and compares them bit for bit with an
// engine's. all() makes them in sample id order through make(), which runs a frame lambda for
// rising k; the lambdas hold phase and filter memory by reference, and draw() advances the one
// rng. Order therefore matters across buffers, across frames and within a frame: one extra draw
// shifts every later noise value.
struct Model {
    double sr;
    uint32_t rng = 0x12345678u;

    float draw()
    {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        // The signed reading puts the noise in -1..1. Converting to float rounds, so states near
        // 0x7FFFFFFF give exactly 1.0.
        return (float)(int32_t)rng * 0x1p-31f;
    }

    double time(int32_t k) const { return (double)k / sr; }

    static float square_bank(double t, double base)
    {
        static const double ratio[6] = {1.0, 1.4471, 1.617, 1.9265, 2.5028, 2.6637};
        float sum = 0.0f;
        for (double rl : ratio) {
            // The grouping is part of the recipe: another order may round differently and flip a
            // square one frame earlier or later. The sum of six +/-1 values is exact, and at t = 0
            // every fraction is 0, giving 1.0.
            const double u = (t * base) * rl;
            sum += (u - std::floor(u)) < 0.5 ? 1.0f : -1.0f;
        }
        return sum / 6.0f;
    }

    struct HighPass {
        float a, x_prev = 0.0f, y = 0.0f;
        // b is the coefficient at 44100 Hz, rescaled to keep the decay per second: at 22050 Hz the
        // exponent is 2, so 0.85 becomes 0.7225.
        HighPass(float b, double sr) : a((float)std::pow((double)b, 44100.0 / sr)) {}
        float operator()(float x)
        {
            // y on the right is still the previous output. With both memories at zero, the first
            // frame gives a * x.
            y = a * ((x + y) - x_prev);
            x_prev = x;
            return y;
        }
    };

    // Makes a buffer of `len` frames with `frame(k, t)` and scales it to `peak`.
    static std::vector<float> make(int32_t len, float peak,
                                   const std::function<float(int32_t, double)> &frame, double sr)
    {
        std::vector<float> b((size_t)len);
        for (int32_t k = 0; k < len; k++)
            b[(size_t)k] = frame(k, (double)k / sr);
        float m = 0.0f;
        for (float v : b)
            if (std::fabs(v) > m)
                m = std::fabs(v);
        // Needs at least one non-zero frame, or this divides by zero. The gain is rounded once and
        // then multiplied in, so the loudest frame may miss `peak` by a rounding.
        const float g = peak / m;
        for (float &v : b)
            v *= g;
        return b;
    }

    std::vector<std::vector<float>> all()
    {
        const double two_pi = 6.283185307179586;
        std::vector<std::vector<float>> out;
        double phi = 0.0;
        out.push_back(make((int32_t)(sr * 0.5), 0.95f, [&](int32_t, double t) {
            // The phase advances before the sine is taken, so frame 0 is not at phase 0. The
            // frequency starts at 110 + 48 = 158 Hz and falls towards 48; at 8000 Hz the first
            // phase is about 0.124.
            phi += (dk_fma(std::exp(-(t * 28.0)), 110.0, 48.0) * two_pi) / sr;
            const float v = (float)(std::sin(phi) * std::exp(-(t * 6.5)));
            // draw() runs only while the condition holds, 32 times at 8000 Hz. Drawing on every
            // frame would change the snare and all noise after it.
            const float c = t < 0.004 ? (draw() * 0.6f) * (float)(1.0 - t / 0.004) : 0.0f;
            return v + c;
        }, sr));
        phi = 0.0;
        HighPass snare_hp(0.85f, sr);
        out.push_back(make((int32_t)(sr * 0.3), 0.8f, [&](int32_t, double t) {
            const double e = std::exp(-(t * 40.0));
            const float n = draw();
            phi += (dk_fma(e, 40.0, 185.0) * two_pi) / sr;
            const float y = snare_hp(n);
            return (float)dk_fma(std::sin(phi) * 0.55, std::exp(-(t * 28.0)),
                                 ((double)y * 0.8) * std::exp(-(t * 16.0)));
        }, sr));
        const double hat_len[2] = {0.09, 0.6}, hat_decay[2] = {55.0, 7.5};
        const float hat_peak[2] = {0.5f, 0.45f};
        for (int h = 0; h < 2; h++) {
            // Declared inside the loop so the open hat starts with cleared filters instead of the
            // closed hat's last state.
            HighPass first(0.6f, sr), second(0.6f, sr);
            out.push_back(make((int32_t)(sr * hat_len[h]), hat_peak[h], [&](int32_t, double t) {
                const float s = square_bank(t, 420.0);
                const float x = dk_fmaf(s, 0.7f, draw() * 0.5f);
                double v = (double)second(first(x)) * std::exp(-(t * hat_decay[h]));
                // The ramp makes frame 0 exactly zero, although the squares and noise are already
                // sounding there.
                if (t < 0.002)
                    v = v * (t / 0.002);
                return (float)v;
            }, sr));
        }
        const int32_t tom_len = (int32_t)(sr * 0.55);
        for (double f : {210.0, 150.0, 105.0}) {
            const double omega = f * two_pi;
            phi = 0.0;
            out.push_back(make(tom_len, 0.8f, [&](int32_t, double t) {
                // The sweep starts at 1.6 times the base frequency, for example 336 Hz for 210.
                // Phase restarts for each tom but the noise runs on, so their noise differs.
                phi += (dk_fma(std::exp(-(t * 18.0)), 0.6, 1.0) * omega) / sr;
                const double s = std::sin(phi);
                const double a = std::exp(-(t * 7.5));
                const float n = draw();
                return (float)dk_fma(s, a, ((double)n * 0.15) * std::exp(-(t * 60.0)));
            }, sr));
        }
        {
            const double w0 = 7539.822368615503 / sr;
            const double alpha = std::sin(w0) / 2.4, a0 = alpha + 1.0;
            // Dividing by a0 here leaves none for the frame loop. b2 = -b0 and there is no x1
            // term, so x1 serves only to delay the input for x2.
            const double b0 = alpha / a0, b2 = -b0;
            const double a1 = (std::cos(w0) * -2.0) / a0, a2 = (1.0 - alpha) / a0;
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            out.push_back(make((int32_t)(sr * 0.4), 0.8f, [&](int32_t, double t) {
                const double x = (double)draw();
                const double y = dk_fma(-a2, y2, dk_fma(-a1, y1, dk_fma(b0, x, b2 * x2)));
                // The older values must move first; otherwise both delays would hold the current
                // frame.
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                double burst = 0.0;
                for (int i = 0; i < 3; i++) {
                    const double tau = dk_fma(-(double)i, 0.011, t);
                    // Bursts start at 0, 11 and 22 ms and the loudest wins. At t = 0.012 the first
                    // has fallen to 0.115 and the second stands at 0.835; without this test the
                    // third would give exp(1.8), about 6.
                    if (tau >= 0.0)
                        burst = std::fmax(std::exp(-(tau * 180.0)), burst);
                }
                const double tail = t > 0.022 ? std::exp(-((t - 0.022) * 14.0)) * 0.7 : 0.0;
                return (float)(y * std::fmax(tail, burst));
            }, sr));
        }
        {
            HighPass hp(0.7f, sr);
            out.push_back(make((int32_t)(sr + sr), 0.5f, [&](int32_t, double t) {
                const float s = square_bank(t, 300.0);
                double v = (double)hp(dk_fmaf(s, 0.5f, draw() * 0.8f)) * std::exp((-t) + (-t));
                if (t < 0.003)
                    v = v * (t / 0.003);
                return (float)v;
            }, sr));
        }
        {
            HighPass hp(0.7f, sr);
            out.push_back(make((int32_t)(sr * 1.3), 0.45f, [&](int32_t, double t) {
                const float s = square_bank(t, 520.0);
                const float y = hp(dk_fmaf(s, 0.6f, draw() * 0.15f));
                // The bell bypasses the high-pass and is zero at t = 0, so frame 0 is filtered
                // squares and noise alone.
                const double bell = std::sin(t * 18221.2373908208);
                return (float)dk_fma(std::exp(-(t * 3.2)), (double)y,
                                     (bell * 0.25) * std::exp(-(t * 6.0)));
            }, sr));
        }
        const int32_t click_len = (int32_t)(sr * 0.03);
        for (double f : {1600.0, 1000.0}) {
            const double omega = f * two_pi;
            out.push_back(make(click_len, 0.35f, [&](int32_t, double t) {
                // The clicks draw no noise, leaving rng where the ride left it.
                return (float)(std::sin(t * omega) * std::exp(-(t * 180.0)));
            }, sr));
        }
        return out;
    }
};

TEST(SynthModel, EveryBufferMatchesTheRecipesBitForBit)
{
    for (double rate : {8000.0, 22050.0, 44100.0, 96000.0}) {
        Engine e = make_engine(rate);
        ASSERT_NE(e, nullptr);
        // Sets sr only; rng keeps its seed. Each rate needs a new model because all() uses up the
        // sequence.
        Model m{rate};
        const std::vector<std::vector<float>> want = m.all();
        ASSERT_EQ(want.size(), (size_t)DK_NUM_SAMPLES);
        for (int id = 0; id < DK_NUM_SAMPLES; id++) {
            ASSERT_EQ(e->sample_len[id], (int32_t)want[(size_t)id].size()) << "rate " << rate << " id " << id;
            size_t differ = 0, first = 0;
            for (size_t k = 0; k < want[(size_t)id].size(); k++) {
                // differ++ runs only on a mismatch, so it counts them all while `first` keeps the
                // earliest. memcmp also tells 0.0 from -0.0, which == would not.
                if (std::memcmp(&e->sample[id][k], &want[(size_t)id][k], sizeof(float)) != 0 && differ++ == 0)
                    first = k;
            }
            EXPECT_EQ(differ, 0u) << "rate " << rate << " id " << id << ": first at frame " << first;
        }
        // Catches stray draws in the clicks, which no later buffer would reveal.
        EXPECT_EQ(e->rng, m.rng) << "rate " << rate;
    }
}

}  // namespace

// Drum sample synthesis: buffer lengths, the shared noise sequence, peak
// levels, silent first frames, reproducibility, normalisation and reference
// hashes of the waveforms.
#include "../golden_maths.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

uint32_t bits_of(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float float_of(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// One step of the 32-bit xorshift with the shift triple 13, 17, 5.
uint32_t xorshift(uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Number of generator steps that lead from `from` to `to`, or -1 when `to`
// is not reached within `limit` steps.
long steps_between(uint32_t from, uint32_t to, long limit)
{
    for (long n = 0; n <= limit; n++) {
        if (from == to)
            return n;
        from = xorshift(from);
    }
    return -1;
}

// FNV-1a over the bit patterns of a buffer, byte by byte, little-endian.
uint32_t fnv1a(const float *buf, int32_t count)
{
    uint32_t h = 0x811C9DC5u;
    for (int32_t k = 0; k < count; k++) {
        const uint32_t w = bits_of(buf[k]);
        for (int s = 0; s < 32; s += 8) {
            h ^= (w >> s) & 0xFFu;
            h *= 0x01000193u;
        }
    }
    return h;
}

// Peak of each buffer after creation, as bit patterns.
const uint32_t PEAK_BITS[DK_NUM_SAMPLES] = {
    0x3F733333, 0x3F4CCCCD, 0x3F000000, 0x3EE66666, 0x3F4CCCCD, 0x3F4CCCCD,
    0x3F4CCCCD, 0x3F4CCCCD, 0x3F000000, 0x3EE66666, 0x3EB33333, 0x3EB33333,
};

TEST(SynthLengths, RateTimesDurationTruncated)
{
    struct Case {
        double rate;
        int32_t len[DK_NUM_SAMPLES];
    };
    const Case cases[] = {
        {8000.0, {4000, 2400, 720, 4800, 4400, 4400, 4400, 3200, 16000, 10400, 240, 240}},
        // 22050 * 0.09 = 1984.5 and the tom and click lengths truncate too.
        {22050.0, {11025, 6615, 1984, 13230, 12127, 12127, 12127, 8820, 44100, 28665, 661, 661}},
        {44100.0, {22050, 13230, 3969, 26460, 24255, 24255, 24255, 17640, 88200, 57330, 1323, 1323}},
        // A fractional rate: only the crash (rate + rate) gains a frame.
        {44100.5, {22050, 13230, 3969, 26460, 24255, 24255, 24255, 17640, 88201, 57330, 1323, 1323}},
        {48000.0, {24000, 14400, 4320, 28800, 26400, 26400, 26400, 19200, 96000, 62400, 1440, 1440}},
    };
    for (const Case &c : cases) {
        Engine e = make_engine(c.rate);
        ASSERT_NE(e, nullptr) << c.rate;
        for (int id = 0; id < DK_NUM_SAMPLES; id++)
            EXPECT_EQ(e->sample_len[id], c.len[id]) << "rate " << c.rate << " id " << id;
    }
}

TEST(SynthNoise, GeneratorFirstStepFromSeed)
{
    // Anchors the helper above to the engine's generator: the seed's first
    // step is a negative state, so the kick's first noise value is about -0.94.
    const uint32_t first = xorshift(0x12345678u);
    EXPECT_EQ(first, 0x87985AA5u);
    EXPECT_EQ((int32_t)first, -2020058459);
    EXPECT_NEAR((float)(int32_t)first * 0x1p-31f, -0.9407, 1e-4);
}

// Builds the buffers one by one as dk_create does and counts the generator
// steps each one takes: the kick draws only while t < 0.004, the clicks never,
// every other sound once per frame, and the sequence runs on across buffers.
TEST(SynthNoise, DrawsPerBuffer)
{
    struct Case {
        double rate;
        long kick_draws;
    };
    const Case cases[] = {
        {8000.0, 32},
        {22050.25, 89},
        {44100.0, 177},
        // Frame 192 has t exactly 0.004 and draws nothing.
        {48000.0, 192},
    };
    for (const Case &c : cases) {
        dk_engine *e = static_cast<dk_engine *>(std::calloc(1, sizeof(dk_engine)));
        ASSERT_NE(e, nullptr);
        e->sample_rate = c.rate;
        e->rng = 0x12345678u;
        for (int id = 0; id < DK_NUM_SAMPLES; id++) {
            e->sample_len[id] = sample_length(c.rate, id);
            e->sample[id] = static_cast<float *>(std::calloc((size_t)e->sample_len[id], sizeof(float)));
            ASSERT_NE(e->sample[id], nullptr);
            const uint32_t before = e->rng;
            synthesize(e, id);
            long expected = e->sample_len[id];
            if (id == DK_KICK)
                expected = c.kick_draws;
            else if (id >= DK_CLICK_ACCENT)
                expected = 0;
            EXPECT_EQ(steps_between(before, e->rng, e->sample_len[id] + 1), expected)
                << "rate " << c.rate << " id " << id;
        }
        dk_destroy(e);
    }
}

TEST(SynthLevels, PeakAndFiniteValues)
{
    for (double rate : {8000.0, 22050.25, 44100.0, 384000.0}) {
        Engine e = make_engine(rate);
        ASSERT_NE(e, nullptr);
        for (int id = 0; id < DK_NUM_SAMPLES; id++) {
            const float *buf = e->sample[id];
            float m = 0.0f;
            int32_t bad = 0;
            for (int32_t k = 0; k < e->sample_len[id]; k++) {
                if (!std::isfinite(buf[k]))
                    bad++;
                m = std::fmax(m, std::fabs(buf[k]));
            }
            EXPECT_EQ(bad, 0) << "rate " << rate << " id " << id;
            // Within one float rounding of the target level.
            const float peak = float_of(PEAK_BITS[id]);
            EXPECT_LE(std::fabs(m - peak), std::nextafter(peak, 1.0f) - peak)
                << "rate " << rate << " id " << id << " peak " << m;
        }
    }
}

TEST(SynthLevels, FirstFrames)
{
    // 0: exactly zero (attack ramps and sines start at 0); 1: non-zero
    // (noise from the first frame); -1: negative (the kick's first noise
    // value outweighs its sine).
    const int expect[DK_NUM_SAMPLES] = {-1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0};
    for (double rate : {8000.0, 44100.0}) {
        Engine e = make_engine(rate);
        ASSERT_NE(e, nullptr);
        for (int id = 0; id < DK_NUM_SAMPLES; id++) {
            const float v = e->sample[id][0];
            if (expect[id] == 0)
                EXPECT_EQ(bits_of(v), 0u) << "rate " << rate << " id " << id;
            else if (expect[id] > 0)
                EXPECT_NE(v, 0.0f) << "rate " << rate << " id " << id;
            else
                EXPECT_LT(v, 0.0f) << "rate " << rate << " id " << id;
            // Zero frames must not stay zero: the buffer holds a sound.
            EXPECT_NE(e->sample[id][1], 0.0f) << "rate " << rate << " id " << id;
        }
    }
}

TEST(SynthReproducible, SameRateGivesIdenticalBuffers)
{
    Engine a = make_engine(44100.0);
    ASSERT_NE(a, nullptr);
    // An engine at another rate in between must not disturb the next one.
    {
        Engine other = make_engine(8000.0);
        ASSERT_NE(other, nullptr);
    }
    Engine b = make_engine(44100.0);
    ASSERT_NE(b, nullptr);
    for (int id = 0; id < DK_NUM_SAMPLES; id++) {
        ASSERT_EQ(a->sample_len[id], b->sample_len[id]);
        EXPECT_EQ(std::memcmp(a->sample[id], b->sample[id], sizeof(float) * (size_t)a->sample_len[id]), 0)
            << "id " << id;
    }
    EXPECT_EQ(a->rng, b->rng);
}

// Hashes of every buffer's bit patterns. They were produced by a separate
// model of the recipes (exact rational arithmetic for every fused step,
// explicit single-precision rounding elsewhere) on the same libm (glibc 2.36)
// and agree with this build bit for bit; a different maths library may change
// last bits through exp, sin, cos and pow; there test_synth_model.cpp's model,
// run with that library, is the reference.
TEST(SynthReference, BufferHashes)
{
    if (!RECORDED_MATHS)
        GTEST_SKIP() << "hashes recorded with x86-64 glibc; SynthModel checks this platform";
    struct Case {
        double rate;
        uint32_t hash[DK_NUM_SAMPLES];
    };
    const Case cases[] = {
        {8000.0, {0x05661D89, 0x12B22EC5, 0x294DED05, 0x24CFC533, 0xA7197F7F, 0x924804DB,
                  0xDAB4D4DE, 0xA2AF65D3, 0x8CCE6368, 0x2F3FD129, 0xD5E7CA0C, 0xA65556EE}},
        {44100.0, {0x7B1898EF, 0xC04FBFFC, 0x56EA2FFB, 0x92426670, 0x729CBC1B, 0x4D1CEDC8,
                   0x2BF0FAEB, 0x81B98886, 0xCB7E539B, 0x80F033FF, 0xA969EF63, 0x44690030}},
    };
    for (const Case &c : cases) {
        Engine e = make_engine(c.rate);
        ASSERT_NE(e, nullptr);
        for (int id = 0; id < DK_NUM_SAMPLES; id++)
            EXPECT_EQ(fnv1a(e->sample[id], e->sample_len[id]), c.hash[id])
                << std::hex << "rate " << c.rate << " id " << std::dec << id;
    }
}

TEST(SynthNormalize, ScalesLargestMagnitudeToPeak)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float sentinel = 7.0f;
    struct Case {
        std::vector<float> in;
        int32_t count;
        float peak;
        std::vector<float> out;
    };
    const Case cases[] = {
        // Negative maximum: its sign stays, g = 0.8f / 2.0f.
        {{0.5f, -2.0f, 1.0f}, 3, 0.8f, {0.2f, -0.8f, 0.4f}},
        // A NaN never becomes the maximum, wherever it stands.
        {{nan, 1.0f, -0.25f}, 3, 0.5f, {nan, 0.5f, -0.125f}},
        {{1.0f, -0.25f, nan}, 3, 0.5f, {0.5f, -0.125f, nan}},
        // All zero: nothing to scale.
        {{0.0f, -0.0f, 0.0f}, 3, 0.5f, {0.0f, -0.0f, 0.0f}},
        // Only the first `count` values are read and written.
        {{0.25f, 0.5f, 100.0f}, 2, 0.25f, {0.125f, 0.25f, 100.0f}},
        {{0.25f, 0.5f}, 0, 0.25f, {0.25f, 0.5f}},
        {{0.25f, 0.5f}, -1, 0.25f, {0.25f, 0.5f}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const Case &c = cases[i];
        std::vector<float> buf = c.in;
        buf.push_back(sentinel);
        normalize(buf.data(), c.count, c.peak);
        for (size_t k = 0; k < c.out.size(); k++)
            EXPECT_EQ(bits_of(buf[k]), bits_of(c.out[k])) << "case " << i << " frame " << k;
        EXPECT_EQ(buf.back(), sentinel) << "case " << i;
    }
}

}  // namespace

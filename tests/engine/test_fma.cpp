// Fused multiply-adds round once on every platform: dk_fma / dk_fmaf (what the
// synthesis, the mixer and the drawing call) and the portable versions behind
// them where the C library rounds twice. The hard cases are products whose
// exact sum lies a hair beside a halfway point: rounding first to a wider
// format (or rounding the product and then the sum) lands on the halfway
// point and then ties to even, the wrong way.
#include "exact_fma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

struct DoubleCase {
    double a, b, c, want;
};
struct FloatCase {
    float a, b, c, want;
};

const DoubleCase DOUBLE_CASES[] = {
    // Exact value 1 + 2^-53 + a tiny positive rest: rounds up; through an
    // 80-bit intermediate it becomes the tie 1 + 2^-53 and rounds to 1.
    {0x1.ffffffa57d867p-54, 0x1.0000002d413cdp+0, 1.0, 0x1.0000000000001p+0},
    {-0x1.ffffffa57d867p-54, 0x1.0000002d413cdp+0, -1.0, -0x1.0000000000001p+0},
    // (1 + 2^-30)(1 - 2^-30) - 1 = -2^-60: a rounded product would give 0.
    {0x1.00000004p+0, 0x1.fffffff8p-1, -1.0, -0x1p-60},
    // The error term of a square: a*a - round(a*a).
    {0x1.6a09e667f3bcdp+0, 0x1.6a09e667f3bcdp+0, -0x1.0000000000001p+1, -0x1.898208143bbaep-53},
    // Signed zeros and special values pass through as IEEE says.
    {1.0, -0.0, 0.0, 0.0},
    {-1.0, 0.0, -0.0, -0.0},
    {std::numeric_limits<double>::infinity(), 2.0, -1.0, std::numeric_limits<double>::infinity()},
    // Values of the size the synthesis uses (envelope * 110 + 48).
    {0.1, 110.0, 48.0, 0x1.d8p+5},
};

const FloatCase FLOAT_CASES[] = {
    // Exact value 1 + 2^-24 + 2^-60: the double sum is the tie 1 + 2^-24,
    // which then rounds to 1 instead of up.
    {0x1.ffe002p-25f, 0x1.002p+0f, 1.0f, 0x1.000002p+0f},
    {-0x1.ffe002p-25f, 0x1.002p+0f, -1.0f, -0x1.000002p+0f},
    {0x1.000002p+0f, 0x1.fffffcp-1f, -1.0f, -0x1p-46f},
    // A result in the subnormal range rounds once, at the subnormal's bit.
    {0x1.000002p-75f, 0x1.8p-75f, 0.0f, 0x1p-149f},
    {1.0f, -0.0f, 0.0f, 0.0f},
    {-1.0f, 0.0f, -0.0f, -0.0f},
};

template <class T> bool same_bits(T x, T y)
{
    if (std::isnan(x) || std::isnan(y))
        return std::isnan(x) && std::isnan(y);
    return std::memcmp(&x, &y, sizeof x) == 0;
}

TEST(ExactFma, HardCasesRoundOnce)
{
    for (const DoubleCase &c : DOUBLE_CASES) {
        EXPECT_TRUE(same_bits(dk_fma(c.a, c.b, c.c), c.want))
            << std::hexfloat << c.a << " * " << c.b << " + " << c.c << " = " << dk_fma(c.a, c.b, c.c);
        EXPECT_TRUE(same_bits(dk_soft_fma(c.a, c.b, c.c), c.want))
            << std::hexfloat << c.a << " * " << c.b << " + " << c.c << " = " << dk_soft_fma(c.a, c.b, c.c);
    }
    for (const FloatCase &c : FLOAT_CASES) {
        EXPECT_TRUE(same_bits(dk_fmaf(c.a, c.b, c.c), c.want))
            << std::hexfloat << c.a << " * " << c.b << " + " << c.c << " = " << dk_fmaf(c.a, c.b, c.c);
        EXPECT_TRUE(same_bits(dk_soft_fmaf(c.a, c.b, c.c), c.want))
            << std::hexfloat << c.a << " * " << c.b << " + " << c.c << " = " << dk_soft_fmaf(c.a, c.b, c.c);
    }
}

// The correctly rounded float of p + c (p a product of two floats, exact in a
// double), worked out independently: the exact sum as hi + lo (TwoSum), hi
// rounded to float, then moved one step where lo decides a tie or a crossing.
// Sets *hard when the case is one that rounding hi alone gets wrong.
float reference_fmaf(double p, float c, bool *hard)
{
    const double hi = p + (double)c;
    const double bb = hi - p;
    const double lo = (p - (hi - bb)) + ((double)c - bb);
    float r = (float)hi;
    const double d = hi - (double)r;  // exact: r is the float nearest to hi
    const float up = std::nextafter(r, 1e30f), down = std::nextafter(r, -1e30f);
    const double half_up = ((double)up - (double)r) / 2, half_down = ((double)r - (double)down) / 2;
    *hard = false;
    if (d == half_up && lo != 0.0) {
        *hard = true;
        if (lo > 0.0)
            r = up;
    } else if (-d == half_down && lo != 0.0) {
        *hard = true;
        if (lo < 0.0)
            r = down;
    }
    return r;
}

uint64_t xorshift64(uint64_t &s)
{
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

// Two families of operands checked against the reference: c close to -a*b
// (heavy cancellation), and the family the hard cases above come from,
// x = (1 - i 2^-24) 2^(e-24), y = 1 + j 2^-23, z = 2^e with i near 2j, whose
// exact sum sits beside the halfway point 2^e (1 + 2^-24). The double
// versions must agree with each other on the same operands.
TEST(ExactFma, GeneratedOperandsMatchAnIndependentReference)
{
    uint64_t s = 0x9E3779B97F4A7C15ull;
    int hard_cases = 0;
    auto check = [&](float a, float b, float c) {
        bool hard = false;
        const float want = reference_fmaf((double)a * (double)b, c, &hard);
        hard_cases += hard;
        ASSERT_TRUE(same_bits(dk_soft_fmaf(a, b, c), want)) << std::hexfloat << a << " " << b << " " << c;
        ASSERT_TRUE(same_bits(dk_fmaf(a, b, c), want)) << std::hexfloat << a << " " << b << " " << c;
        ASSERT_TRUE(same_bits(dk_soft_fma((double)a, (double)b, (double)c),
                              dk_fma((double)a, (double)b, (double)c)))
            << std::hexfloat << a << " " << b << " " << c;
    };
    for (int n = 0; n < 100000; n++) {
        const float a = std::ldexp(1.0f + (float)(xorshift64(s) % (1u << 23)) / 8388608.0f,
                                   (int)(xorshift64(s) % 40) - 20);
        const float b = std::ldexp(1.0f + (float)(xorshift64(s) % (1u << 23)) / 8388608.0f,
                                   (int)(xorshift64(s) % 40) - 20);
        float c = -(float)((double)a * (double)b);
        const int nudge = (int)(xorshift64(s) % 7) - 3;
        for (int k = 0; k < std::abs(nudge); k++)
            c = std::nextafter(c, nudge > 0 ? 1e30f : -1e30f);
        check(xorshift64(s) & 1 ? a : -a, b, xorshift64(s) & 1 ? c : std::ldexp(c, -5));
    }
    for (int j = 1; j < 8192; j++) {
        for (int i = 2 * j - 3; i <= 2 * j + 1; i++) {
            if (i <= 0)
                continue;
            const int e = (int)(xorshift64(s) % 60) - 30;
            const float x = std::ldexp(1.0f - (float)i / 16777216.0f, e - 24);
            const float y = 1.0f + (float)j / 8388608.0f;
            const float z = std::ldexp(1.0f, e);
            check(x, y, z);
            check(-x, y, -z);
        }
    }
    EXPECT_GT(hard_cases, 10);  // the family really holds cases a double sum gets wrong
}

}  // namespace

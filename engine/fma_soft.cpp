// Portable correctly rounded fused multiply-adds, for C libraries whose fma
// rounds twice. Only round-to-nearest binary64 arithmetic is used; the build
// never contracts (-ffp-contract=off), so every operation below rounds once.
#include "exact_fma.h"

#include <cfloat>
#include <cstdint>
#include <cstring>

namespace {

struct pair {
    double hi, lo;  // hi + lo exactly
};

pair two_sum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    const double e = (a - (s - bb)) + (b - bb);
    return {s, e};
}

// Veltkamp split into two halves of 26 bits each.
pair split(double a)
{
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

pair two_prod(double a, double b)
{
    const double p = a * b;
    const pair x = split(a), y = split(b);
    const double e = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
    return {p, e};
}

bool odd(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits & 1u;
}

// a + b rounded to odd: the nearest value, moved one step towards the exact
// sum when it is inexact and its last bit is even. A later rounding to fewer
// bits is then correct, as if the exact sum had been rounded once.
double add_round_to_odd(double a, double b)
{
    const pair s = two_sum(a, b);
    if (s.lo == 0.0 || odd(s.hi))
        return s.hi;
    return std::nextafter(s.hi, s.lo > 0.0 ? DBL_MAX : -DBL_MAX);
}

}  // namespace

float dk_soft_fmaf(float a, float b, float c)
{
    // The product of two floats is exact in a double, and so is its error-free
    // sum with a float (no overflow or underflow in double range); rounding
    // that sum to odd keeps 53 bits, enough for one correct final rounding to
    // 24 bits, subnormal results included.
    const double p = (double)a * (double)b;
    if (!std::isfinite(p) || !std::isfinite(c))
        return (float)(p + (double)c);
    return (float)add_round_to_odd(p, (double)c);
}

double dk_soft_fma(double a, double b, double c)
{
    // Boldo and Melquiond: (uh + ul) = a * b exactly, (th + tl) = c + uh
    // exactly, v = tl + ul rounded to odd, result th + v rounded to nearest.
    // The splitting needs the product and its error term to stay clear of
    // overflow and of the subnormal range; operands at the far ends of the
    // exponent range (never met by the sound or the picture) go to the C
    // library instead.
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || a == 0.0 || b == 0.0)
        return std::fma(a, b, c);
    int ea, eb, ec = 0;
    std::frexp(a, &ea);
    std::frexp(b, &eb);
    if (c != 0.0)
        std::frexp(c, &ec);
    if (ea > 500 || eb > 500 || ea < -450 || eb < -450 || ea + eb < -900 || ec > 1000)
        return std::fma(a, b, c);
    const pair u = two_prod(a, b);
    const pair t = two_sum(c, u.hi);
    const double v = add_round_to_odd(t.lo, u.lo);
    return t.hi + v;
}

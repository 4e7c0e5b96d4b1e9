// Fused multiply-add, rounded once: dk_fma and dk_fmaf are what the synthesis,
// the mixer and the drawing code call wherever a multiply and an add are
// fused. Where the C library's fma/fmaf are exact (a build-time check runs
// them on cases that double rounding gets wrong) they are used directly and
// inline, so the processor's instruction is taken when the code is compiled
// for it; elsewhere the build defines DK_SOFT_FMA and the portable versions
// below stand in.
#pragma once

#include <cmath>

// Exact on any IEEE binary64 machine with round-to-nearest arithmetic:
// products by Veltkamp/Dekker splitting, sums by TwoSum, and one rounding to
// odd before the final rounding. (Operands at the far ends of the exponent
// range fall back to the C library; see fma_soft.cpp.)
double dk_soft_fma(double a, double b, double c);
float dk_soft_fmaf(float a, float b, float c);

#if defined(DK_SOFT_FMA)
inline double dk_fma(double a, double b, double c) { return dk_soft_fma(a, b, c); }
inline float dk_fmaf(float a, float b, float c) { return dk_soft_fmaf(a, b, c); }
#else
inline double dk_fma(double a, double b, double c) { return std::fma(a, b, c); }
inline float dk_fmaf(float a, float b, float c) { return std::fmaf(a, b, c); }
#endif

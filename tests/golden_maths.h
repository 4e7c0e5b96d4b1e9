// Digests of rendered sound were recorded on x86-64 with glibc, and they
// depend on its maths functions (exp, sin, cos, pow, tanhf), which the engine
// calls. Other C libraries and other processors may differ in last bits, so
// there the tests compare against a reference computed in the same process
// with the platform's own functions instead.
#pragma once

#include <climits>  // any C library header: defines __GLIBC__ under glibc

#if defined(__x86_64__) && defined(__GLIBC__)
constexpr bool RECORDED_MATHS = true;
#else
constexpr bool RECORDED_MATHS = false;
#endif

/* Exits 0 when the C library's fma and fmaf round once on cases that a
 * double rounding (through a wider format) or two roundings get wrong. */
#include <math.h>

int main(void)
{
    volatile double a = 0x1.ffffffa57d867p-54, b = 0x1.0000002d413cdp+0, c = 1.0;
    volatile double d = 0x1.00000004p+0, e = 0x1.fffffff8p-1, g = -1.0;
    volatile float x = 0x1.ffe002p-25f, y = 0x1.002p+0f, z = 1.0f;
    volatile float u = 0x1.000002p+0f, v = 0x1.fffffcp-1f, w = -1.0f;
    /* From the generated family of the engine's fma test: the WebAssembly C
     * library's fmaf returns the next float up here. */
    volatile float p = 0x1.ffc856p-54f, q = 0x1.001bd8p+0f, r = 0x1p-29f;
    int ok = 1;
    ok = ok && fma(a, b, c) == 0x1.0000000000001p+0;
    ok = ok && fma(-a, b, -c) == -0x1.0000000000001p+0;
    ok = ok && fma(d, e, g) == -0x1p-60;
    ok = ok && fmaf(x, y, z) == 0x1.000002p+0f;
    ok = ok && fmaf(-x, y, -z) == -0x1.000002p+0f;
    ok = ok && fmaf(u, v, w) == -0x1p-46f;
    ok = ok && fmaf(p, q, r) == 0x1p-29f;
    ok = ok && fmaf(-p, q, -r) == -0x1p-29f;
    return ok ? 0 : 1;
}

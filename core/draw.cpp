// Software drawing into the static framebuffer: clipped rectangle fills and
// outlines, scaled 8x8 bitmap text and a per-channel colour blend. The
// primitives keep no state and write pixel words straight into fb; anything
// that reaches outside the 640x480 picture is clipped away.
#include "core.h"
#include "exact_fma.h"

#include <algorithm>
#include <cmath>

uint32_t fb[FB_W * FB_H];

namespace {

constexpr int SMALL_SPAN = 4;  // widths filled with plain stores

// Fills the half-open rectangle [x0, x1) x [y0, y1) after clipping it to the
// picture. The bounds are 64-bit so that sums of far-out coordinates and
// sizes cannot overflow.
void fill_clipped(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t colour)
{
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, FB_W);
    y1 = std::min<int64_t>(y1, FB_H);
    if (x0 >= x1 || y0 >= y1)
        return;
    const int span = static_cast<int>(x1 - x0);
    uint32_t *row = fb + y0 * FB_W + x0;
    if (span <= SMALL_SPAN) {
        // Step lines, triangle runs, font blocks: a few stores a row, no set-up.
        for (int64_t y = y0; y < y1; ++y, row += FB_W)
            for (int k = 0; k < span; ++k)
                row[k] = colour;
        return;
    }
    // Four vector stores a turn rather than std::fill_n's one: the clear and
    // the panels are most of a frame, and a store a turn holds the loop to
    // one store a cycle where the machine could retire two.
    for (int64_t y = y0; y < y1; ++y, row += FB_W) {
#pragma GCC unroll 4
        for (int k = 0; k < span; ++k)
            row[k] = colour;
    }
}

constexpr unsigned char GLYPH_REPLACEMENT = '?';  // shown for bytes 128..255

}  // namespace

void fill_rect(int x, int y, int w, int h, uint32_t colour)
{
    fill_clipped(x, y, int64_t{x} + w, int64_t{y} + h, colour);
}

void frame_rect(int x, int y, int w, int h, int thickness, uint32_t colour)
{
    if (thickness <= 0)
        return;
    const int64_t x1 = int64_t{x} + w;
    const int64_t y1 = int64_t{y} + h;
    fill_clipped(x, y, x1, int64_t{y} + thickness, colour);   // top
    fill_clipped(x, y1 - thickness, x1, y1, colour);          // bottom
    fill_clipped(x, y, int64_t{x} + thickness, y1, colour);   // left
    fill_clipped(x1 - thickness, y, x1, y1, colour);          // right
}

void text(const char *msg, int x, int y, int scale, uint32_t colour)
{
    if (scale <= 0)
        return;
    const int64_t s = scale;
    const int64_t cell = 8 * s;
    int64_t pen = x;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(msg); *p; ++p, pen += cell) {
        const unsigned char code = *p < 128 ? *p : GLYPH_REPLACEMENT;
        const unsigned char *glyph = font8x8_basic[code];
        // A glyph cell wholly outside the picture draws nothing.
        if (pen >= FB_W || pen + cell <= 0 || y >= FB_H || y + cell <= 0)
            continue;
        const bool inside = pen >= 0 && pen + cell <= FB_W && y >= 0 && y + cell <= FB_H;
        for (int i = 0; i < 8; ++i) {
            unsigned bits = glyph[i];
            const int64_t top = y + i * s;
            while (bits) {
                const int j = __builtin_ctz(bits);
                bits &= bits - 1;
                const int64_t left = pen + j * s;
                if (inside && scale == 1) {
                    fb[top * FB_W + left] = colour;
                } else if (inside && scale == 2) {
                    uint32_t *p = fb + top * FB_W + left;
                    p[0] = p[1] = p[FB_W] = p[FB_W + 1] = colour;
                } else {
                    fill_clipped(left, top, left + s, top + s, colour);
                }
            }
        }
    }
}

uint32_t mixc(uint32_t a, uint32_t b, float t)
{
    const float u = 1.0f - t;
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const float ca = static_cast<float>((a >> shift) & 0xFF);
        const float cb = static_cast<float>((b >> shift) & 0xFF);
        const float bt = cb * t;
        // One rounding for u * ca + bt, then truncation toward zero.
        float v = dk_fmaf(u, ca, bt);
        // Keeps a blend outside 0..1 (or NaN) inside its own channel.
        if (!(v >= 0.0f))
            v = 0.0f;
        if (v > 255.0f)
            v = 255.0f;
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

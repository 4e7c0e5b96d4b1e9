// Framebuffer primitives: fills, outlines, bitmap text, colour blends and the
// glyph table. Each drawing case is compared pixel by pixel with a naive
// picture of what should be there, over the whole framebuffer, so a stray
// write anywhere (a wrapped row, an unclipped edge) fails the case.
#include "draw_helpers.h"

#include <climits>
#include <vector>

namespace {

// Has to differ from SENTINEL, or a picture painted in this colour would match a framebuffer that
// was never drawn on.
constexpr uint32_t INK = 0x00123456;

// The check glyphs, transcribed independently of the table.
constexpr unsigned char GLYPH_A[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
constexpr unsigned char GLYPH_0[8] = {0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00};
constexpr unsigned char GLYPH_Q[8] = {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00};

// An expected picture: sentinel everywhere, painted one pixel at a time.
struct Picture {
    // Must equal what fill_sentinel() leaves in fb, so that a picture with nothing painted on it
    // demands a framebuffer with no write at all.
    std::vector<uint32_t> p = std::vector<uint32_t>(FB_W * FB_H, SENTINEL);
    void set(long x, long y, uint32_t c)
    {
        // Clips by coordinate rather than by index: x = FB_W would pass an index check and land on
        // column 0 of the next row, the very wrapped write these tests look for.
        if (x >= 0 && x < FB_W && y >= 0 && y < FB_H)
            p[y * FB_W + x] = c;
    }
    // Inclusive column and row ranges.
    void rect(long x0, long y0, long x1, long y1, uint32_t c)
    {
        // A range whose end lies before its start paints nothing. The loops run unclipped and
        // leave the edges to set().
        for (long y = y0; y <= y1; ++y)
            for (long x = x0; x <= x1; ++x)
                set(x, y, c);
    }
    // Bit 0 of a row byte is the leftmost column, so 0x0C inks columns 2 and 3. Every bit grows
    // into a scale x scale block: at scale 2, offsets j = 4..7 divide down to bits 2 and 3. For a
    // scale of zero or less the loops never start, so nothing is divided by zero.
    void glyph(const unsigned char *g, int x, int y, int scale, uint32_t c)
    {
        for (int i = 0; i < 8 * scale; ++i)
            for (int j = 0; j < 8 * scale; ++j)
                if (g[i / scale] >> (j / scale) & 1)
                    set(x + j, y + i, c);
    }
};

::testing::AssertionResult fb_equals(const Picture &want)
{
    int diffs = 0, fx = -1, fy = -1;
    for (int i = 0; i < FB_W * FB_H; ++i)
        if (fb[i] != want.p[i]) {
            // All mismatches are counted, but only the first in row order is located, which is the
            // top left one of a stray shape.
            if (diffs++ == 0) {
                fx = i % FB_W;
                fy = i / FB_W;
            }
        }
    if (diffs == 0)
        return ::testing::AssertionSuccess();
    // std::hex comes after the count and the coordinates, so those print in decimal and just the
    // two colours in hex.
    return ::testing::AssertionFailure()
           << diffs << " pixels differ; first at (" << fx << "," << fy << "): got " << std::hex
           << fb[fy * FB_W + fx] << ", expected " << want.p[fy * FB_W + fx];
}

}  // namespace

TEST(DrawFont, CheckGlyphsAndBlankCodes)
{
    EXPECT_EQ(0, std::memcmp(font8x8_basic[(int)'A'], GLYPH_A, 8));
    EXPECT_EQ(0, std::memcmp(font8x8_basic[(int)'0'], GLYPH_0, 8));
    EXPECT_EQ(0, std::memcmp(font8x8_basic[(int)'?'], GLYPH_Q, 8));
    const unsigned char blank[8] = {};
    for (int c = 0; c <= 32; ++c)
        EXPECT_EQ(0, std::memcmp(font8x8_basic[c], blank, 8)) << "code " << c;
    EXPECT_EQ(0, std::memcmp(font8x8_basic[127], blank, 8));
    // Every printable code from '!' to '~' has ink.
    for (int c = 33; c < 127; ++c) {
        // ORs the eight rows together: the result is non-zero as soon as one pixel of the glyph is
        // set.
        int ink = 0;
        for (int i = 0; i < 8; ++i)
            ink |= font8x8_basic[c][i];
        EXPECT_NE(ink, 0) << "code " << c;
    }
}

TEST(DrawText, SingleGlyphSetsExactlyItsInk)
{
    fill_sentinel();
    text("A", 0, 0, 1, INK);
    Picture want;
    want.glyph(GLYPH_A, 0, 0, 1, INK);
    EXPECT_TRUE(fb_equals(want));
    // The spelled-out rows: row 0 is columns 2 and 3, row 4 columns 0..5, row 7 empty.
    EXPECT_TRUE(rect_is(2, 0, 3, 0, INK));
    EXPECT_EQ(px(1, 0), SENTINEL);
    EXPECT_EQ(px(4, 0), SENTINEL);
    EXPECT_TRUE(rect_is(0, 4, 5, 4, INK));
    EXPECT_EQ(px(6, 4), SENTINEL);
    EXPECT_TRUE(rect_is(0, 7, 7, 7, SENTINEL));
}

TEST(DrawText, PlacementScaleMappingAndClipping)
{
    struct Glyph {
        const unsigned char *g;
        int x;
    };
    struct Case {
        const char *what;
        const char *msg;
        int x, y, scale;
        std::vector<Glyph> glyphs;  // expected glyphs, all on row y
    };
    // Each glyph advances the pen by 8 * scale: "AAA" from 630 puts pens at 630, 638 and 646, so
    // the second glyph keeps two columns and the third none. "A" at y = 476 and scale 2 keeps rows
    // 476..479, its first two glyph rows doubled. The "far outside" pen lies so close to INT_MAX
    // that adding one 16-pixel advance no longer fits an int. "\xC9" and "A" are separate literals
    // because a hex escape would swallow the A as another digit.
    const Case cases[] = {
        {"scale 2 blocks, 16-pixel advance", "A0", 10, 20, 2, {{GLYPH_A, 10}, {GLYPH_0, 26}}},
        {"scale 3", "?", 100, 100, 3, {{GLYPH_Q, 100}}},
        {"high byte shows '?'", "\xC9" "A", 40, 40, 1, {{GLYPH_Q, 40}, {GLYPH_A, 48}}},
        {"control byte advances the pen", "\x01" "A", 40, 40, 1, {{GLYPH_A, 48}}},
        {"space advances the pen", " 0", 40, 40, 2, {{GLYPH_0, 56}}},
        {"cut at the right edge", "AAA", 630, 200, 1, {{GLYPH_A, 630}, {GLYPH_A, 638}}},
        {"scaled, cut at the right edge", "A", 630, 200, 2, {{GLYPH_A, 630}}},
        {"left half lost", "A0", -4, 200, 1, {{GLYPH_A, -4}, {GLYPH_0, 4}}},
        {"cut at the bottom", "A", 300, 476, 2, {{GLYPH_A, 300}}},
        {"cut at the top", "A", 300, -5, 1, {{GLYPH_A, 300}}},
        {"wholly outside", "AAAA", 700, 10, 1, {}},
        {"far outside", "A", INT_MAX - 4, INT_MIN + 2, 2, {}},
        {"scale 0 draws nothing", "A0?", 10, 10, 0, {}},
        {"negative scale draws nothing", "A0?", 10, 10, -2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fill_sentinel();
        text(c.msg, c.x, c.y, c.scale, INK);
        Picture want;
        for (const Glyph &g : c.glyphs)
            want.glyph(g.g, g.x, c.y, c.scale, INK);
        EXPECT_TRUE(fb_equals(want));
    }
}

TEST(DrawText, LeavesUnsetPixelsAlone)
{
    // A background other than the sentinel shows that text() paints ink only and has no background
    // colour: row 0 of the A leaves column 0 as it was and sets column 2.
    for (uint32_t &p : fb)
        p = 0x00445566;
    text("A", 0, 0, 1, INK);
    EXPECT_EQ(px(0, 0), 0x00445566u);
    EXPECT_EQ(px(2, 0), INK);
}

TEST(DrawFillRect, ClipsToThePicture)
{
    struct Case {
        int x, y, w, h;
        bool drawn;
        int x0, y0, x1, y1;  // inclusive, when drawn
    };
    // The far edge is x + w, exclusive: -5 with width 10 keeps columns 0..4, and -100 with width
    // 200 keeps 0..99. The cases with INT_MIN and INT_MAX sit at the ends of the int range; in the
    // last one x + w does not fit an int, yet nothing may be drawn.
    const Case cases[] = {
        {10, 20, 5, 3, true, 10, 20, 14, 22},
        {-5, -5, 10, 10, true, 0, 0, 4, 4},
        {635, 475, 100, 100, true, 635, 475, 639, 479},
        {-100, 10, 200, 1, true, 0, 10, 99, 10},
        {0, 0, 640, 480, true, 0, 0, 639, 479},
        {INT_MIN, -3, INT_MAX, 4, false, 0, 0, 0, 0},  // ends at column -1
        {INT_MIN, 0, -1, 5, false, 0, 0, 0, 0},
        {0, 0, 0, 10, false, 0, 0, 0, 0},
        {0, 0, 10, -1, false, 0, 0, 0, 0},
        {640, 0, 5, 5, false, 0, 0, 0, 0},
        {0, 480, 5, 5, false, 0, 0, 0, 0},
        {-5, 0, 5, 5, false, 0, 0, 0, 0},
        {INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX, false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "fill_rect(" << c.x << ", " << c.y << ", " << c.w
                                          << ", " << c.h << ")");
        fill_sentinel();
        fill_rect(c.x, c.y, c.w, c.h, INK);
        Picture want;
        if (c.drawn)
            want.rect(c.x0, c.y0, c.x1, c.y1, INK);
        EXPECT_TRUE(fb_equals(want));
    }
}

TEST(DrawFrameRect, BandsInsideTheRectangleOnly)
{
    fill_sentinel();
    // Inclusive corners follow from x + w - 1 and y + h - 1: 24 + 592 - 1 = 615 and 58 + 46 - 1 =
    // 103.
    frame_rect(24, 58, 592, 46, 1, INK);
    Picture want;
    want.rect(24, 58, 615, 58, INK);
    want.rect(24, 103, 615, 103, INK);
    want.rect(24, 58, 24, 103, INK);
    want.rect(615, 58, 615, 103, INK);
    EXPECT_TRUE(fb_equals(want));

    fill_sentinel();
    // The left and top bands cover -10..-9 and vanish; the right and bottom ones cover 8..9 and
    // stay, cut off at column and row 0.
    frame_rect(-10, -10, 20, 20, 2, INK);
    Picture clipped;
    clipped.rect(0, 8, 9, 9, INK);
    clipped.rect(8, 0, 9, 9, INK);
    EXPECT_TRUE(fb_equals(clipped));

    fill_sentinel();
    frame_rect(100, 100, 17, 30, 2, INK);
    Picture cursor;
    cursor.rect(100, 100, 116, 101, INK);
    cursor.rect(100, 128, 116, 129, INK);
    cursor.rect(100, 100, 101, 129, INK);
    cursor.rect(115, 100, 116, 129, INK);
    EXPECT_TRUE(fb_equals(cursor));

    // A thickness of zero or less must leave the framebuffer untouched rather than fill or invert
    // the bands.
    for (int t : {0, -3}) {
        fill_sentinel();
        frame_rect(10, 10, 50, 50, t, INK);
        EXPECT_TRUE(fb_equals(Picture{})) << "thickness " << t;
    }
}

TEST(DrawMixc, BlendsPerChannelWithOneRounding)
{
    struct Case {
        uint32_t a, b;
        float t;
        uint32_t want;
    };
    // Channels are truncated, not rounded to nearest: 0 to 255 at one half is 127.5 and gives
    // 0x7F, and 0xD2 to 0xFF is 232.5 and gives 0xE8.
    const Case cases[] = {
        {COL_BG, 0xFFFFFF, 0.0f, COL_BG},
        {0x000000, 0xFFFFFF, 0.5f, 0x7F7F7F},
        {0x000000, 0xFFFFFF, 1.0f, 0xFFFFFF},
        {0xFF101216, 0xEE3DBB80, 0.0f, 0x101216},  // top bytes carry no colour
        {0xFF101216, 0xEE3DBB80, 1.0f, 0x3DBB80},
        {0xFF000000, 0xFF000000, 0.5f, 0x000000},
        // Pad bodies and labels of the kick (0xD2372B).
        {COL_BG, 0xD2372B, 0.22f, 0x3A1A1A},
        {COL_TEXT, 0xD2372B, 0.5f, 0xDF928E},
        {0xD2372B, 0xFFFFFF, 0.5f, 0xE89B95},
        // Channels where a separately rounded multiply and add would truncate
        // to 29, 44 and 12 instead.
        {0x070B0D, 0x6BA10D, 0.22f, 0x1C2B0D},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mixc(c.a, c.b, c.t), c.want)
            << std::hex << "mixc(" << c.a << ", " << c.b << ", " << c.t << ")";
}

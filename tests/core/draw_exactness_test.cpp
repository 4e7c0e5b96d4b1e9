// Drawing shortcuts held to the plain definitions: the timeline mark of an
// event at every tick of the loop sits where tick x 592.0 / 768.0 (double,
// truncated) puts it, and scaled text anywhere near the picture's edges is
// exactly the union of its clipped font-pixel blocks.
#include "draw_helpers.h"

#include <vector>

namespace {

class DrawExactness : public EngineFixture {};

constexpr int MARK_ROW = 78;  // middle row of the high tom's marks
constexpr int OUTLINE_LEFT = 24, OUTLINE_RIGHT = 615;

TEST_F(DrawExactness, MarkColumnsForEveryTick)
{
    const uint32_t ink = dk_inst_color[DK_HIGH_TOM];
    for (int tick = 0; tick < DK_LOOP_TICKS; ++tick) {
        e->event_count = 0;
        put_event(tick, DK_HIGH_TOM);
        draw_frame();
        const int x = static_cast<int>(tick * 592.0 / 768.0);
        for (int col = 0; col < FB_W; ++col) {
            // Four columns from one left of the time column; the outline
            // covers the mark where they meet.
            const bool mark = col >= 23 + x && col <= 26 + x && col != OUTLINE_LEFT &&
                              col != OUTLINE_RIGHT;
            ASSERT_EQ(px(col, MARK_ROW) == ink, mark) << "tick " << tick << ", column " << col;
        }
    }
}

// text() against its definition: every set font bit a clipped scale x scale
// fill, for strings that end just inside, exactly at, and just past each
// edge of the picture.
TEST(DrawTextExactness, ScaledGlyphsAtThePictureEdges)
{
    // Between them these glyphs have ink in the top and bottom font rows and
    // the leftmost and rightmost font columns.
    const char *msg = "E*_";
    const int width = 3 * 16;
    const int xs[] = {-17, -16, -15, -1, 0, 1, FB_W - width - 1, FB_W - width, FB_W - width + 1,
                      FB_W - 17, FB_W - 16, FB_W - 15};
    const int ys[] = {-17, -16, -1, 0, 1, FB_H - 17, FB_H - 16, FB_H - 15};
    std::vector<uint32_t> want(FB_W * FB_H);
    for (int scale : {1, 2, 3}) {
        for (int x : xs) {
            for (int y : ys) {
                SCOPED_TRACE(::testing::Message() << "scale " << scale << " at " << x << "," << y);
                fill_sentinel();
                for (int c = 0; msg[c]; ++c) {
                    const unsigned char *g = font8x8_basic[static_cast<unsigned char>(msg[c])];
                    for (int i = 0; i < 8; ++i)
                        for (int j = 0; j < 8; ++j)
                            if (g[i] >> j & 1)
                                fill_rect(x + (8 * c + j) * scale, y + i * scale, scale, scale,
                                          0x00C0FFEE);
                }
                want.assign(fb, fb + FB_W * FB_H);
                fill_sentinel();
                text(msg, x, y, scale, 0x00C0FFEE);
                int diffs = 0;
                for (int i = 0; i < FB_W * FB_H; ++i)
                    diffs += fb[i] != want[i];
                EXPECT_EQ(diffs, 0);
            }
        }
    }
}

}  // namespace

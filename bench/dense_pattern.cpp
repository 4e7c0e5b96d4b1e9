// Builds the 4096-event pattern image by hand, byte by byte, so that loading
// it exercises the reader exactly as a saved file would.
#include "dense_pattern.h"

size_t dense_pattern_image(uint8_t *buf, int bpm)
{
    buf[0] = 'T';
    buf[1] = 'M';
    buf[2] = 'D';
    buf[3] = 'K';
    buf[4] = 2;  // version
    buf[5] = 0;
    buf[6] = (uint8_t)(bpm & 0xFF);
    buf[7] = (uint8_t)(bpm >> 8);
    buf[8] = 3;  // click and quantise on
    buf[9] = (uint8_t)(DK_MAX_EVENTS & 0xFF);
    buf[10] = (uint8_t)(DK_MAX_EVENTS >> 8);
    // Event i sits at tick i * 768 / 4096 on instrument i % 10. Events that
    // share a tick have consecutive indices, so their instruments differ and
    // none is a duplicate; the ticks come out sorted.
    for (int i = 0; i < DK_MAX_EVENTS; i++) {
        const int tick = i * DK_LOOP_TICKS / DK_MAX_EVENTS;
        uint8_t *rec = buf + 11 + 4 * i;
        rec[0] = (uint8_t)(tick & 0xFF);
        rec[1] = (uint8_t)(tick >> 8);
        rec[2] = (uint8_t)(i % DK_NUM_INST);
        rec[3] = (uint8_t)(60 + i % 68);  // velocities 60..127
    }
    return 11 + 4 * DK_MAX_EVENTS;
}

int load_dense_pattern(dk_engine *e, int bpm)
{
    static uint8_t image[DK_MAX_IMAGE_BYTES];
    const size_t n = dense_pattern_image(image, bpm);
    return dk_load(e, image, n);
}

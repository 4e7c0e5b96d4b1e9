/* A tiny C99 host of the installed engine: builds a pattern, renders it,
 * round-trips the image and checks the General MIDI map. Exits 0 when all
 * checks pass and prints the first failure otherwise. */
#include <dk_engine.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

/* Returns from main at the first failed condition, so later checks can rely on the earlier ones. */
#define CHECK(cond)                                              \
    do {                                                         \
        if (!(cond)) {                                           \
            fprintf(stderr, "host: check failed: %s\n", #cond); \
            return 1;                                            \
        }                                                        \
    } while (0)

int main(void)
{
    static float buf[48000];
    static unsigned char image[DK_MAX_IMAGE_BYTES];
    dk_engine *a = dk_create(48000.0);
    dk_engine *b = dk_create(48000.0);
    size_t n;
    float peak = 0.0f;
    int i;

    CHECK(a != NULL && b != NULL);
    CHECK(dk_create(7999.0) == NULL);
    dk_toggle_step(a, DK_KICK, 0);
    dk_toggle_step(a, DK_SNARE, 4);
    dk_set_bpm(a, 128);
    CHECK(dk_event_count(a) == 2);
    /* Bit n of the mask stands for step n, so the snare on step 4 gives 16. */
    CHECK(dk_step_mask(a, DK_SNARE) == (1u << 4));

    n = dk_save(a, image, sizeof image);
    /* An 11-byte header and 4 bytes for each of the two events: 19 bytes. */
    CHECK(n == 11 + 4 * 2);
    CHECK(memcmp(image, "TMDK", 4) == 0);
    CHECK(dk_load(b, image, n) == 1);
    CHECK(dk_bpm(b) == 128 && dk_event_count(b) == 2);

    dk_play(b);
    /* One second of sound. At 128 bpm a beat lasts 0.469 s, so the kick at 0 and the snare one
       beat later both fall inside it, while the two-bar loop of 3.75 s does not come round again.
       Hence one hit each below. */
    dk_render(b, buf, NULL, 48000);
    for (i = 0; i < 48000; i++)
        if (fabsf(buf[i]) > peak)
            peak = fabsf(buf[i]);
    CHECK(peak > 0.1f && peak <= 1.0f);
    CHECK(dk_hit_count(b, DK_KICK) == 1 && dk_hit_count(b, DK_SNARE) == 1);

    /* Note 60 has no drum here, which is reported as -1. */
    CHECK(dk_gm_note_to_inst(36) == DK_KICK && dk_gm_note_to_inst(60) == -1);
    CHECK(strcmp(dk_inst_name[DK_MID_TOM], "MID TOM") == 0);

    dk_destroy(a);
    dk_destroy(b);
    dk_destroy(NULL);
    printf("host: ok\n");
    return 0;
}

// Reference for the Ardour stem test: one drum's own output, as the engine's
// dk_render_multi writes it, while a pattern plays from tick 0 at its own
// tempo without the click, with kit settings applied first.
//
//   stem_ref PATTERN RATE FRAMES DRUM OUT [DRUM:PARAM:VALUE ...]
//
// OUT receives FRAMES little-endian 32-bit floats. PARAM is a DK_PARAM_
// index (0 level, 1 tune, 2 decay, 3 pan).
#include "dk_engine.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: stem_ref PATTERN RATE FRAMES DRUM OUT [DRUM:PARAM:VALUE ...]\n");
        return 2;
    }
    std::vector<unsigned char> image(DK_MAX_IMAGE_BYTES);
    FILE *f = std::fopen(argv[1], "rb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    image.resize(std::fread(image.data(), 1, image.size(), f));
    std::fclose(f);
    dk_engine *e = dk_create(std::atof(argv[2]));
    const long frames = std::atol(argv[3]);
    const int drum = std::atoi(argv[4]);
    if (!e || !dk_load(e, image.data(), image.size()) || frames <= 0 || drum < 0 || drum >= DK_NUM_INST) {
        std::fprintf(stderr, "stem_ref: bad rate, pattern, length or drum\n");
        return 1;
    }
    for (int i = 6; i < argc; i++) {
        int inst = 0, param = 0;
        float value = 0.0f;
        if (std::sscanf(argv[i], "%d:%d:%f", &inst, &param, &value) != 3) {
            std::fprintf(stderr, "stem_ref: not DRUM:PARAM:VALUE: %s\n", argv[i]);
            return 2;
        }
        dk_set_inst_param(e, inst, param, value);
    }
    dk_set_metronome(e, 0);
    dk_play(e);
    std::vector<float> out((size_t)frames), mix((size_t)frames), right((size_t)frames);
    float *stems[DK_NUM_INST] = {};
    stems[drum] = out.data();
    dk_render_multi(e, mix.data(), right.data(), stems, (int)frames);
    dk_destroy(e);
    FILE *o = std::fopen(argv[5], "wb");
    if (!o || std::fwrite(out.data(), sizeof(float), out.size(), o) != out.size() || std::fclose(o) != 0) {
        std::perror(argv[5]);
        return 1;
    }
    return 0;
}

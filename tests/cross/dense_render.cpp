// Renders 30 seconds of the densest pattern (playing, click on) at 48 kHz in
// blocks of 512 frames and writes the mono float samples, little-endian, to
// the file named by the first argument. tests/cross/compare_render.py
// compares such files from different platforms.
#include "dense_pattern.h"

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dense_render OUT.f32\n");
        return 2;
    }
    const double rate = 48000.0;
    dk_engine *e = dk_create(rate);
    if (!e || load_dense_pattern(e, 140) != 1)
        return 1;
    dk_play(e);
    std::vector<float> out((size_t)(rate * 30.0));
    for (size_t done = 0; done < out.size(); done += 512) {
        const int n = (int)(out.size() - done < 512 ? out.size() - done : 512);
        dk_render(e, out.data() + done, nullptr, n);
    }
    dk_destroy(e);
    FILE *f = std::fopen(argv[1], "wb");
    if (!f)
        return 1;
    const bool ok = std::fwrite(out.data(), sizeof(float), out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}

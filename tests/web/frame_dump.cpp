// Reference pictures for the browser tests, rendered by the native core:
//   web_frame_dump OUT.rgba FRAMES [--save-dir DIR] [FRAME:BUTTON ...]
// runs the core for FRAMES frames, holding joypad button BUTTON (0..15)
// during frame FRAME (1-based; repeat an entry to hold longer), and writes
// the last picture as 640x480 RGBA bytes, the layout a canvas reads back.
// Without --save-dir the core has no save directory.
#include "libretro_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int W = 640, H = 480;
const char *save_dir;
uint32_t held;
std::vector<unsigned char> picture(W * H * 4);

bool environment(unsigned cmd, void *data)
{
    switch (cmd) {
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
        if (!save_dir)
            return false;
        *static_cast<const char **>(data) = save_dir;
        return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        return *static_cast<const retro_pixel_format *>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
        return true;
    default:
        return false;
    }
}

void video(const void *data, unsigned width, unsigned height, size_t pitch)
{
    if (!data || width != W || height != H)
        return;
    for (unsigned y = 0; y < height; y++) {
        const auto *row = reinterpret_cast<const uint32_t *>(static_cast<const char *>(data) + y * pitch);
        for (unsigned x = 0; x < width; x++) {
            unsigned char *out = &picture[(y * W + x) * 4];
            out[0] = (row[x] >> 16) & 0xFF;
            out[1] = (row[x] >> 8) & 0xFF;
            out[2] = row[x] & 0xFF;
            out[3] = 0xFF;
        }
    }
}

size_t audio_batch(const int16_t *, size_t frames) { return frames; }
void input_poll() {}
int16_t input_state(unsigned port, unsigned device, unsigned, unsigned id)
{
    return port == 0 && device == RETRO_DEVICE_JOYPAD && id < 16 ? (held >> id) & 1 : 0;
}

int usage()
{
    std::fputs("usage: web_frame_dump OUT.rgba FRAMES [--save-dir DIR] [FRAME:BUTTON ...]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return usage();
    const char *out = argv[1];
    const long frames = std::strtol(argv[2], nullptr, 10);
    if (frames < 1)
        return usage();
    std::vector<uint32_t> script(frames + 1, 0);
    for (int i = 3; i < argc; i++) {
        if (!std::strcmp(argv[i], "--save-dir") && i + 1 < argc) {
            save_dir = argv[++i];
            continue;
        }
        long frame = 0, button = -1;
        if (std::sscanf(argv[i], "%ld:%ld", &frame, &button) != 2 || frame < 1 || frame > frames ||
            button < 0 || button > 15)
            return usage();
        script[frame] |= 1u << button;
    }

    retro_set_environment(environment);
    retro_set_video_refresh(video);
    retro_set_audio_sample_batch(audio_batch);
    retro_set_input_poll(input_poll);
    retro_set_input_state(input_state);
    retro_init();
    if (!retro_load_game(nullptr))
        return 1;
    for (long f = 1; f <= frames; f++) {
        held = script[f];
        retro_run();
    }
    retro_unload_game();
    retro_deinit();

    FILE *f = std::fopen(out, "wb");
    if (!f || std::fwrite(picture.data(), 1, picture.size(), f) != picture.size() || std::fclose(f) != 0) {
        std::perror(out);
        return 1;
    }
    return 0;
}

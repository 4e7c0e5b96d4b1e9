// The browser side of the libretro frontend, in C++: it hands the core its
// callbacks, answers the environment, keeps the joypad state the page writes,
// and turns each frame's picture and sound into the layouts the page can hand
// straight to a canvas and an audio worklet. The page reads every buffer
// through views made once over the module's memory, which never grows.
#include "core.h"
#include "libretro_api.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#define WEB_API extern "C" __attribute__((used, visibility("default")))

namespace {

constexpr int MAX_AUDIO_FRAMES = 2048;  // the core sends 735 per run
constexpr int MAX_DESCRIPTORS = 32;
const char *const SAVE_DIR = "/save";  // IndexedDB-backed, mounted by the page

uint32_t buttons;                       // bit n: joypad button n of port 0 is down
uint32_t rgba[FB_W * FB_H];             // R, G, B, 255 bytes per pixel
float audio[MAX_AUDIO_FRAMES * 2];      // interleaved stereo in [-1, 1)
int32_t audio_frames;                   // frames in audio from the last run
unsigned char image[DK_MAX_IMAGE_BYTES];  // pattern image for download and upload

struct descriptor {
    unsigned id;
    char text[64];
};
descriptor descriptors[MAX_DESCRIPTORS];
int32_t num_descriptors;

void log_message(retro_log_level level, const char *fmt, ...)
{
    static const char *const NAMES[] = {"debug", "info", "warn", "error"};
    const char *name = (unsigned)level < 4 ? NAMES[level] : "log";
    std::fprintf(stderr, "[core %s] ", name);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

bool environment(unsigned cmd, void *data)
{
    switch (cmd) {
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
        *static_cast<const char **>(data) = SAVE_DIR;
        return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        return *static_cast<const retro_pixel_format *>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        static_cast<retro_log_callback *>(data)->log = log_message;
        return true;
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        return true;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS: {
        // Port 0 joypad entries only; the descriptions are copied because the
        // table need not outlive the call.
        num_descriptors = 0;
        for (auto *d = static_cast<const retro_input_descriptor *>(data);
             d->description && num_descriptors < MAX_DESCRIPTORS; d++) {
            if (d->port != 0 || d->device != RETRO_DEVICE_JOYPAD)
                continue;
            descriptor &out = descriptors[num_descriptors++];
            out.id = d->id;
            std::snprintf(out.text, sizeof out.text, "%s", d->description);
        }
        return true;
    }
    default:
        return false;
    }
}

// XRGB8888 rows to RGBA bytes (on little-endian wasm: 0xAABBGGRR words).
void video(const void *data, unsigned width, unsigned height, size_t pitch)
{
    if (!data || width != FB_W || height != FB_H)
        return;
    const auto *src = static_cast<const unsigned char *>(data);
    for (unsigned y = 0; y < height; y++) {
        const auto *row = reinterpret_cast<const uint32_t *>(src + y * pitch);
        uint32_t *out = rgba + y * FB_W;
        for (unsigned x = 0; x < width; x++) {
            uint32_t p = row[x];
            out[x] = 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
        }
    }
}

size_t audio_batch(const int16_t *data, size_t frames)
{
    if (frames > (size_t)MAX_AUDIO_FRAMES)
        frames = MAX_AUDIO_FRAMES;
    for (size_t i = 0; i < frames * 2; i++)
        audio[i] = data[i] * (1.0f / 32768.0f);
    audio_frames = (int32_t)frames;
    return frames;
}

void input_poll() {}

int16_t input_state(unsigned port, unsigned device, unsigned, unsigned id)
{
    if (port != 0 || device != RETRO_DEVICE_JOYPAD || id > 15)
        return 0;
    return (buttons >> id) & 1u;
}

}  // namespace

// The core's start-up in the order a libretro frontend follows. Returns 1
// when the core runs, 0 when it refused to load.
WEB_API int web_start(void)
{
    if (retro_api_version() != RETRO_API_VERSION)
        return 0;
    retro_set_environment(environment);
    retro_set_video_refresh(video);
    retro_set_audio_sample_batch(audio_batch);
    retro_set_input_poll(input_poll);
    retro_set_input_state(input_state);
    retro_init();
    return retro_load_game(nullptr) ? 1 : 0;
}

// One frame with the given joypad buttons held.
WEB_API void web_run(uint32_t held)
{
    buttons = held;
    audio_frames = 0;
    retro_run();
}

// Writes a pattern change that is not on disk yet (the page is going away).
WEB_API void web_flush(void)
{
    if (eng && dk_revision(eng) != saved_rev)
        save_pattern();
}

WEB_API uint32_t *web_picture(void) { return rgba; }
WEB_API float *web_audio(void) { return audio; }
WEB_API int32_t web_audio_frames(void) { return audio_frames; }
WEB_API int32_t web_saved_revision(void) { return saved_rev; }

// The core's input descriptors (port 0 joypad), for the page's key map.
WEB_API int32_t web_descriptor_count(void) { return num_descriptors; }
WEB_API int32_t web_descriptor_id(int32_t i)
{
    return i >= 0 && i < num_descriptors ? (int32_t)descriptors[i].id : -1;
}
WEB_API const char *web_descriptor_text(int32_t i)
{
    return i >= 0 && i < num_descriptors ? descriptors[i].text : "";
}

// Pattern image exchange with the page: the page copies a file into
// web_image() and calls web_load_image, or calls web_save_image and copies
// the returned number of bytes out.
WEB_API unsigned char *web_image(void) { return image; }
WEB_API int32_t web_image_capacity(void) { return (int32_t)sizeof image; }

WEB_API int32_t web_save_image(void)
{
    if (!eng)
        return 0;
    size_t n = dk_save(eng, image, sizeof image);
    return n <= sizeof image ? (int32_t)n : 0;
}

// 1: the image replaced the pattern (the core saves it like any change);
// 0: it was rejected and nothing changed.
WEB_API int32_t web_load_image(int32_t size)
{
    if (!eng || size < 0 || size > (int32_t)sizeof image)
        return 0;
    return dk_load(eng, image, (size_t)size);
}

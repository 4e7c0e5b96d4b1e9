// The browser side of the libretro frontend, in C++: it hands the core its
// callbacks, answers the environment, keeps the joypad and pointer state the
// page writes, is the core's MIDI interface over two queues the page fills
// and drains, keeps a buffer for the core's save state, and turns each
// frame's picture and sound into the layouts the page can hand straight to a
// canvas and an audio worklet. The page reads every buffer through views
// made once over the module's memory, which never grows.
#include "core.h"
#include "libretro_api.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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
unsigned char *state;                   // the core's save state, allocated at start
size_t state_bytes;

// The canvas's pointers as the page last wrote them: each touch's place in
// the core's coordinates (-0x7fff..0x7fff) and whether it is down, and the
// mouse's left button (down while the mouse is touch 0 and pressed).
struct PointerIn {
    int32_t touch[MAX_TOUCHES][3];      // x, y, down
    int32_t mouse_left;
};
PointerIn pointer_in;
static_assert(RETRO_DEVICE_ID_POINTER_X == 0 && RETRO_DEVICE_ID_POINTER_Y == 1 &&
              RETRO_DEVICE_ID_POINTER_PRESSED == 2, "a touch's fields in the order of the ids");

// MIDI in: a ring the page writes whole messages into and read() empties;
// one byte stays free, so equal positions mean empty.
constexpr int32_t MIDI_IN_BYTES = 4096;
uint8_t midi_in[MIDI_IN_BYTES];
int32_t midi_in_pos[2];                 // the page's next write, read()'s next read

// MIDI out: a frame's bytes with their time in microseconds from the
// frame's start, for the page to send after the frame. The core's times are
// microseconds since the byte before; the sum of them runs on the core's
// timeline, where frame k starts at k / 60 s (rounded like the core's).
constexpr int32_t MIDI_OUT_BYTES = 1024;
constexpr uint64_t FRAME_SAMPLES = 735, SAMPLE_RATE = 44100, US_PER_SECOND = 1000000;
uint8_t midi_out[MIDI_OUT_BYTES];
int32_t midi_out_at[MIDI_OUT_BYTES];
int32_t midi_out_count;
uint64_t midi_out_us;                   // the last byte's time on the timeline
uint64_t frames_run;                    // frames since the start: the timeline's frame
bool midi_in_on, midi_out_on;
bool options_changed;                   // GET_VARIABLE_UPDATE's next answer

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

bool midi_input_enabled() { return midi_in_on; }
bool midi_output_enabled() { return midi_out_on; }

bool midi_read(uint8_t *byte)
{
    const int32_t at = midi_in_pos[1];
    if (at == midi_in_pos[0])
        return false;
    *byte = midi_in[at];
    midi_in_pos[1] = (at + 1) % MIDI_IN_BYTES;
    return true;
}

bool midi_write(uint8_t byte, uint32_t delta_us)
{
    if (midi_out_count >= MIDI_OUT_BYTES)
        return false;
    midi_out_us += delta_us;
    const uint64_t start = (frames_run * FRAME_SAMPLES * US_PER_SECOND + SAMPLE_RATE / 2) / SAMPLE_RATE;
    const uint64_t frame_us = (FRAME_SAMPLES * US_PER_SECOND) / SAMPLE_RATE;
    const uint64_t at = midi_out_us > start ? midi_out_us - start : 0;
    midi_out[midi_out_count] = byte;
    midi_out_at[midi_out_count++] = (int32_t)(at < frame_us ? at : frame_us);
    return true;
}

bool midi_flush() { return true; }

// The one core option the page sets: every hit goes out while an output is chosen.
bool get_variable(retro_variable *var)
{
    if (!midi_out_on || !var->key || std::strcmp(var->key, "drumkit_midi_out") != 0)
        return false;
    var->value = "enabled";
    return true;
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
    case RETRO_ENVIRONMENT_GET_MIDI_INTERFACE:
        *static_cast<retro_midi_interface *>(data) = {
            midi_input_enabled, midi_output_enabled, midi_read, midi_write, midi_flush};
        return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE:
        return get_variable(static_cast<retro_variable *>(data));
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        *static_cast<bool *>(data) = options_changed;
        options_changed = false;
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

int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id)
{
    if (port != 0)
        return 0;
    switch (device) {
    case RETRO_DEVICE_JOYPAD:
        return id <= 15 ? (buttons >> id) & 1u : 0;
    case RETRO_DEVICE_POINTER:
        return index < MAX_TOUCHES && id <= RETRO_DEVICE_ID_POINTER_PRESSED
                   ? (int16_t)pointer_in.touch[index][id] : 0;
    case RETRO_DEVICE_MOUSE:
        return id == RETRO_DEVICE_ID_MOUSE_LEFT ? pointer_in.mouse_left != 0 : 0;
    default:
        return 0;
    }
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
    if (!retro_load_game(nullptr))
        return 0;
    state_bytes = retro_serialize_size();
    state = static_cast<unsigned char *>(std::malloc(state_bytes));
    return state ? 1 : 0;
}

// One frame with the given joypad buttons held (and the pointer as written).
WEB_API void web_run(uint32_t held)
{
    buttons = held;
    audio_frames = 0;
    midi_out_count = 0;
    retro_run();
    frames_run++;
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

// The core's save state: web_serialize writes it into web_state() (1, or 0
// when the core could not); the page copies a stored one there and calls
// web_unserialize (1: the core took it whole; 0: refused, nothing changed).
WEB_API unsigned char *web_state(void) { return state; }
WEB_API int32_t web_state_size(void) { return (int32_t)state_bytes; }
WEB_API int32_t web_serialize(void) { return state && retro_serialize(state, state_bytes) ? 1 : 0; }
WEB_API int32_t web_unserialize(int32_t size)
{
    if (!state || size < 0 || (size_t)size > state_bytes)
        return 0;
    return retro_unserialize(state, (size_t)size) ? 1 : 0;
}

// The pointer record the page writes before each frame.
WEB_API int32_t *web_pointer(void) { return &pointer_in.touch[0][0]; }
WEB_API int32_t web_pointer_touches(void) { return MAX_TOUCHES; }

// MIDI: whether the page reads an input and sends to an output (the core
// asks every frame; an output switches the core's "Send every hit" on), the
// input ring and its two positions, and the frame's bytes out with their
// times.
WEB_API void web_midi_ports(int32_t in, int32_t out)
{
    midi_in_on = in != 0;
    if (midi_out_on != (out != 0))
        options_changed = true;
    midi_out_on = out != 0;
}
WEB_API uint8_t *web_midi_in(void) { return midi_in; }
WEB_API int32_t *web_midi_in_pos(void) { return midi_in_pos; }
WEB_API int32_t web_midi_in_size(void) { return MIDI_IN_BYTES; }
WEB_API uint8_t *web_midi_out(void) { return midi_out; }
WEB_API int32_t *web_midi_out_at(void) { return midi_out_at; }
WEB_API int32_t web_midi_out_size(void) { return MIDI_OUT_BYTES; }
WEB_API int32_t web_midi_out_count(void) { return midi_out_count; }

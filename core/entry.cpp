// The libretro entry points: the stored frontend callbacks, what the core
// reports about itself, the engine's lifetime and the frame loop. Input,
// drawing and the pattern file live in their own files; retro_run only calls
// them in the frame's fixed order.
#include "content.h"
#include "core.h"
#include "libretro_api.h"
#include "midi.h"
#include "session.h"

#include <cstring>

dk_engine *eng;
int32_t flash[DK_NUM_INST];
int32_t seen_hits[DK_NUM_INST];  // trigger counts as last seen, for the flash

retro_environment_t env_cb;
retro_log_printf_t log_cb;
retro_input_poll_t input_poll_cb;
retro_input_state_t input_state_cb;

namespace {

constexpr int SAMPLE_RATE = 44100;
constexpr int FRAMES_PER_RUN = SAMPLE_RATE / 60;  // 735 audio frames per video frame
constexpr float SAMPLE_SCALE = 30000.0f;
constexpr float SAMPLE_MAX = 32767.0f;  // above full volume loud passages clip here

retro_video_refresh_t video_cb;
retro_audio_sample_batch_t audio_batch_cb;

float fl_buf[FRAMES_PER_RUN];   // left channel (the mono mix while every pan is centred)
float fl_buf_r[FRAMES_PER_RUN]; // right channel
// One stereo frame per word: left in the low half, right in the high half,
// so on a little-endian machine this is the interleaved 16-bit stream.
uint32_t abuf[FRAMES_PER_RUN];

struct descriptor {
    unsigned id;
    const char *description;
};

const descriptor INPUT_DESCRIPTORS[] = {
    {RETRO_DEVICE_ID_JOYPAD_B, "Kick / Listen (with SELECT: step page)"},
    {RETRO_DEVICE_ID_JOYPAD_A, "Snare / Step on-off"},
    {RETRO_DEVICE_ID_JOYPAD_Y, "Closed hat / Tempo -"},
    {RETRO_DEVICE_ID_JOYPAD_X, "Open hat / Tempo +"},
    {RETRO_DEVICE_ID_JOYPAD_UP, "High tom"},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, "Mid tom"},
    {RETRO_DEVICE_ID_JOYPAD_DOWN, "Low tom"},
    {RETRO_DEVICE_ID_JOYPAD_RIGHT, "Clap"},
    {RETRO_DEVICE_ID_JOYPAD_L2, "Crash / Quantize (held with SELECT: fill)"},
    {RETRO_DEVICE_ID_JOYPAD_L3, "Ride"},
    {RETRO_DEVICE_ID_JOYPAD_L, "Play / Stop"},
    {RETRO_DEVICE_ID_JOYPAD_R, "Loop record (hold: clear)"},
    {RETRO_DEVICE_ID_JOYPAD_R2, "Sequencer (with SELECT: song page)"},
    {RETRO_DEVICE_ID_JOYPAD_START, "Metronome"},
    {RETRO_DEVICE_ID_JOYPAD_SELECT, "Shift: velocity (A), swing (X/Y), song page (R2)"},
    {RETRO_DEVICE_ID_JOYPAD_R3, "Mute row / Next pattern (with SELECT: previous)"},
};
constexpr int NUM_DESCRIPTORS = sizeof INPUT_DESCRIPTORS / sizeof INPUT_DESCRIPTORS[0];

// One engine sample in the frontend's format: x30000 in single precision,
// saturated at +-32767 (reached only above full volume), truncated toward
// zero.
int16_t to_sample(float x)
{
    float v = x * SAMPLE_SCALE;
    if (v > SAMPLE_MAX)
        v = SAMPLE_MAX;
    else if (v < -SAMPLE_MAX)
        v = -SAMPLE_MAX;
    return (int16_t)(int32_t)v;
}

// Engine output to the frontend's format. With every pan centred both
// channels are the mono mix, so left equals right sample for sample.
void convert_audio()
{
    for (int i = 0; i < FRAMES_PER_RUN; i++) {
        const int16_t l = to_sample(fl_buf[i]);
        const int16_t r = to_sample(fl_buf_r[i]);
        abuf[i] = (uint32_t)(uint16_t)l | ((uint32_t)(uint16_t)r << 16);
    }
}

// A pad lights for eight frames whenever its instrument's trigger count moves.
void update_flash()
{
    for (int i = 0; i < DK_NUM_INST; i++) {
        if (flash[i] > 0)
            flash[i]--;
        int32_t c = dk_hit_count(eng, i);
        if (c != seen_hits[i]) {
            seen_hits[i] = c;
            flash[i] = FLASH_FRAMES;
        }
    }
}

}  // namespace

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t cb)
{
    env_cb = cb;
    bool no_game = true;
    cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
    retro_log_callback logging = {};
    if (cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging))
        log_cb = logging.log;
    options_declare();
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { video_cb = cb; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { audio_batch_cb = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { input_poll_cb = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { input_state_cb = cb; }
RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API void retro_get_system_info(retro_system_info *info)
{
    info->library_name = "tindermoss Drum Kit";
    info->library_version = "1.0.0";
    info->valid_extensions = CONTENT_EXTENSIONS;
    info->need_fullpath = false;
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info *info)
{
    info->geometry.base_width = FB_W;
    info->geometry.base_height = FB_H;
    info->geometry.max_width = FB_W;
    info->geometry.max_height = FB_H;
    info->geometry.aspect_ratio = 4.0f / 3.0f;
    info->timing.fps = 60.0;
    info->timing.sample_rate = (double)SAMPLE_RATE;
}

RETRO_API void retro_init(void)
{
    eng = dk_create((double)SAMPLE_RATE);
    if (!eng) {
        if (log_cb)
            log_cb(RETRO_LOG_ERROR, "drumkit: out of memory\n");
        return;
    }
    replay_start();
    persist_start();
}

RETRO_API void retro_deinit(void)
{
    if (pattern_unsaved())
        save_pattern();
    dk_destroy(eng);
    eng = nullptr;
    options_end();
}

RETRO_API void retro_reset(void)
{
    if (eng)
        dk_stop(eng);
}

RETRO_API bool retro_load_game(const retro_game_info *info)
{
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (!env_cb(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format))
        return false;
    if (!content_open(info))
        return false;

    // Every player's port has the whole layout.
    retro_input_descriptor desc[MAX_PLAYERS * NUM_DESCRIPTORS + 1];
    std::memset(desc, 0, sizeof desc);  // the last entry stays the all-zero terminator
    for (int p = 0; p < MAX_PLAYERS; p++) {
        for (int i = 0; i < NUM_DESCRIPTORS; i++) {
            retro_input_descriptor &d = desc[p * NUM_DESCRIPTORS + i];
            d.port = (unsigned)p;
            d.device = RETRO_DEVICE_JOYPAD;
            d.id = INPUT_DESCRIPTORS[i].id;
            d.description = INPUT_DESCRIPTORS[i].description;
        }
    }
    env_cb(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, desc);
    options_start();
    midi_port_start();
    midi_start();
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info *, size_t) { return false; }

RETRO_API void retro_unload_game(void)
{
    if (pattern_unsaved())
        save_pattern();
}

RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }

RETRO_API void retro_run(void)
{
    replay_frame_begin();
    options_frame();
    input_step();
    midi_in_frame();  // after the buttons: MIDI's hits, patterns and transport

    if (eng) {
        dk_render(eng, fl_buf, fl_buf_r, FRAMES_PER_RUN);
        convert_audio();
    } else {
        std::memset(abuf, 0, sizeof abuf);
    }
    audio_batch_cb(reinterpret_cast<const int16_t *>(abuf), FRAMES_PER_RUN);

    if (eng) {
        midi_out_frame();  // what this render played
        update_flash();
        persist_frame();
        midi_port_frame();
        if (frame_shown())
            draw_frame();
    } else {
        fill_rect(0, 0, FB_W, FB_H, COL_BG);
    }
    video_cb(fb, FB_W, FB_H, FB_PITCH);
}

RETRO_API size_t retro_serialize_size(void) { return savestate_size(); }
RETRO_API bool retro_serialize(void *data, size_t size) { return savestate_serialize(data, size); }
RETRO_API bool retro_unserialize(const void *data, size_t size)
{
    return savestate_unserialize(data, size);
}
RETRO_API void *retro_get_memory_data(unsigned) { return nullptr; }
RETRO_API size_t retro_get_memory_size(unsigned) { return 0; }
RETRO_API void retro_cheat_reset(void) {}
RETRO_API void retro_cheat_set(unsigned, bool, const char *) {}

// The fake frontend of fake_frontend.h.
#include "fake_frontend.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Each callback records into fe what the core hands over and takes its answers from fe_config,
// while fe_frame turns the counters and flags into one verdict per frame. The state is global
// because libretro callbacks carry no user pointer, so records of two cores would mix. fe_attach
// has to come before the first fe_frame, or the core has no callbacks to call.
frontend_config fe_config;
frontend_record fe;

namespace {

uint16_t held_buttons;

void on_log(enum retro_log_level level, const char *fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 511 characters is cut; the result is still terminated.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    fe.logs.emplace_back((int)level, text);
}

bool on_environment(unsigned cmd, void *data)
{
    fe.env_commands.push_back(cmd);
    switch (cmd) {
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        fe.no_game_flag = *static_cast<const bool *>(data);
        return true;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        if (!fe_config.offer_log)
            return false;
        static_cast<retro_log_callback *>(data)->log = on_log;
        return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY: {
        const char **dir = static_cast<const char **>(data);
        switch (fe_config.save_dir) {
        case save_dir_answer::refuse: return false;
        case save_dir_answer::null_dir: *dir = nullptr; return true;
        case save_dir_answer::empty_dir: *dir = ""; return true;
        // The core gets a pointer into fe_config's own string, so changing save_dir_path later can
        // leave it dangling.
        case save_dir_answer::path: *dir = fe_config.save_dir_path.c_str(); return true;
        }
        return false;
    }
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
        const retro_pixel_format format = *static_cast<const retro_pixel_format *>(data);
        // Recorded before the answer, so a refused format shows up too.
        fe.pixel_format = (int)format;
        return fe_config.accept_pixel_format && format == RETRO_PIXEL_FORMAT_XRGB8888;
    }
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS: {
        // The list ends with an entry without a description; 64 is far more
        // than a core with sixteen buttons announces.
        const auto *d = static_cast<const retro_input_descriptor *>(data);
        for (int i = 0; i < 64; i++) {
            // Pushed before the test, which is how the terminator gets into the record.
            fe.descriptors.push_back(d[i]);
            if (!d[i].description)
                break;
        }
        return true;
    }
    default:
        return false;
    }
}

void on_video(const void *data, unsigned width, unsigned height, size_t pitch)
{
    fe.video_frames++;
    // Keeps the pointer, not the pixels: a later frame may overwrite what it points to.
    if (fe_config.keep_frames)
        fe.video.push_back({data, width, height, pitch});
    // The pitch is in bytes: 640 pixels of 4 bytes make 2560.
    if (!data || width != 640 || height != 480 || pitch != 2560)
        fe.bad_video = true;
}

void on_audio_sample(int16_t, int16_t) { fe.single_samples++; }

size_t on_audio_batch(const int16_t *data, size_t frames)
{
    fe.audio_batches++;
    fe.last_audio_frames = frames;
    if (!data || frames != 735) {
        fe.bad_audio = true;
        // Leaves before any sample is read, so a null or wrongly sized batch is neither kept nor
        // measured.
        return frames;
    }
    if (fe_config.keep_frames)
        fe.audio.emplace_back(data, data + 2 * frames);
    for (size_t i = 0; i < frames; i++) {
        int16_t l = data[2 * i], r = data[2 * i + 1];
        if (l != r)
            fe.channels_differ = true;
        // Negated as int, since -32768 becomes 32768, which int16_t cannot hold.
        int mag = l < 0 ? -(int)l : (int)l;
        if (mag > fe.peak_sample)
            fe.peak_sample = mag;
    }
    return frames;
}

void on_poll() { fe.polls++; }

int16_t on_input_state(unsigned port, unsigned device, unsigned index, unsigned id)
{
    if (fe_config.keep_frames)
        fe.queries.push_back({port, device, index, id});
    if (port != 0 || device != RETRO_DEVICE_JOYPAD || index != 0 || id > 15)
        return 0;
    // With 0x0009 held, ids 0 and 3 give 1 and the others 0.
    return (held_buttons >> id) & 1u;
}

}  // namespace

void fe_attach(const core_api &core)
{
    core.set_environment(on_environment);
    core.set_video_refresh(on_video);
    core.set_audio_sample(on_audio_sample);
    core.set_audio_sample_batch(on_audio_batch);
    core.set_input_poll(on_poll);
    core.set_input_state(on_input_state);
}

void fe_reset_record() { fe = frontend_record(); }

bool fe_frame(const core_api &core, uint16_t buttons)
{
    held_buttons = buttons;
    // Counters run on across frames, so the check compares differences. The flags and the peak are
    // sticky: after one bad frame later ones fail too, until they are cleared.
    int polls = fe.polls, batches = fe.audio_batches, pictures = fe.video_frames;
    core.run();
    return fe.polls == polls + 1 && fe.audio_batches == batches + 1 &&
           fe.video_frames == pictures + 1 && !fe.bad_video && !fe.bad_audio &&
           !(fe_config.same_channels && fe.channels_differ) && fe.peak_sample <= 30000 &&
           fe.single_samples == 0;
}

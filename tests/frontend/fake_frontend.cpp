// The fake frontend of fake_frontend.h.
#include "fake_frontend.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The libretro callbacks carry no user pointer, so script and record live in globals that every
// callback reaches directly. Two cores driven in one process would therefore share one script and
// one record.
frontend_config fe_config;
frontend_record fe;
std::vector<uint8_t> fe_midi_in;
pointer_input fe_pointer;

// Multiplying before dividing keeps the precision, and for a pixel p >= 0 the integer division is
// the floor. With size 640, p = 0 gives -32767, p = 320 gives 32767 - 32767 = 0 and p = 639 gives
// 65431 - 32767 = 32664. The size must not be zero.
int16_t fe_pointer_coord(int p, int size) { return (int16_t)(p * 0xfffe / size - 0x7fff); }

namespace {

// fe_frame writes these and on_input_state reads them back while the core runs. They sit outside
// the record, so fe_reset_record leaves them as they are.
uint16_t held_buttons[2];  // ports 0 and 1

bool midi_input_enabled() { return fe_config.midi_input; }
bool midi_output_enabled() { return fe_config.midi_output; }
bool midi_read(uint8_t *byte)
{
    if (fe_midi_in.empty())
        return false;
    *byte = fe_midi_in.front();
    // Taking the front byte keeps arrival order. Bytes the core does not read stay queued for
    // later frames.
    fe_midi_in.erase(fe_midi_in.begin());
    return true;
}

bool midi_write(uint8_t byte, uint32_t delta)
{
    // The frame stamp is the number of pictures received so far, so a byte written before its own
    // frame's picture carries the count of the frames before it: 0 in the first frame after a
    // reset.
    fe.midi_out.push_back({byte, delta, fe.video_frames});
    return true;
}

bool midi_flush()
{
    fe.midi_flushes++;
    return true;
}

// Each declaration replaces the one before, whichever form that had. The strings are copied, so
// the record does not depend on the core's arrays staying alive.
void keep_v2_options(const retro_core_options_v2 *o)
{
    fe.plain_options = false;
    fe.option_categories.clear();
    fe.options.clear();
    // The category array may be null, which counts as no categories. The definitions must be
    // present, and both lists end at a null key.
    for (const retro_core_option_v2_category *c = o->categories; c && c->key; c++)
        fe.option_categories.push_back(c->key);
    for (const retro_core_option_v2_definition *d = o->definitions; d->key; d++) {
        // A std::string cannot be built from a null pointer, so a missing category or default is
        // kept as an empty string.
        declared_option opt{d->key, d->category_key ? d->category_key : "",
                            d->default_value ? d->default_value : "", {}};
        // The values end at the first null entry, or at the array's capacity when it is completely
        // full.
        for (int k = 0; k < RETRO_NUM_CORE_OPTION_VALUES_MAX && d->values[k].value; k++)
            opt.values.push_back(d->values[k].value);
        fe.options.push_back(opt);
    }
}

// "Description; default|other|...".
void keep_plain_options(const retro_variable *v)
{
    fe.plain_options = true;
    fe.option_categories.clear();
    fe.options.clear();
    for (; v->key; v++) {
        declared_option opt{v->key, "", "", {}};
        std::string list = v->value;
        const size_t semi = list.find("; ");
        list = semi == std::string::npos ? "" : list.substr(semi + 2);
        // For "Speed; a|bc" the list is "a|bc": at = 0 finds the bar at 1 and keeps "a", at = 2
        // finds none and keeps "bc", and at = 5 passes the size of 4 and ends. The <= lets an
        // empty last value, as in "a|", be kept too.
        for (size_t at = 0; at <= list.size();) {
            size_t bar = list.find('|', at);
            if (bar == std::string::npos)
                bar = list.size();
            opt.values.push_back(list.substr(at, bar - at));
            at = bar + 1;
        }
        opt.default_value = opt.values.empty() ? "" : opt.values[0];
        fe.options.push_back(opt);
    }
}

void on_log(enum retro_log_level level, const char *fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    // A message longer than 511 characters is cut to fit; vsnprintf still terminates it.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    fe.logs.emplace_back((int)level, text);
}

}  // namespace

bool fe_environment(unsigned cmd, void *data)
{
    // Recorded before the answer is chosen, so refused and unknown commands appear in the list as
    // well.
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
        // The core receives a pointer into the configuration's own string, so changing
        // save_dir_path can invalidate a pointer it has kept.
        case save_dir_answer::path: *dir = fe_config.save_dir_path.c_str(); return true;
        }
        return false;
    }
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
        const retro_pixel_format format = *static_cast<const retro_pixel_format *>(data);
        // The requested format is recorded even when the next line refuses it.
        fe.pixel_format = (int)format;
        return fe_config.accept_pixel_format && format == RETRO_PIXEL_FORMAT_XRGB8888;
    }
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS: {
        // The list ends with an entry without a description; 64 is far more
        // than a core with sixteen buttons announces.
        const auto *d = static_cast<const retro_input_descriptor *>(data);
        for (int i = 0; i < 64; i++) {
            fe.descriptors.push_back(d[i]);
            if (!d[i].description)
                break;
        }
        return true;
    }
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
        *static_cast<unsigned *>(data) = fe_config.options_version;
        return fe_config.options_version != 0;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2:
        // SET_VARIABLES is accepted at any version, so a core refused here can still declare its
        // options the plain way.
        if (fe_config.options_version < 2)
            return false;
        keep_v2_options(static_cast<const retro_core_options_v2 *>(data));
        return true;
    case RETRO_ENVIRONMENT_SET_VARIABLES:
        keep_plain_options(static_cast<const retro_variable *>(data));
        return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto *var = static_cast<retro_variable *>(data);
        auto it = fe_config.option_values.find(var->key);
        if (it == fe_config.option_values.end())
            return false;
        // The value points into the map's string and holds until that entry is changed or removed.
        // For an unknown key, var->value is left untouched.
        var->value = it->second.c_str();
        return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        *static_cast<bool *>(data) = fe_config.options_updated;
        fe_config.options_updated = false;
        return true;
    case RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION:
        *static_cast<unsigned *>(data) = fe_config.message_version;
        return fe_config.message_version != 0;
    case RETRO_ENVIRONMENT_SET_MESSAGE_EXT: {
        if (fe_config.message_version == 0)
            return false;
        const auto *m = static_cast<const retro_message_ext *>(data);
        fe.messages.push_back({m->msg, true, m->duration, (int)m->level});
        return true;
    }
    case RETRO_ENVIRONMENT_SET_MESSAGE: {
        const auto *m = static_cast<const retro_message *>(data);
        fe.messages.push_back({m->msg, false, m->frames, -1});
        return true;
    }
    case RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT:
        *static_cast<int *>(data) = fe_config.savestate_context;
        return true;
    case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE:
        if (fe_config.av_enable < 0)
            return false;
        *static_cast<int *>(data) = fe_config.av_enable;
        return true;
    case RETRO_ENVIRONMENT_GET_THROTTLE_STATE: {
        auto *t = static_cast<retro_throttle_state *>(data);
        t->mode = fe_config.throttle_mode;
        t->rate = 60.0f;
        return true;
    }
    case RETRO_ENVIRONMENT_GET_GAME_INFO_EXT:
        if (!fe_config.game_info_ext)
            return false;
        *static_cast<const retro_game_info_ext **>(data) = fe_config.game_info_ext;
        return true;
    case RETRO_ENVIRONMENT_GET_MIDI_INTERFACE: {
        if (!fe_config.offer_midi)
            return false;
        auto *m = static_cast<retro_midi_interface *>(data);
        *m = {midi_input_enabled, midi_output_enabled, midi_read, midi_write, midi_flush};
        return true;
    }
    default:
        return false;
    }
}

uint64_t fe_digest(const void *data, size_t bytes)
{
    const auto *p = static_cast<const unsigned char *>(data);
    uint64_t h = 0xcbf29ce484222325ull;
    // Whole words only: of 10 bytes, two words are hashed and the last 2 bytes are left out.
    // memcpy reads each word without needing aligned data. Words are taken in the host's byte
    // order, so digests compare only between machines of the same order.
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        uint32_t w;
        std::memcpy(&w, p + i, 4);
        h ^= w;
        h *= 0x100000001b3ull;
    }
    return h;
}

namespace {

void on_video(const void *data, unsigned width, unsigned height, size_t pitch)
{
    fe.video_frames++;
    // Only the pointer is kept, not the pixels, so a later frame may overwrite what it points to.
    // The digest below is what preserves a picture's content.
    if (fe_config.keep_frames)
        fe.video.push_back({data, width, height, pitch});
    if (fe_config.digest_pictures && data)
        fe.pictures.push_back(fe_digest(data, (size_t)height * pitch));
    // A pitch of 2560 is 640 pixels of 4 bytes with no padding between rows.
    if (!data || width != 640 || height != 480 || pitch != 2560)
        fe.bad_video = true;
}

void on_audio_sample(int16_t, int16_t) { fe.single_samples++; }

size_t on_audio_batch(const int16_t *data, size_t frames)
{
    fe.audio_batches++;
    fe.last_audio_frames = frames;
    // A bad batch returns before the loop, so null data is never read and the peak and channel
    // checks see only batches of the expected size.
    if (!data || frames != 735) {
        fe.bad_audio = true;
        return frames;
    }
    if (fe_config.keep_frames)
        fe.audio.emplace_back(data, data + 2 * frames);
    for (size_t i = 0; i < frames; i++) {
        int16_t l = data[2 * i], r = data[2 * i + 1];
        if (l != r)
            fe.channels_differ = true;
        // The magnitude is an int because -32768 becomes 32768, which an int16_t cannot hold.
        int mag = l < 0 ? -(int)l : (int)l;
        if (mag > fe.peak_sample)
            fe.peak_sample = mag;
    }
    return frames;
}

void on_poll() { fe.polls++; }

constexpr unsigned POINTER_COUNT = 3;  // the pointer's id for the touches down

int16_t pointer_state(unsigned index, unsigned id)
{
    // The count ignores the index and includes every touch that is down, even when the slots in
    // use are not adjacent.
    if (id == POINTER_COUNT) {
        int16_t n = 0;
        for (const fe_touch &t : fe_pointer.touch)
            n = (int16_t)(n + (t.down ? 1 : 0));
        return n;
    }
    if (index >= (unsigned)FE_TOUCHES)
        return 0;
    // A touch that is up still reports its stored position; only PRESSED tells the two states
    // apart.
    const fe_touch &t = fe_pointer.touch[index];
    switch (id) {
    case RETRO_DEVICE_ID_POINTER_X: return t.x;
    case RETRO_DEVICE_ID_POINTER_Y: return t.y;
    case RETRO_DEVICE_ID_POINTER_PRESSED: return t.down ? 1 : 0;
    default: return 0;
    }
}

int16_t on_input_state(unsigned port, unsigned device, unsigned index, unsigned id)
{
    if (fe_config.keep_frames)
        fe.queries.push_back({port, device, index, id});
    // Shifting a 32-bit value by 32 or more is undefined, hence the guard. The bit is set whatever
    // device is asked for.
    if (port < 32)
        fe.ports_read |= 1u << port;
    // The pointer and mouse must be answered before the joypad test below, which returns 0 for
    // every other device.
    if (port == 0 && device == RETRO_DEVICE_POINTER)
        return pointer_state(index, id);
    if (port == 0 && device == RETRO_DEVICE_MOUSE && id == RETRO_DEVICE_ID_MOUSE_LEFT)
        return fe_pointer.mouse_left ? 1 : 0;
    // The limit on id also answers 0 to a request for the whole joypad mask, so buttons are read
    // one at a time.
    if (port > 1 || device != RETRO_DEVICE_JOYPAD || index != 0 || id > 15)
        return 0;
    // With buttons 0x0009 held, id 3 gives 0x0009 >> 3 = 1 and so 1, while id 1 gives 4 & 1 = 0.
    return (held_buttons[port] >> id) & 1u;
}

}  // namespace

void fe_attach(const core_api &core)
{
    core.set_environment(fe_environment);
    core.set_video_refresh(on_video);
    core.set_audio_sample(on_audio_sample);
    core.set_audio_sample_batch(on_audio_batch);
    core.set_input_poll(on_poll);
    core.set_input_state(on_input_state);
}

// Configuration, held buttons, pointer and waiting MIDI input all survive; only what was recorded
// is dropped.
void fe_reset_record() { fe = frontend_record(); }

bool fe_frame(const core_api &core, uint16_t buttons, uint16_t port1)
{
    // Set before run, because the core asks for the buttons from inside it.
    held_buttons[0] = buttons;
    held_buttons[1] = port1;
    int polls = fe.polls, batches = fe.audio_batches, pictures = fe.video_frames;
    core.run();
    // The three counts are compared with their values before the run, but the flags, the peak and
    // the single-sample count accumulate. After one bad picture, each later call also returns
    // false until fe_reset_record.
    return fe.polls == polls + 1 && fe.audio_batches == batches + 1 &&
           fe.video_frames == pictures + 1 && !fe.bad_video && !fe.bad_audio &&
           !(fe_config.same_channels && fe.channels_differ) && fe.peak_sample <= fe_config.peak_limit &&
           fe.single_samples == 0;
}

// The CLAP host: clap_entry from the module, the plugin factory's first
// plugin, its params, state and audio ports extensions, and process() with
// MIDI and parameter events in one time-ordered input list, a transport
// event, and a buffer for every channel of every output port.
#include "dynlib.h"
#include "plugin_host.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>
#include <clap/process.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const size_t MAX_EVENTS = 4096;

// Only a fully started plugin is kept in plugin_. The methods that use it don't test it for null,
// so a caller must check ok() before anything else. host_, in_ and out_ carry this object's
// address to the plugin, so the host has to stay where it was constructed.
class ClapHost : public PluginHost {
public:
    ClapHost(const std::string &path, double rate, uint32_t max_block);
    ~ClapHost() override;
    bool ok() const override { return plugin_ != nullptr; }
    std::string plugin_name() override { return plugin_->desc->name; }
    std::vector<ParamInfo> params() override;
    uint32_t control_id(int control) override;
    std::vector<OutputPort> outputs() override;
    void set_param(int control, double plain) override;
    double get_param(int control) override;
    void midi(uint32_t frame, uint8_t status, uint8_t d1, uint8_t d2) override;
    void process(uint32_t frames) override;
    std::vector<uint8_t> save_state() override;
    bool load_state(const std::vector<uint8_t> &state) override;

private:
    static uint32_t in_size(const clap_input_events_t *list);
    static const clap_event_header_t *in_get(const clap_input_events_t *list, uint32_t index);
    static bool out_push(const clap_output_events_t *list, const clap_event_header_t *event);

    void *lib_ = nullptr;
    const clap_plugin_entry_t *entry_ = nullptr;
    const clap_plugin_t *plugin_ = nullptr;
    const clap_plugin_params_t *params_ = nullptr;
    const clap_plugin_state_t *state_ = nullptr;
    const clap_plugin_audio_ports_t *ports_ = nullptr;
    clap_host_t host_{};
    // Every output port's buffers: port 0 the mix, then one per stem.
    std::vector<std::vector<float *>> channels_;
    // data32 of each entry points into the matching element of channels_, so channels_ must not
    // change once these are built.
    std::vector<clap_audio_buffer_t> out_audio_;
    // Frames processed since construction, handed to the plugin as its steady time.
    int64_t steady_ = 0;

    std::vector<clap_event_midi_t> midi_;
    std::vector<clap_event_param_value_t> param_events_;
    // Pointers into midi_ and param_events_, rebuilt for each block; they dangle as soon as either
    // queue is cleared or grows.
    std::vector<const clap_event_header_t *> in_list_;
    clap_input_events_t in_{};
    clap_output_events_t out_{};
};

// Any failure returns early with plugin_ null, which is how ok() reports it. Whatever was already
// loaded stays in lib_ and entry_ for the destructor to release.
ClapHost::ClapHost(const std::string &path, double rate, uint32_t max_block)
{
    // The buffers are sized once here, so process() must not be given more than max_block frames.
    left_.assign(max_block, 0.0f);
    right_.assign(max_block, 0.0f);
    midi_out_.reserve(MAX_EVENTS);
    midi_.reserve(MAX_EVENTS);
    param_events_.reserve(MAX_EVENTS);
    // Room for both queues full at once, so merging them in process() does not allocate while each
    // holds at most MAX_EVENTS.
    in_list_.reserve(2 * MAX_EVENTS);
    in_ = {this, in_size, in_get};
    out_ = {this, out_push};
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = "drumkit test host";
    host_.vendor = "tindermoss";
    host_.url = "";
    host_.version = "1";
    // The host offers no extensions and ignores the plugin's requests, so the plugin has to work
    // with the core interface alone.
    host_.get_extension = [](const clap_host_t *, const char *) -> const void * { return nullptr; };
    host_.request_restart = [](const clap_host_t *) {};
    host_.request_process = [](const clap_host_t *) {};
    host_.request_callback = [](const clap_host_t *) {};

    if (!(lib_ = dynlib_open(path)))
        return;
    entry_ = (const clap_plugin_entry_t *)dynlib_symbol(lib_, "clap_entry");
    if (!entry_ || !entry_->init(path.c_str()))
        return;
    const auto *factory = (const clap_plugin_factory_t *)entry_->get_factory(CLAP_PLUGIN_FACTORY_ID);
    if (!factory || factory->get_plugin_count(factory) != 1)
        return;
    const clap_plugin_descriptor_t *desc = factory->get_plugin_descriptor(factory, 0);
    const clap_plugin_t *p = factory->create_plugin(factory, &host_, desc->id);
    if (!p)
        return;
    if (!p->init(p)) {
        p->destroy(p);
        return;
    }
    params_ = (const clap_plugin_params_t *)p->get_extension(p, CLAP_EXT_PARAMS);
    state_ = (const clap_plugin_state_t *)p->get_extension(p, CLAP_EXT_STATE);
    ports_ = (const clap_plugin_audio_ports_t *)p->get_extension(p, CLAP_EXT_AUDIO_PORTS);
    // CLAP wants activate before start_processing, and activate fixes the sample rate and the
    // range of block lengths, here 1 to max_block frames.
    if (!params_ || !state_ || !ports_ || !p->activate(p, rate, 1, max_block) || !p->start_processing(p)) {
        p->destroy(p);
        return;
    }
    // Set only after every step above has succeeded, so a failure up there leaves the destructor
    // no plugin to stop or destroy.
    plugin_ = p;
    // The first port must be the stereo mix; further ones are mono stems.
    for (uint32_t i = 0, n = ports_->count(p, false); i < n; i++) {
        clap_audio_port_info_t info{};
        ports_->get(p, i, false, &info);
        if (i == 0 && info.channel_count == 2) {
            channels_.push_back({left_.data(), right_.data()});
        } else if (i > 0 && info.channel_count == 1) {
            // Growing stems_ moves the inner vectors but not their heap storage, so the data()
            // pointers taken for earlier stems stay valid.
            stems_.emplace_back(max_block, 0.0f);
            channels_.push_back({stems_.back().data()});
        } else {
            plugin_ = nullptr;
            p->destroy(p);
            return;
        }
    }
    for (auto &c : channels_) {
        clap_audio_buffer_t b{};
        b.data32 = c.data();
        b.channel_count = (uint32_t)c.size();
        out_audio_.push_back(b);
    }
}

std::vector<OutputPort> ClapHost::outputs()
{
    std::vector<OutputPort> out;
    for (uint32_t i = 0, n = ports_->count(plugin_, false); i < n; i++) {
        clap_audio_port_info_t info{};
        ports_->get(plugin_, i, false, &info);
        out.push_back({info.name, info.channel_count, (info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0});
    }
    return out;
}

// Undoes the start-up in reverse. The library goes last because the plugin's and the entry's
// functions live in it.
ClapHost::~ClapHost()
{
    if (plugin_) {
        plugin_->stop_processing(plugin_);
        plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
    }
    if (entry_)
        entry_->deinit();
    if (lib_)
        dynlib_close(lib_);
}

std::vector<ParamInfo> ClapHost::params()
{
    std::vector<ParamInfo> out;
    for (uint32_t i = 0, n = params_->count(plugin_); i < n; i++) {
        clap_param_info_t info{};
        params_->get_info(plugin_, i, &info);
        out.push_back({info.id, info.name, info.min_value, info.max_value, info.default_value,
                       (info.flags & CLAP_PARAM_IS_STEPPED) != 0, (info.flags & CLAP_PARAM_IS_HIDDEN) != 0});
    }
    return out;
}

// The plugin lists its output level first, then the controls.
uint32_t ClapHost::control_id(int control)
{
    clap_param_info_t info{};
    // Control 0 is therefore parameter index 1. Events and get_value take the id found here, not
    // the index.
    params_->get_info(plugin_, (uint32_t)control + 1, &info);
    return info.id;
}

// The plugin sees the change only when the next process() delivers it, so get_param() called
// before that does not reflect it.
void ClapHost::set_param(int control, double plain)
{
    clap_event_param_value_t ev{};
    ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    ev.param_id = control_id(control);
    ev.note_id = -1;
    // In CLAP, -1 in the note, port, channel and key fields is a wildcard: the value applies to
    // the whole plugin rather than to one voice.
    ev.port_index = ev.channel = ev.key = -1;
    ev.value = plain;
    param_events_.push_back(ev);
}

double ClapHost::get_param(int control)
{
    // Stays NaN if the plugin does not fill it in; NaN equals nothing, so a test comparing the
    // result fails instead of passing on a stale number.
    double v = NAN;
    params_->get_value(plugin_, control_id(control), &v);
    return v;
}

// Calls may come in any frame order, since process() sorts them. The frame is not checked against
// the block length, so the caller keeps it below the next block's frame count.
void ClapHost::midi(uint32_t frame, uint8_t status, uint8_t d1, uint8_t d2)
{
    clap_event_midi_t ev{};
    ev.header = {sizeof ev, frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    ev.port_index = 0;
    ev.data[0] = status;
    ev.data[1] = d1;
    ev.data[2] = d2;
    midi_.push_back(ev);
}

// The callbacks are plain C function pointers without an object; ctx, set in the constructor,
// leads back to the host.
uint32_t ClapHost::in_size(const clap_input_events_t *list)
{
    return (uint32_t)static_cast<ClapHost *>(list->ctx)->in_list_.size();
}

const clap_event_header_t *ClapHost::in_get(const clap_input_events_t *list, uint32_t index)
{
    const auto &l = static_cast<ClapHost *>(list->ctx)->in_list_;
    return index < l.size() ? l[index] : nullptr;
}

bool ClapHost::out_push(const clap_output_events_t *list, const clap_event_header_t *event)
{
    ClapHost *self = static_cast<ClapHost *>(list->ctx);
    // Events other than MIDI are accepted and dropped. MIDI is refused once the reserved space is
    // full, because growing the vector would allocate inside process() and be counted as the
    // plugin's own heap use.
    if (event->type != CLAP_EVENT_MIDI || self->midi_out_.size() == self->midi_out_.capacity())
        return event->type != CLAP_EVENT_MIDI;
    const auto *m = (const clap_event_midi_t *)event;
    self->midi_out_.push_back({(int64_t)event->time, {m->data[0], m->data[1], m->data[2]}});
    return true;
}

void ClapHost::process(uint32_t frames)
{
    // Parameter changes first, then MIDI in frame order; events on one frame
    // keep their order (an insertion sort, which needs no memory).
    in_list_.clear();
    for (const auto &e : param_events_)
        in_list_.push_back(&e.header);
    for (const auto &e : midi_)
        in_list_.push_back(&e.header);
    // Notes queued at frames 185, 30 and 131 become 30, 131, 185. Parameter changes all have time
    // 0 and were added first; as the comparison is strict, they stay ahead of a note on frame 0.
    for (size_t i = 1; i < in_list_.size(); i++)
        for (size_t j = i; j > 0 && in_list_[j - 1]->time > in_list_[j]->time; j--)
            std::swap(in_list_[j - 1], in_list_[j]);
    // midi_out() thus holds the messages of the latest block only, with frames counted from that
    // block's start.
    midi_out_.clear();

    clap_event_transport_t t{};
    t.header = {sizeof t, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
              CLAP_TRANSPORT_HAS_TIME_SIGNATURE | (transport.playing ? CLAP_TRANSPORT_IS_PLAYING : 0);
    // CLAP beat times are fixed-point with 31 fractional bits: 0.125 quarters becomes 268435456.
    t.song_pos_beats = (clap_beattime)std::llround(transport.quarters * (double)CLAP_BEATTIME_FACTOR);
    t.tempo = transport.bpm;
    t.tsig_num = (uint16_t)transport.beats_per_bar;
    t.tsig_denom = 4;

    clap_process_t p{};
    p.steady_time = steady_;
    p.frames_count = frames;
    // A null transport is CLAP's way of saying that the host has no timeline.
    p.transport = transport.valid ? &t : nullptr;
    p.audio_outputs = out_audio_.data();
    p.audio_outputs_count = (uint32_t)out_audio_.size();
    p.in_events = &in_;
    p.out_events = &out_;
    if (poison_outputs) {
        std::fill(left_.begin(), left_.begin() + frames, 12345.0f);
        std::fill(right_.begin(), right_.begin() + frames, 12345.0f);
        for (auto &stem : stems_)
            std::fill(stem.begin(), stem.begin() + frames, 12345.0f);
    }
    plugin_->process(plugin_, &p);
    steady_ += frames;
    // Cleared only after the call, because in_list_ points into both queues. Each event is
    // delivered once, and the reserved capacity remains for the next block.
    midi_.clear();
    param_events_.clear();
}

// The plugin may write its state in several pieces; each is appended and reported as fully taken.
// A failed save returns an empty vector.
std::vector<uint8_t> ClapHost::save_state()
{
    std::vector<uint8_t> bytes;
    clap_ostream_t os{&bytes, [](const clap_ostream_t *s, const void *buf, uint64_t size) -> int64_t {
                          auto *v = static_cast<std::vector<uint8_t> *>(s->ctx);
                          v->insert(v->end(), (const uint8_t *)buf, (const uint8_t *)buf + size);
                          return (int64_t)size;
                      }};
    if (!state_->save(plugin_, &os))
        bytes.clear();
    return bytes;
}

// Serves the state through a read cursor. With 10 bytes and reads of 8, the plugin gets 8, then 2,
// then 0, which marks the end of the stream.
bool ClapHost::load_state(const std::vector<uint8_t> &state)
{
    struct Reader {
        const std::vector<uint8_t> *bytes;
        size_t at;
    } r{&state, 0};
    clap_istream_t is{&r, [](const clap_istream_t *s, void *buf, uint64_t size) -> int64_t {
                          auto *rd = static_cast<Reader *>(s->ctx);
                          const size_t n = std::min<size_t>((size_t)size, rd->bytes->size() - rd->at);
                          std::memcpy(buf, rd->bytes->data() + rd->at, n);
                          rd->at += n;
                          return (int64_t)n;
                      }};
    return state_->load(plugin_, &is);
}

} // namespace

// Never returns null, even when loading fails; the caller has to ask ok().
std::unique_ptr<PluginHost> make_clap_host(const std::string &path, double rate, uint32_t max_block)
{
    return std::make_unique<ClapHost>(path, rate, max_block);
}

// The VST3 host, on DPF's C interface to VST3 (travesty): the module's
// factory, one component with its audio processor and edit controller, and
// process() with note events, a parameter change queue per parameter and a
// process context. The objects the host hands to the plugin (event lists,
// parameter changes, the state stream) are plain structs whose first member
// points to their method table.
#include "dynlib.h"
#include "plugin_host.h"

#include <travesty/audio_processor.h>
#include <travesty/bstream.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/events.h>
#include <travesty/factory.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Capacity reserved for incoming events, parameter queues and outgoing MIDI messages, so that
// filling them up to 4096 entries during a block allocates no memory.
const size_t MAX_EVENTS = 4096;

// Refuses each interface query on the host's own objects. The pointer is cleared as well, so a
// plugin that tests the pointer instead of the result sees no object.
v3_result V3_API no_interface(void *, const v3_tuid, void **obj)
{
    *obj = nullptr;
    return V3_NO_INTERFACE;
}
// Stands in for both ref and unref. The host's objects are members or locals of the host code, so
// a plugin that releases one must not free it, and the count never reaches zero.
uint32_t V3_API one_ref(void *) { return 1; }

// An event list: the input one is read by the plugin, the output one
// collects the notes it sends as MIDI messages.
struct EventList {
    const v3_event_list_cpp *vtbl;
    std::vector<v3_event> events;
    // Set for the output list only. While it is null, add() refuses events, so a plugin cannot
    // append to its own input.
    std::vector<MidiMessage> *out = nullptr;

    static uint32_t V3_API count(void *self) { return (uint32_t) static_cast<EventList *>(self)->events.size(); }
    static v3_result V3_API get(void *self, int32_t idx, v3_event *event)
    {
        auto &ev = static_cast<EventList *>(self)->events;
        // The sign is tested before the cast, since -1 as size_t would become a huge index.
        if (idx < 0 || (size_t)idx >= ev.size())
            return V3_INVALID_ARG;
        *event = ev[(size_t)idx];
        return V3_OK;
    }
    static v3_result V3_API add(void *self, v3_event *e)
    {
        EventList *l = static_cast<EventList *>(self);
        // The target vector must not grow while the plugin is processing, so its reserved capacity
        // is the limit: once size equals capacity, further events are refused and nothing is
        // reallocated.
        if (!l->out || l->out->size() == l->out->capacity())
            return V3_NOMEM;
        // The status byte is built from type and channel, so a note-on on channel 2 becomes 0x92.
        // Velocity 0.5 gives 63.5, which lround turns into 64. Event types other than notes are
        // accepted and dropped.
        if (e->type == V3_EVENT_NOTE_ON)
            l->out->push_back({e->sample_offset, {(uint8_t)(0x90 | e->note_on.channel), (uint8_t)e->note_on.pitch,
                                                  (uint8_t)std::lround(e->note_on.velocity * 127.0f)}});
        else if (e->type == V3_EVENT_NOTE_OFF)
            l->out->push_back({e->sample_offset, {(uint8_t)(0x80 | e->note_off.channel), (uint8_t)e->note_off.pitch,
                                                  (uint8_t)std::lround(e->note_off.velocity * 127.0f)}});
        return V3_OK;
    }
};
const v3_event_list_cpp EVENT_LIST_VTBL = {{no_interface, one_ref, one_ref},
                                           {EventList::count, EventList::get, EventList::add}};

// One parameter's changes in a block: a single point at frame 0.
struct ParamQueue {
    const v3_param_value_queue_cpp *vtbl;
    v3_param_id id;
    double value;

    static v3_param_id V3_API param_id(void *self) { return static_cast<ParamQueue *>(self)->id; }
    static int32_t V3_API point_count(void *) { return 1; }
    static v3_result V3_API point(void *self, int32_t idx, int32_t *offset, double *value)
    {
        if (idx != 0)
            return V3_INVALID_ARG;
        *offset = 0;
        *value = static_cast<ParamQueue *>(self)->value;
        return V3_OK;
    }
    // Points the plugin writes are accepted and discarded. Only the output side's sink is expected
    // to receive them, and nothing reads its value.
    static v3_result V3_API add_point(void *, int32_t, double, int32_t *idx)
    {
        *idx = 0;
        return V3_OK;
    }
};
const v3_param_value_queue_cpp PARAM_QUEUE_VTBL = {
    {no_interface, one_ref, one_ref},
    {ParamQueue::param_id, ParamQueue::point_count, ParamQueue::point, ParamQueue::add_point}};

// Serves both directions. As input it lists the queues that set_param() filled; as output it hands
// out the sink for whichever parameter the plugin names.
struct ParamChanges {
    const v3_param_changes_cpp *vtbl;
    std::vector<ParamQueue> queues;
    ParamQueue sink{&PARAM_QUEUE_VTBL, 0, 0.0};  // takes the output side's points

    static int32_t V3_API count(void *self) { return (int32_t) static_cast<ParamChanges *>(self)->queues.size(); }
    static v3_param_value_queue **V3_API data(void *self, int32_t idx)
    {
        auto &q = static_cast<ParamChanges *>(self)->queues;
        // The address of a ParamQueue doubles as the interface pointer because its table pointer
        // is its first member. It stays valid only while the vector is not changed, which holds
        // during the plugin's process call.
        return idx >= 0 && (size_t)idx < q.size() ? (v3_param_value_queue **)&q[(size_t)idx] : nullptr;
    }
    static v3_param_value_queue **V3_API add(void *self, v3_param_id *, int32_t *index)
    {
        *index = 0;
        return (v3_param_value_queue **)&static_cast<ParamChanges *>(self)->sink;
    }
};
const v3_param_changes_cpp PARAM_CHANGES_VTBL = {{no_interface, one_ref, one_ref},
                                                 {ParamChanges::count, ParamChanges::data, ParamChanges::add}};

// A growable memory stream for saving and loading plugin state. The position stays between 0 and
// bytes.size(): read() advances by no more than what is left, write() moves to the end and seek()
// clamps.
struct Stream {
    // The word struct also declares the table type here, ahead of its definition below, which
    // needs the functions of no particular object.
    const struct v3_bstream_cpp *vtbl;
    std::vector<uint8_t> bytes;
    size_t at = 0;

    static v3_result V3_API read(void *self, void *buffer, int32_t n, int32_t *got)
    {
        Stream *s = static_cast<Stream *>(self);
        // A negative n counts as 0, and a read near the end is shortened: with 10 bytes stored and
        // position 8, a request for 4 copies 2. At the end the result is still V3_OK with 0 bytes,
        // so the plugin has to look at the count.
        const size_t k = std::min<size_t>((size_t)std::max(n, 0), s->bytes.size() - s->at);
        std::memcpy(buffer, s->bytes.data() + s->at, k);
        s->at += k;
        if (got)
            *got = (int32_t)k;
        return V3_OK;
    }
    static v3_result V3_API write(void *self, void *buffer, int32_t n, int32_t *put)
    {
        Stream *s = static_cast<Stream *>(self);
        const uint8_t *b = static_cast<const uint8_t *>(buffer);
        s->bytes.insert(s->bytes.end(), b, b + std::max(n, 0));
        s->at = s->bytes.size();
        if (put)
            *put = n;
        return V3_OK;
    }
    static v3_result V3_API seek(void *self, int64_t pos, int32_t mode, int64_t *result)
    {
        Stream *s = static_cast<Stream *>(self);
        // A mode other than SET and CUR counts from the end. With 100 bytes and position 40, CUR
        // with -50 gives -10, which is clamped to 0.
        const int64_t base = mode == V3_SEEK_SET ? 0 : mode == V3_SEEK_CUR ? (int64_t)s->at : (int64_t)s->bytes.size();
        s->at = (size_t)std::clamp<int64_t>(base + pos, 0, (int64_t)s->bytes.size());
        if (result)
            *result = (int64_t)s->at;
        return V3_OK;
    }
    static v3_result V3_API tell(void *self, int64_t *pos)
    {
        *pos = (int64_t) static_cast<Stream *>(self)->at;
        return V3_OK;
    }
};
// The base struct puts the three query and reference functions ahead of the stream functions, the
// order in which a plugin looks them up in the table.
struct v3_bstream_cpp : v3_funknown {
    v3_bstream stream;
};
const v3_bstream_cpp STREAM_VTBL = {{no_interface, one_ref, one_ref},
                                    {Stream::read, Stream::write, Stream::seek, Stream::tell}};

// The constructor brings the plugin up step by step, and processing_ becomes true only after the
// last step. Between blocks, midi() and set_param() collect input, and process() delivers it and
// empties the lists. When ok() is false some interface pointers may be null, so the other methods
// must not be called.
class Vst3Host : public PluginHost {
public:
    Vst3Host(const std::string &path, double rate, uint32_t max_block);
    ~Vst3Host() override;
    bool ok() const override { return processing_; }
    std::string plugin_name() override { return name_; }
    std::vector<ParamInfo> params() override;
    // A bad index, a negative one included since it turns into a huge size_t, makes at() throw
    // std::out_of_range.
    uint32_t control_id(int control) override { return ids_.at((size_t)control); }
    std::vector<OutputPort> outputs() override;
    void set_param(int control, double plain) override;
    double get_param(int control) override;
    void midi(uint32_t frame, uint8_t status, uint8_t d1, uint8_t d2) override;
    void process(uint32_t frames) override;
    std::vector<uint8_t> save_state() override;
    bool load_state(const std::vector<uint8_t> &state) override;

private:
    void *lib_ = nullptr;
    bool entered_ = false;  // the module's entry call succeeded
    // An interface pointer in travesty's C style points to an object whose first word is the
    // address of its method table, hence the double pointers.
    v3_plugin_factory **factory_ = nullptr;
    v3_component **comp_ = nullptr;
    v3_audio_processor **proc_ = nullptr;
    v3_edit_controller **ctrl_ = nullptr;
    bool processing_ = false;
    std::string name_;
    std::vector<uint32_t> ids_;  // the controls' ids
    double rate_;
    // Frames processed so far, which is the project position of the next block's first frame.
    int64_t time_ = 0;
    EventList in_{&EVENT_LIST_VTBL, {}}, out_{&EVENT_LIST_VTBL, {}};
    ParamChanges params_in_{&PARAM_CHANGES_VTBL, {}}, params_out_{&PARAM_CHANGES_VTBL, {}};
};

Vst3Host::Vst3Host(const std::string &path, double rate, uint32_t max_block) : rate_(rate)
{
    // These buffers set the upper limit for process(): a block must not be longer than max_block
    // frames.
    left_.assign(max_block, 0.0f);
    right_.assign(max_block, 0.0f);
    midi_out_.reserve(MAX_EVENTS);
    in_.events.reserve(MAX_EVENTS);
    // The output list writes straight into the host's MIDI output. It keeps a pointer to a member,
    // so the host must not be copied or moved.
    out_.out = &midi_out_;
    params_in_.queues.reserve(MAX_EVENTS);

    // From here on a failure just returns: processing_ stays false, and the destructor releases
    // what was obtained up to that point.
    if (!(lib_ = dynlib_open(path)))
        return;
    // The module's entry call comes first, its exit call last, as in every
    // VST3 host: ModuleEntry(handle) and ModuleExit() on Linux, InitDll()
    // and ExitDll() on Windows.
#ifdef _WIN32
    using ModuleEntry = bool (*)();
    auto entry = (ModuleEntry)dynlib_symbol(lib_, "InitDll");
    if (!entry || !entry())
        return;
#else
    using ModuleEntry = bool (*)(void *);
    auto entry = (ModuleEntry)dynlib_symbol(lib_, "ModuleEntry");
    if (!entry || !entry(lib_))
        return;
#endif
    entered_ = true;
    using GetFactory = v3_plugin_factory **(*)();
    auto get_factory = (GetFactory)dynlib_symbol(lib_, "GetPluginFactory");
    if (!get_factory || !(factory_ = get_factory()))
        return;
    v3_class_info info{};
    // Only the factory's first class is used, so a module whose first class is not the component
    // ends up with ok() false.
    if (v3_cpp_obj(factory_)->num_classes(factory_) < 1 ||
        v3_cpp_obj(factory_)->get_class_info(factory_, 0, &info) != V3_OK)
        return;
    name_ = info.name;
    if (v3_cpp_obj(factory_)->create_instance(factory_, info.class_id, v3_component_iid, (void **)&comp_) != V3_OK ||
        !comp_)
        return;
    if (v3_cpp_obj_initialize(comp_, nullptr) != V3_OK)
        return;
    // Processor and controller are asked of the component itself, so this host needs a plugin that
    // implements the three in a single object.
    v3_cpp_obj_query_interface(comp_, v3_audio_processor_iid, &proc_);
    v3_cpp_obj_query_interface(comp_, v3_edit_controller_iid, &ctrl_);
    if (!proc_ || !ctrl_)
        return;

    // The plugin's own parameters: the output level (read only), then the
    // controls.
    for (const ParamInfo &p : params())
        if (!p.hidden)
            ids_.push_back(p.id);
    // Drops the output level, the first visible parameter, so that control 0 is the first real
    // control. Visible ids 5, 6 and 7 leave 6 and 7, and control 0 has id 6.
    if (!ids_.empty())
        ids_.erase(ids_.begin());

    // Asks for no audio input and one stereo output. The result is not examined; setup continues
    // with whatever layout the plugin keeps.
    v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
    v3_cpp_obj(proc_)->set_bus_arrangements(proc_, nullptr, 0, &stereo, 1);
    for (int32_t type : {V3_AUDIO, V3_EVENT})
        for (int32_t dir : {V3_INPUT, V3_OUTPUT})
            for (int32_t i = 0, n = v3_cpp_obj(comp_)->get_bus_count(comp_, type, dir); i < n; i++)
                v3_cpp_obj(comp_)->activate_bus(comp_, type, dir, i, true);
    // The order matters in VST3: buses and processing setup are fixed while the component is
    // inactive, then it is activated, and processing starts last.
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, (int32_t)max_block, rate};
    if (v3_cpp_obj(proc_)->setup_processing(proc_, &setup) != V3_OK ||
        v3_cpp_obj(comp_)->set_active(comp_, true) != V3_OK ||
        v3_cpp_obj(proc_)->set_processing(proc_, true) != V3_OK)
        return;
    processing_ = true;
}

// Undoes the constructor in reverse: stop processing, deactivate, give back the two queried
// interfaces, terminate and release the component, then the factory. The library is closed last
// because the code of those objects lives in it.
Vst3Host::~Vst3Host()
{
    if (processing_)
        v3_cpp_obj(proc_)->set_processing(proc_, false);
    if (comp_) {
        v3_cpp_obj(comp_)->set_active(comp_, false);
        if (ctrl_)
            v3_cpp_obj_unref(ctrl_);
        if (proc_)
            v3_cpp_obj_unref(proc_);
        v3_cpp_obj_terminate(comp_);
        v3_cpp_obj_unref(comp_);
    }
    if (factory_)
        v3_cpp_obj_unref(factory_);
    // The exit call pairs with a successful entry call, so it is skipped when the entry point was
    // missing or returned false.
    if (entered_) {
        using ModuleExit = bool (*)();
#ifdef _WIN32
        const char *exit_name = "ExitDll";
#else
        const char *exit_name = "ModuleExit";
#endif
        if (auto exit = (ModuleExit)dynlib_symbol(lib_, exit_name))
            exit();
    }
    if (lib_)
        dynlib_close(lib_);
}

// Copies a zero-terminated string of 16-bit units, one byte per unit, which leaves ASCII text
// unchanged.
std::string utf8(const int16_t *s)
{
    std::string out;
    for (; *s; s++)
        out += (char)*s;
    return out;
}

// Also called by the constructor to find the control ids, so it may rely on ctrl_ but not on ids_
// or on processing having started.
std::vector<ParamInfo> Vst3Host::params()
{
    std::vector<ParamInfo> out;
    for (int32_t i = 0, n = v3_cpp_obj(ctrl_)->get_parameter_count(ctrl_); i < n; i++) {
        v3_param_info info{};
        v3_cpp_obj(ctrl_)->get_parameter_info(ctrl_, i, &info);
        // VST3 parameters run from 0 to 1. Converting 0.0 and 1.0 through the controller yields
        // the plain minimum and maximum, and the default goes the same way.
        auto plain = [&](double norm) {
            return v3_cpp_obj(ctrl_)->normalised_parameter_to_plain(ctrl_, info.param_id, norm);
        };
        out.push_back({info.param_id, utf8(info.title), plain(0.0), plain(1.0),
                       plain(info.default_normalised_value), info.step_count > 0,
                       (info.flags & V3_PARAM_IS_HIDDEN) != 0});
    }
    return out;
}

std::vector<OutputPort> Vst3Host::outputs()
{
    std::vector<OutputPort> out;
    for (int32_t i = 0, n = v3_cpp_obj(comp_)->get_bus_count(comp_, V3_AUDIO, V3_OUTPUT); i < n; i++) {
        v3_bus_info info{};
        v3_cpp_obj(comp_)->get_bus_info(comp_, V3_AUDIO, V3_OUTPUT, i, &info);
        out.push_back({utf8(info.bus_name), (uint32_t)info.channel_count, info.bus_type == V3_MAIN});
    }
    return out;
}

// The value goes two ways: to the controller at once, so get_param() sees it immediately, and into
// a queue that the audio processor receives at frame 0 of the next block.
void Vst3Host::set_param(int control, double plain)
{
    const v3_param_id id = control_id(control);
    const double norm = v3_cpp_obj(ctrl_)->plain_parameter_to_normalised(ctrl_, id, plain);
    v3_cpp_obj(ctrl_)->set_parameter_normalised(ctrl_, id, norm);
    params_in_.queues.push_back({&PARAM_QUEUE_VTBL, id, norm});
}

double Vst3Host::get_param(int control)
{
    const v3_param_id id = control_id(control);
    return v3_cpp_obj(ctrl_)->normalised_parameter_to_plain(
        ctrl_, id, v3_cpp_obj(ctrl_)->get_parameter_normalised(ctrl_, id));
}

// VST3 carries notes, not MIDI bytes: note-ons and note-offs are sent with a
// velocity that DPF turns back into the same MIDI velocity; other messages
// have no VST3 event and are dropped.
void Vst3Host::midi(uint32_t frame, uint8_t status, uint8_t d1, uint8_t d2)
{
    v3_event e{};
    e.sample_offset = (int32_t)frame;
    if ((status & 0xF0) == 0x90) {
        e.type = V3_EVENT_NOTE_ON;
        // The added half step protects the value from float rounding: 100 becomes 100.5 / 127,
        // about 0.791, and multiplying by 127 and truncating gives 100 again. The last two fields
        // are a length of 0 and -1 for no note id.
        e.note_on = {(int16_t)(status & 15), d1, 0.0f, (d2 + 0.5f) / 127.0f, 0, -1};
    } else if ((status & 0xF0) == 0x80) {
        e.type = V3_EVENT_NOTE_OFF;
        e.note_off = {(int16_t)(status & 15), d1, (d2 + 0.5f) / 127.0f, -1, 0.0f};
    } else {
        return;
    }
    in_.events.push_back(e);
}

// Runs one block: sorts the pending events, describes transport and buffers, calls the plugin,
// then advances the time and empties the input lists so that nothing is delivered twice.
void Vst3Host::process(uint32_t frames)
{
    // Events in frame order, those on one frame in the order sent (an
    // insertion sort, which needs no memory).
    auto &ev = in_.events;
    // The strict comparison keeps equal frames in sending order: offsets 5, 2, 5 become 2, 5, 5
    // with the first 5 still ahead of the second.
    for (size_t i = 1; i < ev.size(); i++)
        for (size_t j = i; j > 0 && ev[j - 1].sample_offset > ev[j].sample_offset; j--)
            std::swap(ev[j - 1], ev[j]);
    // Cleared before the call, so afterwards it holds this block's output only. clear() keeps the
    // capacity that EventList::add() checks against.
    midi_out_.clear();

    v3_process_context ctx{};
    ctx.sample_rate = rate_;
    ctx.project_time_in_samples = time_;
    // Without a valid transport the state flags stay 0, which tells the plugin not to rely on
    // tempo, position or time signature.
    if (transport.valid) {
        ctx.state = V3_PROCESS_CTX_PROJECT_TIME_VALID | V3_PROCESS_CTX_TEMPO_VALID |
                    V3_PROCESS_CTX_TIME_SIG_VALID | (transport.playing ? V3_PROCESS_CTX_PLAYING : 0);
        ctx.project_time_quarters = transport.quarters;
        ctx.bpm = transport.bpm;
        ctx.time_sig_numerator = transport.beats_per_bar;
        ctx.time_sig_denom = 4;
    }
    float *channels[2] = {left_.data(), right_.data()};
    v3_audio_bus_buffers out{};
    out.num_channels = 2;
    out.channel_buffers_32 = channels;
    v3_process_data d{};
    d.process_mode = V3_REALTIME;
    d.symbolic_sample_size = V3_SAMPLE_32;
    d.nframes = (int32_t)frames;
    d.num_output_buses = 1;
    d.outputs = &out;
    d.input_params = (v3_param_changes **)&params_in_;
    d.output_params = (v3_param_changes **)&params_out_;
    d.input_events = (v3_event_list **)&in_;
    d.output_events = (v3_event_list **)&out_;
    d.ctx = &ctx;
    // Frames the plugin leaves unwritten keep 12345, far outside normal audio, so a test can tell
    // them from silence.
    if (poison_outputs) {
        std::fill(left_.begin(), left_.begin() + frames, 12345.0f);
        std::fill(right_.begin(), right_.begin() + frames, 12345.0f);
    }
    v3_cpp_obj(proc_)->process(proc_, &d);
    time_ += frames;
    in_.events.clear();
    params_in_.queues.clear();
}

// The stream lives on the stack, so the plugin may use it only during the call. A failure returns
// an empty vector, just as an empty state would.
std::vector<uint8_t> Vst3Host::save_state()
{
    Stream s{&STREAM_VTBL, {}, 0};
    if (v3_cpp_obj(comp_)->get_state(comp_, (v3_bstream **)&s) != V3_OK)
        return {};
    return s.bytes;
}

bool Vst3Host::load_state(const std::vector<uint8_t> &state)
{
    // The stream gets its own copy of the state and starts at position 0, so the caller's bytes
    // stay unchanged.
    Stream s{&STREAM_VTBL, state, 0};
    return v3_cpp_obj(comp_)->set_state(comp_, (v3_bstream **)&s) == V3_OK;
}

} // namespace

// Returns a host object even when the plugin could not be started, so the caller has to check ok()
// before using it.
std::unique_ptr<PluginHost> make_vst3_host(const std::string &path, double rate, uint32_t max_block)
{
    return std::make_unique<Vst3Host>(path, rate, max_block);
}

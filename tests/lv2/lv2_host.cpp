/*
 * Loads a plugin from its bundle through lilv and plays the host for it on the calling thread:
 * port buffers, URID map, log, worker queue and state. Events are forged into control_buf_ until
 * run_only() closes the sequence and runs a block. parse_notify() then decodes what the plugin
 * sent, work_requests() performs the jobs it queued, and deliver_responses() hands back the
 * answers. run() does all four in that order; a test calling them singly has to parse before the
 * next block overwrites notify_buf_, and to work before delivering.
 */
#include "lv2_host.h"

#include <lilv/lilv.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

const char *const DK_URI = "urn:tindermoss:drumkit";
const char *const DK_MULTI_URI = "urn:tindermoss:drumkit#multi";

namespace {
// 65536 bytes for each event buffer. They are sized as SEQ_BYTES / 8 = 8192 elements, so the
// element type has to stay 8 bytes wide.
const size_t SEQ_BYTES = 1 << 16;
const char *const RDFS_COMMENT = "http://www.w3.org/2000/01/rdf-schema#comment";
}

const char *Lv2Host::bundle_dir() { return DK_LV2_BUNDLE_DIR; }

Lv2Host::Lv2Host(double rate, uint32_t max_block, const char *plugin_uri)
    : rate_(rate), max_block_(max_block)
{
    // unmap_cb() hands out pointers into these strings. Within the reserved 256 entries the vector
    // does not move them, so those pointers stay good.
    uris_.reserve(256);
    // The features hold this and the addresses of members, so the host must stay at one address
    // for as long as the plugin lives.
    map_ = {this, map_cb};
    unmap_ = {this, unmap_cb};
    log_feature_ = {this, log_printf, log_vprintf};
    schedule_ = {this, schedule};
    f_map_ = {LV2_URID__map, &map_};
    f_unmap_ = {LV2_URID__unmap, &unmap_};
    f_log_ = {LV2_LOG__log, &log_feature_};
    f_sched_ = {LV2_WORKER__schedule, &schedule_};
    features_[0] = &f_map_;
    features_[1] = &f_unmap_;
    features_[2] = &f_log_;
    features_[3] = &f_sched_;
    features_[4] = nullptr;
    // schedule() refuses a request rather than grow these two, so the reserved capacities are the
    // limits of the queue.
    requests_.reserve(1 << 16);
    request_sizes_.reserve(64);

    world_ = lilv_world_new();
    // lilv expects a bundle URI to end in a slash.
    std::string uri = std::string("file://") + bundle_dir() + "/";
    LilvNode *bundle = lilv_new_uri(world_, uri.c_str());
    lilv_world_load_bundle(world_, bundle);
    lilv_node_free(bundle);
    LilvNode *puri = lilv_new_uri(world_, plugin_uri);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), puri);
    lilv_node_free(puri);
    // Leaving here, or after a failed instantiation, keeps the buffers empty and the ports
    // unconnected, so no block may be run on such a host.
    if (!plugin_)
        return;
    instance_ = lilv_plugin_instantiate(plugin_, rate, features_);
    if (!instance_)
        return;
    // Null if the plugin offers no worker interface; it is dereferenced only when a request or an
    // answer is waiting.
    worker_ = (const LV2_Worker_Interface *)lilv_instance_get_extension_data(instance_, LV2_WORKER__interface);

    control_buf_.assign(SEQ_BYTES / 8, 0);
    notify_buf_.assign(SEQ_BYTES / 8, 0);
    // The plugin keeps raw pointers into these buffers and into controls_ once connected, so none
    // may be resized afterwards.
    left_.assign(max_block, 0.0f);
    right_.assign(max_block, 0.0f);
    const uint32_t n = lilv_plugin_get_num_ports(plugin_);
    symbols_.resize(n);
    controls_.assign(n, 0.0f);
    std::vector<float> defaults(n, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
    LilvNode *audio = lilv_new_uri(world_, LV2_CORE__AudioPort);
    LilvNode *control = lilv_new_uri(world_, LV2_CORE__ControlPort);
    LilvNode *input = lilv_new_uri(world_, LV2_CORE__InputPort);
    int audio_seen = 0;
    for (uint32_t i = 0; i < n; i++) {
        const LilvPort *port = lilv_plugin_get_port_by_index(plugin_, i);
        symbols_[i] = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
        if (lilv_port_is_a(plugin_, port, audio)) {
            // The first two audio ports in index order become left and right, and later ones
            // become stems: with five, ports three to five are stems 0 to 2.
            if (audio_seen < 2) {
                lilv_instance_connect_port(instance_, i, audio_seen == 0 ? left_.data() : right_.data());
            } else {
                // Growing stems_ moves the inner vectors but not their samples, so stems connected
                // earlier keep valid pointers.
                stems_.emplace_back(max_block, 0.0f);
                stem_ports_.push_back(i);
                lilv_instance_connect_port(instance_, i, stems_.back().data());
            }
            audio_seen++;
        } else if (lilv_port_is_a(plugin_, port, control)) {
            controls_[i] = defaults[i];
            lilv_instance_connect_port(instance_, i, &controls_[i]);
        } else {
            // What is neither audio nor control is taken for an event port; inputs share
            // control_buf_ and outputs share notify_buf_.
            lilv_instance_connect_port(instance_, i,
                lilv_port_is_a(plugin_, port, input) ? control_buf_.data() : notify_buf_.data());
        }
    }
    lilv_node_free(audio);
    lilv_node_free(control);
    lilv_node_free(input);
    lv2_atom_forge_init(&forge_, &map_);
    lilv_instance_activate(instance_);
}

Lv2Host::~Lv2Host()
{
    // The instance goes before the world that its plugin description belongs to.
    if (instance_) {
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    lilv_world_free(world_);
}

// An ID is the index plus one, because 0 is reserved in LV2 for "no URID": the first URI mapped
// gets 1. Mapping it again finds the same entry.
LV2_URID Lv2Host::map_cb(LV2_URID_Map_Handle h, const char *uri)
{
    Lv2Host *self = static_cast<Lv2Host *>(h);
    for (size_t i = 0; i < self->uris_.size(); i++)
        if (self->uris_[i] == uri)
            return (LV2_URID)(i + 1);
    self->uris_.push_back(uri);
    return (LV2_URID)self->uris_.size();
}

const char *Lv2Host::unmap_cb(LV2_URID_Unmap_Handle h, LV2_URID id)
{
    Lv2Host *self = static_cast<Lv2Host *>(h);
    return id >= 1 && id <= self->uris_.size() ? self->uris_[id - 1].c_str() : nullptr;
}

LV2_URID Lv2Host::map(const char *uri) { return map_cb(this, uri); }
std::string Lv2Host::unmap(LV2_URID id) const
{
    const char *s = unmap_cb(const_cast<Lv2Host *>(this), id);
    return s ? s : "";
}

// Messages longer than 1023 characters are stored cut off, while the return value is still the
// full length.
int Lv2Host::log_vprintf(LV2_Log_Handle h, LV2_URID, const char *fmt, va_list ap)
{
    char buf[1024];
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    static_cast<Lv2Host *>(h)->log_.push_back(buf);
    return n;
}

int Lv2Host::log_printf(LV2_Log_Handle h, LV2_URID type, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = log_vprintf(h, type, fmt, ap);
    va_end(ap);
    return n;
}

// Called by the plugin from inside run(), so it copies into reserved space and never allocates,
// which would show in the heap test's count. Payloads lie end to end in requests_, with their
// lengths in request_sizes_.
LV2_Worker_Status Lv2Host::schedule(LV2_Worker_Schedule_Handle h, uint32_t size, const void *data)
{
    Lv2Host *self = static_cast<Lv2Host *>(h);
    // With a capacity of 65536 and 65000 bytes queued, a request of 600 is refused, as 65600 would
    // not fit.
    if (self->requests_.size() + size > self->requests_.capacity() ||
        self->request_sizes_.size() == self->request_sizes_.capacity())
        return LV2_WORKER_ERR_NO_SPACE;
    const uint8_t *b = static_cast<const uint8_t *>(data);
    self->requests_.insert(self->requests_.end(), b, b + size);
    self->request_sizes_.push_back(size);
    return LV2_WORKER_SUCCESS;
}

// Runs within work_requests(), the worker's side, so allocating a vector per answer is fine here.
LV2_Worker_Status Lv2Host::respond(LV2_Worker_Respond_Handle h, uint32_t size, const void *data)
{
    Lv2Host *self = static_cast<Lv2Host *>(h);
    const uint8_t *b = static_cast<const uint8_t *>(data);
    self->responses_.emplace_back(b, b + size);
    return LV2_WORKER_SUCCESS;
}

// An unconnected stem gets a null pointer. Its buffer then keeps the sentinel that run_only()
// writes.
void Lv2Host::connect_stem(int i, bool connected)
{
    lilv_instance_connect_port(instance_, stem_ports_.at((size_t)i),
                               connected ? stems_[(size_t)i].data() : nullptr);
}

// Writes the float the port is connected to, so the plugin sees it at its next block. An unknown
// symbol aborts, so a misspelt name cannot pass as a test.
void Lv2Host::set(const std::string &symbol, float value)
{
    for (size_t i = 0; i < symbols_.size(); i++)
        if (symbols_[i] == symbol) {
            controls_[i] = value;
            return;
        }
    std::fprintf(stderr, "no control %s\n", symbol.c_str());
    std::abort();
}

float Lv2Host::get(const std::string &symbol) const
{
    for (size_t i = 0; i < symbols_.size(); i++)
        if (symbols_[i] == symbol)
            return controls_[i];
    std::abort();
}

// The first event after a block opens a new sequence and discards the old one; further events find
// it open and append.
void Lv2Host::begin_control()
{
    if (control_open_)
        return;
    lv2_atom_forge_set_buffer(&forge_, (uint8_t *)control_buf_.data(), SEQ_BYTES);
    lv2_atom_forge_sequence_head(&forge_, &seq_frame_, 0);
    control_open_ = true;
}

// Events are appended in call order and not sorted by frame. The forge's write also pads the body
// to 8 bytes, where the next event has to start.
void Lv2Host::raw(int64_t frame, uint32_t type, const void *body, uint32_t size)
{
    begin_control();
    lv2_atom_forge_frame_time(&forge_, frame);
    lv2_atom_forge_atom(&forge_, size, type);
    lv2_atom_forge_write(&forge_, body, size);
}

void Lv2Host::midi(int64_t frame, std::vector<uint8_t> bytes)
{
    raw(frame, map(LV2_MIDI__MidiEvent), bytes.data(), (uint32_t)bytes.size());
}

void Lv2Host::position(int64_t frame, double speed, double bpm, int64_t bar, double bar_beat,
                       double beats_per_bar)
{
    begin_control();
    LV2_Atom_Forge_Frame f;
    lv2_atom_forge_frame_time(&forge_, frame);
    lv2_atom_forge_object(&forge_, &f, 0, map(LV2_TIME__Position));
    lv2_atom_forge_key(&forge_, map(LV2_TIME__speed));
    lv2_atom_forge_float(&forge_, (float)speed);
    lv2_atom_forge_key(&forge_, map(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float(&forge_, (float)bpm);
    lv2_atom_forge_key(&forge_, map(LV2_TIME__bar));
    lv2_atom_forge_long(&forge_, bar);
    lv2_atom_forge_key(&forge_, map(LV2_TIME__barBeat));
    lv2_atom_forge_float(&forge_, (float)bar_beat);
    lv2_atom_forge_key(&forge_, map(LV2_TIME__beatsPerBar));
    lv2_atom_forge_float(&forge_, (float)beats_per_bar);
    // The forge holds a pointer to the local f and adds what is written to its size. Without the
    // pop, later events would count as part of this object, through a dangling pointer.
    lv2_atom_forge_pop(&forge_, &f);
}

void Lv2Host::set_file(int64_t frame, const std::string &path)
{
    begin_control();
    LV2_Atom_Forge_Frame f;
    lv2_atom_forge_frame_time(&forge_, frame);
    lv2_atom_forge_object(&forge_, &f, 0, map(LV2_PATCH__Set));
    lv2_atom_forge_key(&forge_, map(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge_, map("urn:tindermoss:drumkit#file"));
    lv2_atom_forge_key(&forge_, map(LV2_PATCH__value));
    lv2_atom_forge_path(&forge_, path.c_str(), (uint32_t)path.size() + 1);
    lv2_atom_forge_pop(&forge_, &f);
}

void Lv2Host::get_file(int64_t frame)
{
    begin_control();
    LV2_Atom_Forge_Frame f;
    lv2_atom_forge_frame_time(&forge_, frame);
    lv2_atom_forge_object(&forge_, &f, 0, map(LV2_PATCH__Get));
    lv2_atom_forge_key(&forge_, map(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge_, map("urn:tindermoss:drumkit#file"));
    lv2_atom_forge_pop(&forge_, &f);
}

// Frames must not exceed max_block, the length of the audio buffers. Kept apart from parsing and
// worker jobs so that a test can count heap calls in the block alone.
void Lv2Host::run_only(uint32_t frames)
{
    // A block without events still needs a valid, empty sequence.
    begin_control();
    lv2_atom_forge_pop(&forge_, &seq_frame_);
    control_open_ = false;
    // The host hands the notify port its whole capacity.
    LV2_Atom_Sequence *out = (LV2_Atom_Sequence *)notify_buf_.data();
    // With type 0, a plugin that writes no sequence leaves parse_notify() nothing to read, instead
    // of the last block's events. The size offered is 65536 - 8 = 65528 bytes, the room behind the
    // header.
    out->atom.type = 0;
    out->atom.size = (uint32_t)(SEQ_BYTES - sizeof(LV2_Atom));
    // Sentinel: a sample the plugin does not write shows up.
    std::fill(left_.begin(), left_.begin() + frames, 12345.0f);
    std::fill(right_.begin(), right_.begin() + frames, 12345.0f);
    for (auto &stem : stems_)
        std::fill(stem.begin(), stem.begin() + frames, 12345.0f);
    lilv_instance_run(instance_, frames);
}

void Lv2Host::work_requests()
{
    // Answers delivered earlier are freed here, outside the audio thread's part.
    spent_.clear();
    responses_.clear();
    size_t at = 0;
    // Walks the packed payloads in the order they were queued: sizes 8 and 24 start at offsets 0
    // and 8.
    for (uint32_t size : request_sizes_) {
        worker_->work(lilv_instance_get_handle(instance_), respond, this, size, requests_.data() + at);
        at += size;
    }
    // Clearing keeps the capacity that schedule() relies on.
    requests_.clear();
    request_sizes_.clear();
}

// Call once after each work_requests(): a second call in a row would swap the old answers back in.
void Lv2Host::deliver_responses()
{
    for (const auto &r : responses_)
        worker_->work_response(lilv_instance_get_handle(instance_), (uint32_t)r.size(), r.data());
    // Freed later, by the worker's side: the audio thread's part stays off the heap.
    responses_.swap(spent_);
}

void Lv2Host::run(uint32_t frames)
{
    run_only(frames);
    parse_notify();
    // The worker answers after the block, as a worker thread would.
    work_requests();
    deliver_responses();
}

// Events are copied out, since the next block reuses the buffer. One that is neither MIDI nor an
// object is kept with only its frame.
void Lv2Host::parse_notify()
{
    notify_.clear();
    const LV2_Atom_Sequence *seq = (const LV2_Atom_Sequence *)notify_buf_.data();
    if (seq->atom.type != map(LV2_ATOM__Sequence))
        return;
    const LV2_URID midi_type = map(LV2_MIDI__MidiEvent);
    const LV2_URID value_key = map(LV2_PATCH__value), comment_key = map(RDFS_COMMENT);
    LV2_ATOM_SEQUENCE_FOREACH (seq, ev) {
        NotifyEvent n;
        n.frame = ev->time.frames;
        if (ev->body.type == midi_type) {
            const uint8_t *m = (const uint8_t *)LV2_ATOM_BODY_CONST(&ev->body);
            n.midi.assign(m, m + ev->body.size);
        } else if (ev->body.type == map(LV2_ATOM__Object)) {
            const LV2_Atom_Object *obj = (const LV2_Atom_Object *)&ev->body;
            n.otype = unmap(obj->body.otype);
            const LV2_Atom *value = nullptr, *comment = nullptr;
            // Keys missing from the object leave their pointers null; the final 0 ends the list of
            // queries.
            lv2_atom_object_get(obj, value_key, &value, comment_key, &comment, 0);
            if (value)
                n.path = (const char *)LV2_ATOM_BODY_CONST(value);
            if (comment)
                n.comment = (const char *)LV2_ATOM_BODY_CONST(comment);
        }
        notify_.push_back(n);
    }
}

// lilv's callback for reading a control while saving; self is the host given to save_state(). The
// result points into controls_ and is not the caller's to free.
const void *Lv2Host::port_value(const char *symbol, void *self, uint32_t *size, uint32_t *type)
{
    Lv2Host *h = static_cast<Lv2Host *>(self);
    for (size_t i = 0; i < h->symbols_.size(); i++)
        if (h->symbols_[i] == symbol) {
            *size = sizeof(float);
            *type = h->map(LV2_ATOM__Float);
            return &h->controls_[i];
        }
    *size = *type = 0;
    return nullptr;
}

void Lv2Host::set_port_value(const char *symbol, void *self, const void *value, uint32_t size,
                             uint32_t type)
{
    Lv2Host *h = static_cast<Lv2Host *>(self);
    // Values of another type or size are ignored, but a float for an unknown symbol aborts in
    // set().
    if (size == sizeof(float) && type == h->map(LV2_ATOM__Float))
        h->set(symbol, *static_cast<const float *>(value));
}

// Returns the state as Turtle text, or an empty string if lilv gives none.
std::string Lv2Host::save_state(bool with_ports)
{
    // Without the ports, only the properties: control values belong to the
    // host then.
    LilvState *st = lilv_state_new_from_instance(plugin_, instance_, &map_, nullptr, nullptr,
                                                 nullptr, nullptr, with_ports ? port_value : nullptr,
                                                 this, 0, features_);
    if (!st)
        return "";
    char *s = lilv_state_to_string(world_, &map_, &unmap_, st, "urn:test:state", nullptr);
    std::string out = s ? s : "";
    lilv_free(s);
    lilv_state_free(st);
    return out;
}

// True means that the text was parsed into a state, not that the plugin accepted what it held.
bool Lv2Host::restore_state(const std::string &turtle)
{
    LilvState *st = lilv_state_new_from_string(world_, &map_, turtle.c_str());
    if (!st)
        return false;
    lilv_state_restore(st, instance_, set_port_value, this, 0, features_);
    lilv_state_free(st);
    return true;
}

namespace {
// The key and type to look for, and the bytes found; these stay empty if the plugin stores no such
// property.
struct Captured {
    LV2_URID key, chunk;
    std::vector<uint8_t> bytes;
};
// Copies the value, which need not outlive the call. Other properties also report success, so that
// the plugin goes on saving.
LV2_State_Status capture(LV2_State_Handle h, uint32_t key, const void *value, size_t size,
                         uint32_t type, uint32_t)
{
    Captured *c = static_cast<Captured *>(h);
    if (key == c->key && type == c->chunk) {
        const uint8_t *b = static_cast<const uint8_t *>(value);
        c->bytes.assign(b, b + size);
    }
    return LV2_STATE_SUCCESS;
}
} // namespace

// Calls the plugin's save() directly, without lilv's Turtle in between, so tests get the raw
// bytes. The plugin has to offer the state interface.
std::vector<uint8_t> Lv2Host::pattern_image()
{
    const LV2_State_Interface *st =
        (const LV2_State_Interface *)lilv_instance_get_extension_data(instance_, LV2_STATE__interface);
    Captured c{map("urn:tindermoss:drumkit#pattern"), map(LV2_ATOM__Chunk), {}};
    st->save(lilv_instance_get_handle(instance_), capture, &c, 0, features_);
    return c.bytes;
}

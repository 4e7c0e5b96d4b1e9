// A small LV2 host on lilv for the plugin's tests: finds the bundle in the
// build tree by URI (either plugin of it), instantiates it with urid:map, log
// and worker, connects every port (audio outputs after the first two are the
// drums' own outputs of the multi-out plugin), writes the control sequence
// with the atom forge and reads the notify sequence back. Pattern files are read by the worker on the calling
// thread right after run(), then answered, as a host's worker thread would.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <string>
#include <vector>

struct NotifyEvent {
    int64_t frame;
    std::vector<uint8_t> midi;   // a MIDI message, or empty
    std::string otype;           // the URI of an object's type, or empty
    std::string path;            // patch:value of a file reply
    std::string comment;         // rdfs:comment of an error
};

extern const char *const DK_URI;        // the plugin
extern const char *const DK_MULTI_URI;  // the multi-out plugin

class Lv2Host {
public:
    explicit Lv2Host(double rate, uint32_t max_block = 8192, const char *uri = DK_URI);
    ~Lv2Host();
    Lv2Host(const Lv2Host &) = delete;
    Lv2Host &operator=(const Lv2Host &) = delete;

    bool ok() const { return instance_ != nullptr; }
    double rate() const { return rate_; }

    // Controls by symbol (volume, play, follow, ..., kick_level, ...).
    void set(const std::string &symbol, float value);
    float get(const std::string &symbol) const;

    // Events for the next run, in frame order.
    void midi(int64_t frame, std::vector<uint8_t> bytes);
    void note_on(int64_t frame, int note, int vel, int channel = 9)
    {
        midi(frame, {(uint8_t)(0x90 | channel), (uint8_t)note, (uint8_t)vel});
    }
    void position(int64_t frame, double speed, double bpm, int64_t bar, double bar_beat,
                  double beats_per_bar = 4.0);
    void set_file(int64_t frame, const std::string &path);
    void get_file(int64_t frame);
    // Writes raw bytes as one event of the given type (for the fuzz target).
    void raw(int64_t frame, uint32_t type, const void *body, uint32_t size);

    // Runs one block (the pending events go in, the notify sequence and the
    // audio come out), then lets the worker answer.
    void run(uint32_t frames);

    const std::vector<float> &left() const { return left_; }
    const std::vector<float> &right() const { return right_; }
    // The drums' own outputs (multi-out plugin): how many, each one's
    // buffer, and connecting one to its buffer or to nothing (a sample left
    // unwritten keeps the sentinel 12345).
    size_t stem_count() const { return stems_.size(); }
    const std::vector<float> &stem(int i) const { return stems_[(size_t)i]; }
    void connect_stem(int i, bool connected);
    const std::vector<NotifyEvent> &notify() const { return notify_; }
    const std::vector<std::string> &log() const { return log_; }
    void clear_log() { log_.clear(); }

    // State through lilv: a Turtle string as a session would keep it, with
    // the control port values too when asked (as a DAW saves them, and sets
    // them again on restore).
    std::string save_state(bool with_ports = false);
    bool restore_state(const std::string &turtle);
    // The pattern property as the plugin's state save hands it over.
    std::vector<uint8_t> pattern_image();

    LV2_URID map(const char *uri);
    std::string unmap(LV2_URID id) const;
    LilvInstance *instance() { return instance_; }
    // Runs without the worker step or notify parsing (the heap test counts
    // only what happens inside run()).
    void run_only(uint32_t frames);
    void parse_notify();
    void work_requests();     // the worker thread's part
    void deliver_responses(); // the audio thread's part

    static const char *bundle_dir();

private:
    static LV2_URID map_cb(LV2_URID_Map_Handle h, const char *uri);
    static const char *unmap_cb(LV2_URID_Unmap_Handle h, LV2_URID id);
    static int log_printf(LV2_Log_Handle h, LV2_URID type, const char *fmt, ...);
    static int log_vprintf(LV2_Log_Handle h, LV2_URID type, const char *fmt, va_list ap);
    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle h, uint32_t size, const void *data);
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void *data);
    static const void *port_value(const char *symbol, void *self, uint32_t *size, uint32_t *type);
    static void set_port_value(const char *symbol, void *self, const void *value, uint32_t size,
                               uint32_t type);
    void begin_control();

    double rate_;
    uint32_t max_block_;
    LilvWorld *world_ = nullptr;
    const LilvPlugin *plugin_ = nullptr;
    LilvInstance *instance_ = nullptr;
    std::vector<std::string> uris_;
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
    LV2_Log_Log log_feature_{};
    LV2_Worker_Schedule schedule_{};
    LV2_Feature f_map_{}, f_unmap_{}, f_log_{}, f_sched_{};
    const LV2_Feature *features_[5] = {};
    const LV2_Worker_Interface *worker_ = nullptr;

    std::vector<uint64_t> control_buf_, notify_buf_;
    LV2_Atom_Forge forge_{};
    LV2_Atom_Forge_Frame seq_frame_{};
    bool control_open_ = false;
    std::vector<float> left_, right_;
    std::vector<std::vector<float>> stems_;
    std::vector<uint32_t> stem_ports_;
    std::vector<std::string> symbols_;
    std::vector<float> controls_;
    std::vector<NotifyEvent> notify_;
    std::vector<std::string> log_;
    // Worker requests made inside run(), kept in fixed storage.
    std::vector<uint8_t> requests_;
    std::vector<uint32_t> request_sizes_;
    std::vector<std::vector<uint8_t>> responses_, spent_;
};

// Small hosts for the drum kit's CLAP and VST3 builds, written against the
// format headers DPF ships: each loads the plugin binary, creates one
// instance, and runs blocks with queued MIDI, parameter changes and a host
// transport, collecting the audio and the MIDI the plugin sends. State goes
// through the format's own save and load calls. Nothing in process()
// allocates (every buffer is reserved up front), so heap counts around it
// are the plugin's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct MidiMessage {
    int64_t frame;
    uint8_t bytes[3];
    bool operator==(const MidiMessage &o) const
    {
        return frame == o.frame && bytes[0] == o.bytes[0] && bytes[1] == o.bytes[1] &&
               bytes[2] == o.bytes[2];
    }
};

// An audio output as the host lists it: a CLAP port or a VST3 bus.
struct OutputPort {
    std::string name;
    uint32_t channels;
    bool main;  // CLAP's main port; a VST3 main (not aux) bus
    bool operator==(const OutputPort &o) const
    {
        return name == o.name && channels == o.channels && main == o.main;
    }
};

struct ParamInfo {
    uint32_t id;
    std::string name;
    double minimum, maximum, def;
    bool stepped;  // the host shows it as a switch or a whole number
    bool hidden;
};

// The host's transport for the following blocks (the position is that of
// each block's first frame; it is not advanced by the host itself).
struct Transport {
    bool valid = false;  // false: the host passes no musical position at all
    bool playing = false;
    double quarters = 0.0;  // song position in quarter notes
    double bpm = 120.0;
    int beats_per_bar = 4;  // a time signature of beats_per_bar / 4
};

class PluginHost {
public:
    virtual ~PluginHost() = default;
    virtual bool ok() const = 0;
    virtual std::string plugin_name() = 0;

    // Every parameter the host sees, and the plugin's own (the control
    // table's rows) by index.
    virtual std::vector<ParamInfo> params() = 0;
    virtual uint32_t control_id(int control) = 0;

    // Queued for the next block, at its first frame.
    virtual void set_param(int control, double plain) = 0;
    virtual double get_param(int control) = 0;
    // Queued for the next block: a 3-byte MIDI message at `frame`.
    virtual void midi(uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2) = 0;
    void note_on(uint32_t frame, int note, int vel, int channel = 9)
    {
        midi(frame, (uint8_t)(0x90 | channel), (uint8_t)note, (uint8_t)vel);
    }
    Transport transport;

    // The audio outputs; the first is the stereo mix (left, right), each
    // further mono one is a drum's own output (stem).
    virtual std::vector<OutputPort> outputs() = 0;

    virtual void process(uint32_t frames) = 0;
    // Before every block the outputs are filled with 12345, so that a test
    // sees any frame the plugin leaves unwritten. A benchmark turns it off:
    // no real host does it.
    bool poison_outputs = true;
    const float *left() const { return left_.data(); }
    const float *right() const { return right_.data(); }
    size_t stem_count() const { return stems_.size(); }
    const float *stem(int i) const { return stems_[(size_t)i].data(); }
    const std::vector<MidiMessage> &midi_out() const { return midi_out_; }

    virtual std::vector<uint8_t> save_state() = 0;
    virtual bool load_state(const std::vector<uint8_t> &state) = 0;

protected:
    std::vector<float> left_, right_;
    std::vector<std::vector<float>> stems_;
    std::vector<MidiMessage> midi_out_;
};

std::unique_ptr<PluginHost> make_clap_host(const std::string &path, double rate, uint32_t max_block);
std::unique_ptr<PluginHost> make_vst3_host(const std::string &path, double rate, uint32_t max_block);

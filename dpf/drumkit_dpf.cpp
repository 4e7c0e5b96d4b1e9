// The drum kit as a DPF plugin (VST3 and CLAP): a thin adapter that hands
// DPF's parameters, MIDI events, time position and state strings to the
// shared plugin layer (plugin/instrument.h).
//
// Threads: run() is the audio thread. setState() and getState() come from
// the host's main thread, possibly while run() plays: setState decodes and
// checks the image on a scratch engine of its own and posts it to the
// layer's mailbox, which run() (or activate()) loads without allocating;
// getState reads the layer's snapshot. Parameter values are atomics, since
// DPF sets them from either thread.
//
// Parameters: DPF index 0 is the output level (read only), then the rows of
// the control table, so CLAP ids are 1 + the table index and VST3 ids 2081 +
// the table index. DPF 1.6's VST3 edit controller takes the first id after
// its 2080 MIDI CC parameters for one of them (it reads back 0 and refuses
// values), so that id must not be a control.
//
// Outputs: the stereo mix; the multi-out variant (DK_MULTI_OUT) adds each
// drum's own output, one mono port each, in their own port groups so that a
// CLAP host lists the stereo pair as the main port and every drum as a port
// of its own after it.
#include "DistrhoPlugin.hpp"

#include "instrument.h"

#include <atomic>
#include <cstring>

START_NAMESPACE_DISTRHO

namespace {

const char STATE_KEY[] = "pattern";
const uint32_t MIX_OUTPUTS = 2;
static_assert(DISTRHO_PLUGIN_NUM_OUTPUTS == MIX_OUTPUTS ||
                  DISTRHO_PLUGIN_NUM_OUTPUTS == MIX_OUTPUTS + DK_NUM_INST,
              "the stereo mix, and the drums' outputs in the multi-out variant");

class DrumKit : public Plugin {
public:
    DrumKit() : Plugin(1 + dkp::C_COUNT, 0, 1)
    {
        for (int c = 0; c < dkp::C_COUNT; c++)
            values_[c].store(dkp::CONTROLS[c].def, std::memory_order_relaxed);
        if (dkp::init(&inst_, getSampleRate()))
            kept_size_ = dk_save(inst_.eng, kept_, sizeof kept_);
        // Made here, on the host's main thread: setState never allocates.
        scratch_ = dk_create(8000.0);
    }

    ~DrumKit() override
    {
        dkp::destroy(&inst_);
        dk_destroy(scratch_);
    }

protected:
    const char *getLabel() const override
    {
        return DISTRHO_PLUGIN_NUM_OUTPUTS > MIX_OUTPUTS ? "drumkit_multi" : "drumkit";
    }
    const char *getDescription() const override
    {
        return "Ten synthesised drums with a two-bar loop that follows the host transport, "
               "records live and is saved with the project.";
    }
    const char *getMaker() const override { return "tindermoss"; }
    const char *getLicense() const override { return "unpublished"; }
    uint32_t getVersion() const override
    {
        return d_version(DK_VERSION_MAJOR, DK_VERSION_MINOR, DK_VERSION_PATCH);
    }
    int64_t getUniqueId() const override
    {
        return DISTRHO_PLUGIN_NUM_OUTPUTS > MIX_OUTPUTS ? d_cconst('t', 'm', 'D', 'm')
                                                        : d_cconst('t', 'm', 'D', 'k');
    }

#if DISTRHO_PLUGIN_NUM_OUTPUTS > 2
    // The stereo pair, then one port per drum, each in its group (group id =
    // the drum), which DPF's CLAP turns into a port of its own.
    void initAudioPort(bool input, uint32_t index, AudioPort &port) override
    {
        if (input)
            return Plugin::initAudioPort(input, index, port);
        if (index < MIX_OUTPUTS) {
            port.groupId = kPortGroupStereo;
            port.name = index == 0 ? "Left" : "Right";
            port.symbol = index == 0 ? "out_l" : "out_r";
            return;
        }
        const dkp::DrumInfo &drum = dkp::DRUMS[index - MIX_OUTPUTS];
        port.groupId = index - MIX_OUTPUTS;
        port.name = String(drum.name) + " out";
        port.symbol = String("out_") + drum.symbol;
    }

    void initPortGroup(uint32_t groupId, PortGroup &group) override
    {
        if (groupId >= DK_NUM_INST)
            return Plugin::initPortGroup(groupId, group);
        group.name = String(dkp::DRUMS[groupId].name) + " out";
        group.symbol = dkp::DRUMS[groupId].symbol;
    }
#endif

    void initParameter(uint32_t index, Parameter &p) override
    {
        if (index == 0) {
            p.hints = kParameterIsOutput;
            p.name = "Level";
            p.symbol = "level";
            p.ranges.min = 0.0f;
            p.ranges.max = 1.5f;
            p.ranges.def = 0.0f;
            return;
        }
        const dkp::ControlInfo &row = dkp::CONTROLS[index - 1];
        p.hints = kParameterIsAutomatable;
        if (row.kind == dkp::TOGGLE)
            p.hints |= kParameterIsBoolean | kParameterIsInteger;
        else if (row.kind == dkp::INTEGER)
            p.hints |= kParameterIsInteger;
        p.name = row.name;
        p.symbol = row.symbol;
        p.unit = row.unit;
        p.ranges.min = row.minimum;
        p.ranges.max = row.maximum;
        p.ranges.def = row.def;
    }

    float getParameterValue(uint32_t index) const override
    {
        if (index == 0)
            return level_.load(std::memory_order_relaxed);
        return index <= (uint32_t)dkp::C_COUNT ? values_[index - 1].load(std::memory_order_relaxed) : 0.0f;
    }

    void setParameterValue(uint32_t index, float value) override
    {
        if (index >= 1 && index <= (uint32_t)dkp::C_COUNT) {
            values_[index - 1].store(value, std::memory_order_relaxed);
            controls_changed_.store(true, std::memory_order_release);
        }
    }

    void initState(uint32_t, State &state) override
    {
        state.hints = kStateIsOnlyForDSP;
        state.key = STATE_KEY;
        state.label = "Pattern";
        state.defaultValue = "";
    }

    // The pattern image as base64: the one posted and not yet played if there
    // is one, else the snapshot the audio thread keeps.
    String getState(const char *key) const override
    {
        if (std::strcmp(key, STATE_KEY) != 0)
            return String();
        DrumKit *self = const_cast<DrumKit *>(this);
        uint8_t *image = self->save_buf_;
        size_t n = dkp::mailbox_peek(&self->inst_, image);
        if (n == 0 && inst_.eng)
            n = dkp::snapshot_read(&self->inst_, image);
        else if (n == 0)
            std::memcpy(image, kept_, n = kept_size_);
        dkp::base64_encode(image, n, self->text_);
        return String(text_);
    }

    // A saved pattern: decoded and checked here, played from the next block.
    // An empty value (DPF's default) keeps the pattern; a damaged one keeps
    // it and says so.
    void setState(const char *key, const char *value) override
    {
        if (std::strcmp(key, STATE_KEY) != 0 || !value || !*value)
            return;
        const long n = dkp::base64_decode(value, load_buf_, sizeof load_buf_);
        const dkp::ImageCheck check =
            n < 0 ? dkp::IMAGE_INVALID : dkp::check_image(&scratch_, load_buf_, (size_t)n);
        if (check != dkp::IMAGE_OK) {
            d_stderr2("drumkit: the saved pattern is %s; keeping the current one",
                      check == dkp::IMAGE_INVALID ? "damaged" : "unreadable (out of memory)");
            return;
        }
        dkp::mailbox_post(&inst_, load_buf_, (size_t)n);
    }

    void activate() override
    {
        if (inst_.eng) {
            dkp::mailbox_take(&inst_);
            inst_.force_controls = true;
        }
    }

    void run(const float **, float **outputs, uint32_t frames, const MidiEvent *midi,
             uint32_t midi_count) override
    {
        if (!inst_.eng) {
            for (uint32_t i = 0; i < DISTRHO_PLUGIN_NUM_OUTPUTS; i++)
                std::memset(outputs[i], 0, sizeof(float) * frames);
            return;
        }
        dkp::mailbox_take(&inst_);
        // DPF hands every change of a parameter to setParameterValue, so the
        // controls are read only in a block after one changed.
        float values[dkp::C_COUNT];
        const float *changed = nullptr;
        if (controls_changed_.exchange(false, std::memory_order_acquire)) {
            for (int c = 0; c < dkp::C_COUNT; c++)
                values[c] = values_[c].load(std::memory_order_relaxed);
            changed = values;
        }
        dkp::begin_block(&inst_, changed, outputs[0], outputs[1],
                         DISTRHO_PLUGIN_NUM_OUTPUTS > MIX_OUTPUTS ? outputs + MIX_OUTPUTS : nullptr,
                         frames);
        follow_transport();
        for (uint32_t i = 0; i < midi_count; i++) {
            const MidiEvent &ev = midi[i];
            const uint32_t k = dkp::block_seek(&inst_, ev.frame);
            const uint8_t *data = ev.size > MidiEvent::kDataSize ? ev.dataExt : ev.data;
            if (data)
                dkp::midi_in(&inst_, data, ev.size, k);
        }
        dkp::block_finish(&inst_);
        dkp::end_block(&inst_);
        level_.store(dk_level(inst_.eng), std::memory_order_relaxed);
        for (int i = 0; i < inst_.out_count; i++) {
            MidiEvent out;
            out.frame = inst_.out[i].frame;
            out.size = 3;
            std::memcpy(out.data, inst_.out[i].msg, 3);
            out.data[3] = 0;
            out.dataExt = nullptr;
            if (!writeMidiEvent(out))
                break;
        }
    }

    // The engine is made for one rate: a new rate gets a new engine with the
    // same pattern (DPF calls this while the plugin is not processing).
    void sampleRateChanged(double rate) override
    {
        if (inst_.eng) {
            dkp::mailbox_take(&inst_);
            kept_size_ = dk_save(inst_.eng, kept_, sizeof kept_);
            dkp::destroy(&inst_);
        }
        if (dkp::init(&inst_, rate))
            dkp::load_image(&inst_, kept_, kept_size_);
    }

private:
    // DPF's time position, once per block at its start: bar and beat count
    // from 1, ticks within the beat. Without a musical position the loop is
    // only stopped with the host (if it followed it), never placed.
    void follow_transport()
    {
        const TimePosition &t = getTimePosition();
        if (t.bbt.valid) {
            const double beat_frac = t.bbt.ticksPerBeat > 0.0 ? t.bbt.tick / t.bbt.ticksPerBeat : 0.0;
            const double beats = ((double)t.bbt.bar - 1.0) * (double)t.bbt.beatsPerBar +
                                 ((double)t.bbt.beat - 1.0) + beat_frac;
            dkp::follow_host(&inst_, t.playing, beats, t.bbt.beatsPerMinute);
        } else if (!t.playing) {
            dkp::follow_host(&inst_, false, 0.0, 0.0);
        }
    }

    dkp::Instrument inst_;
    dk_engine *scratch_ = nullptr;
    std::atomic<float> values_[dkp::C_COUNT];
    std::atomic<bool> controls_changed_{true};  // since the last block
    std::atomic<float> level_{0.0f};
    // The image of the engine before a rate change (or of the last engine, if
    // the new rate is one the engine cannot run at).
    uint8_t kept_[DK_MAX_IMAGE_BYTES] = {};
    size_t kept_size_ = 0;
    uint8_t save_buf_[DK_MAX_IMAGE_BYTES] = {};
    uint8_t load_buf_[DK_MAX_IMAGE_BYTES] = {};
    char text_[(DK_MAX_IMAGE_BYTES + 2) / 3 * 4 + 1] = {};

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DrumKit)
};

} // namespace

Plugin *createPlugin() { return new DrumKit(); }

END_NAMESPACE_DISTRHO

// Fuzz target: the DPF adapter's run() (the VST3 and CLAP plugins' audio
// thread) through DPF's own PluginExporter, as every format wrapper drives
// it.
//
// Built twice: for the plugin and for its multi-out variant (DK_MULTI_OUT,
// one output per drum after the stereo pair).
//
// The first byte picks the sample rate (bits 0-1) and whether blocks carry
// the groove, kit and pattern parameters (bit 3). Then blocks follow: a
// block size, values of the first six parameters (any float, NaN and
// infinities included, now and then) and of up to two of the fill,
// humanise and count-in parameters, with bit 3 a list of any other
// parameters (the pattern and song mode too) and their values,
// a host time position (valid or not, playing or not, with any bar, beat,
// tick, beats per bar, ticks per beat and tempo: zero, negative, huge, NaN)
// and a list of MIDI events of any size, status and frame (out of order and
// past the block too; a set top bit of the unused fourth data byte makes
// the note one of the pattern notes 0..15). Between blocks the input may
// restore a state (a good pattern, a song of several patterns, a pattern
// whose steps vary, a damaged one, any text), save one, or change the
// sample rate (to one the engine cannot run at, too).
//
// After every block: each output sample written, finite and within the
// volume in force, both channels the same until a pan is set, each drum's
// own output written and finite; the MIDI written in time order inside the
// block, 3-byte drum notes on channel 10 only.
#include "fuzz_common.h"

#include "DistrhoPluginInternal.hpp"
#include "instrument.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

const double RATES[] = {8000.0, 8000.0, 8000.0, 48000.0};
constexpr uint32_t MAX_BLOCK = 2048;
constexpr int FRAME_BUDGET = 1 << 14;
constexpr uint32_t OUTPUTS = DISTRHO_PLUGIN_NUM_OUTPUTS;
// The bound of a drum's own output: every voice of one drum at +6 dB, before
// the mix's saturation.
constexpr float STEM_BOUND = DK_MAX_VOICES * 2.0f * 0.9f * 1.5f;

struct Written {
    uint32_t frames = 0;
    int count = 0;
    uint32_t last = 0;
};
Written written;

bool write_midi(void *, const DISTRHO::MidiEvent &ev)
{
    FUZZ_CHECK(ev.size == 3 && ev.frame < written.frames && ev.frame >= written.last);
    FUZZ_CHECK(ev.data[0] == 0x99 || ev.data[0] == 0x89);
    FUZZ_CHECK(dk_gm_note_to_inst(ev.data[1]) >= 0);  // a pattern note is never echoed
    written.last = ev.frame;
    written.count++;
    return true;
}

std::string image_text(bool damaged)
{
    dk_engine *e = dk_create(8000.0);
    dk_toggle_step(e, DK_KICK, 0);
    dk_toggle_step(e, DK_SNARE, 4);
    dk_set_bpm(e, 140);
    uint8_t img[64];
    const size_t n = dk_save(e, img, sizeof img);
    dk_destroy(e);
    if (damaged)
        img[0] = 'X';
    std::string text(dkp::base64_size(n) + 1, '\0');
    dkp::base64_encode(img, n, &text[0]);
    text.pop_back();
    return text;
}

std::string text_of(size_t (*make)(uint8_t *))
{
    static uint8_t img[DK_MAX_IMAGE_BYTES];
    const size_t n = make(img);
    std::string text(dkp::base64_size(n) + 1, '\0');
    dkp::base64_encode(img, n, &text[0]);
    text.pop_back();
    return text;
}

void between_blocks(DISTRHO::PluginExporter &p, byte_reader &in)
{
    const uint8_t what = in.u8();
    if (what < 0xF0)
        return;
    if (what == 0xF8 || what == 0xF9) {
        p.setState("pattern", text_of(what == 0xF8 ? song_image : varied_image).c_str());
        return;
    }
    switch (what % 8) {
    case 0: p.setState("pattern", image_text(false).c_str()); break;
    case 1: p.setState("pattern", image_text(true).c_str()); break;
    case 2: {
        size_t len;
        const uint8_t *b = in.take(in.u8() % 40, &len);
        p.setState("pattern", std::string((const char *)b, len).c_str());
        break;
    }
    case 3: p.setState("other", "x"); break;
    case 4: {
        const DISTRHO::String s = p.getStateValue("pattern");
        uint8_t img[DK_MAX_IMAGE_BYTES];
        FUZZ_CHECK(dkp::base64_decode(s.buffer(), img, sizeof img) >= 11);
        break;
    }
    case 5: p.setSampleRate(in.u8() & 1 ? 11025.0 : 4000.0, true); break;  // 4000: no engine
    default: p.setSampleRate(8000.0, true); break;
    }
}

// A control's new value (parameter 1 + its index): anywhere in its range,
// or a special value.
void set_control(DISTRHO::PluginExporter &p, int c, byte_reader &in, bool *panned)
{
    const dkp::ControlInfo &row = dkp::CONTROLS[c];
    const float v = any_float(in, row.minimum, row.maximum);
    p.setParameterValue(1 + (uint32_t)c, v);
    // A pan that is not a number leaves the drum where it was.
    if (row.apply == dkp::CONTROLS[dkp::C_KICK_PAN].apply && v != 0.0f && !std::isnan(v))
        *panned = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    byte_reader in(data, size);
    const uint8_t setup = in.u8();
    const bool groove_and_kit = setup & 8;
    DISTRHO::d_nextBufferSize = MAX_BLOCK;
    DISTRHO::d_nextSampleRate = RATES[setup % 4];
    DISTRHO::PluginExporter p(nullptr, write_midi, nullptr, nullptr);
    const uint32_t params = p.getParameterCount();
    FUZZ_CHECK(params == 1 + dkp::C_COUNT);
    p.activate();

    static float buffers[OUTPUTS][MAX_BLOCK];
    float *outputs[OUTPUTS];
    for (uint32_t i = 0; i < OUTPUTS; i++)
        outputs[i] = buffers[i];
    const float *left = buffers[0], *right = buffers[1];
    DISTRHO::MidiEvent events[64];
    float volume = 1.0f;
    bool panned = false;
    int budget = FRAME_BUDGET;
    while (!in.empty() && budget > 0) {
        between_blocks(p, in);
        uint32_t frames = 1 + in.u16() % MAX_BLOCK;
        if ((int)frames > budget)
            frames = (uint32_t)budget;
        budget -= (int)frames;

        const uint8_t changes = in.u8();
        for (int c = 0; c < 6; c++)
            if (changes & (1u << c))
                set_control(p, c, in, &panned);
        for (int k = 6; k < 8; k++)
            if (changes & (1u << k))
                set_control(p, dkp::C_FILL + in.u8() % 4, in, &panned);
        if (groove_and_kit) {
            const uint8_t more = in.u8() % 8;
            for (int k = 0; k < more; k++)
                set_control(p, in.u8() % dkp::C_COUNT, in, &panned);
        }
        const float v = p.getParameterValue(1 + dkp::C_VOLUME);
        if (!std::isnan(v))
            volume = v < 0.0f ? 0.0f : (v > 1.5f ? 1.5f : v);

        DISTRHO::TimePosition t;
        const uint8_t flags = in.u8();
        t.playing = flags & 1;
        t.bbt.valid = flags & 2;
        t.bbt.bar = (int32_t)in.u32();
        t.bbt.beat = (int32_t)(flags & 4 ? in.u32() : 1 + in.u8() % 4);
        t.bbt.tick = any_number(in);
        t.bbt.beatsPerBar = (float)any_number(in);
        t.bbt.ticksPerBeat = flags & 8 ? any_number(in) : 1920.0;
        t.bbt.beatsPerMinute = any_number(in);
        p.setTimePosition(t);

        const uint32_t count = in.u8() % 64;
        for (uint32_t e = 0; e < count; e++) {
            DISTRHO::MidiEvent &ev = events[e];
            const uint16_t at = in.u16();
            ev.frame = at < 0xF000 ? at % (frames + 2) : at;
            ev.size = in.u8() % 6;
            ev.dataExt = nullptr;
            for (int k = 0; k < 4; k++)
                ev.data[k] = in.u8();
            if (ev.size > DISTRHO::MidiEvent::kDataSize)
                ev.size = DISTRHO::MidiEvent::kDataSize;  // no sysex: dataExt stays null
            if (ev.data[3] & 0x80)
                ev.data[1] &= 15;  // a pattern note
        }

        for (uint32_t i = 0; i < OUTPUTS; i++)
            for (uint32_t k = 0; k < frames; k++)
                buffers[i][k] = std::numeric_limits<float>::quiet_NaN();
        written = Written{frames, 0, 0};
        p.run(nullptr, outputs, frames, events, count);
        for (uint32_t k = 0; k < frames; k++) {
            FUZZ_CHECK(std::isfinite(left[k]) && std::fabs(left[k]) <= volume * 1.0001f);
            FUZZ_CHECK(std::isfinite(right[k]) && std::fabs(right[k]) <= volume * 1.0001f);
            FUZZ_CHECK(panned || left[k] == right[k]);
        }
        for (uint32_t i = 2; i < OUTPUTS; i++)
            for (uint32_t k = 0; k < frames; k++)
                FUZZ_CHECK(std::isfinite(buffers[i][k]) && std::fabs(buffers[i][k]) <= STEM_BOUND);
        FUZZ_CHECK(written.count <= dkp::MAX_OUT_EVENTS);
    }
    p.deactivate();
    return 0;
}

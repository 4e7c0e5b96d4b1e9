// Fuzz target: the DPF adapter's run() (the VST3 and CLAP plugins' audio
// thread) through DPF's own PluginExporter, as every format wrapper drives
// it.
//
// The first byte picks the sample rate. Then blocks follow: a block size,
// parameter values (any float, NaN and infinities included, now and then),
// a host time position (valid or not, playing or not, with any bar, beat,
// tick, beats per bar, ticks per beat and tempo: zero, negative, huge, NaN)
// and a list of MIDI events of any size, status and frame (out of order and
// past the block too). Between blocks the input may restore a state (a good
// pattern, a damaged one, any text), save one, or change the sample rate
// (to one the engine cannot run at, too).
//
// After every block: each output sample written, finite and within the
// volume in force, both channels the same; the MIDI written in time order
// inside the block, 3-byte messages on channel 10 only.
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
    written.last = ev.frame;
    written.count++;
    return true;
}

float any_float(byte_reader &in, float lo, float hi)
{
    static const float SPECIAL[] = {std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), -1.0f, 1e30f, 0.5f};
    const uint8_t b = in.u8();
    if (b < 0xF0)
        return lo + (hi - lo) * (float)b / 239.0f;
    if (b < 0xF8)
        return SPECIAL[b % 6];
    return in.f32();
}

double any_number(byte_reader &in)
{
    static const double SPECIAL[] = {std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(), 1e300, -1e300,
                                     9.2e18, 0.0, -0.0, 1.0, 120.0};
    const uint8_t b = in.u8();
    if (b < 0xC0)
        return (double)b * 0.75;
    if (b < 0xE0)
        return SPECIAL[b % 10];
    return in.f64();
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

void between_blocks(DISTRHO::PluginExporter &p, byte_reader &in)
{
    const uint8_t what = in.u8();
    if (what < 0xF0)
        return;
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    byte_reader in(data, size);
    DISTRHO::d_nextBufferSize = MAX_BLOCK;
    DISTRHO::d_nextSampleRate = RATES[in.u8() % 4];
    DISTRHO::PluginExporter p(nullptr, write_midi, nullptr, nullptr);
    const uint32_t params = p.getParameterCount();
    FUZZ_CHECK(params == 1 + dkp::C_COUNT);
    p.activate();

    static float left[MAX_BLOCK], right[MAX_BLOCK];
    float *outputs[2] = {left, right};
    DISTRHO::MidiEvent events[64];
    float volume = 1.0f;
    int budget = FRAME_BUDGET;
    while (!in.empty() && budget > 0) {
        between_blocks(p, in);
        uint32_t frames = 1 + in.u16() % MAX_BLOCK;
        if ((int)frames > budget)
            frames = (uint32_t)budget;
        budget -= (int)frames;

        const uint8_t changes = in.u8();
        for (uint32_t c = 0; c < (uint32_t)dkp::C_COUNT; c++)
            if (changes & (1u << (c % 8)))
                p.setParameterValue(1 + c, c == dkp::C_VOLUME ? any_float(in, 0.0f, 1.5f)
                                                              : any_float(in, 0.0f, 1.0f));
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
        }

        for (uint32_t k = 0; k < frames; k++)
            left[k] = right[k] = std::numeric_limits<float>::quiet_NaN();
        written = Written{frames, 0, 0};
        p.run(nullptr, outputs, frames, events, count);
        for (uint32_t k = 0; k < frames; k++) {
            FUZZ_CHECK(std::isfinite(left[k]) && std::fabs(left[k]) <= volume * 1.0001f);
            FUZZ_CHECK(left[k] == right[k]);
        }
        FUZZ_CHECK(written.count <= dkp::MAX_OUT_EVENTS);
    }
    p.deactivate();
    return 0;
}

// Helpers of the VST3 and CLAP tests: the plugin binaries in the build tree,
// a reference engine driven by hand the way the plugin must drive it,
// pattern images, and the pattern inside a DPF state.
#pragma once

#include "dk_engine.h"
#include "instrument.h"
#include "plugin_host.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// "clap", "vst3", or "clap-multi" (the multi-out CLAP plugin).
inline std::unique_ptr<PluginHost> make_host(const std::string &format, double rate, uint32_t max_block)
{
    if (format == "clap-multi")
        return make_clap_host(DK_CLAP_MULTI_FILE, rate, max_block);
    return format == "clap" ? make_clap_host(DK_CLAP_FILE, rate, max_block)
                            : make_vst3_host(DK_VST3_BINARY, rate, max_block);
}

// A plain engine as the plugin's first block leaves it with the default
// controls.
struct RefEngine {
    dk_engine *e;
    std::vector<float> out;
    explicit RefEngine(double rate) : e(dk_create(rate))
    {
        dk_set_metronome(e, 0);
        dk_stop(e);
        dk_set_recording(e, 0);
    }
    ~RefEngine() { dk_destroy(e); }
    void render_to(size_t frame)
    {
        const size_t from = out.size();
        if (frame <= from)
            return;
        out.resize(frame);
        dk_render(e, out.data() + from, nullptr, (int)(frame - from));
    }
};

// The same, rendering the stereo mix and every drum's own output as
// dk_render_multi writes them.
struct MultiRef {
    dk_engine *e;
    std::vector<float> left, right;
    std::vector<float> stems[DK_NUM_INST];
    explicit MultiRef(double rate) : e(dk_create(rate))
    {
        dk_set_metronome(e, 0);
        dk_stop(e);
        dk_set_recording(e, 0);
    }
    ~MultiRef() { dk_destroy(e); }
    void render_to(size_t frame)
    {
        const size_t from = left.size();
        if (frame <= from)
            return;
        left.resize(frame);
        right.resize(frame);
        float *out[DK_NUM_INST];
        for (int i = 0; i < DK_NUM_INST; i++) {
            stems[i].resize(frame);
            out[i] = stems[i].data() + from;
        }
        dk_render_multi(e, left.data() + from, right.data() + from, out, (int)(frame - from));
    }
};

inline std::vector<uint8_t> make_image(int bpm, bool click, const std::vector<std::pair<int, int>> &steps)
{
    dk_engine *e = dk_create(8000.0);
    dk_set_bpm(e, bpm);
    dk_set_metronome(e, click);
    for (auto &s : steps)
        dk_toggle_step(e, s.first, s.second);
    std::vector<uint8_t> img(dk_save(e, nullptr, 0));
    dk_save(e, img.data(), img.size());
    dk_destroy(e);
    return img;
}

// (tick, instrument) of every event of an image.
inline std::vector<std::pair<int, int>> events_of(const std::vector<uint8_t> &img)
{
    std::vector<std::pair<int, int>> out;
    dk_engine *e = dk_create(8000.0);
    if (dk_load(e, img.data(), img.size()))
        for (int i = 0; i < dk_event_count(e); i++)
            out.push_back({dk_events(e)[i].tick, dk_events(e)[i].inst});
    dk_destroy(e);
    return out;
}

inline bool same_bits(const float *a, const float *b, size_t n)
{
    return std::memcmp(a, b, n * sizeof(float)) == 0;
}

// DPF keeps its state as zero-terminated strings: state keys and values
// between its begin and end markers, then the parameters by symbol. The
// pattern's value is the image in base64.
inline std::pair<size_t, size_t> pattern_span(const std::vector<uint8_t> &state)
{
    const std::string s(state.begin(), state.end());
    const std::string key = std::string("pattern") + '\0';
    const size_t at = s.find(key);
    if (at == std::string::npos)
        return {std::string::npos, 0};
    const size_t from = at + key.size();
    return {from, s.find('\0', from) - from};
}

inline std::string pattern_text(const std::vector<uint8_t> &state)
{
    const auto span = pattern_span(state);
    return span.first == std::string::npos ? "" : std::string(state.begin() + span.first,
                                                              state.begin() + span.first + span.second);
}

inline std::vector<uint8_t> pattern_image(const std::vector<uint8_t> &state)
{
    const std::string text = pattern_text(state);
    std::vector<uint8_t> img(DK_MAX_IMAGE_BYTES);
    const long n = dkp::base64_decode(text.c_str(), img.data(), img.size());
    img.resize(n < 0 ? 0 : (size_t)n);
    return img;
}

inline std::vector<uint8_t> with_pattern_text(const std::vector<uint8_t> &state, const std::string &text)
{
    const auto span = pattern_span(state);
    std::vector<uint8_t> out(state.begin(), state.begin() + span.first);
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), state.begin() + span.first + span.second, state.end());
    return out;
}

inline std::string base64(const std::vector<uint8_t> &bytes)
{
    std::string text(dkp::base64_size(bytes.size()) + 1, '\0');
    dkp::base64_encode(bytes.data(), bytes.size(), &text[0]);
    text.pop_back();
    return text;
}

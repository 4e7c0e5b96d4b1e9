// Helpers of the VST3 and CLAP tests: the plugin binaries in the build tree
// and the pattern inside a DPF state (the reference engine and pattern
// images: plugin_reference.h).
#pragma once

#include "dk_engine.h"
#include "instrument.h"
#include "plugin_host.h"
#include "../plugin_reference.h"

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

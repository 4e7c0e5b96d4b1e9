// The VST3 and CLAP plugins' process() through the test hosts, against the
// engine alone (BM_lv2_engine_alone in lv2_bench.cpp: the same loop, the same
// live hits, the same 8192 frames per iteration at 48 kHz). Blocks of 512
// and 32 frames; the hits are queued before each block, as a host does.
#include "instrument.h"
#include "plugin_host.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const double RATE = 48000.0;
const int TOTAL = 8192;
const int HIT_AT[3] = {17, 200, 411};
const int HIT_NOTE[3] = {36, 38, 42};

// A busy two-bar loop: kick, snare, hats on every eighth.
std::string loop_state_text()
{
    dk_engine *e = dk_create(8000.0);
    for (int s = 0; s < DK_STEPS; s += 2)
        dk_toggle_step(e, DK_CLOSED_HAT, s);
    for (int s = 0; s < DK_STEPS; s += 8) {
        dk_toggle_step(e, DK_KICK, s);
        dk_toggle_step(e, DK_SNARE, s + 4);
    }
    uint8_t img[DK_MAX_IMAGE_BYTES];
    const size_t n = dk_save(e, img, sizeof img);
    dk_destroy(e);
    std::string text(dkp::base64_size(n) + 1, '\0');
    dkp::base64_encode(img, n, &text[0]);
    text.pop_back();
    return text;
}

// The host's own state with the pattern's value replaced (DPF's state is
// zero-terminated strings; the value follows the key "pattern").
std::vector<uint8_t> with_loop(const std::vector<uint8_t> &state)
{
    const std::string s(state.begin(), state.end());
    const std::string key = std::string("pattern") + '\0';
    const size_t from = s.find(key) + key.size();
    const size_t to = s.find('\0', from);
    const std::string text = loop_state_text();
    std::vector<uint8_t> out(state.begin(), state.begin() + from);
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), state.begin() + to, state.end());
    return out;
}

void run_format(benchmark::State &state, bool clap)
{
    const uint32_t block = (uint32_t)state.range(0);
    auto h = clap ? make_clap_host(DK_CLAP_FILE, RATE, block) : make_vst3_host(DK_VST3_BINARY, RATE, block);
    if (!h->ok()) {
        state.SkipWithError("the plugin did not load");
        return;
    }
    h->poison_outputs = false;
    h->load_state(with_loop(h->save_state()));
    h->set_param(dkp::C_FOLLOW, 0);
    h->set_param(dkp::C_PLAY, 1);
    h->process(block);
    for (auto _ : state) {
        for (int at = 0; at < TOTAL; at += (int)block) {
            for (int i = 0; i < 3; i++) {
                const int k = (at / 512) * 512 + HIT_AT[i] - at;
                if (k >= 0 && k < (int)block)
                    h->note_on((uint32_t)k, HIT_NOTE[i], 100);
            }
            h->process(block);
        }
        benchmark::DoNotOptimize(h->left());
    }
}

void BM_clap_process(benchmark::State &state) { run_format(state, true); }
void BM_vst3_process(benchmark::State &state) { run_format(state, false); }

} // namespace

BENCHMARK(BM_clap_process)->Arg(512)->Arg(32);
BENCHMARK(BM_vst3_process)->Arg(512)->Arg(32);

// The LV2 plugin's run() against the engine alone: the same frames of the
// same playing loop with the same live hits, once through run() (control
// sequence walked, controls checked, MIDI written to notify) and once as bare
// dk_render calls split at the hits. Blocks of 512 and 32 frames; each
// iteration covers 8192 frames. The multi-out plugin likewise, with its ten
// drum outputs connected, against dk_render_multi writing all ten stems.
#include "dk_engine.h"
#include "instrument.h"

#include <benchmark/benchmark.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <string>
#include <vector>

// Times one fixed workload on two paths. loop_image turns a step pattern into a saved image;
// run_plugin acts as a small LV2 host that restores that image into a plugin instance, connects
// its ports and calls run() block by block, while run_engine loads the same image into a bare
// engine and splits its renders at the live hits. The hit tables are shared by both paths, so
// their timings compare like with like.
extern "C" const LV2_Descriptor *lv2_descriptor(uint32_t index);

namespace {

const double RATE = 48000.0;
const int TOTAL = 8192;

std::vector<std::string> uris;
// The URID is the place in uris plus one, so 0, which LV2 reserves, is never given out, and a
// repeated URI gets its first number again.
LV2_URID map_uri(LV2_URID_Map_Handle, const char *uri)
{
    for (size_t i = 0; i < uris.size(); i++)
        if (uris[i] == uri)
            return (LV2_URID)(i + 1);
    uris.push_back(uri);
    return (LV2_URID)uris.size();
}
LV2_URID_Map urid_map{nullptr, map_uri};

// A busy two-bar loop: kick, snare, hats on every eighth.
std::vector<uint8_t> loop_image()
{
    dk_engine *e = dk_create(8000.0);
    for (int s = 0; s < DK_STEPS; s += 2)
        dk_toggle_step(e, DK_CLOSED_HAT, s);
    for (int s = 0; s < DK_STEPS; s += 8) {
        dk_toggle_step(e, DK_KICK, s);
        dk_toggle_step(e, DK_SNARE, s + 4);
    }
    // The first save, with no buffer, only asks for the length; the second fills the vector.
    std::vector<uint8_t> img(dk_save(e, nullptr, 0));
    dk_save(e, img.data(), img.size());
    dk_destroy(e);
    return img;
}

// Live hits: three per 512 frames, at these offsets within each 512.
const int HIT_AT[3] = {17, 200, 411};
// Paired by index with HIT_INST: the plugin gets the note, the engine the instrument, and both
// must mean the same drum.
const int HIT_NOTE[3] = {36, 38, 42};
const int HIT_INST[3] = {DK_KICK, DK_SNARE, DK_CLOSED_HAT};

const std::vector<uint8_t> *image_for_restore;
// Ignores the key and hands out the same image for whatever is asked; image_for_restore must be
// set before restore is called.
const void *retrieve(LV2_State_Handle, uint32_t, size_t *size, uint32_t *type, uint32_t *flags)
{
    *size = image_for_restore->size();
    *type = map_uri(nullptr, "http://lv2plug.in/ns/ext/atom#Chunk");
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return image_for_restore->data();
}

void run_plugin(benchmark::State &state, bool multi)
{
    const int block = (int)state.range(0);
    const auto img = loop_image();
    LV2_Feature f_map{LV2_URID__map, &urid_map};
    const LV2_Feature *features[] = {&f_map, nullptr};
    const LV2_Descriptor *d = lv2_descriptor(multi ? 1 : 0);
    LV2_Handle h = d->instantiate(d, RATE, "", features);
    image_for_restore = &img;
    auto *st = (const LV2_State_Interface *)d->extension_data(LV2_STATE__interface);
    st->restore(h, retrieve, nullptr, 0, features);

    // One control sequence per block of the 8192 frames, built beforehand.
    const int blocks = TOTAL / block;
    // 64-bit elements give the atoms their 8-byte alignment; 512 of them make the 4096 bytes
    // handed to the forge.
    std::vector<std::vector<uint64_t>> control(blocks, std::vector<uint64_t>(512));
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &urid_map);
    const LV2_URID midi = map_uri(nullptr, LV2_MIDI__MidiEvent);
    for (int b = 0; b < blocks; b++) {
        LV2_Atom_Forge_Frame seq;
        lv2_atom_forge_set_buffer(&forge, (uint8_t *)control[b].data(), 512 * 8);
        lv2_atom_forge_sequence_head(&forge, &seq, 0);
        for (int k = 0; k < TOTAL / 512; k++)
            for (int i = 0; i < 3; i++) {
                // Offset of the hit inside block b. With 32-frame blocks, the hit at 200 falls in
                // block 6 at 200 - 192 = 8; in other blocks the result is outside 0..31 and is
                // skipped. Offsets rise with k and i, so events go in by time.
                const int at = k * 512 + HIT_AT[i] - b * block;
                if (at < 0 || at >= block)
                    continue;
                const uint8_t msg[3] = {0x99, (uint8_t)HIT_NOTE[i], 100};
                lv2_atom_forge_frame_time(&forge, at);
                lv2_atom_forge_atom(&forge, 3, midi);
                lv2_atom_forge_write(&forge, msg, 3);
            }
        lv2_atom_forge_pop(&forge, &seq);
    }
    std::vector<uint64_t> notify(2048);
    std::vector<float> left(block), right(block);
    float ctl[6] = {1, 1, 0, 0, 0, 1};  // volume, play, follow off, no click
    d->connect_port(h, 1, notify.data());
    d->connect_port(h, 2, left.data());
    d->connect_port(h, 3, right.data());
    for (uint32_t i = 0; i < 6; i++)
        d->connect_port(h, 4 + i, &ctl[i]);
    std::vector<std::vector<float>> stems(DK_NUM_INST, std::vector<float>(block));
    for (int i = 0; i < DK_NUM_INST && multi; i++)
        d->connect_port(h, (uint32_t)(4 + dkp::C_FIRST_AFTER_STEMS + i), stems[(size_t)i].data());
    d->activate(h);
    for (auto _ : state) {
        for (int b = 0; b < blocks; b++) {
            // The notify atom's size tells the plugin how much room it has, and run() writes its
            // own sequence there, so the capacity is set again before each block.
            d->connect_port(h, 0, control[b].data());
            ((LV2_Atom *)notify.data())->size = (uint32_t)(notify.size() * 8 - sizeof(LV2_Atom));
            d->run(h, (uint32_t)block);
        }
        benchmark::DoNotOptimize(left.data());
    }
    d->cleanup(h);
}

void BM_lv2_run(benchmark::State &state) { run_plugin(state, false); }
void BM_lv2_multi_run(benchmark::State &state) { run_plugin(state, true); }

void run_engine(benchmark::State &state, bool multi)
{
    const int block = (int)state.range(0);
    const auto img = loop_image();
    dk_engine *e = dk_create(RATE);
    dk_load(e, img.data(), img.size());
    // The image carries a click flag, so this has to follow the load.
    dk_set_metronome(e, 0);
    dk_play(e);
    std::vector<float> left(block), right(block);
    std::vector<std::vector<float>> stems(DK_NUM_INST, std::vector<float>(block));
    auto render = [&](int from, int frames) {
        float *out[DK_NUM_INST];
        for (int i = 0; i < DK_NUM_INST; i++)
            out[i] = stems[(size_t)i].data() + from;
        if (multi)
            dk_render_multi(e, left.data() + from, right.data() + from, out, frames);
        else
            dk_render(e, left.data() + from, right.data() + from, frames);
    };
    for (auto _ : state) {
        for (int at = 0; at < TOTAL; at += block) {
            int done = 0;
            for (int i = 0; i < 3; i++) {
                // Assumes blocks that divide 512, so none straddles two groups of hits. For 512
                // frames the renders are 17, 183, 211 and 101 frames long, with a hit between each
                // two.
                const int k = (at / 512) * 512 + HIT_AT[i] - at;
                if (k < 0 || k >= block)
                    continue;
                render(done, k - done);
                dk_hit(e, HIT_INST[i], 100);
                done = k;
            }
            render(done, block - done);
        }
        benchmark::DoNotOptimize(left.data());
    }
    dk_destroy(e);
}

void BM_lv2_engine_alone(benchmark::State &state) { run_engine(state, false); }
void BM_lv2_engine_multi_alone(benchmark::State &state) { run_engine(state, true); }

} // namespace

// Both sizes divide 8192 evenly, giving 16 or 256 blocks per iteration.
BENCHMARK(BM_lv2_run)->Arg(512)->Arg(32);
BENCHMARK(BM_lv2_engine_alone)->Arg(512)->Arg(32);
BENCHMARK(BM_lv2_multi_run)->Arg(512)->Arg(32);
BENCHMARK(BM_lv2_engine_multi_alone)->Arg(512)->Arg(32);

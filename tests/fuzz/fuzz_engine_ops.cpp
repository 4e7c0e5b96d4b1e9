// Fuzz target: a sequence of engine calls decoded from the input.
//
// The first byte picks the sample rate; every following operation is one
// byte of opcode and its arguments: hits and auditions, step toggles,
// transport and recording, host sync with arbitrary doubles (NaN, infinities
// and huge values included), tempo, switches, volume, clear, loading a short
// image, saving, step queries, and rendering blocks of arbitrary size (also
// zero and negative, with and without a second output, in place), and
// loading a generated image that fills the store to its 4096 events.
//
// After every operation:
// - the playhead is a number in [0, 768), and 0 while stopped;
// - recording implies playing; flags are 0 or 1; the cursor lies in the store;
// - the event store keeps its invariants;
// - the tempo lies in 20..400, the volume in 0..1.5, the meter in 0..1.5;
// - every sounding voice plays inside its sample buffer;
// - the revision never decreases, and playback, auditions, volume, rendering,
//   saving and queries leave it alone.
// After every render: each sample written, none NaN, none beyond +-volume,
// and a separate second output equal to the first.
#include "engine_internal.h"
#include "fuzz_common.h"

#include <cmath>
#include <limits>

namespace {

const double RATES[] = {8000.0, 22050.0, 44100.0, 96000.0, 384000.0};
constexpr int NUM_RATES = sizeof RATES / sizeof RATES[0];

// Rendering is the slow operation: each input may render this many frames
// in all, longer blocks are cut to what is left.
constexpr int FRAME_BUDGET = 1 << 15;

dk_engine *pristine[NUM_RATES];
dk_engine work;
int frames_left;
bool big_image_loaded;  // filling the store is slow: once per input

// Usually a value in lo..hi, sometimes any 32-bit integer.
int any_int(byte_reader &in, int lo, int hi)
{
    uint8_t b = in.u8();
    if (b < 0xF0)
        return lo + b % (hi - lo + 1);
    return (int32_t)in.u32();
}

// Usually a value on a fine grid within lo..hi, sometimes a special value or
// any bit pattern.
double any_double(byte_reader &in, double lo, double hi)
{
    static const double SPECIAL[] = {
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(), 0.0, -0.0, 1e300, -1e300, 1e-300, -1e-300,
        1e17, -1e17, 9007199254740993.0, -1e-20, 7.999999999999999, 767.9999999999999 / 96.0};
    uint8_t b = in.u8();
    if (b < 0xC0)
        return lo + (hi - lo) * (in.u16() / 65535.0);
    if (b < 0xF0)
        return SPECIAL[b % (sizeof SPECIAL / sizeof SPECIAL[0])];
    return in.f64();
}

float any_float(byte_reader &in)
{
    uint8_t b = in.u8();
    if (b < 0xC0)
        return (float)(in.u16() / 32768.0 - 0.25);
    if (b < 0xE0)
        return b & 1 ? std::numeric_limits<float>::quiet_NaN()
                     : (b & 2 ? -1.0f : 1.0f) * std::numeric_limits<float>::infinity();
    return in.f32();
}

void check_state(const dk_engine *e)
{
    double pos = dk_position(e);
    FUZZ_CHECK(pos >= 0.0 && pos < (double)DK_LOOP_TICKS);  // also false for NaN
    FUZZ_CHECK(e->playing == 0 || e->playing == 1);
    FUZZ_CHECK(e->recording == 0 || e->recording == 1);
    FUZZ_CHECK(e->metronome == 0 || e->metronome == 1);
    FUZZ_CHECK(e->quantize == 0 || e->quantize == 1);
    FUZZ_CHECK(e->host_sync == 0 || e->host_sync == 1);
    FUZZ_CHECK(!e->recording || e->playing);
    FUZZ_CHECK(e->playing || pos == 0.0);
    check_event_store(e);
    FUZZ_CHECK(e->next_event >= 0 && e->next_event <= e->event_count);
    FUZZ_CHECK(e->bpm >= 20.0 && e->bpm <= 400.0);
    FUZZ_CHECK(dk_bpm(e) >= 20 && dk_bpm(e) <= 400);
    FUZZ_CHECK(e->volume >= 0.0f && e->volume <= 1.5f);
    FUZZ_CHECK(dk_level(e) >= 0.0f && dk_level(e) <= 1.5f);
    for (const dk_voice &v : e->voice) {
        if (!v.active)
            continue;
        FUZZ_CHECK(v.inst >= 0 && v.inst < DK_NUM_SAMPLES);
        FUZZ_CHECK(v.pos >= 0 && v.pos < e->sample_len[v.inst]);
        FUZZ_CHECK(std::isfinite(v.gain) && v.gain >= 0.0f && v.gain <= 1.0f);
    }
}

void render(dk_engine *e, byte_reader &in)
{
    int frames = (int16_t)in.u16();
    if (frames > frames_left)
        frames = frames_left;
    if (frames > 0)
        frames_left -= frames;
    uint8_t mode = in.u8() % 3;  // 0: mono, 1: second output, 2: second output in place
    size_t n = frames > 0 ? (size_t)frames : 1;
    // Exactly sized, so any write past the block is caught by the sanitizer,
    // and filled with NaN, so any sample not written fails the check below.
    float *out = static_cast<float *>(std::malloc(n * sizeof(float)));
    float *out2 = mode == 1 ? static_cast<float *>(std::malloc(n * sizeof(float))) : nullptr;
    for (size_t i = 0; i < n; i++) {
        out[i] = std::numeric_limits<float>::quiet_NaN();
        if (out2)
            out2[i] = out[i];
    }
    float volume = e->volume;
    dk_render(e, out, mode == 2 ? out : out2, frames);
    for (int i = 0; i < frames; i++) {
        FUZZ_CHECK(!std::isnan(out[i]));
        FUZZ_CHECK(std::fabs(out[i]) <= volume);
        if (out2)
            FUZZ_CHECK(std::memcmp(&out[i], &out2[i], sizeof(float)) == 0);
    }
    if (frames <= 0)
        FUZZ_CHECK(std::isnan(out[0]));
    std::free(out);
    std::free(out2);
}

void load_short_image(dk_engine *e, byte_reader &in)
{
    // A valid header with records taken from the input, or raw bytes.
    uint8_t img[11 + 4 * 64];
    size_t len = in.u8() % 64;
    size_t got;
    const uint8_t *body = in.take(len * 4, &got);
    size_t size;
    if (in.u8() & 1) {
        size = got < sizeof img ? got : sizeof img;
        std::memcpy(img, body, size);
    } else {
        std::memcpy(img, "TMDK\x02\x00", 6);
        img[6] = in.u8();
        img[7] = 0;
        img[8] = in.u8();
        img[9] = (uint8_t)(got / 4);
        img[10] = 0;
        std::memcpy(img + 11, body, got);
        size = 11 + got;
    }
    int rev = dk_revision(e);
    int ok = dk_load(e, img, size);
    FUZZ_CHECK(ok == 0 || ok == 1);
    FUZZ_CHECK(ok ? dk_revision(e) > rev : dk_revision(e) == rev);
}

// A generated image of up to 4300 records (the store holds 4096), so that
// the full store meets recording, step edits and playback.
void load_big_image(dk_engine *e, byte_reader &in)
{
    if (big_image_loaded)
        return;
    big_image_loaded = true;
    static uint8_t img[11 + 4 * 4300];
    int count = 3800 + in.u8() * 2;  // 3800..4310
    if (count > 4300)
        count = 4300;
    unsigned stride = 1 + in.u8() % 97, spread = 1 + in.u8() % 10;
    std::memcpy(img, "TMDK\x02\x00\x64\x00\x03", 9);
    img[9] = (uint8_t)count;
    img[10] = (uint8_t)(count >> 8);
    for (int i = 0; i < count; i++) {
        unsigned tick = (i * stride) % DK_LOOP_TICKS, inst = (i / DK_LOOP_TICKS * spread + i) % DK_NUM_INST;
        uint8_t *r = img + 11 + 4 * i;
        r[0] = (uint8_t)tick;
        r[1] = (uint8_t)(tick >> 8);
        r[2] = (uint8_t)inst;
        r[3] = (uint8_t)(1 + i % 255);
    }
    FUZZ_CHECK(dk_load(e, img, 11 + 4 * (size_t)count) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    byte_reader in(data, size);
    int r = in.u8() % NUM_RATES;
    if (!pristine[r]) {
        pristine[r] = dk_create(RATES[r]);
        FUZZ_CHECK(pristine[r]);
    }
    std::memcpy(&work, pristine[r], sizeof work);
    dk_engine *e = &work;
    frames_left = FRAME_BUDGET;
    big_image_loaded = false;
    check_state(e);

    for (int ops = 0; !in.empty() && ops < 512; ops++) {
        int rev = dk_revision(e);
        bool keeps_revision = false;
        switch (in.u8() % 21) {
        case 0: {
            int inst = any_int(in, -1, 10), vel = any_int(in, -2, 260);
            dk_hit(e, inst, vel);
            break;
        }
        case 1: {
            int inst = any_int(in, -1, 10), vel = any_int(in, -2, 260);
            dk_audition(e, inst, vel);
            keeps_revision = true;
            break;
        }
        case 2: {
            int inst = any_int(in, -1, 10), step = any_int(in, -1, 33);
            dk_toggle_step(e, inst, step);
            break;
        }
        case 3: dk_play(e); keeps_revision = true; break;
        case 4: dk_stop(e); break;
        case 5: dk_toggle_play(e); break;
        case 6: dk_set_recording(e, any_int(in, 0, 2)); break;
        case 7: dk_toggle_record(e); break;
        case 8: {
            int playing = any_int(in, 0, 2);
            double beats = any_double(in, -16.0, 64.0);
            double bpm = any_double(in, -10.0, 500.0);
            dk_host_sync(e, playing, beats, bpm);
            break;
        }
        case 9: dk_set_bpm(e, any_int(in, 30, 250)); break;
        case 10: dk_set_metronome(e, any_int(in, 0, 2)); break;
        case 11: dk_set_quantize(e, any_int(in, 0, 2)); break;
        case 12: dk_clear(e); break;
        case 13:
        case 14:
            render(e, in);
            keeps_revision = true;
            break;
        case 15:
            dk_set_volume(e, any_float(in));
            keeps_revision = true;
            break;
        case 16: load_short_image(e, in); break;
        case 17: {
            static uint8_t img[DK_MAX_IMAGE_BYTES];
            size_t need = dk_save(e, img, sizeof img);
            FUZZ_CHECK(need == 11 + 4 * (size_t)dk_event_count(e));
            keeps_revision = true;
            break;
        }
        case 18: {
            int inst = any_int(in, -1, 10);
            uint32_t mask = dk_step_mask(e, inst);
            for (int s = 0; s < DK_STEPS; s++)
                FUZZ_CHECK(dk_step_on(e, inst, s) == (int)((mask >> s) & 1u));
            FUZZ_CHECK(dk_step_on(e, inst, -1) == 0);
            if ((unsigned)inst >= DK_NUM_INST)
                FUZZ_CHECK(mask == 0);
            keeps_revision = true;
            break;
        }
        case 19: {
            int inst = any_int(in, -1, 10);
            int count = dk_hit_count(e, inst);
            FUZZ_CHECK((unsigned)inst < DK_NUM_INST ? count >= 0 : count == 0);
            keeps_revision = true;
            break;
        }
        case 20: load_big_image(e, in); break;
        }
        check_state(e);
        FUZZ_CHECK(dk_revision(e) >= rev);
        if (keeps_revision)
            FUZZ_CHECK(dk_revision(e) == rev);
    }
    return 0;
}

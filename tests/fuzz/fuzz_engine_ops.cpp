// Fuzz target: a sequence of engine calls decoded from the input.
//
// The first byte picks the sample rate; every following operation is one
// byte of opcode and its arguments: hits and auditions, step toggles,
// transport and recording, host sync with arbitrary doubles (NaN, infinities
// and huge values included), tempo, switches, volume, clear, loading a short
// image (with bytes from the input behind its records, where the swing and
// kit extension goes), saving, step queries, rendering blocks of arbitrary
// size (also zero and negative, with and without a second output, in place),
// loading a generated image that fills the store to its 4096 events, swing,
// step velocities, mutes, kit settings (NaN, infinities and any bit pattern
// included), dk_render_multi with any set of stems, and patterns and the
// song: selecting, length, scale, beats per bar, copying, song entries set,
// inserted and removed, song mode and position; and step variation: each
// step attribute, the fill switch, humanise, the seed and the count-in; and
// the engine's whole state: saved and loaded into a fresh engine (which
// then renders the same samples and saves the same bytes), and loaded with
// bytes of the input written over it (refused with the engine unchanged, or
// taken and keeping every invariant).
//
// After every operation:
// - the playhead is a number in [0, the pattern's length in ticks), and 0
//   while stopped; the current, queued and selected patterns, the song's
//   length and position are in range;
// - recording implies playing; flags and mutes are 0 or 1; the cursor lies
//   in the store;
// - the event store keeps its invariants;
// - the tempo lies in 20..400, the volume in 0..1.5, the meter in 0..1.5;
// - the swing lies in 50..75 and every kit setting within its range, never
//   NaN nor a negative zero;
// - every sounding voice plays inside its sample buffer, at a gain within
//   what velocity and level allow;
// - the revision never decreases; playback, auditions, volume, mutes,
//   rendering, saving and queries leave it alone, and a setter moves it
//   exactly when the value changes.
// After every render: each sample written, none NaN, none beyond +-volume; a
// separate second output equal to the first while no drum is panned and no
// panned voice sounds; stems finite; dk_render_multi gives the very samples
// and engine state that dk_render gives. After every save: the size the
// image layout gives, and loading the image into a fresh engine and saving
// again gives the same bytes, the same swing and the same kit.
#include "engine_internal.h"
#include "fuzz_common.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

const double RATES[] = {8000.0, 22050.0, 44100.0, 96000.0, 384000.0};
constexpr int NUM_RATES = sizeof RATES / sizeof RATES[0];

// Rendering is the slow operation: each input may render this many frames
// in all, longer blocks are cut to what is left.
constexpr int FRAME_BUDGET = 1 << 15;

// 10^(6/20) and a little: the largest gain of a voice at velocity 127 and +6 dB.
constexpr float MAX_VOICE_GAIN = 1.9953f * 1.0001f;

dk_engine *pristine[NUM_RATES];
dk_engine work, twin;
const dk_engine *fresh;  // the pristine engine of this input's rate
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
    FUZZ_CHECK(pos >= 0.0 && pos < (double)dk_pattern_ticks(e));  // also false for NaN
    FUZZ_CHECK(dk_pattern_ticks(e) == dk_pattern_length(e) * 96 / dk_pattern_scale(e));
    FUZZ_CHECK((unsigned)dk_pattern(e) < DK_NUM_PATTERNS);
    FUZZ_CHECK(dk_queued_pattern(e) >= -1 && dk_queued_pattern(e) < DK_NUM_PATTERNS);
    FUZZ_CHECK(dk_queued_pattern(e) != dk_pattern(e));
    FUZZ_CHECK(e->playing || dk_queued_pattern(e) == -1);
    FUZZ_CHECK((unsigned)e->selected < DK_NUM_PATTERNS);
    FUZZ_CHECK(e->event_total >= e->event_count && e->event_total <= DK_MAX_EVENTS);
    FUZZ_CHECK(e->event_total == e->event_count || e->event[e->event_count].tick >= dk_pattern_ticks(e));
    const int len = dk_song_length(e);
    FUZZ_CHECK(len >= 0 && len <= DK_MAX_SONG_ENTRIES);
    for (int i = 0; i < len; i++) {
        int r = 0;
        FUZZ_CHECK((unsigned)dk_song_entry(e, i, &r) < DK_NUM_PATTERNS && r >= 1 && r <= 16);
    }
    FUZZ_CHECK(dk_song_entry(e, len, nullptr) == -1);
    const int at = dk_song_position(e);
    FUZZ_CHECK(at >= -1 && at < len);
    if (e->song_mode && len > 0 && !e->playing)
        FUZZ_CHECK(at >= 0 && dk_song_entry(e, at, nullptr) == dk_pattern(e));
    if (!e->song_mode || len == 0)
        FUZZ_CHECK(at == -1);
    // Step variation: the count of varied events is what the store holds,
    // every attribute in its range, the schedule within its heap.
    for (int p = 0; p < DK_NUM_PATTERNS; p++) {
        int32_t n;
        pattern_events(e, p, &n);
        const uint32_t *attr = p == e->pattern ? e->event_attr : e->bank[p].attr;
        int varied = 0;
        for (int i = 0; i < n; i++) {
            const uint32_t a = attr[i];
            varied += a != 0;
            FUZZ_CHECK(attr_chance(a) >= 1 && attr_chance(a) <= 100);
            FUZZ_CHECK(attr_a(a) <= attr_b(a) && attr_fill(a) <= 2 && (a >> 18) == 0);
        }
        FUZZ_CHECK(e->pat_varied[p] == varied);
    }
    FUZZ_CHECK(e->pending_count >= 0 && e->pending_count <= DK_MAX_PENDING);
    for (int i = 1; i < e->pending_count; i++) {
        const dk_pending &c = e->pending[i], &up = e->pending[(i - 1) / 2];
        FUZZ_CHECK(up.time < c.time || (up.time == c.time && up.seq < c.seq));
    }
    FUZZ_CHECK(e->humanize_ms >= 0.0f && e->humanize_ms <= 20.0f && !std::signbit(e->humanize_ms));
    FUZZ_CHECK(e->humanize_vel >= 0 && e->humanize_vel <= 30);
    FUZZ_CHECK(e->fill == 0 || e->fill == 1);
    FUZZ_CHECK(e->count_in == 0 || e->count_in == 1);
    FUZZ_CHECK(!e->counting || (e->playing && e->recording && pos == 0.0));
    FUZZ_CHECK(dk_counting_in(e) >= 0 && dk_counting_in(e) <= 16);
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
    FUZZ_CHECK(e->swing >= 50 && e->swing <= 75 && dk_swing(e) == e->swing);
    for (int i = 0; i < DK_NUM_INST; i++) {
        FUZZ_CHECK(e->mute[i] == 0 || e->mute[i] == 1);
        for (int p = 0; p < DK_NUM_PARAMS; p++) {
            const float v = dk_inst_param(e, i, p);
            FUZZ_CHECK(v >= KIT_MIN[p] && v <= KIT_MAX[p]);  // also false for NaN
            FUZZ_CHECK(v != 0.0f || !std::signbit(v));
        }
    }
    for (const dk_voice &v : e->voice) {
        if (!v.active)
            continue;
        FUZZ_CHECK(v.inst >= 0 && v.inst < DK_NUM_SAMPLES);
        // Velocity gives at most 1, a drum's level at most +6 dB.
        FUZZ_CHECK(std::isfinite(v.gain) && v.gain >= 0.0f && v.gain <= MAX_VOICE_GAIN);
        FUZZ_CHECK(v.gain_l >= 0.0f && v.gain_l <= v.gain && v.gain_r >= 0.0f && v.gain_r <= v.gain);
        if (!v.shaped) {
            FUZZ_CHECK(v.pos >= 0 && v.pos < e->sample_len[v.inst]);
        } else {
            // A tuned or shortened voice counts output frames up to its end,
            // and its read position stays inside the buffer all the way.
            FUZZ_CHECK(v.inst < DK_NUM_INST);
            FUZZ_CHECK(v.pos >= 0 && v.pos < v.end);
            FUZZ_CHECK(v.step > 0);
            FUZZ_CHECK((((uint64_t)(v.end - 1) * v.step) >> 32) < (uint64_t)e->sample_len[v.inst]);
        }
    }
}

// Whether a render may give two different channels: a drum is panned, or a
// voice started while one was still sounds (a voice keeps its settings).
bool any_pan(const dk_engine *e)
{
    for (int i = 0; i < DK_NUM_INST; i++)
        if (dk_inst_param(e, i, DK_PARAM_PAN) != 0.0f)
            return true;
    for (const dk_voice &v : e->voice)
        if (v.active && v.panned)
            return true;
    return false;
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
    const bool panned = any_pan(e);
    dk_render(e, out, mode == 2 ? out : out2, frames);
    for (int i = 0; i < frames; i++) {
        FUZZ_CHECK(!std::isnan(out[i]));
        FUZZ_CHECK(std::fabs(out[i]) <= volume);
        if (out2) {
            FUZZ_CHECK(!std::isnan(out2[i]) && std::fabs(out2[i]) <= volume);
            if (!panned)
                FUZZ_CHECK(std::memcmp(&out[i], &out2[i], sizeof(float)) == 0);
        }
    }
    if (frames <= 0)
        FUZZ_CHECK(std::isnan(out[0]));
    std::free(out);
    std::free(out2);
}

// dk_render_multi on the engine and dk_render on a copy of it, for the same
// block: the outputs and the engines afterwards must be the same bits. Each
// stem is requested or not by one bit of the input.
void render_multi(dk_engine *e, byte_reader &in)
{
    int frames = (int16_t)in.u16();
    if (frames > frames_left)
        frames = frames_left;
    if (frames > 0)
        frames_left -= frames;
    const uint8_t mode = in.u8() % 3;  // 0: mono, 1: stereo, 2: second output in place
    const uint16_t wanted = in.u16();
    const size_t n = frames > 0 ? (size_t)frames : 1;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto block = [&]() {
        float *b = static_cast<float *>(std::malloc(n * sizeof(float)));
        for (size_t i = 0; i < n; i++)
            b[i] = nan;
        return b;
    };
    float *left = block(), *right = mode == 1 ? block() : nullptr;
    float *want_left = block(), *want_right = mode == 1 ? block() : nullptr;
    float *stems[DK_NUM_INST] = {};
    for (int i = 0; i < DK_NUM_INST; i++)
        if (wanted >> i & 1)
            stems[i] = block();
    const bool no_stems = wanted >> DK_NUM_INST & 1;

    // The twin shares the engine's buffers, and with them the tuned frames
    // the engine keeps for later voices; a twin's voice at a new tuning
    // writes over them. They go back as they were before the engine renders.
    static std::vector<float> kept[DK_NUM_INST];
    for (int i = 0; i < DK_NUM_INST; i++)
        kept[i].assign(e->tuned[i], e->tuned[i] + e->sample_len[i]);
    std::memcpy(&twin, e, sizeof twin);
    dk_render(&twin, want_left, mode == 2 ? want_left : want_right, frames);
    for (int i = 0; i < DK_NUM_INST; i++)
        std::memcpy(e->tuned[i], kept[i].data(), sizeof(float) * e->sample_len[i]);
    const float volume = e->volume;
    dk_render_multi(e, left, mode == 2 ? left : right, no_stems ? nullptr : stems, frames);

    if (frames <= 0)
        FUZZ_CHECK(std::isnan(left[0]));
    for (int k = 0; k < frames; k++) {
        FUZZ_CHECK(std::memcmp(&left[k], &want_left[k], sizeof(float)) == 0);
        if (right)
            FUZZ_CHECK(std::memcmp(&right[k], &want_right[k], sizeof(float)) == 0);
        FUZZ_CHECK(!std::isnan(left[k]) && std::fabs(left[k]) <= volume);
    }
    FUZZ_CHECK(std::memcmp(&twin, e, sizeof twin) == 0);
    for (int i = 0; i < DK_NUM_INST; i++) {
        if (!stems[i])
            continue;
        // Written exactly when asked for: every frame of the block, nothing
        // when the block is empty or the stems were not passed.
        for (int k = 0; k < frames; k++)
            FUZZ_CHECK(no_stems ? std::isnan(stems[i][k]) : std::isfinite(stems[i][k]));
        if (frames <= 0)
            FUZZ_CHECK(std::isnan(stems[i][0]));
        std::free(stems[i]);
    }
    std::free(left);
    std::free(right);
    std::free(want_left);
    std::free(want_right);
}

// Saves and checks the image: within the largest size, and save -> load
// into a fresh engine -> save giving the same bytes (the tempo aside when a
// host set one the image cannot load) and the same swing, kit, patterns and
// song.
void save_and_reload(const dk_engine *e)
{
    static uint8_t img[DK_MAX_IMAGE_BYTES], again[DK_MAX_IMAGE_BYTES];
    size_t need = dk_save(e, img, sizeof img);
    FUZZ_CHECK(need <= DK_MAX_IMAGE_BYTES && need >= 11);
    FUZZ_CHECK(dk_save(e, nullptr, 0) == need);

    std::memcpy(&twin, fresh, sizeof twin);
    FUZZ_CHECK(dk_load(&twin, img, need) == 1);
    FUZZ_CHECK(dk_swing(&twin) == dk_swing(e));
    for (int i = 0; i < DK_NUM_INST; i++)
        for (int p = 0; p < DK_NUM_PARAMS; p++)
            FUZZ_CHECK(std::memcmp(&twin.kit[i].param[p], &e->kit[i].param[p], sizeof(float)) == 0);
    for (int p = 0; p < DK_NUM_PATTERNS; p++) {
        int32_t n, m;
        const dk_event *a = pattern_events(e, p, &n), *b = pattern_events(&twin, p, &m);
        FUZZ_CHECK(n == m && (n == 0 || std::memcmp(a, b, sizeof(dk_event) * n) == 0));
        FUZZ_CHECK(twin.pat_length[p] == e->pat_length[p] && twin.pat_scale[p] == e->pat_scale[p] &&
                   twin.pat_beats[p] == e->pat_beats[p]);
    }
    FUZZ_CHECK(dk_song_length(&twin) == dk_song_length(e) && dk_song_mode(&twin) == dk_song_mode(e));
    FUZZ_CHECK(std::memcmp(twin.song_pattern, e->song_pattern, sizeof(int32_t) * e->song_len) == 0);
    // The pattern chosen; in song mode the song's first.
    FUZZ_CHECK(dk_pattern(&twin) == (song_active(e) ? e->song_pattern[0] : e->selected));
    FUZZ_CHECK(dk_save(&twin, again, sizeof again) == need);
    // A host's tempo beyond 40..240 is saved but not loaded back: the fresh
    // engine keeps its own. Every other byte comes back.
    const int bpm = dk_bpm(e);
    if (bpm < 40 || bpm > 240) {
        FUZZ_CHECK(dk_bpm(&twin) == dk_bpm(fresh));
        std::memcpy(again + 6, img + 6, 2);
    }
    FUZZ_CHECK(std::memcmp(img, again, need) == 0);
}

// The state saved and loaded into a fresh engine of the rate: the same
// bytes when saved again, and the same samples for a block rendered by both.
void state_round_trip(dk_engine *e, byte_reader &in)
{
    static std::vector<uint8_t> a, b;
    a.resize(dk_state_size(e));
    b.resize(a.size());
    FUZZ_CHECK(dk_save_state(e, a.data(), a.size()) == a.size());
    std::memcpy(&twin, fresh, sizeof twin);
    FUZZ_CHECK(dk_load_state(&twin, a.data(), a.size()) == 1);
    FUZZ_CHECK(dk_save_state(&twin, b.data(), b.size()) == b.size());
    FUZZ_CHECK(a == b);
    int frames = in.u8() * 8;
    if (frames > frames_left)
        frames = frames_left;
    frames_left -= frames;
    if (frames <= 0)
        return;
    static std::vector<float> x, y;
    x.assign((size_t)frames, 0.0f);
    y.assign((size_t)frames, 0.0f);
    // The twin shares the engine's buffers and the tuned frames it keeps;
    // they go back as they were before the engine renders.
    static std::vector<float> kept[DK_NUM_INST];
    for (int i = 0; i < DK_NUM_INST; i++)
        kept[i].assign(e->tuned[i], e->tuned[i] + e->sample_len[i]);
    dk_render(&twin, y.data(), nullptr, frames);
    for (int i = 0; i < DK_NUM_INST; i++)
        std::memcpy(e->tuned[i], kept[i].data(), sizeof(float) * e->sample_len[i]);
    dk_render(e, x.data(), nullptr, frames);
    FUZZ_CHECK(std::memcmp(x.data(), y.data(), sizeof(float) * (size_t)frames) == 0);
}

// The engine's own state with bytes of the input written over it at
// offsets of the input: a refused state leaves the engine as it was.
void damaged_state(dk_engine *e, byte_reader &in)
{
    static std::vector<uint8_t> st;
    st.resize(dk_state_size(e));
    dk_save_state(e, st.data(), st.size());
    for (int n = 1 + in.u8() % 8; n > 0; n--) {
        // Mostly in the first kilobytes (the scalars and voices), sometimes anywhere.
        const uint32_t at = in.u8() & 1 ? in.u16() % 4096 : in.u32() % (uint32_t)st.size();
        st[at] = in.u8();
    }
    std::memcpy(&twin, e, sizeof twin);
    const int rev = dk_revision(e);
    const int ok = dk_load_state(e, st.data(), st.size());
    if (!ok)
        FUZZ_CHECK(std::memcmp(&twin, e, sizeof twin) == 0 && dk_revision(e) == rev);
}

void load_short_image(dk_engine *e, byte_reader &in)
{
    // A valid header with records taken from the input, or raw bytes.
    uint8_t img[11 + 4 * 64 + 255];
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
        // Bytes behind the records: an extension, whole or damaged, when
        // the fuzzer finds one.
        size_t ext_got;
        const uint8_t *ext = in.take(in.u8(), &ext_got);
        std::memcpy(img + size, ext, ext_got);
        size += ext_got;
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
    fresh = pristine[r];
    dk_engine *e = &work;
    frames_left = FRAME_BUDGET;
    big_image_loaded = false;
    check_state(e);

    for (int ops = 0; !in.empty() && ops < 512; ops++) {
        int rev = dk_revision(e);
        bool keeps_revision = false, restored = false;
        switch (in.u8() % 43) {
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
            int inst = any_int(in, -1, 10), step = any_int(in, -1, 65);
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
        case 17:
            save_and_reload(e);
            keeps_revision = true;
            break;
        case 18: {
            int inst = any_int(in, -1, 10);
            const uint32_t mask = dk_step_mask(e, inst);
            const uint64_t wide = dk_step_mask64(e, inst);
            FUZZ_CHECK((uint32_t)wide == mask);
            int vel[DK_MAX_PATTERN_STEPS];
            dk_step_velocities64(e, inst, vel);
            for (int s = 0; s < DK_MAX_PATTERN_STEPS; s++) {
                const int bit = (int)((wide >> s) & 1u);
                if (s < dk_pattern_length(e))
                    FUZZ_CHECK(dk_step_on(e, inst, s) == bit);
                else
                    FUZZ_CHECK(bit == 0);
                FUZZ_CHECK((vel[s] != 0) == (bit != 0));
                FUZZ_CHECK(vel[s] == dk_step_velocity(e, inst, s));
            }
            FUZZ_CHECK(dk_step_on(e, inst, -1) == 0);
            if ((unsigned)inst >= DK_NUM_INST)
                FUZZ_CHECK(mask == 0 && wide == 0);
            keeps_revision = true;
            break;
        }
        case 19: {
            int inst = any_int(in, -1, 10);
            int count = dk_hit_count(e, inst);
            FUZZ_CHECK((unsigned)inst < DK_NUM_INST ? count >= 0 : count == 0);
            uint32_t sum = 0;
            for (int i = 0; i < DK_NUM_INST; i++)
                sum += (uint32_t)dk_hit_count(e, i);
            FUZZ_CHECK(dk_hit_total(e) == (int)sum);
            keeps_revision = true;
            break;
        }
        case 20: load_big_image(e, in); break;
        case 21: {
            const int before = dk_swing(e), v = any_int(in, 45, 80);
            dk_set_swing(e, v);
            FUZZ_CHECK(dk_swing(e) == (v < 50 ? 50 : v > 75 ? 75 : v));
            FUZZ_CHECK((dk_revision(e) != rev) == (dk_swing(e) != before));
            const int loop = dk_pattern_ticks(e), pair = 2 * 96 / dk_pattern_scale(e);
            for (int t = 0; t < loop; t++) {
                // Beats stay, the warp keeps the order and stays in the loop.
                const double at = dk_swung_tick(e, t);
                FUZZ_CHECK(at >= 0.0 && at < (double)loop);
                FUZZ_CHECK(t % pair != 0 || at == (double)t);
                FUZZ_CHECK(t == 0 || at > dk_swung_tick(e, t - 1));
            }
            break;
        }
        case 22: {
            const int inst = any_int(in, -1, 10), step = any_int(in, -1, 65);
            const int vel = any_int(in, -2, 260), before = dk_step_velocity(e, inst, step);
            dk_set_step_velocity(e, inst, step, vel);
            const int after = dk_step_velocity(e, inst, step);
            const int want = vel < 1 ? 1 : vel > 127 ? 127 : vel;
            FUZZ_CHECK(before == 0 ? after == 0 : after == want);
            // Only the pattern's steps have a velocity; dk_step_on answers
            // for the step past the end too (its first half step).
            if ((unsigned)step < (unsigned)dk_pattern_length(e))
                FUZZ_CHECK(dk_step_on(e, inst, step) == (after != 0));
            else
                FUZZ_CHECK(after == 0);
            if (dk_revision(e) != rev)
                FUZZ_CHECK(before != 0);
            break;
        }
        case 23: {
            const int inst = any_int(in, -1, 10), on = any_int(in, 0, 2);
            dk_set_mute(e, inst, on);
            FUZZ_CHECK(dk_mute(e, inst) == ((unsigned)inst < DK_NUM_INST && on != 0));
            keeps_revision = true;
            break;
        }
        case 24: {
            const int inst = any_int(in, -1, 10), param = any_int(in, -1, 4);
            float v = any_float(in);
            if (in.u8() & 1 && (unsigned)param < DK_NUM_PARAMS)  // mostly inside the range
                v = KIT_MIN[param] + (KIT_MAX[param] - KIT_MIN[param]) * (in.u8() / 255.0f);
            const float before = dk_inst_param(e, inst, param);
            dk_set_inst_param(e, inst, param, v);
            const float after = dk_inst_param(e, inst, param);
            if ((unsigned)inst >= DK_NUM_INST || (unsigned)param >= DK_NUM_PARAMS) {
                FUZZ_CHECK(after == 0.0f);
                keeps_revision = true;
            } else if (std::isnan(v)) {
                FUZZ_CHECK(std::memcmp(&after, &before, sizeof after) == 0);
                keeps_revision = true;
            } else {
                FUZZ_CHECK(after == std::fmin(std::fmax(v, KIT_MIN[param]), KIT_MAX[param]));
                FUZZ_CHECK((dk_revision(e) != rev) == (after != before));
            }
            break;
        }
        case 25:
            render_multi(e, in);
            keeps_revision = true;
            break;
        case 26: {
            const int p = any_int(in, -1, 16), selected = e->selected, was = dk_pattern(e);
            dk_select_pattern(e, p);
            if (song_active(e) || (unsigned)p >= DK_NUM_PATTERNS) {
                FUZZ_CHECK(dk_revision(e) == rev && dk_pattern(e) == was);
            } else {
                FUZZ_CHECK(e->selected == p && (dk_revision(e) != rev) == (p != selected));
                FUZZ_CHECK(dk_playing(e) ? dk_pattern(e) == was : dk_pattern(e) == p);
                if (dk_playing(e))
                    FUZZ_CHECK(dk_queued_pattern(e) == (p == was ? -1 : p));
            }
            break;
        }
        case 27: {
            const int before = dk_pattern_length(e), v = any_int(in, -1, 66);
            dk_set_pattern_length(e, v);
            FUZZ_CHECK(dk_pattern_length(e) == (v < 1 ? 1 : v > 64 ? 64 : v));
            FUZZ_CHECK((dk_revision(e) != rev) == (dk_pattern_length(e) != before));
            break;
        }
        case 28: {
            const int before = dk_pattern_scale(e), v = any_int(in, 2, 9);
            dk_set_pattern_scale(e, v);
            const bool valid = v == 3 || v == 4 || v == 6 || v == 8;
            FUZZ_CHECK(dk_pattern_scale(e) == (valid ? v : before));
            FUZZ_CHECK((dk_revision(e) != rev) == (dk_pattern_scale(e) != before));
            break;
        }
        case 29: {
            const int before = dk_beats_per_bar(e), v = any_int(in, 0, 17);
            dk_set_beats_per_bar(e, v);
            FUZZ_CHECK(dk_beats_per_bar(e) == (v < 1 ? 1 : v > 16 ? 16 : v));
            FUZZ_CHECK((dk_revision(e) != rev) == (dk_beats_per_bar(e) != before));
            break;
        }
        case 30: {
            const int from = any_int(in, -1, 16), to = any_int(in, -1, 16);
            int32_t n;
            pattern_events(e, (unsigned)from < DK_NUM_PATTERNS ? from : 0, &n);
            dk_copy_pattern(e, from, to);
            if ((unsigned)from < DK_NUM_PATTERNS && (unsigned)to < DK_NUM_PATTERNS && from != to) {
                int32_t m;
                pattern_events(e, to, &m);
                FUZZ_CHECK(m == n && e->pat_length[to] == e->pat_length[from]);
            } else {
                keeps_revision = true;
            }
            break;
        }
        case 31: {
            const int op = in.u8() % 3, index = any_int(in, -1, 65), p = any_int(in, -2, 16),
                      r = any_int(in, 0, 17);
            if (op == 0)
                dk_set_song_entry(e, index, p, r);
            else if (op == 1)
                dk_insert_song_entry(e, index, p, r);
            else
                dk_remove_song_entry(e, index);
            break;
        }
        case 32: {
            const int before = dk_song_mode(e), v = any_int(in, 0, 2);
            dk_set_song_mode(e, v);
            FUZZ_CHECK(dk_song_mode(e) == (v != 0));
            FUZZ_CHECK((dk_revision(e) != rev) == (dk_song_mode(e) != before));
            break;
        }
        case 33: {
            const int index = any_int(in, -1, 65);
            dk_set_song_position(e, index);
            if (!e->playing && song_active(e) && (unsigned)index < (unsigned)dk_song_length(e))
                FUZZ_CHECK(dk_song_position(e) == index);
            keeps_revision = true;
            break;
        }
        case 34: {
            const int inst = any_int(in, -1, 10), step = any_int(in, -1, 65), v = any_int(in, -1, 102);
            const int before = dk_step_chance(e, inst, step);
            dk_set_step_chance(e, inst, step, v);
            const int after = dk_step_chance(e, inst, step);
            FUZZ_CHECK(before == 0 ? after == 0 : after == (v < 1 ? 1 : v > 100 ? 100 : v));
            break;
        }
        case 35: {
            const int inst = any_int(in, -1, 10), step = any_int(in, -1, 65);
            const int a = any_int(in, -1, 9), b = any_int(in, -1, 9);
            dk_set_step_condition(e, inst, step, a, b);
            int bb = 0;
            const int aa = dk_step_condition(e, inst, step, &bb);
            FUZZ_CHECK(aa == 0 || (aa >= 1 && aa <= bb && bb <= 8));
            break;
        }
        case 36: {
            const int inst = any_int(in, -1, 10), step = any_int(in, -1, 65), v = any_int(in, -1, 5);
            switch (in.u8() % 3) {
            case 0: dk_set_step_fill(e, inst, step, v); break;
            case 1: dk_set_step_ratchet(e, inst, step, v); break;
            default: dk_set_step_flam(e, inst, step, v); break;
            }
            FUZZ_CHECK(dk_step_fill(e, inst, step) <= 2 && dk_step_ratchet(e, inst, step) <= 4 &&
                       dk_step_flam(e, inst, step) <= 1);
            const uint64_t varied = dk_step_attr_mask64(e, inst);
            FUZZ_CHECK((varied & ~dk_step_mask64(e, inst)) == 0);
            break;
        }
        case 37:
            dk_set_fill(e, any_int(in, 0, 2));
            keeps_revision = true;
            break;
        case 38: {
            const float ms = any_float(in) * 80.0f;
            const int vel = any_int(in, -5, 40);
            dk_set_humanize(e, ms, vel);
            FUZZ_CHECK(dk_humanize_velocity(e) == (vel < 0 ? 0 : vel > 30 ? 30 : vel));
            break;
        }
        case 39: dk_set_seed(e, in.u32()); break;
        case 40: dk_set_count_in(e, any_int(in, 0, 2)); break;
        case 41:
            state_round_trip(e, in);
            keeps_revision = true;
            break;
        case 42:
            damaged_state(e, in);
            restored = true;  // a state brings its own revision
            break;
        }
        check_state(e);
        FUZZ_CHECK(restored || dk_revision(e) >= rev);
        if (keeps_revision)
            FUZZ_CHECK(dk_revision(e) == rev);
    }
    return 0;
}

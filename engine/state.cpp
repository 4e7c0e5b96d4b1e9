// The engine's whole state as bytes, for hosts that save and restore a
// running engine (save states, rewind, replays): everything that decides
// what it plays from here on — patterns, song, transport and playhead, pass
// stamps and counters, voices, meter, switches, groove, kit, variation and
// the hits worked out ahead. Not the sample buffers, nor anything else that
// follows from the sample rate or from what is stored (they are rebuilt).
//
// One layout on every platform: fixed size, little-endian, written field by
// field (arrays of little-endian records straight from memory where the
// machine is little-endian). The reader checks every field into a scratch
// copy and every array where it lies, and changes the engine only when the
// whole state is valid; arrays equal to what the engine holds are neither
// checked again nor copied, so reloading a state just taken (rewind,
// run-ahead) costs little more than comparing it.
#include "engine_internal.h"

#include <math.h>
#include <string.h>

namespace {

const uint8_t MAGIC[4] = {'D', 'K', 'S', 'T'};
constexpr uint32_t VERSION = 1;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool LITTLE = true;
#else
constexpr bool LITTLE = false;
#endif

// Everything but the event arrays, as plain fields.
struct Scalars {
    int32_t playing, recording, metronome, quantize, restarted, host_sync;
    double bpm, position;
    int32_t pass, next_event;
    float volume, level;
    int32_t hit_count[DK_NUM_INST];
    int32_t revision;
    int32_t swing, mute[DK_NUM_INST];
    float kit[DK_NUM_INST][DK_NUM_PARAMS];
    dk_voice voice[DK_MAX_VOICES];
    int32_t pattern, queued, selected;
    int32_t pat_length[DK_NUM_PATTERNS], pat_scale[DK_NUM_PATTERNS], pat_beats[DK_NUM_PATTERNS];
    int32_t song_pattern[DK_MAX_SONG_ENTRIES], song_repeats[DK_MAX_SONG_ENTRIES];
    int32_t song_mode, song_pos, song_rep, song_next, song_loops;
    double host_pass_start, host_offset;
    int32_t fill;
    float humanize_ms;
    int32_t humanize_vel;
    uint32_t seed;
    int32_t count_in, counting;
    double count_pos, count_len;
    int32_t cond_pass;
    uint32_t pass_key;
    int32_t pending_count;
    uint32_t pending_seq;
    double sched_lead;
    int32_t ahead_next, ahead_pattern;
    double sched_floor;
    int32_t count[DK_NUM_PATTERNS];  // events stored in each pattern
};

// Writes or measures: each field goes out little-endian.
struct Writer {
    uint8_t *p;
    size_t n = 0;
    void bytes(const void *src, size_t k)
    {
        if (p)
            memcpy(p + n, src, k);
        n += k;
    }
    void u32(uint32_t v)
    {
        if (p)
            for (int i = 0; i < 4; i++)
                p[n + i] = (uint8_t)(v >> (8 * i));
        n += 4;
    }
    void u64(uint64_t v)
    {
        u32((uint32_t)v);
        u32((uint32_t)(v >> 32));
    }
    void i32(const int32_t &v) { u32((uint32_t)v); }
    void f32(const float &v)
    {
        uint32_t b;
        memcpy(&b, &v, 4);
        u32(b);
    }
    void f64(const double &v)
    {
        uint64_t b;
        memcpy(&b, &v, 8);
        u64(b);
    }
    void u32v(const uint32_t &v) { u32(v); }
    void u64v(const uint64_t &v) { u64(v); }
};

// Reads the same fields back; short input leaves ok false.
struct Reader {
    const uint8_t *p;
    size_t size, n = 0;
    bool ok = true;
    const uint8_t *take(size_t k)
    {
        if (size - n < k) {
            ok = false;
            return nullptr;
        }
        const uint8_t *at = p + n;
        n += k;
        return at;
    }
    uint32_t get32()
    {
        const uint8_t *b = take(4);
        if (!b)
            return 0;
        return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    }
    uint64_t get64()
    {
        const uint64_t lo = get32();
        return lo | (uint64_t)get32() << 32;
    }
    void i32(int32_t &v) { v = (int32_t)get32(); }
    void u32v(uint32_t &v) { v = get32(); }
    void u64v(uint64_t &v) { v = get64(); }
    void f32(float &v)
    {
        const uint32_t b = get32();
        memcpy(&v, &b, 4);
    }
    void f64(double &v)
    {
        const uint64_t b = get64();
        memcpy(&v, &b, 8);
    }
};

// The scalar part, in its order; the same walk writes and reads it.
template <class C, class S> void walk(C &c, S &s)
{
    c.i32(s.playing), c.i32(s.recording), c.i32(s.metronome), c.i32(s.quantize);
    c.i32(s.restarted), c.i32(s.host_sync);
    c.f64(s.bpm), c.f64(s.position);
    c.i32(s.pass), c.i32(s.next_event);
    c.f32(s.volume), c.f32(s.level);
    for (auto &h : s.hit_count)
        c.i32(h);
    c.i32(s.revision);
    c.i32(s.swing);
    for (auto &m : s.mute)
        c.i32(m);
    for (auto &d : s.kit)
        for (auto &v : d)
            c.f32(v);
    for (auto &v : s.voice) {
        c.i32(v.inst), c.i32(v.pos), c.f32(v.gain), c.i32(v.active);
        c.i32(v.shaped), c.i32(v.panned), c.f32(v.gain_l), c.f32(v.gain_r);
        c.u64v(v.phase), c.u64v(v.step);
        c.i32(v.end), c.i32(v.fade_from), c.f32(v.fade_step);
    }
    c.i32(s.pattern), c.i32(s.queued), c.i32(s.selected);
    for (int p = 0; p < DK_NUM_PATTERNS; p++)
        c.i32(s.pat_length[p]), c.i32(s.pat_scale[p]), c.i32(s.pat_beats[p]), c.i32(s.count[p]);
    for (int i = 0; i < DK_MAX_SONG_ENTRIES; i++)
        c.i32(s.song_pattern[i]), c.i32(s.song_repeats[i]);
    c.i32(s.song_mode), c.i32(s.song_pos), c.i32(s.song_rep), c.i32(s.song_next), c.i32(s.song_loops);
    c.f64(s.host_pass_start), c.f64(s.host_offset);
    c.i32(s.fill), c.f32(s.humanize_ms), c.i32(s.humanize_vel), c.u32v(s.seed);
    c.i32(s.count_in), c.i32(s.counting), c.f64(s.count_pos), c.f64(s.count_len);
    c.i32(s.cond_pass), c.u32v(s.pass_key);
    c.i32(s.pending_count), c.u32v(s.pending_seq), c.f64(s.sched_lead);
    c.i32(s.ahead_next), c.i32(s.ahead_pattern), c.f64(s.sched_floor);
}

// Bytes of the arrays: the pending hits, then per pattern its events and
// attributes, then the current pattern's pass stamps.
constexpr size_t PENDING_BYTES = 28;  // time f64, seq u32, inst i32, gain f32, next pass, velocity i32
constexpr size_t EVENT_BYTES = 4, ATTR_BYTES = 4, STAMP_BYTES = 4;
constexpr size_t PATTERN_BYTES = DK_MAX_EVENTS * (EVENT_BYTES + ATTR_BYTES);

size_t scalar_bytes()
{
    Scalars s{};
    Writer w{nullptr};
    walk(w, s);
    return w.n;
}

constexpr size_t HEAD_BYTES = 4 + 4 + 8;  // magic, version, sample rate

size_t state_bytes()
{
    return HEAD_BYTES + scalar_bytes() + DK_MAX_PENDING * PENDING_BYTES +
           DK_NUM_PATTERNS * PATTERN_BYTES + DK_MAX_EVENTS * STAMP_BYTES;
}

void gather(const dk_engine *e, Scalars &s)
{
    s.playing = e->playing, s.recording = e->recording, s.metronome = e->metronome;
    s.quantize = e->quantize, s.restarted = e->restarted, s.host_sync = e->host_sync;
    s.bpm = e->bpm, s.position = e->position, s.pass = e->pass, s.next_event = e->next_event;
    s.volume = e->volume, s.level = e->level;
    memcpy(s.hit_count, e->hit_count, sizeof s.hit_count);
    s.revision = e->revision, s.swing = e->swing;
    memcpy(s.mute, e->mute, sizeof s.mute);
    for (int i = 0; i < DK_NUM_INST; i++)
        memcpy(s.kit[i], e->kit[i].param, sizeof s.kit[i]);
    memcpy(s.voice, e->voice, sizeof s.voice);
    s.pattern = e->pattern, s.queued = e->queued, s.selected = e->selected;
    memcpy(s.pat_length, e->pat_length, sizeof s.pat_length);
    memcpy(s.pat_scale, e->pat_scale, sizeof s.pat_scale);
    memcpy(s.pat_beats, e->pat_beats, sizeof s.pat_beats);
    memcpy(s.song_pattern, e->song_pattern, sizeof s.song_pattern);
    memcpy(s.song_repeats, e->song_repeats, sizeof s.song_repeats);
    s.song_mode = e->song_mode, s.song_pos = e->song_pos, s.song_rep = e->song_rep;
    s.song_next = e->song_next, s.song_loops = e->song_loops;
    s.host_pass_start = e->host_pass_start, s.host_offset = e->host_offset;
    s.fill = e->fill, s.humanize_ms = e->humanize_ms, s.humanize_vel = e->humanize_vel;
    s.seed = e->seed, s.count_in = e->count_in, s.counting = e->counting;
    s.count_pos = e->count_pos, s.count_len = e->count_len;
    s.cond_pass = e->cond_pass, s.pass_key = e->pass_key;
    s.pending_count = e->pending_count, s.pending_seq = e->pending_seq;
    s.sched_lead = e->sched_lead, s.ahead_next = e->ahead_next;
    s.ahead_pattern = e->ahead_pattern, s.sched_floor = e->sched_floor;
    for (int p = 0; p < DK_NUM_PATTERNS; p++)
        s.count[p] = p == e->pattern ? e->event_total : e->bank[p].count;
}

// ---- Arrays ----------------------------------------------------------------------------

void put_events(uint8_t *out, const dk_event *ev, const uint32_t *attr, int32_t n)
{
    uint8_t *ea = out, *aa = out + DK_MAX_EVENTS * EVENT_BYTES;
    if (LITTLE) {
        memcpy(ea, ev, (size_t)n * EVENT_BYTES);
        memcpy(aa, attr, (size_t)n * ATTR_BYTES);
    } else {
        for (int32_t i = 0; i < n; i++) {
            ea[4 * i] = (uint8_t)ev[i].tick, ea[4 * i + 1] = (uint8_t)(ev[i].tick >> 8);
            ea[4 * i + 2] = ev[i].inst, ea[4 * i + 3] = ev[i].vel;
            for (int k = 0; k < 4; k++)
                aa[4 * i + k] = (uint8_t)(attr[i] >> (8 * k));
        }
    }
    memset(ea + (size_t)n * EVENT_BYTES, 0, (size_t)(DK_MAX_EVENTS - n) * EVENT_BYTES);
    memset(aa + (size_t)n * ATTR_BYTES, 0, (size_t)(DK_MAX_EVENTS - n) * ATTR_BYTES);
}

void get_events(const uint8_t *in, dk_event *ev, uint32_t *attr, int32_t n)
{
    const uint8_t *ea = in, *aa = in + DK_MAX_EVENTS * EVENT_BYTES;
    if (LITTLE) {
        memcpy(ev, ea, (size_t)n * EVENT_BYTES);
        memcpy(attr, aa, (size_t)n * ATTR_BYTES);
        return;
    }
    for (int32_t i = 0; i < n; i++) {
        ev[i].tick = (uint16_t)(ea[4 * i] | ea[4 * i + 1] << 8);
        ev[i].inst = ea[4 * i + 2], ev[i].vel = ea[4 * i + 3];
        attr[i] = (uint32_t)aa[4 * i] | (uint32_t)aa[4 * i + 1] << 8 |
                  (uint32_t)aa[4 * i + 2] << 16 | (uint32_t)aa[4 * i + 3] << 24;
    }
}

// Whether a pattern's block holds exactly these events and attributes.
bool same_events(const uint8_t *in, const dk_event *ev, const uint32_t *attr, int32_t n)
{
    if (LITTLE)
        return memcmp(in, ev, (size_t)n * EVENT_BYTES) == 0 &&
               memcmp(in + DK_MAX_EVENTS * EVENT_BYTES, attr, (size_t)n * ATTR_BYTES) == 0;
    const uint8_t *aa = in + DK_MAX_EVENTS * EVENT_BYTES;
    for (int32_t i = 0; i < n; i++) {
        const uint32_t a = (uint32_t)aa[4 * i] | (uint32_t)aa[4 * i + 1] << 8 |
                           (uint32_t)aa[4 * i + 2] << 16 | (uint32_t)aa[4 * i + 3] << 24;
        if ((in[4 * i] | in[4 * i + 1] << 8) != ev[i].tick || in[4 * i + 2] != ev[i].inst ||
            in[4 * i + 3] != ev[i].vel || a != attr[i])
            return false;
    }
    return true;
}

// A pattern block as the store keeps it: sorted, in range, no instrument
// twice on a tick, attributes within theirs.
bool valid_events(const uint8_t *in, int32_t n, int32_t scale)
{
    const uint8_t *ea = in, *aa = in + DK_MAX_EVENTS * EVENT_BYTES;
    const unsigned room = (unsigned)(DK_MAX_PATTERN_STEPS * scale_step_ticks(scale));
    unsigned prev = 0, seen = 0;  // instruments met on the tick `prev`
    for (int32_t i = 0; i < n; i++) {
        const unsigned tick = ea[4 * i] | ea[4 * i + 1] << 8, inst = ea[4 * i + 2];
        const uint32_t a = (uint32_t)aa[4 * i] | (uint32_t)aa[4 * i + 1] << 8 |
                           (uint32_t)aa[4 * i + 2] << 16 | (uint32_t)aa[4 * i + 3] << 24;
        if (tick >= room || inst >= DK_NUM_INST || ea[4 * i + 3] == 0 || tick < prev)
            return false;
        if (tick != prev || i == 0)
            seen = 0;
        if (seen >> inst & 1u)
            return false;
        seen |= 1u << inst;
        prev = tick;
        if ((a & ATTR_CHANCE_MASK) > 99 || attr_a(a) > attr_b(a) || attr_fill(a) > 2 || (a >> 18))
            return false;
    }
    return true;
}

// The events of a (valid, sorted) block within its pattern's length.
int32_t within_length(const uint8_t *in, int32_t n, int32_t length, int32_t scale)
{
    const unsigned loop = (unsigned)(length * scale_step_ticks(scale));
    int32_t lo = 0, hi = n;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if ((unsigned)(in[4 * mid] | in[4 * mid + 1] << 8) < loop)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool flag(int32_t v) { return v == 0 || v == 1; }
bool finite_in(double v, double lo, double hi) { return v >= lo && v <= hi; }  // false for NaN
bool finite(double v) { return isfinite(v) != 0; }

bool valid_scale(int32_t k) { return k == 3 || k == 4 || k == 6 || k == 8; }

// Every scalar within what the engine can reach.
bool valid(const dk_engine *e, const Scalars &s)
{
    if (!flag(s.playing) || !flag(s.recording) || !flag(s.metronome) || !flag(s.quantize) ||
        !flag(s.restarted) || !flag(s.host_sync) || !flag(s.fill) || !flag(s.count_in) ||
        !flag(s.counting) || !flag(s.song_mode) || (s.recording && !s.playing) ||
        (s.counting && !s.recording))
        return false;
    if (!finite_in(s.bpm, 20.0, 400.0) || !finite_in(s.volume, 0.0, 1.5) ||
        !finite_in(s.level, 0.0, 1.5) || s.swing < 50 || s.swing > 75)
        return false;
    for (int i = 0; i < DK_NUM_INST; i++) {
        if (!flag(s.mute[i]))
            return false;
        for (int p = 0; p < DK_NUM_PARAMS; p++)
            if (!finite_in(s.kit[i][p], KIT_MIN[p], KIT_MAX[p]) || (s.kit[i][p] == 0.0f && signbit(s.kit[i][p])))
                return false;
    }
    if ((uint32_t)s.pattern >= DK_NUM_PATTERNS || s.queued < -1 || s.queued >= DK_NUM_PATTERNS ||
        s.queued == s.pattern || (uint32_t)s.selected >= DK_NUM_PATTERNS)
        return false;
    for (int p = 0; p < DK_NUM_PATTERNS; p++)
        if (s.pat_length[p] < 1 || s.pat_length[p] > DK_MAX_PATTERN_STEPS || !valid_scale(s.pat_scale[p]) ||
            s.pat_beats[p] < 1 || s.pat_beats[p] > 16 || (uint32_t)s.count[p] > DK_MAX_EVENTS)
            return false;
    int32_t len = 0;
    while (len < DK_MAX_SONG_ENTRIES && s.song_pattern[len] >= 0)
        len++;
    for (int i = 0; i < DK_MAX_SONG_ENTRIES; i++)
        if (s.song_pattern[i] < -1 || s.song_pattern[i] >= DK_NUM_PATTERNS || s.song_repeats[i] < 1 ||
            s.song_repeats[i] > 16)
            return false;
    if (s.song_pos < -1 || s.song_pos >= len || s.song_next < -1 || s.song_next >= len ||
        s.song_rep < 0 || s.song_rep >= 16)
        return false;
    if (!finite(s.host_pass_start) || !finite(s.host_offset) ||
        !finite_in(s.humanize_ms, 0.0, 20.0) || signbit(s.humanize_ms) || s.humanize_vel < 0 ||
        s.humanize_vel > 30)
        return false;
    // A count-in in progress: a bar of one to sixteen beats, partly played.
    if (!finite_in(s.count_len, 0.0, 96.0 * 16) || !finite_in(s.count_pos, 0.0, s.count_len) ||
        (s.counting && (s.count_len < 96.0 || s.count_pos >= s.count_len)))
        return false;
    // The playhead inside the current pattern, 0 while stopped or counting in.
    const double loop = (double)(s.pat_length[s.pattern] * scale_step_ticks(s.pat_scale[s.pattern]));
    if (!finite_in(s.position, 0.0, loop) || s.position >= loop ||
        ((!s.playing || s.counting) && s.position != 0.0))
        return false;
    if (s.pending_count < 0 || s.pending_count > DK_MAX_PENDING || !finite_in(s.sched_lead, 0.0, 1e9) ||
        !(s.sched_floor == -INFINITY || finite(s.sched_floor)) ||
        s.ahead_pattern < -1 || s.ahead_pattern >= DK_NUM_PATTERNS || s.ahead_next < 0)
        return false;
    for (const dk_voice &v : s.voice) {
        if (!flag(v.active))
            return false;
        if (!v.active)
            continue;  // an idle slot's fields mean nothing
        if ((uint32_t)v.inst >= DK_NUM_SAMPLES || v.pos < 0 || !flag(v.shaped) || !flag(v.panned) ||
            !finite_in(v.gain, 0.0, 2.0) || !finite_in(v.gain_l, 0.0, v.gain) ||
            !finite_in(v.gain_r, 0.0, v.gain))
            return false;
        if (!v.shaped) {
            if (v.pos >= e->sample_len[v.inst])
                return false;
            continue;
        }
        // A shaped voice reads its drum's buffer at its step (a tuning of
        // -12..+12 semitones) up to its end, fading from fade_from on; a
        // tuned one reads from phase, which has moved with pos.
        const uint64_t unit = 1ull << 32;
        if (v.inst >= DK_NUM_INST || v.step < unit / 2 || v.step > 2 * unit || v.end < 1 ||
            v.pos >= v.end || v.fade_from < 0 || v.fade_from > v.end ||
            !finite_in(v.fade_step, 0.0, 1.0) || (v.step != unit && v.phase != (uint64_t)v.pos * v.step) ||
            (((uint64_t)(v.end - 1) * v.step) >> 32) >= (uint64_t)e->sample_len[v.inst])
            return false;
    }
    return true;
}

bool valid_pending(const uint8_t *in, int32_t n)
{
    for (int32_t i = 0; i < n; i++) {
        Reader r{in + i * PENDING_BYTES, PENDING_BYTES};
        dk_pending h;
        r.f64(h.time), r.u32v(h.seq), r.i32(h.inst), r.f32(h.gain), r.i32(h.next_pass), r.i32(h.vel);
        if (!finite(h.time) || (uint32_t)h.inst >= DK_NUM_INST ||
            !finite_in(h.gain, 0.0, 2.0) || !flag(h.next_pass) || h.vel < 1 || h.vel > 127)
            return false;
    }
    // No entry before its parent in a heap's order: the queue's own order
    // keeps that, and so did the heap that states were first written from
    // (the load puts them in order).
    for (int32_t i = 1; i < n; i++) {
        Reader a{in + i * PENDING_BYTES, PENDING_BYTES}, b{in + (i - 1) / 2 * PENDING_BYTES, PENDING_BYTES};
        double ta, tb;
        uint32_t sa, sb;
        a.f64(ta), a.u32v(sa), b.f64(tb), b.u32v(sb);
        if (ta < tb || (ta == tb && sa < sb))
            return false;
    }
    return true;
}

}  // namespace

size_t dk_state_size(const dk_engine *) { return state_bytes(); }

size_t dk_save_state(const dk_engine *e, void *buffer, size_t capacity)
{
    const size_t need = state_bytes();
    if (!buffer || capacity < need)
        return need;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    Writer w{out};
    w.bytes(MAGIC, 4);
    w.u32(VERSION);
    w.f64(e->sample_rate);
    Scalars s;
    memset(&s, 0, sizeof s);  // padding included, so that what is copied in is all defined
    gather(e, s);
    walk(w, s);

    uint8_t *p = out + w.n;
    for (int32_t i = 0; i < DK_MAX_PENDING; i++, p += PENDING_BYTES) {
        if (i >= e->pending_count) {
            memset(p, 0, PENDING_BYTES);
            continue;
        }
        const dk_pending &h = e->pending[e->pending_head + i];
        Writer hw{p};
        hw.f64(h.time), hw.u32v(h.seq), hw.i32(h.inst), hw.f32(h.gain), hw.i32(h.next_pass), hw.i32(h.vel);
    }
    for (int32_t k = 0; k < DK_NUM_PATTERNS; k++, p += PATTERN_BYTES) {
        int32_t n;
        const dk_event *ev = pattern_events(e, k, &n);
        put_events(p, ev, k == e->pattern ? e->event_attr : e->bank[k].attr, n);
    }
    const size_t used = (size_t)e->event_total * STAMP_BYTES;
    if (LITTLE) {
        memcpy(p, e->event_pass, used);
    } else {
        Writer sw{p};
        for (int32_t i = 0; i < e->event_total; i++)
            sw.i32(e->event_pass[i]);
    }
    memset(p + used, 0, DK_MAX_EVENTS * STAMP_BYTES - used);
    return need;
}

int dk_load_state(dk_engine *e, const void *data, size_t size)
{
    if (!data || size != state_bytes())
        return 0;
    const uint8_t *in = static_cast<const uint8_t *>(data);
    Reader r{in, size};
    double rate;
    const uint8_t *magic = r.take(4);
    const uint32_t version = r.get32();
    r.f64(rate);
    if (!r.ok || memcmp(magic, MAGIC, 4) != 0 || version != VERSION || rate != e->sample_rate)
        return 0;
    Scalars s;
    memset(&s, 0, sizeof s);  // padding included, so that what is copied in is all defined
    walk(r, s);
    if (!r.ok || !valid(e, s))
        return 0;

    const uint8_t *pending = in + r.n;
    const uint8_t *blocks = pending + DK_MAX_PENDING * PENDING_BYTES;
    const uint8_t *stamps = blocks + DK_NUM_PATTERNS * PATTERN_BYTES;
    if (!valid_pending(pending, s.pending_count))
        return 0;
    // Each pattern's events, unless they are those the engine holds now.
    bool same[DK_NUM_PATTERNS];
    for (int32_t k = 0; k < DK_NUM_PATTERNS; k++) {
        const uint8_t *b = blocks + k * PATTERN_BYTES;
        int32_t n;
        const dk_event *ev = pattern_events(e, k, &n);
        const uint32_t *attr = k == e->pattern ? e->event_attr : e->bank[k].attr;
        same[k] = n == s.count[k] && same_events(b, ev, attr, n);
        if (!same[k] && !valid_events(b, s.count[k], s.pat_scale[k]))
            return 0;
    }
    // The cursors within what the current pattern (and the one looked ahead
    // to) hold within their lengths.
    const uint8_t *cur = blocks + s.pattern * PATTERN_BYTES;
    const int32_t visible = within_length(cur, s.count[s.pattern], s.pat_length[s.pattern],
                                          s.pat_scale[s.pattern]);
    if (s.next_event < 0 || s.next_event > visible)
        return 0;
    if (s.ahead_pattern >= 0 &&
        s.ahead_next > within_length(blocks + s.ahead_pattern * PATTERN_BYTES, s.count[s.ahead_pattern],
                                     s.pat_length[s.ahead_pattern], s.pat_scale[s.ahead_pattern]))
        return 0;

    // All of it is valid: commit. The current pattern's events go to the
    // store, the others' to their banks; the count of varied events follows
    // those that came in (the others' counts stand).
    bool copied[DK_NUM_PATTERNS] = {};
    for (int32_t k = 0; k < DK_NUM_PATTERNS; k++) {
        const bool was_current = k == e->pattern, now_current = k == s.pattern;
        if (same[k] && was_current == now_current)
            continue;
        copied[k] = true;
        const uint8_t *b = blocks + k * PATTERN_BYTES;
        if (now_current)
            get_events(b, e->event, e->event_attr, s.count[k]);
        else
            get_events(b, e->bank[k].event, e->bank[k].attr, s.count[k]);
        if (!now_current)
            e->bank[k].count = s.count[k];
    }
    e->event_total = s.count[s.pattern];
    if (LITTLE) {
        memcpy(e->event_pass, stamps, (size_t)e->event_total * STAMP_BYTES);
    } else {
        Reader sr{stamps, DK_MAX_EVENTS * STAMP_BYTES};
        for (int32_t i = 0; i < e->event_total; i++)
            sr.i32(e->event_pass[i]);
    }

    e->playing = s.playing, e->recording = s.recording, e->metronome = s.metronome;
    e->quantize = s.quantize, e->restarted = s.restarted, e->host_sync = s.host_sync;
    e->bpm = s.bpm, e->position = s.position, e->pass = s.pass, e->next_event = s.next_event;
    e->volume = s.volume, e->level = s.level;
    memcpy(e->hit_count, s.hit_count, sizeof s.hit_count);
    e->revision = s.revision;
    memcpy(e->mute, s.mute, sizeof s.mute);
    for (int i = 0; i < DK_NUM_INST; i++)
        for (int p = 0; p < DK_NUM_PARAMS; p++)
            if (memcmp(&e->kit[i].param[p], &s.kit[i][p], sizeof(float)) != 0)
                kit_store(e, i, p, s.kit[i][p]);
    memcpy(e->voice, s.voice, sizeof s.voice);
    e->pattern = s.pattern, e->queued = s.queued, e->selected = s.selected;
    memcpy(e->pat_length, s.pat_length, sizeof s.pat_length);
    memcpy(e->pat_scale, s.pat_scale, sizeof s.pat_scale);
    memcpy(e->pat_beats, s.pat_beats, sizeof s.pat_beats);
    memcpy(e->song_pattern, s.song_pattern, sizeof s.song_pattern);
    memcpy(e->song_repeats, s.song_repeats, sizeof s.song_repeats);
    e->song_len = 0;
    while (e->song_len < DK_MAX_SONG_ENTRIES && e->song_pattern[e->song_len] >= 0)
        e->song_len++;
    e->song_mode = s.song_mode, e->song_pos = s.song_pos, e->song_rep = s.song_rep;
    e->song_next = s.song_next, e->song_loops = s.song_loops;
    e->host_pass_start = s.host_pass_start, e->host_offset = s.host_offset;
    e->fill = s.fill, e->humanize_ms = s.humanize_ms, e->humanize_vel = s.humanize_vel;
    e->seed = s.seed, e->count_in = s.count_in, e->counting = s.counting;
    e->count_pos = s.count_pos, e->count_len = s.count_len;
    e->cond_pass = s.cond_pass, e->pass_key = s.pass_key;
    e->pending_seq = s.pending_seq, e->sched_lead = s.sched_lead;
    e->ahead_next = s.ahead_next, e->ahead_pattern = s.ahead_pattern, e->sched_floor = s.sched_floor;
    e->pending_head = 0;
    e->pending_count = s.pending_count;
    e->live_log_count = 0;  // hits not yet rendered belong to the engine left behind
    for (int32_t i = 0; i < s.pending_count; i++) {
        Reader hr{pending + i * PENDING_BYTES, PENDING_BYTES};
        dk_pending &h = e->pending[i];
        hr.f64(h.time), hr.u32v(h.seq), hr.i32(h.inst), hr.f32(h.gain), hr.i32(h.next_pass), hr.i32(h.vel);
        h.unused = 0;
    }
    schedule_sort(e);
    // What follows from the rest: the loop's ticks, the swing table, the
    // events within the length, the varied counts.
    e->swing = s.swing;
    pattern_refresh(e);
    for (int32_t k = 0; k < DK_NUM_PATTERNS; k++) {
        if (!copied[k])
            continue;
        int32_t n, m = 0;
        pattern_events(e, k, &n);
        const uint32_t *attr = k == e->pattern ? e->event_attr : e->bank[k].attr;
        for (int32_t i = 0; i < n; i++)
            m += attr[i] != 0;
        e->pat_varied[k] = m;
    }
    return 1;
}

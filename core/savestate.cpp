// The core's save state: everything that decides what the core plays and
// draws from here on, in one fixed size and one little-endian layout on every
// platform, so that a state saved on one machine loads on another.
//
//   offset 0   "DKRS", u32 version, u32 total size, u32 engine part size
//   offset 16  the engine's state (dk_save_state)
//   then       the core's block of CORE_BYTES: the frame statics written
//              field by field (see walk), then zeros to its end
//
// The block's zeros are the reserve for what later changes add: a new field
// goes at the end of walk, reads 0 from an older state and must mean its
// default there; the version changes when a field moves or changes meaning,
// or when the reserve runs out. A state is outside input (a file, a netplay
// peer): it is checked whole, the core's fields against their ranges and the
// reserve against zero, before the engine takes its part, and only then are
// the core's fields stored.
#include "core.h"
#include "libretro_api.h"
#include "midi.h"
#include "session.h"

#include <climits>
#include <cstring>

namespace {

const uint8_t TAG[4] = {'D', 'K', 'R', 'S'};
constexpr uint32_t VERSION = 1;
constexpr size_t HEAD_BYTES = 16;
constexpr size_t CORE_BYTES = 4096;

// Writes each field little-endian at p[n].
struct Writer {
    uint8_t *p;
    size_t n = 0;
    void put(uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; i++)
            p[n + i] = (uint8_t)(v >> (8 * i));
        n += (size_t)bytes;
    }
    void u64(const uint64_t &v) { put(v, 8); }
    void i32(const int32_t &v, int32_t, int32_t) { put((uint32_t)v, 4); }
    void flag(const bool &b) { put(b ? 1 : 0, 1); }
    // A double as its IEEE 754 bits.
    void f64(const double &v, double, double)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        put(bits, 8);
    }
};

// Reads the fields back from in[n]; with `store` false it only checks them
// against their ranges, with `store` true it assigns them.
struct Reader {
    const uint8_t *in;
    bool store;
    size_t n = 0;
    bool ok = true;
    uint64_t get(int bytes)
    {
        uint64_t v = 0;
        for (int i = 0; i < bytes; i++)
            v |= (uint64_t)in[n + i] << (8 * i);
        n += (size_t)bytes;
        return v;
    }
    void u64(uint64_t &v)
    {
        const uint64_t x = get(8);
        if (store)
            v = x;
    }
    void i32(int32_t &v, int32_t lo, int32_t hi)
    {
        const int32_t x = (int32_t)(uint32_t)get(4);
        ok = ok && x >= lo && x <= hi;
        if (store)
            v = x;
    }
    void flag(bool &b)
    {
        const uint64_t x = get(1);
        ok = ok && x <= 1;
        if (store)
            b = x != 0;
    }
    void f64(double &v, double lo, double hi)
    {
        const uint64_t bits = get(8);
        double x;
        std::memcpy(&x, &bits, sizeof x);
        ok = ok && x >= lo && x <= hi;  // never a NaN
        if (store)
            v = x;
    }
};

// Measures the fields.
struct Counter {
    size_t n = 0;
    void u64(const uint64_t &) { n += 8; }
    void i32(const int32_t &, int32_t, int32_t) { n += 4; }
    void flag(const bool &) { n += 1; }
    void f64(const double &, double, double) { n += 8; }
};

// The second player's record, in the order of its own block. (The first
// player's fields keep the places they had when there was one player, among
// the shared ones, so that the states written then load as they did.)
template <class V> void walk_player(V &v, Player &p)
{
    v.flag(p.joined);
    v.i32(p.cur_row, 0, DK_NUM_INST - 1);
    v.i32(p.cur_col, 0, DK_MAX_PATTERN_STEPS - 1);
    v.flag(p.kit_open);
    v.i32(p.kit_param, 0, DK_NUM_PARAMS - 1);
    v.flag(p.shift_on);
    for (int id = 0; id < JOYPAD_BUTTONS; id++) {
        v.flag(p.held[id]);
        v.flag(p.prev_held[id]);
        v.i32(p.repeat_cnt[id], 0, INT32_MAX);
    }
    v.i32(p.r1_hold, 0, INT32_MAX);
    v.flag(p.r1_consumed);
    v.flag(p.step_page.open);
    v.i32(p.step_page.row, 0, STEP_PAGE_ROWS - 1);
}

// The core's fields in their order, each with its range; the one list that
// writes, checks and reads them. The frame number comes first.
template <class V> void walk(V &v)
{
    Player &first = players[0];
    v.u64(frame_number);
    // The view and the first player's cursor.
    v.flag(shared.seq_mode);
    v.i32(first.cur_row, 0, DK_NUM_INST - 1);
    v.i32(first.cur_col, 0, DK_MAX_PATTERN_STEPS - 1);
    v.flag(first.kit_open);
    v.i32(first.kit_param, 0, DK_NUM_PARAMS - 1);
    v.flag(first.shift_on);
    v.i32(shared.seq_grid.edit_frames, 0, EDIT_PAGE_FRAMES);
    v.flag(shared.song_page.open);
    v.i32(shared.song_page.row, 0, SONG_SETTINGS + DK_MAX_SONG_ENTRIES);
    v.i32(shared.song_page.copy_to, 0, DK_NUM_PATTERNS - 1);
    v.flag(shared.song_page.copy_armed);
    // The first player's buttons, R's hold and the autorepeat counts.
    for (int id = 0; id < JOYPAD_BUTTONS; id++) {
        v.flag(first.held[id]);
        v.flag(first.prev_held[id]);
        v.i32(first.repeat_cnt[id], 0, INT32_MAX);
    }
    v.i32(first.r1_hold, 0, INT32_MAX);
    v.flag(first.r1_consumed);
    // The pads' flashes.
    for (int i = 0; i < DK_NUM_INST; i++) {
        v.i32(flash[i], 0, FLASH_FRAMES);
        v.i32(seen_hits[i], INT32_MIN, INT32_MAX);
    }
    // The autosave countdown.
    v.i32(last_rev, INT32_MIN, INT32_MAX);
    v.i32(dirty_frames, 0, SAVE_DELAY_FRAMES);
    // The options in effect.
    v.i32(options.volume, 0, MAX_VOLUME);
    v.i32(options.midi_channel, 0, 16);
    v.i32(options.midi_out, 0, 1);
    v.i32(options.midi_clock, 0, MIDI_CLOCK_FOLLOW);
    v.i32(options.player2, 0, 1);
    // The first player's step page (a state from before it read zeros:
    // closed, first row).
    v.flag(first.step_page.open);
    v.i32(first.step_page.row, 0, STEP_PAGE_ROWS - 1);
    // ---- The second player (a state from before two players read zeros: one
    // player, the grid and the panel following the first player's cursor).
    walk_player(v, players[1]);
    v.i32(shared.seq_grid.player, 0, MAX_PLAYERS - 1);
    v.i32(shared.panel, 0, MAX_PLAYERS - 1);
    // ---- end of the second player's block

    // MIDI's: the parser (the running status and the message being
    // collected) and the clock follower. A state from before them reads
    // zeros: no status, no clock followed.
    v.i32(midi_parser.status, 0, 0xF3);
    v.i32(midi_parser.data[0], 0, 127);
    v.i32(midi_parser.data[1], 0, 127);
    v.i32(midi_parser.count, 0, 1);
    v.flag(midi_parser.sysex);
    MidiFollower &f = midi_follower;
    v.flag(f.locked);
    v.flag(f.running);
    v.flag(f.armed);
    v.i32(f.quiet, 0, INT32_MAX);
    v.i32(f.span, 0, INT32_MAX);
    v.f64(f.clocks, 0.0, MIDI_MAX_COUNT);
    v.f64(f.measure_from, 0.0, MIDI_MAX_COUNT);
    for (int i = 0; i < 2; i++) {
        v.i32(f.anchor_age[i], 0, INT32_MAX);
        v.f64(f.anchor_clocks[i], 0.0, MIDI_MAX_COUNT);
    }
    v.f64(f.smooth, -MIDI_MAX_COUNT, MIDI_MAX_COUNT);
    v.f64(f.rate, 0.0, MIDI_MAX_RATE);
    v.f64(f.error, -MIDI_MAX_ERROR, MIDI_MAX_ERROR);
    v.f64(f.origin, -MIDI_MAX_COUNT, MIDI_MAX_COUNT);
    v.f64(f.place, 0.0, MIDI_MAX_COUNT);
    v.f64(f.lag, -MIDI_MAX_ERROR, MIDI_MAX_ERROR);

    // ---- The pointer (a state from before it read zeros: no touch down).
    for (int k = 0; k < MAX_TOUCHES; k++)
        v.flag(pointer.held[k]);
    // ---- end of the pointer's block
}

size_t field_bytes()
{
    Counter c;
    walk(c);
    return c.n;
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The engine's part has one size for every engine: asked for once.
size_t engine_bytes()
{
    static const size_t n = dk_state_size(eng);
    return n;
}

// Why a state was refused, for the player's message.
enum Check { STATE_OK, STATE_FOREIGN, STATE_DAMAGED };

// Checks the header and the core's block (fields and reserve) of a state.
Check check_core_part(const uint8_t *in, size_t size)
{
    const size_t total = savestate_size();
    if (size < HEAD_BYTES || std::memcmp(in, TAG, 4) != 0 || get32(in + 4) != VERSION)
        return STATE_FOREIGN;
    if (size != total || get32(in + 8) != total || get32(in + 12) != engine_bytes())
        return STATE_DAMAGED;
    if (field_bytes() > CORE_BYTES)
        return STATE_DAMAGED;
    const uint8_t *block = in + HEAD_BYTES + engine_bytes();
    Reader r{block, false};
    walk(r);
    if (!r.ok)
        return STATE_DAMAGED;
    static const uint8_t zeros[CORE_BYTES] = {};
    if (std::memcmp(block + r.n, zeros, CORE_BYTES - r.n) != 0)
        return STATE_DAMAGED;
    return STATE_OK;
}

}  // namespace

size_t savestate_size()
{
    // Without an engine there is no state (the frontend then offers none).
    return eng ? HEAD_BYTES + engine_bytes() + CORE_BYTES : 0;
}

size_t savestate_reserve() { return CORE_BYTES - field_bytes(); }

bool savestate_serialize(void *data, size_t size)
{
    const size_t total = savestate_size();
    if (!eng || !data || size < total || field_bytes() > CORE_BYTES)
        return false;
    const StateUse use = state_use();
    uint8_t *out = static_cast<uint8_t *>(data);
    std::memcpy(out, TAG, 4);
    put32(out + 4, VERSION);
    put32(out + 8, (uint32_t)total);
    put32(out + 12, (uint32_t)engine_bytes());
    dk_save_state(eng, out + HEAD_BYTES, engine_bytes());
    uint8_t *block = out + HEAD_BYTES + engine_bytes();
    Writer w{block};
    walk(w);
    std::memset(block + w.n, 0, CORE_BYTES - w.n);
    replay_state_saved(use);
    return true;
}

bool savestate_unserialize(const void *data, size_t size)
{
    if (!eng || !data)
        return false;
    const StateUse use = state_use();
    const uint8_t *in = static_cast<const uint8_t *>(data);
    Check check = check_core_part(in, size);
    // The engine checks its part and takes it whole, or changes nothing.
    if (check == STATE_OK && !dk_load_state(eng, in + HEAD_BYTES, engine_bytes()))
        check = STATE_DAMAGED;
    if (check != STATE_OK) {
        if (log_cb)
            log_cb(RETRO_LOG_WARN, "drumkit: state refused (%s)\n",
                   check == STATE_FOREIGN ? "not this version's" : "damaged");
        if (use == USE_PLAYER)
            message(MSG_STATE_REFUSED, "State not loaded: %s",
                    check == STATE_FOREIGN ? "not a state of this version of the drum kit"
                                           : "the state is damaged");
        return false;
    }
    Reader r{in + HEAD_BYTES + engine_bytes(), true};
    walk(r);
    // The song page's cursor within the loaded song (the page's own buttons
    // would put it there before anything reads it).
    const int32_t song_end = SONG_SETTINGS + dk_song_length(eng);
    if (shared.song_page.row > song_end)
        shared.song_page.row = song_end;
    // A step page is open only over the sequencer (R2 and the song page
    // close them); a state that says otherwise, which the core never writes,
    // has them closed.
    if (!shared.seq_mode || shared.song_page.open)
        for (Player &p : players)
            p.step_page.open = false;
    replay_state_loaded(use);
    return true;
}

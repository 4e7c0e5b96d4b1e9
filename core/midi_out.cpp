// MIDI out, written in final frames only (see replay.cpp), after the render:
// - with the option "Send every hit", every drum the render started (the
//   hits dk_render_hits lists: live ones first, at frame 0, then the loop's
//   at their frames and velocities) goes out as a note-on of its General
//   MIDI note on channel 10 and a note-off NOTE_OFF_SAMPLES later (carried
//   into later frames; a drum struck again before its note-off ends its
//   note first);
// - with the clock option "send", 24 clocks a beat at the engine's tempo,
//   each at its exact place (the phase carried from frame to frame, running
//   while stopped too), Start when the loop starts from the song's start
//   (at the end of a count-in, where it ends), a song position pointer and
//   Continue when it starts elsewhere, Stop and the position it went back to
//   when it stops, and Stop, the position and Continue when the playhead
//   jumps while playing (a state loaded, a pattern made shorter than the
//   playhead). The song position is the song's place in song mode (entries
//   before the current one counted whole, with their repeats) and the
//   pattern's otherwise, in sixteenths.
// Each message is timed within the frame's 1/60 s: the frontend takes
// microseconds since the byte before, and the core keeps its own timeline of
// the final frames' samples (frame f of a frame at f * 1e6 / 44100 us), so
// the times add up exactly across frames. At equal times: Stop, the song
// position, Start or Continue, the clock, then the notes in the order they
// were played (a drum struck twice at once ends its first note between).
//
// None of this is in the save state: it is what a receiving device has
// heard, which no replay or load undoes.
#include "core.h"
#include "midi.h"
#include "session.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int SAMPLE_RATE = 44100;
constexpr int FRAME_SAMPLES = SAMPLE_RATE / 60;
constexpr int64_t NOTE_OFF_SAMPLES = SAMPLE_RATE / 20;  // 50 ms, as the plugins
constexpr double CLOCK_SAMPLES_BPM = SAMPLE_RATE * 60.0 / 24.0;  // a clock's samples times the tempo
constexpr double TICK_SAMPLES_BPM = SAMPLE_RATE * 60.0 / DK_PPQ;  // a tick's samples times the tempo
constexpr uint64_t US_PER_SECOND = 1000000;
constexpr int SIXTEENTH_TICKS = DK_PPQ / 4;
constexpr int MAX_SONG_POSITION = 0x3FFF;

constexpr uint8_t CHANNEL = 9;  // channel 10
constexpr uint8_t NOTE_OFF = 0x80, NOTE_ON = 0x90;
constexpr uint8_t SONG_POSITION = 0xF2;
constexpr uint8_t CLOCK = 0xF8, START = 0xFA, CONTINUE = 0xFB, STOP = 0xFC;

enum Rank { RANK_STOP, RANK_POSITION, RANK_START, RANK_CLOCK, RANK_NOTE };

struct OutMessage {
    double at;  // samples from the frame's start
    int rank;
    int size;
    uint8_t bytes[3];
};

// A frame's messages: every hit's note-on and the note-off that makes way for
// it, the note-offs due, the clocks and the transport.
constexpr int MAX_MESSAGES = 2 * DK_MAX_RENDER_HITS + DK_NUM_INST + 16;
OutMessage out[MAX_MESSAGES];
int out_count;
dk_hit_info hits[DK_MAX_RENDER_HITS];

uint64_t timeline;       // samples of the final frames since the game loaded
uint64_t last_us;        // the time of the last byte written
int64_t off_due[DK_NUM_INST];  // the timeline's sample of each drum's note-off, -1: none owed

// The clock sender.
bool sending;            // the last final frame sent the clock
double clock_due;        // samples from this frame's start to the next clock
int clock_bpm;           // the tempo clock_due counts in
bool told_running;       // the receiver was told the loop plays
double told_place;       // the song position it was left at, in ticks (-1: not told)

// The transport as the render started (out_take_start).
bool start_running;
double start_place;
int start_bpm;

void add(double at, int rank, uint8_t b0, int size = 1, uint8_t b1 = 0, uint8_t b2 = 0)
{
    if (out_count == MAX_MESSAGES)
        return;
    out[out_count++] = {at, rank, size, {b0, b1, b2}};
}

bool loop_running() { return dk_playing(eng) && !dk_counting_in(eng); }

// The ticks of the song before the current entry (0 outside song mode).
double entry_offset()
{
    double t = 0.0;
    const int entry = dk_song_position(eng);
    for (int i = 0; i < entry; i++) {
        int repeats = 0, length = 0, scale = 0;
        const int p = dk_song_entry(eng, i, &repeats);
        if (dk_pattern_info(eng, p, &length, &scale, nullptr) >= 0)
            t += (double)length * DK_PPQ / scale * repeats;
    }
    return t;
}

double song_place() { return entry_offset() + dk_position(eng); }

void song_position(double at, double ticks)
{
    const double s = std::floor(ticks / SIXTEENTH_TICKS);
    const int v = s < 0.0 ? 0 : s > MAX_SONG_POSITION ? MAX_SONG_POSITION : (int)s;
    add(at, RANK_POSITION, SONG_POSITION, 3, (uint8_t)(v & 0x7F), (uint8_t)(v >> 7));
}

// Starts the receiver at sample `at`, from `ticks` into the song; the clock
// starts there.
void start_receiver(double at, double ticks)
{
    if (ticks == 0.0) {
        add(at, RANK_START, START);
    } else {
        song_position(at, ticks);
        add(at, RANK_START, CONTINUE);
    }
    clock_due = at;
}

void clock_and_transport()
{
    if (options.midi_clock != MIDI_CLOCK_SEND) {
        if (told_running)
            add(0.0, RANK_STOP, STOP);
        told_running = sending = false;
        return;
    }
    const int bpm = start_bpm;
    if (!sending) {
        sending = true;
        clock_due = 0.0;
        told_running = false;
        told_place = -1.0;
    } else if (bpm != clock_bpm) {
        clock_due = clock_due * clock_bpm / bpm;  // the same share of the clock still to go
    }
    clock_bpm = bpm;

    bool running = told_running;
    if (running && (!start_running || start_place != told_place)) {
        add(0.0, RANK_STOP, STOP);
        running = false;
    }
    if (!running && start_running) {
        start_receiver(0.0, start_place);
    } else if (!running && loop_running()) {
        // A count-in ended within the frame: the loop started where its
        // playhead now says.
        double at = std::floor(FRAME_SAMPLES - dk_position(eng) * TICK_SAMPLES_BPM / bpm + 0.5);
        at = at < 0.0 ? 0.0 : at > FRAME_SAMPLES - 1 ? FRAME_SAMPLES - 1 : at;
        start_receiver(at, entry_offset());
    } else if (!running && start_place != told_place) {
        song_position(0.0, start_place);
    }
    const double interval = CLOCK_SAMPLES_BPM / bpm;
    for (; clock_due < FRAME_SAMPLES; clock_due += interval)
        add(clock_due, RANK_CLOCK, CLOCK);
    clock_due -= FRAME_SAMPLES;
    told_running = loop_running();
    told_place = song_place();
}

void note_off(int inst, double at)
{
    add(at, RANK_NOTE, NOTE_OFF | CHANNEL, 3, (uint8_t)dk_inst_gm_note[inst], 0);
    off_due[inst] = -1;
}

void notes(uint64_t frame_start)
{
    if (options.midi_out) {
        int n = dk_render_hits(eng, hits, DK_MAX_RENDER_HITS);
        n = n < DK_MAX_RENDER_HITS ? n : DK_MAX_RENDER_HITS;
        for (int k = 0; k < n; k++) {
            const int inst = hits[k].inst;
            const int64_t at = hits[k].frame;
            if (off_due[inst] >= 0) {
                const int64_t due = off_due[inst] - (int64_t)frame_start;
                note_off(inst, (double)(due < at ? (due > 0 ? due : 0) : at));
            }
            add((double)at, RANK_NOTE, NOTE_ON | CHANNEL, 3, (uint8_t)dk_inst_gm_note[inst], hits[k].vel);
            off_due[inst] = (int64_t)frame_start + at + NOTE_OFF_SAMPLES;
        }
    }
    // The note-offs that fall due in this frame, whatever the option says now.
    for (int i = 0; i < DK_NUM_INST; i++) {
        const int64_t due = off_due[i] - (int64_t)frame_start;
        if (off_due[i] >= 0 && due < FRAME_SAMPLES)
            note_off(i, (double)(due > 0 ? due : 0));
    }
}

// In time order, equal times by rank, equal ranks as they came: an
// insertion sort over a list that is nearly in order already.
void sort_messages()
{
    for (int i = 1; i < out_count; i++) {
        const OutMessage m = out[i];
        int j = i;
        for (; j > 0 && (out[j - 1].at > m.at || (out[j - 1].at == m.at && out[j - 1].rank > m.rank)); j--)
            out[j] = out[j - 1];
        out[j] = m;
    }
}

// The message's time on the timeline, in whole microseconds (rounded).
uint64_t time_us(uint64_t frame_start, double at)
{
    const uint64_t scaled = frame_start * US_PER_SECOND + (uint64_t)std::llround(at * (double)US_PER_SECOND);
    return (scaled + SAMPLE_RATE / 2) / SAMPLE_RATE;
}

// Writes the frame's messages; a refused byte (the frontend's device gone)
// drops the rest of the frame.
void write_messages(uint64_t frame_start)
{
    for (int k = 0; k < out_count; k++) {
        const OutMessage &m = out[k];
        const uint64_t t = time_us(frame_start, m.at);
        const uint64_t d = t > last_us ? t - last_us : 0;
        bool ok = midi_write(m.bytes[0], d > UINT32_MAX ? UINT32_MAX : (uint32_t)d);
        for (int b = 1; ok && b < m.size; b++)
            ok = midi_write(m.bytes[b], 0);
        last_us = t > last_us ? t : last_us;
        if (!ok)
            break;
    }
    if (out_count > 0)
        midi_flush();
}

// Nothing can reach a receiver: nothing is owed to it, and when it comes
// back it is told where the transport is.
void forget()
{
    for (int64_t &due : off_due)
        due = -1;
    sending = told_running = false;
}

}  // namespace

void out_reset()
{
    timeline = 0;
    last_us = 0;
    forget();
}

void out_take_start()
{
    start_running = loop_running();
    start_place = song_place();
    start_bpm = dk_bpm(eng);
}

void midi_out_frame()
{
    if (!frame_final())
        return;
    const uint64_t frame_start = timeline;
    timeline += FRAME_SAMPLES;
    if (!midi_output_up()) {
        forget();
        return;
    }
    out_count = 0;
    clock_and_transport();
    notes(frame_start);
    sort_messages();
    write_messages(frame_start);
}

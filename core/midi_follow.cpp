// The clock follower (the clock option "follow"): an outside MIDI clock
// drives the tempo and the transport through dk_host_sync, as a host's
// transport drives the plugins.
//
// The clocks arrive in whole frames (the frontend hands over what came in
// since the last frame), so one clock's time is known only to a frame, about
// a clock at 150 BPM. The follower keeps a phase-locked loop on the clock's
// count instead of trusting single clocks:
// - the rate is first measured from the lock's start (clocks over frames)
//   for ACQUIRE_FRAMES, its error under one frame in the span; after that
//   the loop's integral tunes it (RATE_GAIN of the phase error a frame,
//   while that is under TUNE_BELOW), and a rate a second or two old that
//   differs by more than RETUNE says the tempo changed: the measure starts
//   again from there;
// - the count is steered toward the clocks received (the latest taken as
//   half a clock past, its mean), the phase error low-passed by
//   ERROR_SMOOTHING a frame and corrected by PHASE_GAIN of it a frame, at
//   most STEER_LIMIT of the rate; a count more than RELOCATE_CLOCKS off is
//   put right at once.
// The engine plays at the rate with its steering; the header shows the rate
// alone, which does not jitter. With a steady clock from 40 to 240 BPM, ten
// seconds after it starts (or after a change of tempo) the rate is within
// 0.4 BPM of the clock's (a whole-BPM clock shows steady), the engine's
// tempo within 1 BPM and the playhead within 3 ticks of the clock's
// position, a clock being 4 (the frontend tests hold it to those bounds).
//
// The transport: Start plays from the song's start and Continue from the
// song position (where the last Stop left it, or where a song position
// pointer put it), both at the first clock after them; Stop stops (the
// engine goes back to its start, the follower keeps the song position).
// The song position's beat 0 is the song's start in song mode and the
// pattern's start otherwise, as a host's is. Clocks that stop for
// LOST_FRAMES while the transport plays pause it; the next clock goes on.
// A clock lost, or the option turned from "follow", leaves the engine at the
// tempo shown (a whole one, in 40..240).
// The controller's transport still plays and stops while the outside one
// stands; while it plays, the outside transport wins.
#include "core.h"
#include "midi.h"
#include "session.h"

#include <cmath>

namespace {

constexpr double CLOCKS_PER_BEAT = 24.0;
constexpr double BPM_PER_RATE = 150.0;  // clocks a frame to BPM: 60 frames a second, 24 clocks a beat
constexpr double HOST_MIN_BPM = 20.0;   // dk_host_sync's range
constexpr double HOST_MAX_BPM = 400.0;
constexpr double MIN_RATE = HOST_MIN_BPM / BPM_PER_RATE;
constexpr double MAX_RATE = HOST_MAX_BPM / BPM_PER_RATE;

constexpr int32_t LOST_FRAMES = 30;      // half a second without a clock: it stopped
constexpr int32_t MIN_SPAN = 4;          // frames before the first measure counts
constexpr int32_t ACQUIRE_FRAMES = 240;  // the rate measured from the start, four seconds
constexpr int32_t ANCHOR_FRAMES = 60;    // two recent clocks kept at least a second apart
constexpr int32_t AGE_CAP = 1 << 20;     // the frame counts stop growing here
constexpr double RETUNE = 0.04;
constexpr double PHASE_GAIN = 1.0 / 120.0;
constexpr double RATE_GAIN = 1.0 / 28800.0;
constexpr double ERROR_SMOOTHING = 1.0 / 8.0;
constexpr double STEER_LIMIT = 0.10;
constexpr double RELOCATE_CLOCKS = 12.0;
constexpr double TUNE_BELOW = 1.0;            // clocks of phase error the rate is tuned within
constexpr double CATCH_UP_GAIN = 1.0 / 30.0;  // of the lag behind a start's clock, a frame
constexpr double HALF_CLOCK = 0.5;

// This frame's clocks, from the parser to follow_frame (never across frames).
bool clocked;              // a clock came in this frame
bool started;              // the transport started at a clock of this frame
double started_at;         // the count at that clock

double clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

void age(int32_t &frames)
{
    if (frames < AGE_CAP)
        frames++;
}

// The song position now, in beats (never before the song's start).
double position(const MidiFollower &f)
{
    const double p = f.place + (f.smooth - f.origin) / CLOCKS_PER_BEAT;
    return p > 0.0 ? p : 0.0;
}

// The first clock after none for a while: the count starts at 0 with the
// engine's tempo as the rate until the first measure.
void lock(MidiFollower &f)
{
    f.locked = true;
    f.clocks = 0.0;
    f.measure_from = 0.0;
    f.span = 0;
    f.anchor_age[0] = f.anchor_age[1] = 0;
    f.anchor_clocks[0] = f.anchor_clocks[1] = 0.0;
    f.smooth = HALF_CLOCK;
    f.rate = clamp((double)dk_bpm(eng) / BPM_PER_RATE, MIN_RATE, MAX_RATE);
    f.error = 0.0;
}

double rate_bpm(const MidiFollower &f) { return clamp(f.rate * BPM_PER_RATE, HOST_MIN_BPM, HOST_MAX_BPM); }

// A clock no longer followed leaves the engine at its rate's nearest whole
// tempo in the engine's own range, which the header shows and a sent clock
// counts in.
void own_tempo(const MidiFollower &f) { dk_set_bpm(eng, (int)std::floor(rate_bpm(f) + 0.5)); }

// No clock for LOST_FRAMES: a playing transport pauses where it is and goes
// on with the next clock; the measure starts again then.
void lose(MidiFollower &f)
{
    if (f.running) {
        f.place = position(f);
        f.running = false;
        f.armed = true;
        dk_host_sync(eng, 0, 0.0, 0.0);
    }
    own_tempo(f);
    const bool armed = f.armed;
    const double place = f.place;
    f = MidiFollower{};
    f.armed = armed;
    f.place = place;
}

// The rate: measured over the lock's first seconds (or again after a tempo
// change), tuned by the loop after that.
void measure(MidiFollower &f)
{
    if (f.span >= MIN_SPAN && f.span <= ACQUIRE_FRAMES)
        f.rate = clamp((f.clocks - f.measure_from) / f.span, MIN_RATE, MAX_RATE);
    if (f.span > ACQUIRE_FRAMES && f.anchor_age[0] >= ANCHOR_FRAMES) {
        const double recent = (f.clocks - f.anchor_clocks[0]) / f.anchor_age[0];
        if (std::fabs(recent - f.rate) > RETUNE * f.rate) {
            f.rate = clamp(recent, MIN_RATE, MAX_RATE);
            f.span = 0;
            f.measure_from = f.clocks;
        }
    }
    if (f.anchor_age[1] >= ANCHOR_FRAMES) {
        f.anchor_age[0] = f.anchor_age[1];
        f.anchor_clocks[0] = f.anchor_clocks[1];
        f.anchor_age[1] = 0;
        f.anchor_clocks[1] = f.clocks;
    }
}

}  // namespace

MidiFollower midi_follower;

void midi_state_reset()
{
    midi_parser = MidiParser{};
    midi_follower = MidiFollower{};
    clocked = started = false;
}

void follow_start()
{
    MidiFollower &f = midi_follower;
    f.running = false;
    f.armed = true;
    f.place = 0.0;
}

void follow_continue()
{
    MidiFollower &f = midi_follower;
    if (!f.running)
        f.armed = true;
}

void follow_stop()
{
    MidiFollower &f = midi_follower;
    if (f.running)
        f.place = position(f);
    f.running = f.armed = false;
}

void follow_song_position(int sixteenths)
{
    MidiFollower &f = midi_follower;
    f.place = sixteenths / 4.0;
    f.origin = f.smooth;  // while running: the song position from here
    f.lag = 0.0;
}

void follow_clock()
{
    MidiFollower &f = midi_follower;
    if (f.locked)
        f.clocks += 1.0;
    else
        lock(f);
    f.quiet = 0;
    clocked = true;
    if (f.armed) {
        f.armed = false;
        f.running = true;
        started = true;
        started_at = f.clocks;
    }
}

void follow_frame()
{
    MidiFollower &f = midi_follower;
    const bool clock_came = clocked, start_came = started;
    clocked = started = false;
    if (options.midi_clock != MIDI_CLOCK_FOLLOW) {
        if (f.locked)
            own_tempo(f);
        midi_follower = MidiFollower{};
        return;
    }
    if (!f.locked)
        return;
    if (!clock_came) {
        age(f.quiet);
        if (f.quiet >= LOST_FRAMES) {
            lose(f);
            return;
        }
    }
    age(f.span);
    age(f.anchor_age[0]);
    age(f.anchor_age[1]);
    if (clock_came)
        measure(f);

    double e = f.clocks + HALF_CLOCK - f.smooth;
    if (std::fabs(e) > RELOCATE_CLOCKS) {
        f.smooth = f.clocks + HALF_CLOCK;
        e = 0.0;
        f.error = 0.0;
    }
    f.error += ERROR_SMOOTHING * (e - f.error);
    if (f.span > ACQUIRE_FRAMES && std::fabs(f.error) < TUNE_BELOW)
        f.rate = clamp(f.rate + RATE_GAIN * f.error, MIN_RATE, MAX_RATE);
    const double limit = STEER_LIMIT * f.rate;
    const double step = f.rate + clamp(PHASE_GAIN * f.error, -limit, limit);

    // A start at a clock of this frame: the playhead starts at the song
    // position itself (so that what lies on it plays), and makes up the
    // share of a clock since that clock over the next frames.
    if (start_came) {
        f.origin = f.smooth;
        f.lag = f.smooth - started_at;
    }
    const double catch_up = clamp(f.lag * CATCH_UP_GAIN, -limit, limit);
    f.lag -= catch_up;
    f.origin -= catch_up;
    const double bpm = clamp((step + catch_up) * BPM_PER_RATE, HOST_MIN_BPM, HOST_MAX_BPM);
    if (f.running)
        dk_host_sync(eng, 1, position(f), bpm);
    else
        dk_host_sync(eng, 0, 0.0, bpm);
    f.smooth += step;
}

int shown_bpm()
{
    const MidiFollower &f = midi_follower;
    if (options.midi_clock == MIDI_CLOCK_FOLLOW && f.locked)
        return (int)std::floor(rate_bpm(f) + 0.5);
    return dk_bpm(eng);
}

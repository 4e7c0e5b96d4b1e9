// MIDI for the core's frontend tests: a fixture whose fake frontend offers
// MIDI in and out (both up), with the MIDI options set per test, and the
// messages the core wrote, each at its time on the core's timeline.
#pragma once

#include "frontend_fixture.h"
#include "midi.h"
#include "session.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

constexpr int FRAME_SAMPLES = 735;
constexpr double SAMPLE_RATE = 44100.0;
constexpr int NOTE_OFF_SAMPLES = 2205;  // 50 ms

// One message out: the time of its first byte (the deltas summed from the
// session's start, in microseconds), the frame it was written in, its bytes.
struct MidiMessage {
    uint64_t us;
    int frame;
    std::vector<uint8_t> bytes;
};

// The messages in the bytes written; a data byte after no status fails the test.
std::vector<MidiMessage> midi_messages(const std::vector<midi_byte> &out);
// Those whose first byte is `status` (for channel messages, with the channel).
std::vector<MidiMessage> midi_with_status(const std::vector<MidiMessage> &all, uint8_t status);

// The microsecond the core puts sample s of its timeline at (rounded).
uint64_t sample_us(double s);

class MidiTest : public FrontendTest {
protected:
    void SetUp() override;

    // The option values, as RetroArch's menu has them ("enabled", "all",
    // "10", "send", ...); set before boot.
    void midi_options(const char *out, const char *channel, const char *clock);
    // Bytes waiting on MIDI in, read by the next final frame.
    void send(std::initializer_list<int> bytes);
    void send(const std::vector<uint8_t> &bytes);
    // What the last render started (dk_render_hits).
    std::vector<dk_hit_info> played() const;
    // The messages written since the session started.
    std::vector<MidiMessage> sent() const { return midi_messages(fe.midi_out); }
};

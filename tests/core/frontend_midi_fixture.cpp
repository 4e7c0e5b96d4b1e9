// The MIDI fixture of frontend_midi_fixture.h.
#include "frontend_midi_fixture.h"

#include <cmath>

namespace {

// Data bytes after a status: 0 for real-time and for what takes none.
int data_bytes(uint8_t status)
{
    if (status >= 0xF8)
        return 0;
    // The mask drops the channel and folds 0xC0 and 0xD0 together: 0xC9 and 0xD9 both give 0xC0,
    // so one byte; 0x99 gives 0x80, so two.
    if (status < 0xF0)
        return (status & 0xE0) == 0xC0 ? 1 : 2;
    return status == 0xF2 ? 2 : status == 0xF1 || status == 0xF3 ? 1 : 0;
}

}  // namespace

std::vector<MidiMessage> midi_messages(const std::vector<midi_byte> &out)
{
    std::vector<MidiMessage> all;
    uint64_t t = 0;
    int missing = 0;
    for (const midi_byte &b : out) {
        // Times count from the first element of `out`, so a slice of the record would shift them
        // all.
        t += b.delta;
        // Each message must carry its own status: under running status, the second note's data
        // would find `missing` at 0 and fail below.
        if (b.byte & 0x80) {
            EXPECT_EQ(missing, 0) << "a message cut short before " << (int)b.byte;
            all.push_back({t, b.frame, {b.byte}});
            missing = data_bytes(b.byte);
            continue;
        }
        EXPECT_GT(missing, 0) << "a data byte of no message";
        EXPECT_EQ(b.delta, 0u) << "a message's bytes go out together";
        // EXPECT_GT lets the loop go on, so a stray first data byte still gets here, where back()
        // on an empty vector is undefined.
        if (!all.empty())
            all.back().bytes.push_back(b.byte);
        missing--;
    }
    EXPECT_EQ(missing, 0) << "the last message is cut short";
    return all;
}

std::vector<MidiMessage> midi_with_status(const std::vector<MidiMessage> &all, uint8_t status)
{
    std::vector<MidiMessage> some;
    for (const MidiMessage &m : all)
        if (m.bytes[0] == status)
            some.push_back(m);
    return some;
}

// Sample 735, one frame in, is 16666.67 and gives 16667.
uint64_t sample_us(double s) { return (uint64_t)std::llround(s * 1e6 / SAMPLE_RATE); }

void MidiTest::SetUp()
{
    FrontendTest::SetUp();
    fe_config.offer_midi = fe_config.midi_input = fe_config.midi_output = true;
}

void MidiTest::midi_options(const char *out, const char *channel, const char *clock)
{
    // After boot, a test also sets fe_config.options_updated to announce the change.
    fe_config.option_values["drumkit_midi_out"] = out;
    fe_config.option_values["drumkit_midi_channel"] = channel;
    fe_config.option_values["drumkit_midi_clock"] = clock;
}

void MidiTest::send(std::initializer_list<int> bytes)
{
    for (int b : bytes)
        fe_midi_in.push_back((uint8_t)b);
}

void MidiTest::send(const std::vector<uint8_t> &bytes)
{
    fe_midi_in.insert(fe_midi_in.end(), bytes.begin(), bytes.end());
}

std::vector<dk_hit_info> MidiTest::played() const
{
    std::vector<dk_hit_info> h(DK_MAX_RENDER_HITS);
    const int n = dk_render_hits(eng, h.data(), (int)h.size());
    // Without the cap, a count above DK_MAX_RENDER_HITS would make resize append zeroed hits.
    h.resize((size_t)(n < DK_MAX_RENDER_HITS ? n : DK_MAX_RENDER_HITS));
    return h;
}

// The core frame by frame, pinned to known output: a scripted session of a
// few hundred retro_run calls through both views, whose every picture and
// every audio batch is folded into a digest. The digests were taken from the
// straightforward drawing and mixing code; a change anywhere in the frame
// (input, render, conversion, flashes, any part of the picture) that alters a
// single pixel or sample changes them. The sound digest holds for glibc's
// maths functions on x86-64, which the engine's synthesis and saturation
// call; the picture digest holds everywhere.
#include "../golden_maths.h"
#include "frontend_fixture.h"

#include <cstring>
#include <vector>

namespace {

// FNV-1a over 32-bit words: one step per pixel keeps a few hundred whole
// pictures cheap to fold in.
struct Digest {
    uint64_t h = 0xcbf29ce484222325ull;
    void word(uint32_t w)
    {
        h ^= w;
        h *= 0x100000001b3ull;
    }
};

// The densest pattern at 240 BPM: 4096 events, every tick of the loop used.
std::vector<uint8_t> dense_image()
{
    std::vector<uint8_t> img(DK_MAX_IMAGE_BYTES);
    const uint8_t head[11] = {'T', 'M', 'D', 'K', 2, 0, 240, 0, 3, 0x00, 0x10};
    std::memcpy(img.data(), head, sizeof head);
    for (int i = 0; i < DK_MAX_EVENTS; i++) {
        const int tick = i * DK_LOOP_TICKS / DK_MAX_EVENTS;
        uint8_t *rec = img.data() + 11 + 4 * i;
        rec[0] = (uint8_t)(tick & 0xFF);
        rec[1] = (uint8_t)(tick >> 8);
        rec[2] = (uint8_t)(i % DK_NUM_INST);
        rec[3] = (uint8_t)(40 + i % 88);
    }
    return img;
}

// Buttons held in frames [from, to).
struct Hold {
    int from, to;
    uint32_t buttons;
};

// Pads view: hits, play, a recorded take, then the dense pattern with hits on
// top. Sequencer view: cursor runs with autorepeat, step edits while playing
// and stopped, tempo, quantise and click, a held R that clears the loop.
// Back in the pads view: a new take over the emptied loop.
const Hold SCRIPT[] = {
    {10, 11, pad::B},          {12, 13, pad::A},
    {14, 15, pad::Y},          {16, 17, pad::X},
    {18, 19, pad::UP},         {20, 21, pad::LEFT | pad::DOWN},
    {22, 23, pad::RIGHT | pad::L2 | pad::L3},
    {30, 31, pad::L},          {40, 42, pad::R},
    {50, 51, pad::B},          {57, 58, pad::A},
    {64, 65, pad::Y},          {71, 72, pad::X},
    {78, 79, pad::UP},         {85, 86, pad::DOWN},
    {92, 93, pad::B | pad::A}, {99, 100, pad::L2},
    {140, 141, pad::RIGHT},    {177, 178, pad::L3},
    {200, 201, pad::R},
    {240, 241, pad::A},        {251, 252, pad::Y},
    {262, 263, pad::X},        {273, 274, pad::B},
    {400, 401, pad::R2},       {405, 431, pad::RIGHT},
    {440, 468, pad::DOWN},     {480, 481, pad::A},
    {485, 486, pad::B},        {490, 521, pad::X},
    {530, 533, pad::Y},        {540, 541, pad::L2},
    {545, 546, pad::START},    {560, 561, pad::L},
    {565, 566, pad::A},        {570, 571, pad::UP},
    {575, 576, pad::A},        {580, 581, pad::LEFT},
    {585, 586, pad::A},        {590, 631, pad::R},
    {640, 641, pad::START},    {645, 646, pad::L},
    {650, 651, pad::R2},       {660, 662, pad::R},
    {670, 671, pad::B},        {676, 677, pad::X},
    {690, 691, pad::UP},
};
constexpr int FRAMES = 720;
constexpr int LOAD_DENSE_AT = 220;

uint32_t buttons_at(int frame)
{
    uint32_t b = 0;
    for (const Hold &h : SCRIPT)
        if (frame >= h.from && frame < h.to)
            b |= h.buttons;
    return b;
}

class FrontendGolden : public FrontendTest {};

TEST_F(FrontendGolden, ScriptedSessionMatchesKnownPicturesAndSound)
{
    boot();
    const std::vector<uint8_t> img = dense_image();
    Digest picture, sound;
    for (int f = 0; f < FRAMES; f++) {
        if (f == LOAD_DENSE_AT) {
            ASSERT_EQ(dk_load(eng, img.data(), img.size()), 1);
        }
        run(buttons_at(f));
        ASSERT_EQ(fe.video.size(), 1u);
        ASSERT_EQ(fe.audio.size(), 1u);
        for (uint32_t p : fb)
            picture.word(p);
        for (int16_t s : fe.audio[0])
            sound.word((uint16_t)s);
        fe.video.clear();
        fe.audio.clear();
        fe.queries.clear();
    }
    // The script reached what it set out to show: both views, a cleared and
    // re-recorded loop, playback running.
    EXPECT_FALSE(seq_mode);
    EXPECT_TRUE(dk_playing(eng));
    EXPECT_TRUE(dk_recording(eng));
    EXPECT_GT(dk_event_count(eng), 0);
    EXPECT_LT(dk_event_count(eng), DK_MAX_EVENTS);

    EXPECT_EQ(picture.h, 0x5163381d5c9ed238ull) << std::hex << "0x" << picture.h;
    // The picture holds everywhere; the sound's last bits follow the maths
    // library (the engine's own tests check its output on every platform).
    if (RECORDED_MATHS) {
        EXPECT_EQ(sound.h, 0x973364b9187aff49ull) << std::hex << "0x" << sound.h;
    }
}

}  // namespace

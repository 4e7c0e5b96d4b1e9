// Heap guard of the core: with the counting allocator (heap_counter.h), a
// session after retro_load_game never touches the heap: frames in every view
// with options changing, save states saved and loaded in every context (the
// player's, rewind, run-ahead, netplay) and refused, with their messages.
// Opening a song or a pattern file as content (the import included) does
// not either.
// The frontend is a stub that keeps nothing (no save directory: a pattern
// file's stdio buffer is the C library's, not the core's).
#include "core.h"
#include "heap_counter.h"
#include "heap_guard_stub.h"
#include "libretro_api.h"
#include "midi_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using heap_stub::attach;
using heap_stub::frames;

int context;
unsigned throttle_mode;
bool options_changed;
const char *volume = "100";
int messages;
uint8_t state[700000];
uint8_t other[700000];

bool environment(unsigned cmd, void *data)
{
    switch (cmd) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2:
        return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
        *static_cast<unsigned *>(data) = 2;
        return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto *var = static_cast<retro_variable *>(data);
        var->value = std::strcmp(var->key, "drumkit_volume") == 0 ? volume : nullptr;
        return var->value != nullptr;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        *static_cast<bool *>(data) = options_changed;
        options_changed = false;
        return true;
    case RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION:
        *static_cast<unsigned *>(data) = 1;
        return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE_EXT:
        messages++;
        return true;
    case RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT:
        *static_cast<int *>(data) = context;
        return true;
    case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE:
        *static_cast<int *>(data) = RETRO_AV_ENABLE_VIDEO | RETRO_AV_ENABLE_AUDIO;
        return true;
    case RETRO_ENVIRONMENT_GET_THROTTLE_STATE:
        static_cast<retro_throttle_state *>(data)->mode = throttle_mode;
        return true;
    default:
        return false;
    }
}

constexpr uint16_t BTN(int id) { return (uint16_t)(1u << id); }

}  // namespace

TEST(CoreHeapGuard, FramesStatesOptionsAndMessagesNeverAllocate)
{
    if (!heap_counter_active())
        GTEST_SKIP() << "allocator replaced by the sanitizer";
    attach(environment);
    retro_init();
    ASSERT_NE(eng, nullptr);
    ASSERT_TRUE(retro_load_game(nullptr));
    const size_t size = retro_serialize_size();
    ASSERT_LE(size, sizeof state);

    heap_count_begin();
    frames(2, BTN(RETRO_DEVICE_ID_JOYPAD_L));
    frames(3, BTN(RETRO_DEVICE_ID_JOYPAD_R));
    frames(20, BTN(RETRO_DEVICE_ID_JOYPAD_B) | BTN(RETRO_DEVICE_ID_JOYPAD_A));
    retro_serialize(state, size);
    frames(40, BTN(RETRO_DEVICE_ID_JOYPAD_R2));
    frames(30, BTN(RETRO_DEVICE_ID_JOYPAD_RIGHT) | BTN(RETRO_DEVICE_ID_JOYPAD_X));
    volume = "150";
    options_changed = true;
    frames(2, BTN(RETRO_DEVICE_ID_JOYPAD_SELECT) | BTN(RETRO_DEVICE_ID_JOYPAD_R2));
    frames(20, BTN(RETRO_DEVICE_ID_JOYPAD_DOWN));
    for (int c : {RETRO_SAVESTATE_CONTEXT_NORMAL, RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE,
                  RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_BINARY, RETRO_SAVESTATE_CONTEXT_ROLLBACK_NETPLAY}) {
        context = c;
        retro_serialize(other, size);
        frames(1, 0);
        EXPECT_TRUE(retro_unserialize(other, size));
        EXPECT_TRUE(retro_unserialize(state, size));
        other[4] ^= 1;
        EXPECT_FALSE(retro_unserialize(other, size));
        frames(5, BTN(RETRO_DEVICE_ID_JOYPAD_Y));
    }
    context = RETRO_SAVESTATE_CONTEXT_NORMAL;
    throttle_mode = RETRO_THROTTLE_REWINDING;
    EXPECT_TRUE(retro_unserialize(state, size));
    frames(1, 0);
    throttle_mode = RETRO_THROTTLE_NONE;
    frames(40, 0);
    const long calls = heap_count_end();

    EXPECT_EQ(calls, 0);
    EXPECT_GE(messages, 3) << "saved, loaded and refused were told";
    retro_unload_game();
    retro_deinit();
}

TEST(CoreHeapGuard, OpeningASongOrAPatternFileNeverAllocates)
{
    if (!heap_counter_active())
        GTEST_SKIP() << "allocator replaced by the sanitizer";
    // Four bars in two patterns, a time signature and a tempo out of range.
    std::vector<smf_note> notes;
    for (int beat = 0; beat < 16; beat++)
        notes.push_back({(uint64_t)beat * 96, beat < 8 ? 36 : 38, 100});
    std::vector<uint8_t> song = smf_file(96, notes, {{0, 4, 2}}, 16 * 96);
    const uint8_t pattern[] = {'T', 'M', 'D', 'K', 2, 0, 100, 0, 3, 1, 0, 0, 0, 0, 100};
    const retro_game_info contents[] = {{"/music/song.mid", song.data(), song.size(), nullptr},
                                        {"/music/groove.dkp", pattern, sizeof pattern, nullptr}};
    attach(environment);
    for (const retro_game_info &content : contents) {
        SCOPED_TRACE(content.path);
        retro_init();
        ASSERT_NE(eng, nullptr);
        heap_count_begin();
        const bool opened = retro_load_game(&content);
        frames(30, BTN(RETRO_DEVICE_ID_JOYPAD_L));
        const long calls = heap_count_end();
        EXPECT_TRUE(opened);
        EXPECT_GT(dk_event_count(eng), 0);
        EXPECT_EQ(calls, 0);
        retro_unload_game();
        retro_deinit();
    }
}

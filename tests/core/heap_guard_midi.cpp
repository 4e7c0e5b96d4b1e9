// Heap guard of the core's MIDI: with the counting allocator (heap_counter.h),
// frames that read notes, clocks and the transport from MIDI in and send
// notes, clocks and the transport out, with the clock sent and then followed,
// and states saved and loaded in between, never touch the heap. The frontend
// is a stub whose MIDI in hands out a fixed stream and whose MIDI out keeps
// nothing.
#include "core.h"
#include "heap_counter.h"
#include "heap_guard_stub.h"
#include "libretro_api.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using heap_stub::attach;
using heap_stub::frames;

const char *clock_option = "send";
bool options_changed;
size_t fed;
long written;
uint8_t state[700000];

// Running status, a real-time byte inside a note, system exclusive, a
// pattern note, the clock with Start, a song position and Continue.
const uint8_t STREAM[] = {0x99, 36, 100, 38, 0xF8, 90, 0xF0, 1, 2, 0xF7, 0x90, 2, 64, 0xFA, 0xF8,
                          0xF8, 0xFC, 0xF2, 8, 0, 0xFB, 0xF8, 0xF8, 0xB9, 7, 100};

bool midi_enabled() { return true; }
bool midi_read(uint8_t *b)
{
    // One byte a frame or so, around the stream again and again.
    static unsigned calls;
    if (++calls % 3 == 0)
        return false;
    *b = STREAM[fed++ % sizeof STREAM];
    return true;
}
bool midi_write(uint8_t, uint32_t)
{
    written++;
    return true;
}
bool midi_flush() { return true; }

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
        var->value = std::strcmp(var->key, "drumkit_midi_out") == 0     ? "enabled"
                     : std::strcmp(var->key, "drumkit_midi_clock") == 0 ? clock_option
                                                                        : nullptr;
        return var->value != nullptr;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        *static_cast<bool *>(data) = options_changed;
        options_changed = false;
        return true;
    case RETRO_ENVIRONMENT_GET_MIDI_INTERFACE:
        *static_cast<retro_midi_interface *>(data) = {midi_enabled, midi_enabled, midi_read, midi_write,
                                                      midi_flush};
        return true;
    default:
        return false;
    }
}

}  // namespace

TEST(CoreHeapGuard, MidiInAndOutNeverAllocate)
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
    frames(2, 1u << RETRO_DEVICE_ID_JOYPAD_L);  // the loop plays: the clock's Start
    frames(120);
    retro_serialize(state, size);
    frames(60);
    clock_option = "follow";
    options_changed = true;
    frames(300);
    EXPECT_TRUE(retro_unserialize(state, size));
    frames(60);
    const long calls = heap_count_end();

    EXPECT_EQ(calls, 0);
    EXPECT_GT(fed, 100u) << "MIDI in was read";
    EXPECT_GT(written, 100) << "MIDI out was written";
    retro_unload_game();
    retro_deinit();
}

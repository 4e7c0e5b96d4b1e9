// What passes between the core and its frontend besides a frame's input,
// sound and picture: save states and the replay rule, core options,
// on-screen messages and the frontend's MIDI port. Each part lives in a file
// of its own; like core.h, everything here is fixed-size, zero when the
// library is loaded, and used only from the frontend's thread.
#pragma once

#include "dk_engine.h"

#include <cstddef>
#include <cstdint>

// ---- The frame statics the save state holds, where they live -------------------

constexpr int32_t FLASH_FRAMES = 8;        // a pad's flash, in frames
constexpr int32_t SAVE_DELAY_FRAMES = 30;  // autosave countdown's reload value

// input.cpp: each player's record (its buttons with their autorepeat counts
// and R's hold, its cursor, shift and pages) and what the players share
// (core.h).
// pointer.cpp: the touches down as last read (core.h).
// entry.cpp: each drum's trigger count as last seen, for the flash.
extern int32_t seen_hits[DK_NUM_INST];
// persist.cpp: the revision seen by the previous frame and the frames left
// until the autosave (0: none due).
extern int32_t last_rev;
extern int32_t dirty_frames;

// ---- Save states (savestate.cpp) ---------------------------------------------------

// One fixed size for the whole run, the same on every platform.
size_t savestate_size();
// The bytes of the core's block still free for later fields.
size_t savestate_reserve();
// retro_serialize and retro_unserialize: write the state, or check one and
// take it whole (false, and nothing changed, for anything malformed or from
// another version).
bool savestate_serialize(void *data, size_t size);
bool savestate_unserialize(const void *data, size_t size);

// ---- The replay rule (replay.cpp) ----------------------------------------------------

// Frames counted since start-up; part of the state.
extern uint64_t frame_number;

// What the frontend saves or loads a state for.
enum StateUse {
    USE_PLAYER,           // the player's save or load
    USE_REWIND,           // rewind stepping back
    USE_RUNAHEAD,         // run-ahead in this instance
    USE_SECOND_INSTANCE,  // run-ahead's second instance
    USE_NETPLAY,          // netplay going back to replay frames
};
StateUse state_use();

void replay_start();        // in retro_init: frame 0, nothing seen yet
void replay_frame_begin();  // first in retro_run: counts the frame, asks the frontend
// Whether this frame stands as it is: not one that run-ahead or netplay
// runs again, not in run-ahead's second instance. Only such a frame writes
// a file, sends MIDI or shows a message.
bool frame_final();
// Whether the frontend shows this frame's picture (it skips a run-ahead
// frame it only runs to go on from).
bool frame_shown();
// Run-ahead's second instance never leaves a trace (no file, no message).
bool second_instance();
// Whether the frontend runs netplay: it has saved or loaded a state for
// netplay since start-up (RetroArch does from the first frame of a session,
// before a peer joins).
bool netplay_running();
void replay_state_saved(StateUse use);
void replay_state_loaded(StateUse use);

// ---- Core options (options.cpp) --------------------------------------------------------

// The option values in effect: the frontend's, read at the top of each frame.
struct CoreOptions {
    int32_t volume;        // output volume, % (0..150 in steps of 5)
    int32_t midi_channel;  // the MIDI channel played from: 0 all, 1..16
    int32_t midi_out;      // 1: every hit goes out as MIDI
    int32_t midi_clock;    // 0 off, 1 send, 2 follow
    int32_t player2;       // 1: the second controller plays too
};
constexpr CoreOptions DEFAULT_OPTIONS = {100, 0, 0, 0, 0};
constexpr int32_t MAX_VOLUME = 150;
constexpr int32_t MIDI_CLOCK_SEND = 1;
constexpr int32_t MIDI_CLOCK_FOLLOW = 2;
extern CoreOptions options;

void options_declare();  // in retro_set_environment
void options_start();    // in retro_load_game: the first frame reads them all
void options_frame();    // first thing after replay_frame_begin
void options_end();      // in retro_deinit: the next start declares them again

// ---- On-screen messages (messages.cpp) -------------------------------------------------

enum MessageKind {
    MSG_STATE_SAVED,
    MSG_STATE_LOADED,
    MSG_STATE_REFUSED,
    MSG_MIDI_CONNECTED,
    MSG_MIDI_DROPPED,
    MSG_FILE_REFUSED,
    MSG_SAVE_FAILED,
    NUM_MESSAGE_KINDS
};
// Shows one line through the frontend (SET_MESSAGE_EXT where it has it,
// else SET_MESSAGE), printf-style.
void message(MessageKind kind, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- The frontend's MIDI port (midi_port.cpp) ---------------------------------------------

void midi_port_start();  // in retro_load_game
void midi_port_frame();  // once per frame: tells when a MIDI device comes up

// ---- The pattern file after a load (persist.cpp) -------------------------------------------

// The player's load or rewind replaced the pattern: the countdown starts
// again and the file is written when it ends.
void persist_state_replaced();
// Netplay went back to this frame: a write made since may hold a pattern
// the replayed frames change, so the file is written again.
void persist_went_back(uint64_t frame);
// Whether the file lags the pattern, the one check of every final write.
bool pattern_unsaved();

// The replay rule: a frame is a pure function of the state and that frame's
// input, and what leaves the machine (the pattern file, MIDI, messages)
// leaves once, for the frame as it finally stands. Frontends run frames
// again: run-ahead runs each frame ahead and then again from the state saved
// before it, netplay goes back to an earlier state and replays the frames
// since, and run-ahead's second instance runs a copy of the core ahead. The
// frame number counts every frame and is part of the state; what the core
// has seen of the frontend's saves and loads is not.
//
// What RetroArch 1.14 tells, as tried: the context of a save or load
// (GET_SAVESTATE_CONTEXT) is only known inside retro_serialize and
// retro_unserialize; inside retro_run it answers "normal" in both run-ahead
// instances, and only bit 8 of GET_AUDIO_VIDEO_ENABLE marks the second one.
// Run-ahead in one instance saves after the frame that stands, runs the next
// one ahead (shown) and loads again, then runs that frame once more with its
// real input (not shown). Rewind loads in the normal context while the
// throttle state says it is rewinding.
#include "core.h"
#include "libretro_api.h"
#include "session.h"

#include <cstdio>

namespace {

// Run-ahead runs a few frames between its save and its load; a frontend that
// went this many without the load has left run-ahead.
constexpr int32_t RUNAHEAD_MAX_FRAMES = 16;
// Netplay goes back a few seconds at most; a load further back is a new
// session (a peer's state on joining), after which every frame stands.
constexpr uint64_t NETPLAY_MAX_REPLAY = 600;

bool second;            // this instance is run-ahead's second one
bool ahead;             // between run-ahead's save and its load
int32_t ahead_frames;   // frames run since run-ahead's save
bool hidden_next;       // the next frame runs again after run-ahead's load
bool video_reported;    // the frontend said once that it shows pictures
bool this_final;
bool this_replayed;
bool this_shown;
uint64_t done_frame;    // the last frame that stood

// The player's saves, told apart from rewind's (both come in the normal
// context), counted between two frames (a gap). Rewind saves in every gap,
// or in every few at a steady beat: once two spacings between gaps with a
// save agree, a save on that beat is rewind's and any other one is the
// player's, until a beat passes without one (rewind has stopped). Until then
// a save stands out by being alone: a gap with more than one, or one between
// two gaps without (a steady beat of several frames costs its first two
// messages). A player's load saves first, for its undo: a gap with a load
// tells no save.
uint64_t runs;          // frames run since start-up, whatever was loaded
int32_t gap_saves;
bool gap_load;
int32_t last_gap_saves;
bool save_pending;      // the last gap's lone save, told if this gap has none
char save_text[64];
uint64_t last_save_gap, last_spacing, beat, beat_at;

void announce_save() { message(MSG_STATE_SAVED, "%s", save_text); }

// At the start of a frame: what the gap before it held.
void close_gap()
{
    const uint64_t g = runs;
    const bool on_beat = beat && g - beat_at == beat;
    bool tell = false;
    if (save_pending) {
        save_pending = false;
        tell = gap_saves == 0;
    }
    if (gap_saves > 0) {
        const uint64_t spacing = g - last_save_gap;
        if (on_beat || (!beat && last_save_gap && spacing == last_spacing)) {
            beat = on_beat ? beat : spacing;
            beat_at = g;
            tell = tell || (gap_saves > 1 && !gap_load);
        } else if (!gap_load) {
            if (beat || gap_saves > 1)
                tell = true;
            else if (last_gap_saves == 0)
                save_pending = true;
        }
        last_spacing = spacing;
        last_save_gap = g;
    } else if (beat && g - beat_at >= beat) {
        beat = 0;
    }
    if (tell)
        announce_save();
    last_gap_saves = gap_saves;
    gap_saves = 0;
    gap_load = false;
}

void describe(char *out, size_t n, const char *what)
{
    std::snprintf(out, n, "State %s: pattern %d, %d BPM", what, dk_pattern(eng) + 1, dk_bpm(eng));
}

}  // namespace

uint64_t frame_number;

StateUse state_use()
{
    int context = RETRO_SAVESTATE_CONTEXT_NORMAL;
    if (!env_cb)
        return USE_PLAYER;
    if (!env_cb(RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT, &context))
        context = RETRO_SAVESTATE_CONTEXT_NORMAL;
    switch (context) {
    case RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE: return USE_RUNAHEAD;
    case RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_BINARY: return USE_SECOND_INSTANCE;
    case RETRO_SAVESTATE_CONTEXT_ROLLBACK_NETPLAY: return USE_NETPLAY;
    default: break;
    }
    retro_throttle_state throttle = {RETRO_THROTTLE_NONE, 0.0f};
    if (env_cb(RETRO_ENVIRONMENT_GET_THROTTLE_STATE, &throttle) &&
        throttle.mode == RETRO_THROTTLE_REWINDING)
        return USE_REWIND;
    return USE_PLAYER;
}

void replay_start()
{
    frame_number = 0;
    done_frame = 0;
    second = ahead = hidden_next = video_reported = false;
    ahead_frames = 0;
    this_final = this_shown = true;
    this_replayed = false;
    runs = 0;
    gap_saves = last_gap_saves = 0;
    gap_load = save_pending = false;
    last_save_gap = last_spacing = beat = beat_at = 0;
}

void replay_frame_begin()
{
    frame_number++;
    runs++;
    close_gap();
    int av = 0;
    const bool av_known = env_cb && env_cb(RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE, &av);
    if (av_known && (av & RETRO_AV_ENABLE_HARD_DISABLE_AUDIO))
        second = true;
    if (av_known && (av & RETRO_AV_ENABLE_VIDEO))
        video_reported = true;
    if (ahead && ++ahead_frames > RUNAHEAD_MAX_FRAMES)
        ahead = false;
    this_final = !second && !ahead && frame_number > done_frame;
    this_replayed = !second && !ahead && !this_final;
    if (this_final)
        done_frame = frame_number;
    // A frontend that reports its pictures skips those it says it does not
    // show; so does run-ahead with the frame after its load.
    this_shown = !hidden_next && !(video_reported && av_known && !(av & RETRO_AV_ENABLE_VIDEO));
    hidden_next = false;
}

bool frame_final() { return this_final; }
bool frame_replayed() { return this_replayed; }
bool frame_shown() { return this_shown; }
bool second_instance() { return second; }

void replay_state_saved(StateUse use)
{
    switch (use) {
    case USE_RUNAHEAD:
        ahead = true;
        ahead_frames = 0;
        break;
    case USE_PLAYER:
        if (++gap_saves == 1)
            describe(save_text, sizeof save_text, "saved");
        break;
    default:
        break;
    }
}

void replay_state_loaded(StateUse use)
{
    switch (use) {
    case USE_RUNAHEAD:
        ahead = false;
        hidden_next = true;
        break;
    case USE_SECOND_INSTANCE:
        second = true;
        break;
    case USE_NETPLAY:
        if (frame_number + NETPLAY_MAX_REPLAY < done_frame)
            done_frame = frame_number;
        persist_went_back(frame_number);
        break;
    case USE_PLAYER:
    case USE_REWIND:
        // Another timeline: its frames stand from here on, and its pattern
        // is the current one (autosaved as any change is).
        done_frame = frame_number;
        ahead = false;
        persist_state_replaced();
        if (use == USE_PLAYER) {
            gap_load = true;
            char text[64];
            describe(text, sizeof text, "loaded");
            message(MSG_STATE_LOADED, "%s", text);
        }
        break;
    }
}

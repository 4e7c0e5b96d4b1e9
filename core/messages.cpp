// On-screen messages: one line through the frontend, with SET_MESSAGE_EXT
// (its duration, priority and level) where the frontend has it, else the
// plain SET_MESSAGE, which the core also writes to the log.
#include "core.h"
#include "libretro_api.h"
#include "session.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr int MESSAGE_BYTES = 160;
constexpr unsigned FRAMES_PER_SECOND = 60;

struct MessageStyle {
    unsigned duration_ms;
    unsigned priority;
    retro_log_level level;
};

// By kind: what the player did is told briefly, what went wrong longer.
const MessageStyle STYLE[NUM_MESSAGE_KINDS] = {
    {2000, 1, RETRO_LOG_INFO},   // state saved
    {2000, 1, RETRO_LOG_INFO},   // state loaded
    {4000, 2, RETRO_LOG_WARN},   // state refused
    {3000, 1, RETRO_LOG_INFO},   // MIDI device connected
    {4000, 2, RETRO_LOG_WARN},   // MIDI in dropped (netplay)
    {5000, 2, RETRO_LOG_WARN},   // file refused
    {5000, 3, RETRO_LOG_ERROR},  // save failed
};

}  // namespace

void message(MessageKind kind, const char *fmt, ...)
{
    if (!env_cb)
        return;
    char text[MESSAGE_BYTES];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    const MessageStyle &s = STYLE[kind];
    unsigned version = 0;
    if (env_cb(RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION, &version) && version >= 1) {
        retro_message_ext m = {text, s.duration_ms, s.priority, s.level,
                               RETRO_MESSAGE_TARGET_ALL, RETRO_MESSAGE_TYPE_NOTIFICATION, -1};
        if (env_cb(RETRO_ENVIRONMENT_SET_MESSAGE_EXT, &m))
            return;
    }
    retro_message m = {text, s.duration_ms * FRAMES_PER_SECOND / 1000};
    env_cb(RETRO_ENVIRONMENT_SET_MESSAGE, &m);
    if (log_cb)
        log_cb(s.level, "drumkit: %s\n", text);
}

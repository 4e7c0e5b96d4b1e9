// The pattern image around the audio thread: the snapshot that state saving
// reads while the engine plays, loading an image, checking one on a scratch
// engine, the mailbox that hands a checked image to the audio thread, and
// base64 for formats that keep their state as text.
#include "instrument.h"

#include <cstring>
#include <thread>

namespace dkp {

void snapshot_update(Instrument *in, bool always)
{
    const int rev = dk_revision(in->eng);
    const int bpm = dk_bpm(in->eng);
    // The revision and tempo are compared with those of the last save, so an unchanged pattern
    // costs two reads and no copy.
    if (!always && rev == in->snap_revision && bpm == in->snap_bpm)
        return;
    const uint32_t s = in->snap_seq.load(std::memory_order_relaxed);
    // An odd number marks a write in progress. The release fence after it keeps the image writes
    // from becoming visible before the odd number does.
    in->snap_seq.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    in->snap_size = dk_save(in->eng, in->snap, sizeof in->snap);
    // Even again: the release store publishes the finished image, so a reader that sees this
    // number also sees the bytes and size behind it.
    in->snap_seq.store(s + 2, std::memory_order_release);
    in->snap_revision = rev;
    in->snap_bpm = bpm;
}

size_t snapshot_read(Instrument *in, uint8_t *dst)
{
    // Copies, then accepts the copy only if the number was even and is the same afterwards; a save
    // in between (4 to 6, say) means another try. The reader does all the waiting, the writer
    // none.
    for (;;) {
        const uint32_t s1 = in->snap_seq.load(std::memory_order_acquire);
        if (s1 & 1u)
            continue;
        const size_t n = in->snap_size;
        // The size may belong to a save still under way, so it is bounded before the copy; an
        // out-of-range one copies nothing and goes round again.
        std::memcpy(dst, in->snap, n <= sizeof in->snap ? n : 0);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (in->snap_seq.load(std::memory_order_relaxed) == s1 && n <= sizeof in->snap)
            return n;
    }
}

bool load_image(Instrument *in, const void *data, size_t size)
{
    if (!dk_load(in->eng, data, size))
        return false;
    in->force_controls = true;
    snapshot_update(in, true);
    return true;
}

ImageCheck check_image(dk_engine **scratch, const void *data, size_t size)
{
    // The engine stays in *scratch for later checks and belongs to the caller. After a failed
    // creation the pointer is still null, so the next call tries again.
    if (!*scratch && !(*scratch = dk_create(8000.0)))
        return IMAGE_NO_MEMORY;
    return dk_load(*scratch, data, size) ? IMAGE_OK : IMAGE_INVALID;
}

namespace {

enum { MAIL_EMPTY, MAIL_WRITING, MAIL_READY, MAIL_LOADING };

// Takes the mailbox for the calling (non-audio) thread: from empty or ready,
// waiting out a load in progress. Returns the state it was in.
int mailbox_claim(Instrument *in)
{
    // MAIL_WRITING also serves as the lock between non-audio threads: whoever sets it owns the
    // buffer and must store another state to let go.
    for (;;) {
        int s = in->mail_state.load(std::memory_order_acquire);
        if (s == MAIL_LOADING || s == MAIL_WRITING) {
            std::this_thread::yield();
            continue;
        }
        if (in->mail_state.compare_exchange_weak(s, MAIL_WRITING, std::memory_order_acquire))
            return s;
    }
}

} // namespace

void mailbox_post(Instrument *in, const void *data, size_t size)
{
    // An oversized image is dropped before the claim, so one already waiting stays posted.
    if (size > sizeof in->mail)
        return;
    mailbox_claim(in);
    std::memcpy(in->mail, data, size);
    in->mail_size = size;
    in->mail_state.store(MAIL_READY, std::memory_order_release);
}

size_t mailbox_peek(Instrument *in, uint8_t *dst)
{
    const int was = mailbox_claim(in);
    size_t n = 0;
    if (was == MAIL_READY) {
        n = in->mail_size;
        std::memcpy(dst, in->mail, n);
    }
    // Puts back the state found, so peeking does not consume the image. A mailbox_take during the
    // peek sees MAIL_WRITING, returns false and leaves the image for a later call.
    in->mail_state.store(was, std::memory_order_release);
    return n;
}

bool mailbox_take(Instrument *in)
{
    int s = MAIL_READY;
    // One attempt without a loop, so the audio thread never waits here. The strong form is needed
    // because a spurious failure would skip a ready image.
    if (!in->mail_state.compare_exchange_strong(s, MAIL_LOADING, std::memory_order_acquire))
        return false;
    const bool loaded = load_image(in, in->mail, in->mail_size);
    // Emptied even when the engine refused the image, so it is not tried again.
    in->mail_state.store(MAIL_EMPTY, std::memory_order_release);
    return loaded;
}

namespace {

const char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

// Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters. The terminating zero is not
// counted, so the buffer needs one more.
size_t base64_size(size_t bytes) { return (bytes + 2) / 3 * 4; }

void base64_encode(const uint8_t *data, size_t size, char *dst)
{
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t)data[i] << 16 | (uint32_t)data[i + 1] << 8 | data[i + 2];
        *dst++ = B64[v >> 18];
        *dst++ = B64[(v >> 12) & 63];
        *dst++ = B64[(v >> 6) & 63];
        *dst++ = B64[v & 63];
    }
    // One or two bytes remain, padded with zero bits: the single byte "M" (77) becomes "TQ==".
    if (i < size) {
        const bool two = i + 1 < size;
        const uint32_t v = (uint32_t)data[i] << 16 | (two ? (uint32_t)data[i + 1] << 8 : 0);
        *dst++ = B64[v >> 18];
        *dst++ = B64[(v >> 12) & 63];
        *dst++ = two ? B64[(v >> 6) & 63] : '=';
        *dst++ = '=';
    }
    *dst = 0;
}

long base64_decode(const char *text, uint8_t *dst, size_t capacity)
{
    const size_t len = std::strlen(text);
    if (len % 4 != 0)
        return -1;
    size_t n = 0;
    for (size_t i = 0; i < len; i += 4) {
        const bool last = i + 4 == len;
        // Padding counts only in the last group; an '=' anywhere else fails in b64_value.
        const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (pad == 1 && text[i + 2] == '=')
            return -1;  // "x=y=" is not padding
        int v[4];
        for (int k = 0; k < 4 - pad; k++)
            if ((v[k] = b64_value(text[i + k])) < 0)
                return -1;
        for (int k = 4 - pad; k < 4; k++)
            v[k] = 0;
        const uint32_t bits = (uint32_t)v[0] << 18 | (uint32_t)v[1] << 12 | (uint32_t)v[2] << 6 | (uint32_t)v[3];
        const size_t out = 3 - (size_t)pad;
        // Checked before each group is written, but a failure here or in a later group leaves the
        // earlier bytes in dst.
        if (n + out > capacity)
            return -1;
        dst[n++] = (uint8_t)(bits >> 16);
        if (out > 1)
            dst[n++] = (uint8_t)(bits >> 8);
        if (out > 2)
            dst[n++] = (uint8_t)bits;
    }
    return (long)n;
}

} // namespace dkp

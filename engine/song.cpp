// The song: a chain of up to 64 entries, each a pattern and how many passes
// it plays. In song mode the clock consults it at the end of every pass:
// the entry's passes go on, then the next entry, and after the last one the
// song starts again. Without song mode (or without entries) a pattern
// queued by dk_select_pattern takes over at the end of the pass instead.
// Song playback moves only the transport's state, never what is stored.
#include "engine_internal.h"

#include <math.h>
#include <string.h>

namespace {

int32_t clamp_repeats(int r) { return r < 1 ? 1 : (r > 16 ? 16 : r); }

void recount(dk_engine *e)
{
    int32_t n = 0;
    while (n < DK_MAX_SONG_ENTRIES && e->song_pattern[n] >= 0)
        n++;
    e->song_len = n;
}

// Ticks of one pass of pattern p.
double pass_ticks(const dk_engine *e, int32_t p)
{
    return (double)(e->pat_length[p] * scale_step_ticks(e->pat_scale[p]));
}

// The entry and pass that follow (entry, rep) in a song of song_len entries.
void advance(const dk_engine *e, int32_t *entry, int32_t *rep)
{
    if (*entry < 0 || *entry >= e->song_len) {
        *entry = 0;
        *rep = 0;
    } else if (*rep + 1 >= e->song_repeats[*entry]) {
        *entry = *entry + 1 >= e->song_len ? 0 : *entry + 1;
        *rep = 0;
    } else {
        *rep += 1;
    }
}

void changed(dk_engine *e)
{
    recount(e);
    song_settle(e);
    e->revision = counter_next(e->revision);
}

}  // namespace

void song_settle(dk_engine *e)
{
    if (!song_active(e)) {
        e->song_pos = -1;
        e->song_next = -1;
        return;
    }
    e->queued = -1;
    if (e->playing) {
        // The song takes over at the end of the pass.
        if (e->song_pos < 0 && e->song_next < 0)
            e->song_next = 0;
        if (e->song_next >= e->song_len)
            e->song_next = 0;
        return;
    }
    if (e->song_pos < 0 || e->song_pos >= e->song_len) {
        e->song_pos = 0;
        e->song_rep = 0;
    }
    e->song_next = -1;
    if (e->song_pattern[e->song_pos] != e->pattern) {
        switch_pattern(e, e->song_pattern[e->song_pos]);
        e->next_event = 0;
    }
}

void patterns_on_stop(dk_engine *e)
{
    e->song_loops = 0;
    if (song_active(e)) {
        e->song_pos = 0;
        e->song_rep = 0;
        e->song_next = -1;
        song_settle(e);
    } else if (e->queued >= 0) {
        switch_pattern(e, e->queued);
        e->queued = -1;
    }
}

namespace {

// Passes of the song before entry `pos`, and of the whole song.
uint32_t passes_before(const dk_engine *e, int32_t pos)
{
    uint32_t n = 0;
    for (int32_t i = 0; i < pos && i < e->song_len; i++)
        n += (uint32_t)e->song_repeats[i];
    return n;
}

uint32_t song_key(const dk_engine *e, int32_t loops, int32_t pos, int32_t rep)
{
    return (uint32_t)loops * passes_before(e, e->song_len) + passes_before(e, pos) + (uint32_t)rep;
}

}  // namespace

PassPlace next_pass(const dk_engine *e)
{
    PassPlace n{e->pattern, e->song_pos, e->song_rep, e->song_loops, 0, 0};
    if (song_active(e)) {
        if (e->song_next >= 0) {
            n.song_pos = e->song_next;
            n.song_rep = 0;
        } else {
            const int32_t was = n.song_pos;
            advance(e, &n.song_pos, &n.song_rep);
            if (was >= 0 && n.song_pos == 0 && n.song_rep == 0)
                n.song_loops = counter_next(n.song_loops);  // the song starts again
        }
        n.pattern = e->song_pattern[n.song_pos];
        n.cond_pass = n.song_rep;
        n.pass_key = song_key(e, n.song_loops, n.song_pos, n.song_rep);
    } else if (e->queued >= 0) {
        n.pattern = e->queued;  // a new pattern counts its passes from 0
    } else {
        n.cond_pass = counter_next(e->cond_pass);
        n.pass_key = e->pass_key + 1u;
    }
    return n;
}

int32_t next_pass_pattern(const dk_engine *e)
{
    if (!song_active(e))
        return e->queued >= 0 ? e->queued : e->pattern;
    int32_t entry = e->song_pos, rep = e->song_rep;
    if (e->song_next >= 0)
        entry = e->song_next, rep = 0;
    else
        advance(e, &entry, &rep);
    return e->song_pattern[entry];
}

void pass_end(dk_engine *e)
{
    const PassPlace n = next_pass(e);
    if (song_active(e)) {
        e->song_pos = n.song_pos;
        e->song_rep = n.song_rep;
        e->song_loops = n.song_loops;
        e->song_next = -1;
    }
    e->cond_pass = n.cond_pass;
    e->pass_key = n.pass_key;
    e->queued = -1;
    if (n.pattern != e->pattern)
        switch_pattern(e, n.pattern);
}

void start_pass_keys(dk_engine *e)
{
    if (song_active(e) && e->song_pos >= 0) {
        e->cond_pass = e->song_rep;
        e->pass_key = song_key(e, e->song_loops, e->song_pos, e->song_rep);
    } else {
        e->cond_pass = 0;
        e->pass_key = 0;
    }
}

double song_ticks(const dk_engine *e)
{
    double total = 0.0;
    for (int32_t i = 0; i < e->song_len; i++)
        total += e->song_repeats[i] * pass_ticks(e, e->song_pattern[i]);
    return total;
}

double song_place(const dk_engine *e)
{
    double at = 0.0;
    for (int32_t i = 0; i < e->song_pos; i++)
        at += e->song_repeats[i] * pass_ticks(e, e->song_pattern[i]);
    return at + e->song_rep * pass_ticks(e, e->song_pattern[e->song_pos]) + e->position;
}

bool song_locate(const dk_engine *e, double p, int32_t *entry, int32_t *rep, double *within,
                 int32_t *loops)
{
    if (!song_active(e))
        return false;
    const double total = song_ticks(e);
    const double times = floor(p / total);
    double q = p - total * times;
    if (!(q >= 0.0 && q < total))
        q = 0.0;  // a position too large to place: the song's start
    *loops = times >= -2147483648.0 && times < 2147483648.0 ? (int32_t)times : 0;
    for (int32_t i = 0; i < e->song_len; i++) {
        const double pass = pass_ticks(e, e->song_pattern[i]);
        const double span = e->song_repeats[i] * pass;
        if (q < span || i + 1 == e->song_len) {
            int32_t r = (int32_t)floor(q / pass);
            if (r >= e->song_repeats[i])
                r = e->song_repeats[i] - 1;
            if (r < 0)
                r = 0;
            double w = q - r * pass;
            if (!(w >= 0.0 && w < pass))
                w = 0.0;
            *entry = i;
            *rep = r;
            *within = w;
            return true;
        }
        q -= span;
    }
    return false;
}

void dk_set_song_entry(dk_engine *e, int index, int pattern, int repeats)
{
    if ((uint32_t)index >= DK_MAX_SONG_ENTRIES || pattern >= DK_NUM_PATTERNS)
        return;
    const int32_t p = pattern < 0 ? -1 : pattern;
    const int32_t r = clamp_repeats(repeats);
    if (e->song_pattern[index] == p && (p < 0 || e->song_repeats[index] == r))
        return;
    e->song_pattern[index] = p;
    e->song_repeats[index] = p < 0 ? 1 : r;
    changed(e);
}

int dk_song_entry(const dk_engine *e, int index, int *repeats)
{
    if ((uint32_t)index >= (uint32_t)e->song_len)
        return -1;
    if (repeats)
        *repeats = e->song_repeats[index];
    return e->song_pattern[index];
}

int dk_song_length(const dk_engine *e) { return e->song_len; }

void dk_insert_song_entry(dk_engine *e, int index, int pattern, int repeats)
{
    if ((uint32_t)index > (uint32_t)e->song_len || e->song_len >= DK_MAX_SONG_ENTRIES ||
        (uint32_t)pattern >= DK_NUM_PATTERNS)
        return;
    const size_t move = (size_t)(DK_MAX_SONG_ENTRIES - 1 - index);
    memmove(&e->song_pattern[index + 1], &e->song_pattern[index], move * sizeof(int32_t));
    memmove(&e->song_repeats[index + 1], &e->song_repeats[index], move * sizeof(int32_t));
    e->song_pattern[index] = pattern;
    e->song_repeats[index] = clamp_repeats(repeats);
    // The entry playing stays the one playing.
    if (e->song_mode && e->song_pos >= index)
        e->song_pos++;
    if (e->song_next >= index)
        e->song_next++;
    changed(e);
}

void dk_remove_song_entry(dk_engine *e, int index)
{
    if ((uint32_t)index >= (uint32_t)e->song_len)
        return;
    const size_t move = (size_t)(DK_MAX_SONG_ENTRIES - 1 - index);
    memmove(&e->song_pattern[index], &e->song_pattern[index + 1], move * sizeof(int32_t));
    memmove(&e->song_repeats[index], &e->song_repeats[index + 1], move * sizeof(int32_t));
    e->song_pattern[DK_MAX_SONG_ENTRIES - 1] = -1;
    e->song_repeats[DK_MAX_SONG_ENTRIES - 1] = 1;
    // Later entries move down with the one playing; the one removed plays
    // out its pass and the song goes on with the entry now in its place.
    if (e->song_pos > index) {
        e->song_pos--;
    } else if (e->song_pos == index) {
        e->song_next = e->song_next < 0 ? index : e->song_next;
        if (!e->playing)
            e->song_rep = 0;
    }
    if (e->song_next > index)
        e->song_next--;
    changed(e);
    if (e->song_next >= e->song_len)
        e->song_next = e->song_len > 0 ? 0 : -1;
}

void dk_set_song_mode(dk_engine *e, int on)
{
    const int32_t flag = on != 0;
    if (flag == e->song_mode)
        return;
    e->song_mode = flag;
    e->song_pos = -1;
    e->song_rep = 0;
    e->song_next = -1;
    e->queued = -1;
    // Leaving the song, the pattern it was playing is the player's choice.
    if (!flag)
        e->selected = e->pattern;
    song_settle(e);
    e->revision = counter_next(e->revision);
}

int dk_song_mode(const dk_engine *e) { return e->song_mode; }

int dk_song_position(const dk_engine *e) { return song_active(e) ? e->song_pos : -1; }

void dk_set_song_position(dk_engine *e, int index)
{
    if (!song_active(e) || (uint32_t)index >= (uint32_t)e->song_len)
        return;
    if (e->playing) {
        e->song_next = index;
        return;
    }
    e->song_pos = index;
    e->song_rep = 0;
    song_settle(e);
}

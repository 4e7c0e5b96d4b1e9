// Reading the patterns and the song of a pattern image. The engine shows
// the events of the current pattern only, so a scratch engine leaves song
// mode and selects each pattern in turn (while stopped, a selection takes
// effect at once).
#include "song_view.h"

#include "cli.h"

// An entry counts even while song mode is off, so a pattern kept in a switched-off song is still
// in use.
bool song_view::in_use(int p) const
{
    const pattern_view &v = pattern[p];
    if (p == current || !v.events.empty() || v.length != DK_STEPS || v.scale != 4 || v.beats != 4)
        return true;
    for (const song_entry &e : entries)
        if (e.pattern == p)
            return true;
    return false;
}

// Whether pattern 1 holds events makes no difference. As current is known to be 0 once the loop
// starts, in_use(p) is true there only for content, changed settings or a place in the song.
bool song_view::single_loop() const
{
    if (current != 0 || song_mode || !entries.empty())
        return false;
    for (int p = 1; p < DK_NUM_PATTERNS; p++)
        if (in_use(p))
            return false;
    const pattern_view &first = pattern[0];
    return first.length == DK_STEPS && first.scale == 4 && first.beats == 4;
}

// Entries of 3 and 5 repeats make 8 passes, whether or not song mode is on.
int song_view::passes() const
{
    int n = 0;
    for (const song_entry &e : entries)
        n += e.repeats;
    return n;
}

// Writes the repeats out one by one: pattern 2 three times and then pattern 0 once gives 2, 2, 2,
// 0. With song mode off or no entries there is a single pass, so the result is never empty.
std::vector<int> song_view::pass_patterns() const
{
    if (!song_plays())
        return {current};
    std::vector<int> order;
    for (const song_entry &e : entries)
        order.insert(order.end(), (size_t)e.repeats, e.pattern);
    return order;
}

bool read_song_view(const std::vector<uint8_t> &image, song_view &v)
{
    // Clears what an earlier read left, as the vectors below are only appended to. After a failure
    // v holds the defaults.
    v = song_view();
    // The rate does not matter here, as this engine renders no sound.
    dk_engine *eng = dk_create(8000);
    if (!eng)
        return false;
    if (!dk_load(eng, image.data(), image.size())) {
        dk_destroy(eng);
        return false;
    }
    // The current pattern, the mode and the entries have to be read before the code below leaves
    // song mode and selects other patterns, which changes the engine's own state.
    v.current = dk_pattern(eng);
    v.song_mode = dk_song_mode(eng) != 0;
    for (int i = 0; i < dk_song_length(eng); i++) {
        int repeats = 1;
        const int p = dk_song_entry(eng, i, &repeats);
        v.entries.push_back({p, repeats});
    }
    dk_set_song_mode(eng, 0);
    for (int p = 0; p < DK_NUM_PATTERNS; p++) {
        dk_select_pattern(eng, p);
        pattern_view &pv = v.pattern[p];
        pv.length = dk_pattern_length(eng);
        pv.scale = dk_pattern_scale(eng);
        pv.beats = dk_beats_per_bar(eng);
        pv.ticks = dk_pattern_ticks(eng);
        const dk_event *ev = dk_events(eng);
        // Copied, because dk_events shows only the selected pattern and the next turn of the loop
        // selects another.
        pv.events.assign(ev, ev + dk_event_count(eng));
        // Asked while pattern p is still selected, so its own swing applies. plays_at stays
        // parallel to events: the same index is the same event.
        for (const dk_event &e : pv.events)
            pv.plays_at.push_back(dk_swung_tick(eng, e.tick));
        for (int i = 0; i < DK_NUM_INST; i++) {
            pv.steps[i] = dk_step_mask64(eng, i);
            pv.varied[i] = dk_step_attr_mask64(eng, i);
        }
        // Steps outside and drums inside give the order the header promises. Bit s of a mask is
        // step s, so the 64 steps a pattern can have just fit the shift.
        for (int s = 0; s < pv.length; s++)
            for (int i = 0; i < DK_NUM_INST; i++) {
                if (!(pv.varied[i] >> s & 1))
                    continue;
                // The 0 and 1 only hold the places of the condition a:b; the next call returns a
                // and stores b through the pointer.
                step_variation sv{s, i, dk_step_chance(eng, i, s), 0, 1, dk_step_fill(eng, i, s),
                                  dk_step_ratchet(eng, i, s), dk_step_flam(eng, i, s) != 0};
                sv.cond_a = dk_step_condition(eng, i, s, &sv.cond_b);
                pv.variations.push_back(sv);
            }
    }
    dk_destroy(eng);
    return true;
}

std::string song_times(const song_view &v, long times)
{
    // Multiplied as long long, since long has only 32 bits on some platforms. A song of 3 entries
    // and 8 passes played twice reads "the song 2 times (3 entries, 16 passes)".
    const long long passes = (long long)v.passes() * times;
    return std::string("the song ") + (times == 1 ? "once" : std::to_string(times) + " times") +
           " (" + count_of((long long)v.entries.size(), "entry", "entries") + ", " +
           count_of(passes, "pass", "passes") + ")";
}

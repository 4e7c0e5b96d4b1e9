// Placing a MIDI file's notes into slices, making patterns and a song of
// them, and the engine's image of the result.
#include "import_plan.h"

#include <algorithm>

namespace {

// Turns timed MIDI notes into engine patterns in three stages. place_notes walks notes and slices
// together and yields one shape per slice; plan_song folds equal shapes into shared patterns and
// chains them as song entries; engine_image builds that plan, has an engine load it and hands back
// what the engine saves. Notes lost in the first two stages are counted in the returned structs,
// not reported as errors, so a caller has to read those counts.
const int ENGINE_RATE = 8000;  // the image does not depend on the rate

// A note on its way into a pattern: its tick from the slice's start.
struct placed_note {
    uint32_t tick;
    int inst, vel;
};

// The same events, whatever the order of those that share a tick.
bool same_events(std::vector<dk_event> a, std::vector<dk_event> b)
{
    if (a.size() != b.size())
        return false;
    // Velocity is not part of the order, so events sharing tick and instrument could sort either
    // way; place_notes keeps one per such pair, which makes the sorted lists comparable.
    auto before = [](const dk_event &x, const dk_event &y) {
        return x.tick != y.tick ? x.tick < y.tick : x.inst < y.inst;
    };
    std::sort(a.begin(), a.end(), before);
    std::sort(b.begin(), b.end(), before);
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].tick != b[i].tick || a[i].inst != b[i].inst || a[i].vel != b[i].vel)
            return false;
    return true;
}

} // namespace

sliced_notes place_notes(const std::vector<kept_note> &kept, const std::vector<midi_slice> &slices,
                         uint64_t div, int scale, bool quantize)
{
    sliced_notes out;
    std::vector<std::vector<placed_note>> notes(slices.size());
    const uint64_t step = (uint64_t)(DK_PPQ / scale);
    size_t s = 0;
    for (const kept_note &k : kept) {
        const uint64_t t = k.time;
        // s moves forward only, so the notes must come sorted by time. Multiplying both sides out
        // instead of dividing keeps the slice's end exact; a note right on it goes to the next
        // slice.
        while (s < slices.size() && (slices[s].start + (uint64_t)slices[s].ticks) * div <= t * DK_PPQ)
            s++;
        if (s == slices.size()) {
            out.past++;
            continue;
        }
        // Adding half the divisor rounds to the nearest. With div 480, time 245 is tick 49;
        // quantized at scale 4 it is step 2, so tick 48.
        const uint64_t tick = quantize ? (2 * (uint64_t)scale * t + div) / (2 * div) * step
                                       : (2 * DK_PPQ * t + div) / (2 * div);
        uint64_t local = tick - slices[s].start;
        size_t target = s;
        // A time just inside the slice can round onto its end: with div 480, time 1919 becomes
        // tick 384, one past the last tick of a 384-tick slice starting at 0.
        if (local >= (uint64_t)slices[s].ticks) {
            target = (s + 1) % slices.size();
            local = 0;
        }
        notes[target].push_back({(uint32_t)local, k.inst, k.vel});
    }

    out.shapes.resize(slices.size());
    // Room for the longest pattern at scale 3, where a step is DK_PPQ / 3 ticks. One buffer serves
    // all slices.
    std::vector<uint8_t> taken((size_t)DK_NUM_INST * DK_MAX_PATTERN_STEPS * DK_PPQ / 3);
    for (size_t i = 0; i < slices.size(); i++) {
        const size_t ticks = (size_t)slices[i].ticks;
        std::vector<placed_note> here;
        for (const placed_note &p : notes[i]) {
            uint8_t &seen = taken[(size_t)p.inst * ticks + p.tick];
            if (seen) {
                out.merged++;
                continue;
            }
            seen = 1;
            here.push_back(p);
        }
        // Clears just the marks this slice set. It has to come before the cut below, or the marks
        // of dropped notes would carry over into later slices.
        for (const placed_note &p : here)
            taken[(size_t)p.inst * ticks + p.tick] = 0;
        if (here.size() > (size_t)DK_MAX_EVENTS) {
            out.dropped += (long)(here.size() - DK_MAX_EVENTS);
            here.resize(DK_MAX_EVENTS);
            out.full.push_back(i);
        }
        std::stable_sort(here.begin(), here.end(),
                         [](const placed_note &x, const placed_note &y) { return x.tick < y.tick; });
        out.shapes[i] = {slices[i].steps, scale, slices[i].beats, {}};
        for (const placed_note &p : here)
            out.shapes[i].events.push_back({(uint16_t)p.tick, (uint8_t)p.inst, (uint8_t)p.vel});
    }
    return out;
}

song_plan plan_song(const std::vector<image_pattern> &shapes)
{
    song_plan plan;
    for (size_t i = 0; i < shapes.size(); i++) {
        const image_pattern &sh = shapes[i];
        const long notes = (long)sh.events.size();
        // Once the song is full, it stays so: the rest is left out in order.
        if (!plan.no_entry.empty()) {
            plan.no_entry.push_back(i);
            plan.no_entry_notes += notes;
            continue;
        }
        // Without a match, id ends at patterns.size(), the index a new pattern will get. Scale is
        // not compared, as place_notes gives all its shapes the same one.
        size_t id = 0;
        while (id < plan.patterns.size() &&
               !(plan.patterns[id].length == sh.length && plan.patterns[id].beats == sh.beats &&
                 same_events(plan.patterns[id].events, sh.events)))
            id++;
        // A full pattern table does not end the song: later slices that match a stored pattern
        // still get in.
        if (id == plan.patterns.size() && plan.patterns.size() == DK_NUM_PATTERNS) {
            plan.no_pattern.push_back(i);
            plan.no_pattern_notes += notes;
            continue;
        }
        std::vector<song_entry> &entries = plan.entries;
        // An entry holds up to 16 repeats, so 18 equal slices in a row become one entry of 16 and
        // one of 2.
        if (!entries.empty() && entries.back().pattern == (int)id && entries.back().repeats < 16) {
            entries.back().repeats++;
        } else if (entries.size() < DK_MAX_SONG_ENTRIES) {
            entries.push_back({(int)id, 1});
        } else {
            plan.no_entry.push_back(i);
            plan.no_entry_notes += notes;
            continue;
        }
        // Stored after its entry is secured, so a slice left out of the song adds no unused
        // pattern.
        if (id == plan.patterns.size())
            plan.patterns.push_back(sh);
        plan.imported += notes;
    }
    return plan;
}

bool engine_image(const song_plan &plan, bool song_mode, int tempo, std::vector<uint8_t> &saved,
                  std::string &err)
{
    dk_engine *eng = dk_create(ENGINE_RATE);
    if (!eng) {
        err = "cannot create an engine (out of memory?)";
        return false;
    }
    const std::vector<uint8_t> image = build_image(plan.patterns, plan.entries, song_mode, tempo);
    bool loaded = dk_load(eng, image.data(), image.size()) == 1 &&
                  dk_song_length(eng) == (song_mode ? (int)plan.entries.size() : 0);
    for (size_t p = 0; loaded && p < plan.patterns.size(); p++) {
        const image_pattern &want = plan.patterns[p];
        int length, k, beats;
        loaded = dk_pattern_info(eng, (int)p, &length, &k, &beats) == (int)want.events.size() &&
                 length == want.length && k == want.scale && beats == want.beats;
    }
    if (loaded) {
        // The first call, without a buffer, gives the size; the second fills it.
        saved.resize(dk_save(eng, nullptr, 0));
        dk_save(eng, saved.data(), saved.size());
    } else {
        err = "internal error: the engine refused the built pattern";
    }
    dk_destroy(eng);
    return loaded;
}

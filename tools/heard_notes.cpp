// The notes of a render: the engine plays the passes in blocks of one tick,
// dk_render_hits says which drums each block started and in which frame,
// and a mirror of the engine's clock says where in which pass that frame
// lies. A block of one tick holds far fewer hits than the engine lists
// (every drum on every tick of a step, ratcheted, flammed and humanised
// into it, stays under 1024).
#include "heard_notes.h"

#include "commands.h"
#include "dk_engine.h"
#include "pass_clock.h"

#include <cmath>

bool hear_notes(const std::vector<uint8_t> &image, int bpm, bool fill,
                const std::vector<int> &pass_ticks, const std::vector<int> &pass_patterns,
                uint32_t note_ticks, long long max_notes, heard_notes &out, std::string &err)
{
    out = heard_notes();
    err.clear();
    const double rate = ((double)HEARD_FRAMES_PER_TICK * ((double)bpm * 96.0)) / 60.0;
    dk_engine *eng = dk_create(rate);
    if (!eng || !dk_load(eng, image.data(), image.size())) {
        dk_destroy(eng);
        err = "cannot create an engine (out of memory?)";
        return false;
    }
    dk_set_fill(eng, fill);
    dk_set_metronome(eng, 0);  // the clicks are not hits

    // Every frame up to the one in which the last pass would wrap into the
    // next, as render plays them.
    unsigned long long frames = pass_frames(bpm, rate, pass_ticks, 1, ~0ull) - 1;
    pass_clock clock(bpm, rate, pass_ticks);
    uint32_t pass_start = 0;
    long long last_at[DK_NUM_INST];
    for (long long &t : last_at)
        t = -1;
    static float buf[HEARD_FRAMES_PER_TICK];
    static dk_hit_info hits[DK_MAX_RENDER_HITS];
    dk_play(eng);
    while (frames && err.empty()) {
        const int n = frames < (unsigned long long)HEARD_FRAMES_PER_TICK ? (int)frames
                                                                      : HEARD_FRAMES_PER_TICK;
        dk_render(eng, buf, nullptr, n);
        const int count = dk_render_hits(eng, hits, DK_MAX_RENDER_HITS);
        if (count > DK_MAX_RENDER_HITS) {
            err = "internal error: more hits in one tick than the engine lists";
            break;
        }
        int h = 0;
        for (int f = 0; f < n; f++) {
            if (clock.step())
                pass_start += (uint32_t)pass_ticks[clock.pass - 1];
            const double last_tick = (double)(pass_ticks[clock.pass] - 1);
            for (; h < count && hits[h].frame == f; h++) {
                double t = std::floor(clock.pos - clock.inc / 2.0 + 0.5);
                t = t < 0.0 ? 0.0 : (t > last_tick ? last_tick : t);
                const uint32_t at = pass_start + (uint32_t)t;
                const int inst = hits[h].inst;
                if ((long long)at == last_at[inst]) {
                    out.merged++;
                    continue;
                }
                last_at[inst] = at;
                const int vel = hits[h].vel < 1 ? 1 : (hits[h].vel > 127 ? 127 : hits[h].vel);
                out.notes.push_back({at, at + note_ticks, dk_inst_gm_note[inst], vel});
            }
        }
        // The engine's playhead and pattern are the mirror's, and every hit
        // found its frame.
        if (h != count || dk_position(eng) != clock.pos ||
            dk_pattern(eng) != pass_patterns[clock.pass])
            err = "internal error: the engine's passes disagree with the song";
        if ((long long)out.notes.size() > max_notes) {
            out.too_many = true;
            err = "more than " + std::to_string(max_notes) + " notes";
        }
        frames -= (unsigned long long)n;
    }
    dk_destroy(eng);
    return err.empty();
}

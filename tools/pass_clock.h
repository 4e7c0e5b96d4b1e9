// The engine's loop clock, mirrored in the tool: where the playhead is after
// each rendered frame, and in which pass. The arithmetic is the engine's
// (one increment per call, one addition and one wrap test per frame, each
// pass wrapping at its own length), so its positions are the engine's to
// the bit.
#pragma once

#include <cstddef>
#include <vector>

struct pass_clock {
    double inc;    // ticks a frame: ((bpm * 96) / 60) / rate, as the engine has it
    const std::vector<int> *ticks;  // each pass's length in ticks, in order
    double pos = 0.0;  // the playhead after the last frame
    size_t pass = 0;   // the pass it is in (wrapping to 0 after the last)

    pass_clock(double bpm, double rate, const std::vector<int> &pass_ticks)
        : inc(((bpm * 96.0) / 60.0) / rate), ticks(&pass_ticks)
    {
    }

    // One frame; true when the playhead wrapped into the next pass in it.
    bool step()
    {
        pos = pos + inc;
        const double len = (double)(*ticks)[pass];
        if (pos < len)
            return false;
        pos = pos - len;
        if (++pass == ticks->size())
            pass = 0;
        return true;
    }
};

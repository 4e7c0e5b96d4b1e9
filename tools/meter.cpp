// The time signature a pattern is written with.
#include "meter.h"

namespace {

const int WHOLE_NOTE = 4 * DK_PPQ;  // engine ticks of a whole note

}  // namespace

midi_out_meter pattern_meter(const pattern_view &p)
{
    if (p.ticks % (p.beats * DK_PPQ) == 0)
        return {0, p.beats, 2};
    for (int power = 2; power <= 5; power++) {
        const int unit = WHOLE_NOTE >> power;
        if (p.ticks % unit == 0 && p.ticks / unit <= 255)
            return {0, p.ticks / unit, power};
    }
    return {0, p.beats, 2};
}

// Instrument names and colours shared by every host, and the General MIDI
// percussion map.
#include "engine_internal.h"

const char *const dk_inst_name[DK_NUM_INST] = {
    "KICK", "SNARE", "CL HAT", "OP HAT", "HI TOM",
    "MID TOM", "LOW TOM", "CLAP", "CRASH", "RIDE",
};

const uint32_t dk_inst_color[DK_NUM_INST] = {
    0xD2372B, 0xF2C230, 0x3DBB80, 0x2DB7BF, 0x9877D8,
    0x7381F0, 0x5B86E0, 0xF58C3A, 0xE65B9F, 0x94B83A,
};

// The note that stands for each instrument when a host sends drums out as
// MIDI; each maps back to its instrument through dk_gm_note_to_inst.
const int dk_inst_gm_note[DK_NUM_INST] = {36, 38, 42, 46, 50, 47, 43, 39, 49, 51};

// Notes 35..59 (General MIDI Level 1 percussion); -1 where no instrument fits.
static const int32_t gm_note_map[25] = {
    DK_KICK,       // 35 Acoustic Bass Drum
    DK_KICK,       // 36 Bass Drum 1
    DK_SNARE,      // 37 Side Stick
    DK_SNARE,      // 38 Acoustic Snare
    DK_CLAP,       // 39 Hand Clap
    DK_SNARE,      // 40 Electric Snare
    DK_LOW_TOM,    // 41 Low Floor Tom
    DK_CLOSED_HAT, // 42 Closed Hi-Hat
    DK_LOW_TOM,    // 43 High Floor Tom
    DK_CLOSED_HAT, // 44 Pedal Hi-Hat
    DK_MID_TOM,    // 45 Low Tom
    DK_OPEN_HAT,   // 46 Open Hi-Hat
    DK_MID_TOM,    // 47 Low-Mid Tom
    DK_HIGH_TOM,   // 48 Hi-Mid Tom
    DK_CRASH,      // 49 Crash Cymbal 1
    DK_HIGH_TOM,   // 50 High Tom
    DK_RIDE,       // 51 Ride Cymbal 1
    DK_CRASH,      // 52 Chinese Cymbal
    DK_RIDE,       // 53 Ride Bell
    -1,            // 54 Tambourine
    DK_CRASH,      // 55 Splash Cymbal
    -1,            // 56 Cowbell
    DK_CRASH,      // 57 Crash Cymbal 2
    -1,            // 58 Vibraslap
    DK_RIDE,       // 59 Ride Cymbal 2
};

int dk_gm_note_to_inst(int note)
{
    // Unsigned arithmetic: no overflow for any int, and notes below 35 wrap
    // to large values.
    uint32_t d = (uint32_t)note - 35u;
    if (d > 24u)
        return -1;
    return gm_note_map[d];
}

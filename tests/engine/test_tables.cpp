// Instrument names and colours, and the General MIDI percussion map.
#include "dk_engine.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// Pins the instrument tables and the note lookup to literal values, with rows in instrument index
// order. Incoming notes map many to one, while each instrument sends a single note. The last test
// joins both directions.
TEST(Tables, NamesAndColours)
{
    struct Row {
        const char *name;
        uint32_t color;
    };
    const Row rows[DK_NUM_INST] = {
        {"KICK", 0xD2372B},   {"SNARE", 0xF2C230},   {"CL HAT", 0x3DBB80}, {"OP HAT", 0x2DB7BF},
        {"HI TOM", 0x9877D8}, {"MID TOM", 0x7381F0}, {"LOW TOM", 0x5B86E0}, {"CLAP", 0xF58C3A},
        {"CRASH", 0xE65B9F},  {"RIDE", 0x94B83A},
    };
    for (int i = 0; i < DK_NUM_INST; i++) {
        ASSERT_NE(dk_inst_name[i], nullptr) << i;
        EXPECT_STREQ(dk_inst_name[i], rows[i].name) << i;
        EXPECT_EQ(dk_inst_color[i], rows[i].color) << i;
    }
}

TEST(Tables, GeneralMidiMap)
{
    // Notes 35..59 in order.
    const int inside[25] = {
        DK_KICK,     DK_KICK,    DK_SNARE,   DK_SNARE,   DK_CLAP,  DK_SNARE,      DK_LOW_TOM,
        DK_CLOSED_HAT, DK_LOW_TOM, DK_CLOSED_HAT, DK_MID_TOM, DK_OPEN_HAT, DK_MID_TOM, DK_HIGH_TOM,
        DK_CRASH,    DK_HIGH_TOM, DK_RIDE,   DK_CRASH,   DK_RIDE,  -1,            DK_CRASH,
        -1,          DK_CRASH,   -1,         DK_RIDE,
    };
    for (int note = 35; note <= 59; note++)
        EXPECT_EQ(dk_gm_note_to_inst(note), inside[note - 35]) << note;
    // Covers both neighbours of the range and the integer extremes. INT_MIN + 35 is the smallest
    // note from which 35 can be subtracted without overflow.
    for (int note : {34, 60, 0, -1, 127, INT_MIN, INT_MAX, INT_MIN + 35})
        EXPECT_EQ(dk_gm_note_to_inst(note), -1) << note;
}

TEST(Tables, OutgoingNotesMapBack)
{
    const int notes[DK_NUM_INST] = {36, 38, 42, 46, 50, 47, 43, 39, 49, 51};
    for (int i = 0; i < DK_NUM_INST; i++) {
        EXPECT_EQ(dk_inst_gm_note[i], notes[i]) << i;
        // Only this direction round-trips: notes 48 and 50 both give the high tom, which sends 50.
        EXPECT_EQ(dk_gm_note_to_inst(dk_inst_gm_note[i]), i) << i;
    }
}

}  // namespace

/* The General MIDI drum note that stands for each instrument when the loop is
 * sent out as MIDI (the export-midi command and the LV2 plugin's MIDI output).
 * Each note maps back to its instrument through dk_gm_note_to_inst. */
#ifndef DK_GM_NOTES_H
#define DK_GM_NOTES_H

#include "dk_engine.h"

/* Kick, snare, closed hat, open hat, high/mid/low tom, clap, crash, ride. */
static const int DK_INST_GM_NOTE[DK_NUM_INST] = {36, 38, 42, 46, 50, 47, 43, 39, 49, 51};

#endif /* DK_GM_NOTES_H */

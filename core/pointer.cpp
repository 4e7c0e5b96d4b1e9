// The pointer: touches on the picture and the mouse, on port 0. A press (a
// touch going down, or the mouse's left button) on a pad of the pads view
// hits its drum; on a cell of the sequencer's grid it works that step as the
// first player's A would there; anywhere else, and on the song page, it does
// nothing. Releases and moves do nothing. Nothing is drawn for the pointer.
//
// What RetroArch 1.14 delivers, as tried under X (input driver "x"): the
// mouse is the pointer's touch 0, its place given whether a button is down
// or not (and (0, 0) while it is outside the window), PRESSED while the left
// button is down, which the mouse's own LEFT tells at the same time; touches
// 1 and up stay at zero there, and a touch screen gives one index per
// finger. So the place always comes from the pointer, and touch 0 is down
// while the pointer or the mouse says so: a frontend that tells only one
// of them works the same.
//
// Mapping: a coordinate v in -0x7fff..0x7fff names the stretch from
// u = v + 0x7fff to u + 1 of the 0xfffe units across the picture (0x7fff is
// its far edge), which is where a frontend that truncates a position lands
// it (RetroArch: v = floor(p * 0xfffe / 640) - 0x7fff for the window pixel p
// of a 640-pixel window). The pixel touched is the one that stretch ends in,
// floor((u + 1) * 640 / 0xfffe), the far edge on the last column; rows the
// same with 480. That undoes RetroArch's truncation exactly for every pixel
// of a window at scale 1 and at every quarter scale up to 16 (a pixel of a
// window of another size may land on the column beside the one under it,
// as no value says which). A value beyond the range lies on the edge.
//
// Order and replays: the pointer is read after both joypads, and what it
// found acts after the buttons of the view (see input.cpp). Netplay shares
// only the joypads between the peers, and replays frames on each of them:
// while netplay runs the pointer is not read at all, its record is zero and
// it does nothing, so that no peer ever plays a touch the others never saw.
#include "core.h"
#include "libretro_api.h"
#include "session.h"

namespace {

constexpr int COORD_MAX = 0x7fff;        // the far edge; -COORD_MAX the near one
constexpr int COORD_SPAN = 2 * COORD_MAX;  // units across the picture

// Where a press at pixel (x, y) landed, on the picture of the view on
// screen: a pad, a grid cell, or nothing.
void land(Touches &t, int x, int y)
{
    if (shared.song_page.open)
        return;
    if (!shared.seq_mode) {
        const int inst = pad_at(x, y);
        if (inst >= 0)
            t.pads |= 1u << inst;
        return;
    }
    int row;
    const int step = cell_at(x, y, row);
    if (step < 0)
        return;
    t.row[t.cells] = row;
    t.step[t.cells++] = step;
}

}  // namespace

// Zero at load; the state holds it.
Pointer pointer;

int pointer_pixel(int value, int size)
{
    const int v = value < -COORD_MAX ? -COORD_MAX : value > COORD_MAX ? COORD_MAX : value;
    const int p = (v + COORD_MAX + 1) * size / COORD_SPAN;
    return p < size ? p : size - 1;
}

Touches pointer_step()
{
    Touches t = {};
    if (netplay_running()) {
        pointer = Pointer{};
        return t;
    }
    const bool mouse =
        input_state_cb(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_LEFT) != 0;
    for (int k = 0; k < MAX_TOUCHES; k++) {
        const unsigned index = (unsigned)k;
        const bool down =
            input_state_cb(0, RETRO_DEVICE_POINTER, index, RETRO_DEVICE_ID_POINTER_PRESSED) != 0 ||
            (k == 0 && mouse);
        const bool press = down && !pointer.held[k];
        pointer.held[k] = down;
        if (!press || !eng)
            continue;
        const int x = pointer_pixel(
            input_state_cb(0, RETRO_DEVICE_POINTER, index, RETRO_DEVICE_ID_POINTER_X), FB_W);
        const int y = pointer_pixel(
            input_state_cb(0, RETRO_DEVICE_POINTER, index, RETRO_DEVICE_ID_POINTER_Y), FB_H);
        land(t, x, y);
    }
    return t;
}

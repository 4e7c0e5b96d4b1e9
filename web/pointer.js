// The canvas's pointers (mouse, pen, touches) as the core's pointer device:
// each pointer that goes down on the canvas takes a free touch slot of the
// bridge's record and keeps it until it is let go; before every core frame
// the page writes each slot's place, in the core's coordinates, and whether
// it is down. The core does the hit testing. A press is also latched until
// the next core frame reads it, so a tap let go before that frame still
// reaches the core as down for one frame, at the place it went down.
'use strict';

const COORD_MAX = 0x7fff;   // the picture's far edge; -COORD_MAX the near one
const COORD_SPAN = 0xfffe;  // units across the picture

// The place `offset` CSS pixels into a canvas `size` CSS pixels across, as
// a frontend that truncates names it: whatever the canvas's CSS scale, the
// core finds the picture pixel under the pointer.
function pointerCoord(offset, size) {
  const v = Math.floor(offset * COORD_SPAN / size) - COORD_MAX;
  return Math.max(-COORD_MAX, Math.min(COORD_MAX, v));
}

// `record` is an Int32Array over the bridge's record: x, y, down for each
// of `count` slots, then the mouse's left button.
function createPointer(canvas, record, count) {
  const slots = Array.from({ length: count }, () => ({
    id: -1,          // the pointer holding the slot, -1: none
    mouse: false,
    x: 0, y: 0,
    down: false,     // held now
    latched: false,  // went down since the last core frame
  }));

  function place(slot, e) {
    const r = canvas.getBoundingClientRect();
    slot.x = pointerCoord(e.clientX - r.left, r.width);
    slot.y = pointerCoord(e.clientY - r.top, r.height);
  }

  const held = (e) => slots.find((s) => s.id === e.pointerId);

  function down(e) {
    if (e.pointerType === 'mouse' && e.button !== 0)
      return;
    e.preventDefault();
    // A slot whose tap the core has not read yet stays taken.
    const slot = held(e) || slots.find((s) => s.id < 0 && !s.latched);
    if (!slot)
      return;
    // Moves and the release outside the canvas still come here; a pointer
    // that cannot be captured (one the page made up) plays all the same.
    try {
      canvas.setPointerCapture(e.pointerId);
    } catch (err) {
      // released with its pointerup
    }
    slot.id = e.pointerId;
    slot.mouse = e.pointerType === 'mouse';
    place(slot, e);
    slot.down = slot.latched = true;
  }

  function move(e) {
    const slot = held(e);
    if (slot)
      place(slot, e);
  }

  function up(e) {
    const slot = held(e);
    if (!slot)
      return;
    slot.id = -1;
    slot.down = false;
  }

  canvas.addEventListener('pointerdown', down);
  canvas.addEventListener('pointermove', move);
  canvas.addEventListener('pointerup', up);
  canvas.addEventListener('pointercancel', up);
  canvas.addEventListener('lostpointercapture', up);
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());

  return {
    // Before each core frame.
    write() {
      for (let i = 0; i < count; i++) {
        const s = slots[i];
        record[i * 3] = s.x;
        record[i * 3 + 1] = s.y;
        record[i * 3 + 2] = s.down || s.latched ? 1 : 0;
        s.latched = false;
      }
      record[count * 3] = slots[0].mouse && record[2] ? 1 : 0;
    },
  };
}

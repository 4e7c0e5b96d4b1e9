// Web MIDI: the page as the core's MIDI interface. Access is asked for only
// when the player presses the MIDI button (browsers ask the user then);
// where the browser has no Web MIDI, or the user says no, the page says so
// and plays on without it. Messages from the chosen input (all inputs by
// default) go whole into the bridge's input ring, which the core reads at
// the start of the next frame; after each frame the bytes the core wrote go
// to the chosen output, message by message, each with the time of its first
// byte within the frame added to the moment the frame ran.
'use strict';

const ALL_INPUTS = '*';
const NO_OUTPUT = '';
const STATUS = 0x80;  // a status byte starts a message (the core sends no running status)

function createMidi(mod, say) {
  const button = document.getElementById('midi');
  const inputSelect = document.getElementById('midi-in');
  const outputSelect = document.getElementById('midi-out');
  const ringSize = mod._web_midi_in_size();
  const ring = new Uint8Array(mod.HEAPU8.buffer, mod._web_midi_in(), ringSize);
  const ringPos = new Int32Array(mod.HEAPU8.buffer, mod._web_midi_in_pos(), 2);
  const outSize = mod._web_midi_out_size();
  const outBytes = new Uint8Array(mod.HEAPU8.buffer, mod._web_midi_out(), outSize);
  const outAt = new Int32Array(mod.HEAPU8.buffer, mod._web_midi_out_at(), outSize);
  let access = null;
  let output = null;
  let dropped = 0;  // input messages that found the ring full

  // A whole message or nothing: the core's parser never sees half of one.
  function receive(e) {
    const data = e.data;
    let write = ringPos[0];
    const used = (write - ringPos[1] + ringSize) % ringSize;
    if (used + data.length >= ringSize) {
      dropped++;
      return;
    }
    for (let i = 0; i < data.length; i++) {
      ring[write] = data[i];
      write = (write + 1) % ringSize;
    }
    ringPos[0] = write;
  }

  function fill(select, ports, first) {
    const chosen = select.value;
    select.replaceChildren(new Option(first[1], first[0]));
    for (const port of ports.values())
      select.add(new Option(port.name || port.id, port.id));
    select.value = [...select.options].some((o) => o.value === chosen) ? chosen : first[0];
  }

  // The selects' choices into listeners and the bridge's two switches.
  function connect() {
    fill(inputSelect, access.inputs, [ALL_INPUTS, 'All inputs']);
    fill(outputSelect, access.outputs, [NO_OUTPUT, 'No output']);
    let listening = 0;
    for (const input of access.inputs.values()) {
      const on = inputSelect.value === ALL_INPUTS || inputSelect.value === input.id;
      input.onmidimessage = on ? receive : null;
      listening += on ? 1 : 0;
    }
    output = access.outputs.get(outputSelect.value) || null;
    mod._web_midi_ports(listening > 0 ? 1 : 0, output ? 1 : 0);
  }

  async function ask() {
    button.blur();
    if (access)
      return;
    if (typeof navigator.requestMIDIAccess !== 'function') {
      say('This browser has no Web MIDI: the drum kit plays without MIDI.', true);
      return;
    }
    try {
      access = await navigator.requestMIDIAccess({ sysex: false });
    } catch (err) {
      say(`MIDI was not allowed (${err.name || err.message}): the drum kit plays without it.`, true);
      return;
    }
    access.onstatechange = connect;
    inputSelect.hidden = outputSelect.hidden = false;
    inputSelect.addEventListener('change', () => { inputSelect.blur(); connect(); });
    outputSelect.addEventListener('change', () => { outputSelect.blur(); connect(); });
    connect();
    say(`MIDI on: ${access.inputs.size} input(s), ${access.outputs.size} output(s). ` +
        'Drum notes in play the pads; pick an output for every hit to go out.', false);
  }

  button.addEventListener('click', () => { ask(); });

  return {
    get dropped() { return dropped; },
    // After each core frame that ran at `now` (performance.now()).
    send(now) {
      const n = mod._web_midi_out_count();
      if (!output || n === 0)
        return;
      let start = 0;
      for (let i = 1; i <= n; i++) {
        if (i < n && outBytes[i] < STATUS)
          continue;
        try {
          output.send(outBytes.slice(start, i), now + outAt[start] / 1000);
        } catch (err) {
          console.warn('drumkit: a MIDI message was not sent', err);
        }
        start = i;
      }
    },
  };
}

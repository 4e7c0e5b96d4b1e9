// The page: a small libretro frontend around the drum kit core compiled to
// WebAssembly. It starts the core with its save directory in IndexedDB, runs
// exactly 60 core frames per second from the display's animation frames,
// draws each picture into the canvas and streams the sound to an audio
// worklet. Keyboard keys and standard-mapping game controllers become the
// core's joypad buttons; a key pressed counts as held for at least one core
// frame, however soon it is let go. The mouse and touches on the canvas are
// the core's pointer (pointer.js), Web MIDI its MIDI port (midi.js), and its
// save state is kept in IndexedDB so that a reload resumes (state.js;
// ?fresh in the address starts from the pattern file alone). Nothing is
// allocated per frame: the picture, the sound, the pointer, MIDI and the
// pattern image are read through views made once over the module's memory,
// which has a fixed size (a MIDI message sent is the one small copy).
'use strict';

const FB_W = 640, FB_H = 480;
const SAMPLE_RATE = 44100;
const FRAME_MS = 1000 / 60;
const MAX_CATCH_UP_MS = 250;   // after a stall, later time is skipped, not replayed
// A frame may run up to this early and is paid back from the next interval,
// so a 60 Hz display's jitter does not turn into frames run in pairs; over
// time the rate stays exactly 60 a second.
const EARLY_MS = 2;
const AUDIO_BUFFERS = 16;      // buffers in flight between the page and the worklet
const AUDIO_SAMPLES = 735 * 2; // one core frame of interleaved stereo
const PATTERN_FILE = 'tindermoss-drumkit.dat';
const TIMING_SLOTS = 1024;

// Joypad button ids of the core's controller.
const B = 0, Y = 1, SELECT = 2, START = 3, UP = 4, DOWN = 5, LEFT = 6, RIGHT = 7,
      A = 8, X = 9, L = 10, R = 11, L2 = 12, R2 = 13, L3 = 14, R3 = 15;
const BUTTON_NAMES = ['B', 'Y', 'SELECT', 'START', 'UP', 'DOWN', 'LEFT', 'RIGHT',
                      'A', 'X', 'L', 'R', 'L2', 'R2', 'L3', 'R3'];

// The keyboard map of ./play: KeyboardEvent.code, the key's label, the button.
const KEYS = [
  ['KeyZ', 'Z', B], ['KeyX', 'X', A], ['KeyA', 'A', Y], ['KeyS', 'S', X],
  ['ArrowUp', '\u2191', UP], ['ArrowLeft', '\u2190', LEFT],
  ['ArrowDown', '\u2193', DOWN], ['ArrowRight', '\u2192', RIGHT],
  ['KeyE', 'E', L2], ['KeyD', 'D', L3], ['KeyC', 'C', R3], ['KeyQ', 'Q', L], ['KeyW', 'W', R],
  ['KeyR', 'R', R2], ['Enter', 'Enter', START], ['ShiftRight', 'Right Shift', SELECT],
];
const KEY_BUTTON = new Map(KEYS.map(([code, , button]) => [code, button]));

// Gamepad API standard mapping, button index -> the core's button.
const PAD_BUTTON = [B, A, Y, X, L, R, L2, R2, SELECT, START, L3, R3, UP, DOWN, LEFT, RIGHT];

const params = new URLSearchParams(location.search);
const canvas = document.getElementById('canvas');
const ctx2d = canvas.getContext('2d', { alpha: false });
const startButton = document.getElementById('start');
const debugBox = document.getElementById('debug');
const message = document.getElementById('message');

// Exposed for the debug overlay, the browser tests and the measurements.
const state = window.drumkit = {
  frames: 0,            // core frames run
  draws: 0,             // pictures drawn
  underruns: 0,         // audio underruns reported by the worklet
  audioDropped: 0,      // core frames whose sound found no free buffer
  analyser: null,       // AnalyserNode fed by the worklet's output
  audioContext: null,
  started: false,
  onDraw: null,         // called after each drawn picture with the frame count
  frameCost: new Float64Array(TIMING_SLOTS),  // ms of core frames + drawing per animation frame
  drawCost: new Float64Array(TIMING_SLOTS),   // ms of the drawing alone
  frameRuns: new Uint8Array(TIMING_SLOTS),    // core frames in that animation frame
  timingCount: 0,
  storedRevision: 0,    // pattern revision last copied to IndexedDB
  readyAt: 0,           // performance.now() when the page was ready to start
};

let mod = null;
let picture = null;          // ImageData over the module's RGBA picture
let audioView = null;        // Float32Array over the module's sound buffer
let keyButtons = 0;           // buttons whose keys are down
let keyPresses = 0;           // buttons pressed since the last core frame
let padsConnected = 0;
let syncedRevision = 0;
let syncing = false;
let workletNode = null;
const audioPool = [];
let pointer = null;
let midi = null;
let keeper = null;

// ---- key map beside the canvas -----------------------------------------------------

function showKeyMap() {
  const body = document.querySelector('#keys tbody');
  const n = mod._web_descriptor_count();
  for (let i = 0; i < n; i++) {
    const button = mod._web_descriptor_id(i);
    const key = KEYS.find((k) => k[2] === button);
    if (!key)
      continue;
    const row = body.insertRow();
    row.insertCell().textContent = BUTTON_NAMES[button];
    const kbd = document.createElement('kbd');
    kbd.textContent = key[1];
    row.insertCell().appendChild(kbd);
    row.insertCell().textContent = mod.UTF8ToString(mod._web_descriptor_text(i));
  }
}

// Integer scale factors while they fit the window; smaller windows get a
// fractional fit instead of a cut-off picture.
function fitCanvas() {
  const room = Math.min((window.innerWidth - 32) / FB_W, (window.innerHeight - 32) / FB_H);
  const scale = room >= 1 ? Math.floor(room) : Math.max(room, 0.25);
  canvas.style.width = `${FB_W * scale}px`;
  canvas.style.height = `${FB_H * scale}px`;
}

// ---- persistence ---------------------------------------------------------------------

function syncSaves(populate) {
  return new Promise((resolve, reject) =>
    mod.FS.syncfs(populate, (err) => (err ? reject(err) : resolve())));
}

// The core writes its pattern file by itself; whenever it reports a new
// saved revision, the save directory is copied to IndexedDB.
function keepSaves() {
  const revision = mod._web_saved_revision();
  if (revision === syncedRevision || syncing)
    return;
  syncing = true;
  mod.FS.syncfs(false, (err) => {
    syncing = false;
    if (err)
      console.error('drumkit: could not store the pattern in the browser', err);
    else
      syncedRevision = state.storedRevision = revision;
  });
}

function say(text, isError) {
  message.textContent = text;
  message.className = isError ? 'error' : '';
}

function downloadPattern() {
  const n = mod._web_save_image();
  if (n <= 0) {
    say('The pattern could not be saved.', true);
    return;
  }
  const ptr = mod._web_image();
  const bytes = mod.HEAPU8.slice(ptr, ptr + n);
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = PATTERN_FILE;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  say(`Downloaded ${PATTERN_FILE} (${n} bytes).`, false);
}

// Why the core would turn an image down, in the words drumkit uses.
function rejection(bytes) {
  if (bytes.length < 11)
    return `not a pattern file (${bytes.length} bytes; a pattern image has at least 11)`;
  if (bytes[0] !== 0x54 || bytes[1] !== 0x4d || bytes[2] !== 0x44 || bytes[3] !== 0x4b)
    return 'not a pattern file (no TMDK magic)';
  const version = bytes[4] | (bytes[5] << 8);
  return `unsupported pattern version ${version} (1 and 2 are read)`;
}

async function loadPattern(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const capacity = mod._web_image_capacity();
  const n = Math.min(bytes.length, capacity);
  mod.HEAPU8.set(bytes.subarray(0, n), mod._web_image());
  if (!mod._web_load_image(n)) {
    say(`${file.name} was not loaded: ${rejection(bytes)}. The pattern is unchanged.`, true);
    return;
  }
  const cut = bytes.length > capacity ? ` (only the first ${capacity} bytes are read)` : '';
  say(`Loaded ${file.name}${cut}.`, false);
}

// ---- input ------------------------------------------------------------------------

// Keys with Ctrl, Alt or Meta stay the browser's (Ctrl+R reloads); a key
// let go always releases its button. A press is also latched until the next
// core frame reads it, so a key pressed and let go between two frames (a
// fast tap, or a display that stalled) still reaches the core as held for
// one frame.
function onKey(e, down) {
  const button = KEY_BUTTON.get(e.code);
  if (button === undefined || e.target instanceof HTMLInputElement)
    return;
  if (!down) {
    keyButtons &= ~(1 << button);
    return;
  }
  if (e.ctrlKey || e.altKey || e.metaKey)
    return;
  e.preventDefault();
  keyButtons |= 1 << button;
  keyPresses |= 1 << button;
}

function padButtons() {
  if (!padsConnected)
    return 0;
  let bits = 0;
  for (const pad of navigator.getGamepads()) {
    if (!pad || pad.mapping !== 'standard')
      continue;
    const n = Math.min(pad.buttons.length, PAD_BUTTON.length);
    for (let i = 0; i < n; i++)
      if (pad.buttons[i].pressed)
        bits |= 1 << PAD_BUTTON[i];
  }
  return bits;
}

// ---- frame loop ----------------------------------------------------------------------

// Game controllers are read once per core frame: the Gamepad API reports
// only the present state, with no events to latch.
function runFrame() {
  const held = keyButtons | keyPresses | padButtons();
  keyPresses = 0;
  pointer.write();
  const ran = performance.now();
  mod._web_run(held);
  state.frames++;
  midi.send(ran);
  const frames = mod._web_audio_frames();
  if (!workletNode || frames * 2 !== AUDIO_SAMPLES)
    return;
  const buf = audioPool.pop();
  if (!buf) {
    state.audioDropped++;
    return;
  }
  buf.set(audioView);
  workletNode.port.postMessage(buf, [buf.buffer]);
}

function draw() {
  ctx2d.putImageData(picture, 0, 0);
  state.draws++;
  if (state.onDraw)
    state.onDraw(state.frames);
}

let last = 0;
let pending = 0;

function tick(now) {
  requestAnimationFrame(tick);
  pending += Math.min(now - last, MAX_CATCH_UP_MS);
  last = now;
  if (pending < FRAME_MS - EARLY_MS)
    return;
  const t0 = performance.now();
  let runs = 0;
  while (pending >= FRAME_MS - EARLY_MS) {
    pending -= FRAME_MS;
    runFrame();
    runs++;
  }
  const t1 = performance.now();
  draw();
  const t2 = performance.now();
  const slot = state.timingCount++ % TIMING_SLOTS;
  state.frameCost[slot] = t2 - t0;
  state.drawCost[slot] = t2 - t1;
  state.frameRuns[slot] = runs;
  keepSaves();
  keeper.tick(t2);
  if (!debugBox.hidden && state.frames % 15 < runs)
    showDebug();
}

function showDebug() {
  const ac = state.audioContext;
  debugBox.textContent =
    `frames ${state.frames}\n` +
    `underruns ${state.underruns}\n` +
    `audio dropped ${state.audioDropped}\n` +
    `MIDI in dropped ${midi.dropped}\n` +
    `cost ${state.frameCost[(state.timingCount - 1) % TIMING_SLOTS].toFixed(2)} ms\n` +
    `audio ${ac ? `${ac.sampleRate} Hz, ${ac.state}` : 'off'}`;
}

// ---- audio ---------------------------------------------------------------------------

async function startAudio() {
  const ac = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'interactive' });
  state.audioContext = ac;
  await ac.audioWorklet.addModule('audio.js');
  const node = new AudioWorkletNode(ac, 'drumkit-output', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
  });
  node.port.onmessage = (e) => {
    if (typeof e.data === 'number')
      state.underruns = e.data;
    else
      audioPool.push(e.data);
  };
  const analyser = ac.createAnalyser();
  analyser.fftSize = 2048;
  node.connect(analyser);
  node.connect(ac.destination);
  state.analyser = analyser;
  for (let i = 0; i < AUDIO_BUFFERS; i++)
    audioPool.push(new Float32Array(AUDIO_SAMPLES));
  workletNode = node;
  if (ac.state !== 'running')
    await ac.resume();
}

// Browsers let sound start only after a gesture: the first key or click
// starts the frame loop and the audio together.
function start() {
  if (state.started)
    return;
  state.started = true;
  startButton.hidden = true;
  startAudio().catch((err) => {
    console.error('drumkit: no sound', err);
    say('Sound could not be started in this browser.', true);
  });
  runFrame();
  draw();
  last = performance.now();
  requestAnimationFrame(tick);
}

// ---- start-up --------------------------------------------------------------------

// The stored state, before the first frame.
async function resume() {
  let how;
  try {
    how = await keeper.restore(params.has('fresh'));
  } catch (err) {
    console.error('drumkit: the stored state could not be read', err);
    how = 'none';
  }
  state.resumed = how;
  if (how === 'restored')
    say('Resumed where the page was left.', false);
  else if (how === 'refused')
    say('The stored state was not taken (from another version, or damaged); ' +
        'starting from the saved pattern.', true);
}

async function boot() {
  mod = await createDrumkit({
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  });
  const IDBFS = mod.FS.filesystems.IDBFS;
  mod.FS.mkdir('/save');
  mod.FS.mount(IDBFS, {}, '/save');
  try {
    await syncSaves(true);
  } catch (err) {
    console.error('drumkit: the saved pattern could not be read', err);
  }
  if (!mod._web_start()) {
    say('The drum kit did not start.', true);
    return;
  }
  syncedRevision = state.storedRevision = mod._web_saved_revision();
  pointer = createPointer(canvas, new Int32Array(mod.HEAPU8.buffer, mod._web_pointer(),
                                                 mod._web_pointer_touches() * 3 + 1),
                          mod._web_pointer_touches());
  midi = createMidi(mod, say);
  keeper = createStateKeeper(mod, () => state.frames);
  state.stateInfo = keeper.info;
  await resume();
  const pic = mod._web_picture();
  picture = new ImageData(new Uint8ClampedArray(mod.HEAPU8.buffer, pic, FB_W * FB_H * 4), FB_W, FB_H);
  audioView = new Float32Array(mod.HEAPU8.buffer, mod._web_audio(), AUDIO_SAMPLES);
  showKeyMap();
  fitCanvas();
  window.addEventListener('resize', fitCanvas);
  debugBox.hidden = !params.has('debug');

  window.addEventListener('keydown', (e) => {
    if (!state.started && !e.repeat && !(e.ctrlKey || e.altKey || e.metaKey))
      start();
    onKey(e, true);
  });
  window.addEventListener('keyup', (e) => onKey(e, false));
  window.addEventListener('blur', () => { keyButtons = 0; });
  window.addEventListener('gamepadconnected', () => { padsConnected++; });
  window.addEventListener('gamepaddisconnected', () => { padsConnected = Math.max(0, padsConnected - 1); });
  // Any click on the page starts it, the file buttons included, so that a
  // pattern loaded first is saved like any other change.
  window.addEventListener('pointerdown', start);
  startButton.addEventListener('click', start);
  document.getElementById('download').addEventListener('click', (e) => {
    e.currentTarget.blur();
    downloadPattern();
  });
  const input = document.getElementById('load');
  input.addEventListener('change', () => {
    const file = input.files[0];
    input.value = '';
    input.blur();
    if (file)
      loadPattern(file).catch((err) => say(`${file.name} could not be read: ${err.message}`, true));
  });
  // A change not written yet goes to the save directory and to IndexedDB
  // when the page is left (the copy to IndexedDB is best effort there).
  window.addEventListener('pagehide', () => {
    mod._web_flush();
    keepSaves();
    keeper.store();
  });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden')
      keeper.store();
  });
  startButton.textContent = 'Click or press a key to start';
  state.readyAt = performance.now();
  state.ready = true;
}

startButton.textContent = 'Loading\u2026';
boot().catch((err) => {
  console.error(err);
  say(`The drum kit could not be loaded: ${err.message}`, true);
});

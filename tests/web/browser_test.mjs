// The drum kit page in headless Chromium: the core's picture, keys, sound,
// the pattern kept in IndexedDB, and the pattern file's download and upload.
// Reference pictures come from the native core (web_frame_dump), pattern
// files from drumkit. Usage (tests/web/run sets it up):
//   node browser_test.mjs SITE_DIR NATIVE_BUILD_DIR [SCREENSHOT_DIR]
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [site, nativeBuild, shotDir] = process.argv.slice(2);
if (!site || !nativeBuild)
  throw new Error('usage: node browser_test.mjs SITE_DIR NATIVE_BUILD_DIR [SCREENSHOT_DIR]');
const W = 640, H = 480;
const BTN = { B: 0, R2: 13, A: 8, L: 10 };
const KICK_PAD = { x: 438, y: 330, w: 96, h: 64 };   // pads view, kick
const HEADER = { x: 0, y: 0, w: 620, h: 44 };        // left of the level meter
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'drumkit-web-'));

// ---- native references -------------------------------------------------------------

function reference(name, frames, script, saveDir) {
  const out = path.join(work, `${name}.rgba`);
  const args = [out, String(frames)];
  if (saveDir)
    args.push('--save-dir', saveDir);
  for (const [frame, button] of script)
    args.push(`${frame}:${button}`);
  execFileSync(path.join(nativeBuild, 'web_frame_dump'), args);
  return new Uint8Array(fs.readFileSync(out));
}

function region(pixels, { x, y, w, h }) {
  const out = new Uint8Array(w * h * 4);
  for (let r = 0; r < h; r++)
    out.set(pixels.subarray(((y + r) * W + x) * 4, ((y + r) * W + x + w) * 4), r * w * 4);
  return out;
}

// Pixel-exact comparison with a short report of the first difference.
function samePixels(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}: size`);
  const n = actual.findIndex((v, i) => v !== expected[i]);
  const diff = n < 0 ? 'none' :
    `byte ${n} (pixel ${Math.floor(n / 4)}): ${actual[n]} instead of ${expected[n]}`;
  assert.equal(diff, 'none', `${what}: first difference`);
}

function equalBytes(a, b) {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

// A two-bar groove as a Standard MIDI File (format 0, 96 ticks per quarter,
// 100 BPM): kick on the beats, snare on 2 and 4, on the GM drum channel.
function grooveMidi() {
  const ev = [0x00, 0xff, 0x51, 0x03, 0x09, 0x27, 0xc0];
  let last = 0;
  const note = (tick, key, on) => {
    let d = tick - last;
    last = tick;
    const vlq = [d & 0x7f];
    while ((d >>= 7) > 0)
      vlq.unshift((d & 0x7f) | 0x80);
    ev.push(...vlq, on ? 0x99 : 0x89, key, on ? 100 : 0);
  };
  for (let beat = 0; beat < 8; beat++) {
    const keys = beat % 2 ? [36, 38] : [36];
    for (const k of keys)
      note(beat * 96, k, true);
    for (const k of keys)
      note(beat * 96 + 24, k, false);
  }
  ev.push(0x00, 0xff, 0x2f, 0x00);
  const u32 = (n) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
  return Buffer.from([
    0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
    0x4d, 0x54, 0x72, 0x6b, ...u32(ev.length), ...ev]);
}

// ---- server, browser, page helpers ----------------------------------------------------

let server, browser, page, origin;

function startServer() {
  return new Promise((resolve, reject) => {
    server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', site],
                   { stdio: ['ignore', 'pipe', 'ignore'] });
    server.on('error', reject);
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const m = /port (\d+)/.exec(text);
      if (m)
        resolve(`http://127.0.0.1:${m[1]}`);
    });
  });
}

async function openPage(query = '') {
  await page.goto(`${origin}/${query}`, { waitUntil: 'load' });
  await page.waitForFunction(() => window.drumkit && window.drumkit.ready, { timeout: 10000 });
  // Every drawn picture can be captured in full or in part from the canvas.
  await page.evaluate(() => {
    const c = document.getElementById('canvas').getContext('2d');
    window.captures = [];
    window.want = null;
    drumkit.onDraw = (frame) => {
      const w = window.want;
      if (!w || window.captures.length >= w.count)
        return;
      const data = c.getImageData(w.x, w.y, w.w, w.h).data;
      window.captures.push({ frame, data: Array.from(data) });
    };
  });
}

// Captures the given canvas region in the next `count` drawn pictures while
// `action` runs.
async function capture(area, count, action) {
  await page.evaluate((a, n) => { window.captures = []; window.want = { ...a, count: n }; }, area, count);
  await action();
  await page.waitForFunction((n) => window.captures.length >= n, { timeout: 10000 }, count);
  const caps = await page.evaluate(() => window.captures);
  return caps.map((c) => ({ frame: c.frame, data: Uint8Array.from(c.data) }));
}

async function canvasPixels() {
  const data = await page.evaluate(() =>
    Array.from(document.getElementById('canvas').getContext('2d').getImageData(0, 0, 640, 480).data));
  return Uint8Array.from(data);
}

async function framesPass(n) {
  const start = await page.evaluate(() => drumkit.frames);
  await page.waitForFunction((s, k) => drumkit.frames >= s + k, { timeout: 10000 }, start, n);
}

async function tap(key) {
  await page.keyboard.down(key);
  await framesPass(3);
  await page.keyboard.up(key);
  await framesPass(2);
}

async function savedPattern() {
  for (const f of fs.readdirSync(downloads))
    fs.rmSync(path.join(downloads, f));
  await page.click('#download');
  // Chromium may show the file under its name before its bytes are in it:
  // wait until no partial download is left and the file holds at least a
  // pattern image's 11 bytes.
  const file = path.join(downloads, 'tindermoss-drumkit.dat');
  const complete = () => fs.existsSync(file) && fs.statSync(file).size >= 11 &&
    !fs.readdirSync(downloads).some((f) => f.endsWith('.crdownload'));
  for (let i = 0; i < 100 && !complete(); i++)
    await new Promise((r) => setTimeout(r, 50));
  assert.ok(complete(), 'the download arrived');
  return new Uint8Array(fs.readFileSync(file));
}

async function upload(file) {
  const before = await page.evaluate(() => document.getElementById('message').textContent);
  const input = await page.$('#load');
  await input.uploadFile(file);
  await page.waitForFunction((b) => document.getElementById('message').textContent !== b,
                             { timeout: 5000 }, before);
  return page.evaluate(() => {
    const m = document.getElementById('message');
    return { text: m.textContent, error: m.classList.contains('error') };
  });
}

const downloads = path.join(work, 'downloads');

before(async () => {
  fs.mkdirSync(downloads);
  origin = await startServer();
  browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    userDataDir: path.join(work, 'profile'),
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--autoplay-policy=no-user-gesture-required'],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1060, height: 540 });
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
});

// Screenshots of both views with the last loaded pattern playing, the
// sequencer's with the kit page open.
async function screenshots() {
  await page.setViewport({ width: 1060, height: 600 });   // the whole key table
  await page.evaluate(() => {
    document.getElementById('debug').hidden = true;
    window.scrollTo(0, 0);
  });
  await tap('KeyQ');
  await framesPass(90);
  await page.screenshot({ path: path.join(shotDir, 'web-pads.png') });
  await tap('KeyR');
  await framesPass(30);
  // The kit page of the cursor row's drum, open while D (L3) is held.
  await page.keyboard.down('KeyD');
  await framesPass(5);
  await page.screenshot({ path: path.join(shotDir, 'web-sequencer.png') });
  await page.keyboard.up('KeyD');
}

after(async () => {
  if (shotDir && page)
    await screenshots();
  if (browser)
    await browser.close();
  if (server)
    server.kill();
  fs.rmSync(work, { recursive: true, force: true });
});

// ---- the tests ------------------------------------------------------------------------

test('the first picture is the core\'s boot picture, pixel for pixel', async () => {
  const requests = [];
  const record = (r) => requests.push(r.url());
  page.on('request', record);
  await openPage();
  page.off('request', record);
  const foreign = requests.filter((u) => !u.startsWith(`${origin}/`) && !u.startsWith('data:'));
  assert.deepEqual(foreign, [], 'everything comes from the page\'s own server');
  assert.ok(requests.some((u) => u.endsWith('/drumkit.wasm')), requests.join(' '));

  const boot = reference('boot', 1, []);
  const [first] = await capture({ x: 0, y: 0, w: W, h: H }, 1, () => page.click('#start'));
  assert.equal(first.frame, 1);
  samePixels(first.data, boot, 'first picture');
});

test('a kick key flashes the kick pad and the sound reaches the audio worklet', async () => {
  await page.waitForFunction(() => drumkit.analyser && drumkit.audioContext.state === 'running',
                             { timeout: 10000 });
  // The analyser is polled in the page from now on; before the kick it hears silence.
  await page.evaluate(() => {
    const buf = new Float32Array(drumkit.analyser.fftSize);
    window.peak = 0;
    window.peakTimer = setInterval(() => {
      drumkit.analyser.getFloatTimeDomainData(buf);
      for (const v of buf)
        window.peak = Math.max(window.peak, Math.abs(v));
    }, 5);
  });
  await framesPass(10);
  assert.equal(await page.evaluate(() => window.peak), 0, 'silence before the kick');

  const idle = region(reference('boot', 1, []), KICK_PAD);
  // The pad in the first frames of its flash (a display frame can hold more
  // than one core frame when the machine is busy).
  const flashes = [0, 1, 2, 3].map((k) =>
    region(reference(`kick${k}`, 2 + k, [[2, BTN.B]]), KICK_PAD));
  const caps = await capture(KICK_PAD, 16, () => tap('KeyZ'));
  const lit = caps.find((c) => !equalBytes(c.data, idle));
  assert.ok(lit, 'the kick pad lit up');
  assert.ok(flashes.some((f) => equalBytes(f, lit.data)),
            'the lit pad is one of the core\'s first flash pictures');
  assert.ok(!equalBytes(flashes[0], flashes[1]), 'the flash fades frame by frame');
  samePixels(caps[caps.length - 1].data, idle, 'the pad after the flash');

  await page.waitForFunction(() => window.peak > 0.05, { timeout: 3000 });
  await page.evaluate(() => clearInterval(window.peakTimer));
});

test('the play key shows PLAY in the header; pressed again, STOP', async () => {
  const stopped = region(reference('boot', 1, []), HEADER);
  const playing = region(reference('play', 2, [[2, BTN.L]]), HEADER);
  let caps = await capture(HEADER, 4, () => tap('KeyQ'));
  samePixels(caps[caps.length - 1].data, playing, 'header while playing');
  caps = await capture(HEADER, 4, () => tap('KeyQ'));
  samePixels(caps[caps.length - 1].data, stopped, 'header after stopping');
});

test('a key pressed and released between two frames still counts', async () => {
  // Both key events in one task: no animation frame, so no core frame, can
  // run between them. The press is held for the next frame all the same.
  const tapNow = () => page.evaluate(() => {
    for (const type of ['keydown', 'keyup'])
      window.dispatchEvent(new KeyboardEvent(type, { code: 'KeyQ', key: 'q' }));
  });
  const playing = region(reference('play', 2, [[2, BTN.L]]), HEADER);
  const stopped = region(reference('boot', 1, []), HEADER);
  let caps = await capture(HEADER, 4, tapNow);
  samePixels(caps[caps.length - 1].data, playing, 'header after a 0 ms tap of Q');
  caps = await capture(HEADER, 4, tapNow);
  samePixels(caps[caps.length - 1].data, stopped, 'header after a second 0 ms tap');
});

test('a standard-mapping game controller works the same buttons', async () => {
  // A stand-in controller: the page reads it through navigator.getGamepads.
  await page.evaluate(() => {
    const pad = { mapping: 'standard', buttons: Array.from({ length: 17 }, () => ({ pressed: false })) };
    navigator.getGamepads = () => [pad];
    window.padButton = (i, down) => { pad.buttons[i].pressed = down; };
    window.dispatchEvent(new Event('gamepadconnected'));
  });
  const press = async (i) => {
    await page.evaluate((b) => window.padButton(b, true), i);
    await framesPass(3);
    await page.evaluate((b) => window.padButton(b, false), i);
    await framesPass(2);
  };
  const cases = [
    ['left shoulder: play', 4, region(reference('play', 2, [[2, BTN.L]]), HEADER)],
    ['right trigger: sequencer view', 7,
     region(reference('play-seq', 3, [[2, BTN.L], [3, BTN.R2]]), HEADER)],
  ];
  for (const [what, button, expected] of cases) {
    const caps = await capture(HEADER, 4, () => press(button));
    samePixels(caps[caps.length - 1].data, expected, what);
  }
  await press(7);   // back to the pads view
  await press(4);   // stopped
  await page.evaluate(() => window.dispatchEvent(new Event('gamepaddisconnected')));
  samePixels(region(await canvasPixels(), HEADER), region(reference('boot', 1, []), HEADER),
             'header after the controller test');
});

test('a step set in the sequencer is still there after a reload', async () => {
  const stored = await page.evaluate(() => drumkit.storedRevision);
  await tap('KeyR');   // sequencer view
  await tap('KeyX');   // step 1 of the kick row on
  await page.waitForFunction((s) => drumkit.storedRevision !== s, { timeout: 10000 }, stored);

  // The same edit in the native core, then its first picture in a new run
  // with the pattern file it wrote.
  const saves = fs.mkdtempSync(path.join(work, 'saves-'));
  reference('edit', 60, [[2, BTN.R2], [4, BTN.A]], saves);
  const reloaded = reference('reloaded', 1, [], saves);
  assert.ok(!equalBytes(reloaded, reference('boot', 1, [])), 'the step shows in the picture');

  // Without the stored state (which would bring the sequencer view back):
  // the pattern file alone.
  await openPage('?debug&fresh');
  const [first] = await capture({ x: 0, y: 0, w: W, h: H }, 1, () => page.click('#start'));
  samePixels(first.data, reloaded, 'first picture after the reload');
  // The overlay is written every 15 frames, the first time at frame 15.
  await framesPass(15);
  const overlay = await page.$eval('#debug', (e) => (e.hidden ? '' : e.textContent));
  assert.match(overlay, /underruns \d+/);
});

test('a pattern written by drumkit loads, and downloads as the same bytes', async () => {
  const mid = path.join(work, 'groove.mid');
  const dat = path.join(work, 'groove.dat');
  fs.writeFileSync(mid, grooveMidi());
  execFileSync(path.join(nativeBuild, 'drumkit'), ['import-midi', mid, '-o', dat], { stdio: 'ignore' });
  const written = new Uint8Array(fs.readFileSync(dat));
  assert.ok(!equalBytes(await savedPattern(), written), 'the page held another pattern before');

  const result = await upload(dat);
  assert.equal(result.error, false, result.text);
  assert.match(result.text, /Loaded groove\.dat/);
  assert.deepEqual(await savedPattern(), written);
});

test('a damaged pattern file is refused with a message and changes nothing', async () => {
  const good = new Uint8Array(fs.readFileSync(path.join(work, 'groove.dat')));
  const cases = [
    ['short.dat', good.slice(0, 7), /7 bytes; a pattern image has at least 11/],
    ['magic.dat', Uint8Array.from([0x58, ...good.slice(1)]), /no TMDK magic/],
    ['version.dat', Uint8Array.from([...good.slice(0, 4), 9, 0, ...good.slice(6)]),
     /unsupported pattern version 9/],
  ];
  await framesPass(30);
  const picture = await canvasPixels();
  for (const [name, bytes, reason] of cases) {
    const file = path.join(work, name);
    fs.writeFileSync(file, bytes);
    const result = await upload(file);
    assert.equal(result.error, true, `${name}: ${result.text}`);
    assert.match(result.text, reason, name);
    assert.match(result.text, /unchanged/, name);
    await framesPass(5);
    samePixels(await canvasPixels(), picture, `${name}: picture`);
    assert.deepEqual(await savedPattern(), good, `${name}: pattern`);
  }
});

// ---- the pointer, Web MIDI and the stored state -----------------------------------------

const SNARE_PAD = { x: 540, y: 258, w: 96, h: 64 };
const KICK_CELL = { x: 100, y: 66, w: 13, h: 26 };   // sequencer, kick row, step 1

// Where picture pixel (x, y) is on the screen, at the canvas's CSS scale.
async function screenPoint(x, y) {
  return page.evaluate((px, py) => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return { x: r.left + (px + 0.5) * r.width / 640, y: r.top + (py + 0.5) * r.height / 480 };
  }, x, y);
}

async function touch(points) {
  const cdp = await page.createCDPSession();
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points });
  await framesPass(3);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await framesPass(2);
  await cdp.detach();
}

// Whether `area` of some picture drawn while `action` runs is one of the
// native core's first flash pictures of the pad that `button` plays.
async function padLights(area, button, action) {
  const idle = region(reference('boot', 1, []), area);
  const flashes = [0, 1, 2, 3].map((k) =>
    region(reference(`flash${button}-${k}`, 2 + k, [[2, button]]), area));
  const caps = await capture(area, 16, action);
  const lit = caps.find((c) => !equalBytes(c.data, idle));
  return Boolean(lit) && flashes.some((f) => equalBytes(f, lit.data));
}

test('a click or a touch on a pad plays it, at any scale of the canvas, several touches at once', async () => {
  await openPage('?fresh');
  await page.click('#start');
  const centre = (a) => [a.x + a.w / 2, a.y + a.h / 2];
  const click = async (area) => {
    const p = await screenPoint(...centre(area));
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await framesPass(3);
    await page.mouse.up();
    await framesPass(2);
  };
  const touchAt = async (...areas) => {
    const points = [];
    for (const [i, a] of areas.entries())
      points.push({ ...(await screenPoint(...centre(a))), id: i });
    await touch(points);
  };
  // Pressed and let go in one task, before any frame can run.
  const instantTap = async (area) => {
    const p = await screenPoint(...centre(area));
    await page.evaluate(({ x, y }) => {
      const c = document.getElementById('canvas');
      for (const type of ['pointerdown', 'pointerup'])
        c.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, pointerId: 7,
                                                 pointerType: 'touch', bubbles: true }));
    }, p);
  };
  for (const [width, height] of [[1060, 540], [1400, 1020]]) {
    await page.setViewport({ width, height });
    await framesPass(2);
    const scale = await page.evaluate(() => document.getElementById('canvas').clientWidth / 640);
    assert.equal(scale, width === 1060 ? 1 : 2);
    assert.ok(await padLights(KICK_PAD, BTN.B, () => click(KICK_PAD)), `click, scale ${scale}`);
    assert.ok(await padLights(SNARE_PAD, BTN.A, () => touchAt(SNARE_PAD)), `touch, scale ${scale}`);
  }
  // Two fingers at once: both pads.
  const both = await capture({ x: 0, y: 0, w: W, h: H }, 12, () => touchAt(KICK_PAD, SNARE_PAD));
  const idleKick = region(reference('boot', 1, []), KICK_PAD);
  const idleSnare = region(reference('boot', 1, []), SNARE_PAD);
  assert.ok(both.some((c) => !equalBytes(region(c.data, KICK_PAD), idleKick) &&
                             !equalBytes(region(c.data, SNARE_PAD), idleSnare)), 'two touches, two pads');
  await framesPass(10);   // the flashes over
  assert.ok(await padLights(KICK_PAD, BTN.B, () => instantTap(KICK_PAD)), 'a tap shorter than a frame');
  await page.setViewport({ width: 1060, height: 540 });
});

test('a click on a sequencer cell switches that step, a second click switches it back', async () => {
  // Pattern 2 is empty (the groove loaded above fills pattern 1): the cell
  // shows what the native core shows for the same step set with A.
  await tap('KeyC');
  await tap('KeyR');
  const off = region(reference('seq', 4, [[2, BTN.R2]]), KICK_CELL);
  const on = region(reference('seq-on', 6, [[2, BTN.R2], [4, BTN.A]]), KICK_CELL);
  samePixels(region(await canvasPixels(), KICK_CELL), off, 'the cell before');
  const p = await screenPoint(KICK_CELL.x + 6, KICK_CELL.y + 13);
  for (const [what, expected] of [['first click', on], ['second click', off]]) {
    await page.mouse.click(p.x, p.y);
    await framesPass(3);
    samePixels(region(await canvasPixels(), KICK_CELL), expected, what);
  }
  // A click beside the grid changes nothing.
  await page.mouse.click(p.x - 40, p.y);
  await framesPass(3);
  samePixels(region(await canvasPixels(), KICK_CELL), off, 'a click beside the grid');
  await tap('KeyR');   // back to the pads view, on pattern 2
});

// A stand-in for the browser's Web MIDI, in the page before its scripts:
// sessionStorage's midiStub says whether the browser has it ('absent'),
// refuses it ('refuse') or grants one input and one output.
function midiStub() {
  const mode = sessionStorage.getItem('midiStub') || 'grant';
  const input = { id: 'in-1', name: 'Stub pads', onmidimessage: null };
  const sent = [];
  const output = { id: 'out-1', name: 'Stub synth',
                   send(data, at) { sent.push({ data: Array.from(data), at, now: performance.now() }); } };
  window.midiStub = {
    sent,
    feed(bytes) {
      if (input.onmidimessage)
        input.onmidimessage({ data: Uint8Array.from(bytes) });
    },
  };
  if (mode === 'absent') {
    Object.defineProperty(navigator, 'requestMIDIAccess', { value: undefined, configurable: true });
    return;
  }
  Object.defineProperty(navigator, 'requestMIDIAccess', {
    configurable: true,
    value: async () => {
      if (mode === 'refuse')
        throw new DOMException('Permission denied', 'NotAllowedError');
      return { inputs: new Map([[input.id, input]]), outputs: new Map([[output.id, output]]),
               onstatechange: null };
    },
  });
}

async function withMidi(mode) {
  await page.evaluate((m) => sessionStorage.setItem('midiStub', m), mode);
  await openPage('?fresh');
  await page.click('#start');
  await page.click('#midi');
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('MIDI'),
                             { timeout: 5000 });
  return page.$eval('#message', (m) => ({ text: m.textContent, error: m.classList.contains('error') }));
}

test('without Web MIDI, or refused, the page says so and plays on', async () => {
  await page.evaluateOnNewDocument(midiStub);
  for (const [mode, said] of [['absent', /no Web MIDI/], ['refuse', /not allowed \(NotAllowedError\)/]]) {
    const result = await withMidi(mode);
    assert.match(result.text, said, mode);
    assert.equal(result.error, true, mode);
    assert.equal(await page.$eval('#midi-in', (s) => s.hidden), true, `${mode}: no input to pick`);
    assert.ok(await padLights(KICK_PAD, BTN.B, () => tap('KeyZ')), `${mode}: the keys still play`);
  }
});

test('a MIDI note-on plays its drum and is recorded while recording', async () => {
  const result = await withMidi('grant');
  assert.equal(result.error, false, result.text);
  assert.match(result.text, /1 input\(s\), 1 output\(s\)/);
  assert.equal(await page.$eval('#midi-in', (s) => s.value), '*', 'all inputs by default');
  const feed = (bytes) => page.evaluate((b) => window.midiStub.feed(b), bytes);
  assert.ok(await padLights(KICK_PAD, BTN.B, () => feed([0x99, 36, 127])), 'note 36: the kick');
  assert.ok(await padLights(SNARE_PAD, BTN.A, () => feed([0x90, 38, 127])), 'note 38 on channel 1: the snare');

  // A recording pass without notes leaves the pattern as it was; one with
  // a note played from MIDI does not.
  const pass = async (bytes) => {
    await tap('KeyQ');
    await tap('KeyW');
    if (bytes)
      await feed(bytes);
    await framesPass(10);
    await tap('KeyW');
    await tap('KeyQ');
    return savedPattern();
  };
  const before = await savedPattern();
  assert.deepEqual(await pass(null), before, 'a pass without notes');
  assert.ok(!equalBytes(await pass([0x99, 42, 90]), before), 'a pass with a note');
});

test('with an output picked, every hit goes out as a note timed within its frame', async () => {
  await page.select('#midi-out', 'out-1');
  await framesPass(2);
  await page.evaluate(() => { window.midiStub.sent.length = 0; });
  await tap('KeyZ');
  await framesPass(6);   // the note-off, 50 ms on
  const sent = await page.evaluate(() => window.midiStub.sent);
  const on = sent.find((m) => m.data[0] === 0x99 && m.data[1] === 36 && m.data[2] > 0);
  const off = sent.find((m) => (m.data[0] === 0x89 || (m.data[0] === 0x99 && m.data[2] === 0)) &&
                               m.data[1] === 36);
  assert.ok(on && off, JSON.stringify(sent));
  for (const m of [on, off]) {
    assert.equal(m.data.length, 3, 'whole messages');
    assert.ok(m.at >= m.now - 5 && m.at <= m.now + 1000 / 60 + 1,
              `sent at ${m.now}, due at ${m.at}: within the frame that played it`);
  }
  // 50 ms on the core's timeline, each end placed from the moment its frame ran.
  assert.ok(off.at - on.at > 25 && off.at - on.at < 100, `note length ${off.at - on.at} ms`);
  await page.select('#midi-out', '');
  await framesPass(2);
  await page.evaluate(() => { window.midiStub.sent.length = 0; });
  await tap('KeyZ');
  assert.deepEqual(await page.evaluate(() => window.midiStub.sent), [], 'no output, nothing sent');
});

async function storedAfter(frames) {
  await page.waitForFunction((f) => drumkit.stateInfo.storedFrames >= f, { timeout: 10000 }, frames);
}

async function firstPicture(query) {
  await openPage(query);
  const [first] = await capture({ x: 0, y: 0, w: W, h: H }, 1, () => page.click('#start'));
  return first.data;
}

test('a reload resumes where the page was: playing, the pattern, the tempo, the view', async () => {
  await openPage('?fresh');
  await page.click('#start');
  await tap('KeyC');   // pattern 3
  await tap('KeyR');   // sequencer
  await tap('KeyS');   // one BPM faster
  await tap('KeyS');
  const stopped = region(await canvasPixels(), HEADER);
  await tap('KeyQ');
  await framesPass(4);
  const playing = region(await canvasPixels(), HEADER);
  assert.ok(!equalBytes(playing, stopped));
  await storedAfter(await page.evaluate(() => drumkit.frames));

  await openPage('');
  assert.equal(await page.evaluate(() => drumkit.resumed), 'restored');
  assert.match(await page.$eval('#message', (m) => m.textContent), /Resumed/);
  const caps = await capture(HEADER, 4, () => page.click('#start'));
  for (const c of caps)
    samePixels(c.data, playing, `header of frame ${c.frame} after the reload`);
  // Stopped again, the view and the pattern are as they were.
  await tap('KeyQ');
  samePixels(region(await canvasPixels(), HEADER), stopped, 'header, stopped after the reload');
});

test('a stored state the core refuses is dropped, and the page starts from the pattern file', async () => {
  await framesPass(2);
  await storedAfter(await page.evaluate(() => drumkit.frames));
  // Rewritten from a page of the same origin that runs no core.
  const rewrite = (how) => page.evaluate((h) => new Promise((resolve, reject) => {
    const open = indexedDB.open('tindermoss-drumkit-state', 1);
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const store = open.result.transaction('states', 'readwrite').objectStore('states');
      const get = store.get('last');
      get.onsuccess = () => {
        const bytes = get.result;
        const out = h === 'short' ? bytes.slice(0, 100) : bytes.slice();
        if (h === 'version')
          out[4] = 9;
        store.put(out, 'last').onsuccess = () => resolve(bytes.length);
      };
    };
  }), how);
  const pictures = [];
  for (const how of ['short', 'version']) {
    await page.goto(`${origin}/style.css`);
    assert.ok(await rewrite(how) > 100, how);
    await openPage('');
    assert.equal(await page.evaluate(() => drumkit.resumed), 'refused', how);
    const m = await page.$eval('#message', (e) => ({ text: e.textContent, error: e.classList.contains('error') }));
    assert.match(m.text, /stored state was not taken/, how);
    assert.equal(m.error, true, how);
    const [first] = await capture({ x: 0, y: 0, w: W, h: H }, 1, () => page.click('#start'));
    pictures.push([how, first.data]);
    await storedAfter(await page.evaluate(() => drumkit.frames));   // a good state again
  }
  const fresh = await firstPicture('?fresh');
  for (const [how, pic] of pictures)
    samePixels(pic, fresh, `${how}: the first picture is the pattern file's`);
});

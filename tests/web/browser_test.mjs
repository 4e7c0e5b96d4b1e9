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

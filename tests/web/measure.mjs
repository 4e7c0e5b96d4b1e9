// Figures of the page in headless Chromium on this machine (no assertions):
// how long the page takes to be ready from localhost, and the cost of the
// core frames plus drawing per animation frame over 10 s of playing.
//   node measure.mjs SITE_DIR
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const site = process.argv[2];
if (!site)
  throw new Error('usage: node measure.mjs SITE_DIR');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'drumkit-measure-'));

const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', site],
                     { stdio: ['ignore', 'pipe', 'ignore'] });
const origin = await new Promise((resolve) => {
  let text = '';
  server.stdout.on('data', (c) => {
    text += c;
    const m = /port (\d+)/.exec(text);
    if (m)
      resolve(`http://127.0.0.1:${m[1]}`);
  });
});
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  userDataDir: path.join(work, 'profile'),
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--autoplay-policy=no-user-gesture-required'],
});

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}
const ms = (v) => `${v.toFixed(2)} ms`;

try {
  const page = await browser.newPage();
  // Load: from the start of navigation to the page being ready to start
  // (script, module compiled, IndexedDB read, core started, key map shown).
  const loads = [];
  for (let i = 0; i < 6; i++) {
    await page.goto(`${origin}/`, { waitUntil: 'load' });
    await page.waitForFunction(() => window.drumkit && window.drumkit.ready);
    loads.push(await page.evaluate(() => ({
      ready: drumkit.readyAt,
      load: performance.getEntriesByType('navigation')[0].loadEventEnd,
    })));
  }
  console.log(`page ready after navigation start: first load ${ms(loads[0].ready)}, ` +
              `reloads ${loads.slice(1).map((l) => ms(l.ready)).join(', ')}`);
  console.log(`load event after navigation start: first load ${ms(loads[0].load)}, ` +
              `reloads ${loads.slice(1).map((l) => ms(l.load)).join(', ')}`);

  // 10 s of playing: transport and click on, a hit every quarter second.
  await page.click('#start');
  await page.keyboard.press('KeyQ');
  await page.keyboard.press('Enter');
  const first = await page.evaluate(() => drumkit.timingCount);
  const begin = await page.evaluate(() => ({ t: performance.now(), frames: drumkit.frames }));
  const keys = ['KeyZ', 'KeyX', 'KeyA', 'KeyS'];
  const end = Date.now() + 10000;
  for (let i = 0; Date.now() < end; i++) {
    await page.keyboard.press(keys[i % keys.length]);
    await new Promise((r) => setTimeout(r, 250));
  }
  const t = await page.evaluate((from) => {
    const n = drumkit.timingCount - from;
    const cost = [], runs = [], draw = [];
    for (let k = from; k < from + n; k++) {
      cost.push(drumkit.frameCost[k % drumkit.frameCost.length]);
      draw.push(drumkit.drawCost[k % drumkit.drawCost.length]);
      runs.push(drumkit.frameRuns[k % drumkit.frameRuns.length]);
    }
    return { cost, runs, draw, frames: drumkit.frames, now: performance.now(), underruns: drumkit.underruns,
             dropped: drumkit.audioDropped, rate: drumkit.audioContext.sampleRate };
  }, first);
  const sorted = [...t.cost].sort((a, b) => a - b);
  const single = t.cost.filter((_, i) => t.runs[i] === 1).sort((a, b) => a - b);
  const runs = t.runs.reduce((a, b) => a + b, 0);
  const seconds = (t.now - begin.t) / 1000;
  console.log(`animation frames with core frames: ${t.cost.length}, core frames run: ${runs}; ` +
              `${((t.frames - begin.frames) / seconds).toFixed(2)} ` +
              `core frames per second over ${seconds.toFixed(2)} s`);
  console.log(`core frames + drawing per animation frame: median ${ms(quantile(sorted, 0.5))}, ` +
              `99th percentile ${ms(quantile(sorted, 0.99))}, max ${ms(sorted[sorted.length - 1])}`);
  console.log(`animation frames with exactly one core frame: ${single.length}; median ` +
              `${ms(quantile(single, 0.5))}, 99th percentile ${ms(quantile(single, 0.99))}`);
  const draw = [...t.draw].sort((a, b) => a - b);
  console.log(`of which drawing (putImageData): median ${ms(quantile(draw, 0.5))}, ` +
              `99th percentile ${ms(quantile(draw, 0.99))}`);
  console.log(`audio: ${t.rate} Hz context, underruns ${t.underruns}, core frames without a free buffer ${t.dropped}`);
} finally {
  await browser.close();
  server.kill();
  fs.rmSync(work, { recursive: true, force: true });
}

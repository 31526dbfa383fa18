// The web page's speed in headless Chromium (no GPU: the page draws and the
// browser composes in software), measured in one run:
// - page load to the first prompt on screen, a first visit and then 20 loads
//   (p50, p99);
// - key down to the frame's bytes handed to the terminal and to xterm's render
//   (p50, p90), and the same for a press on the touch pad of a phone;
// - the processor time while a piece falls with no key, over the same seconds
//   in two ways: the page's main thread as the page's own tasks count it
//   (Chromium's Performance metrics), and every renderer process as /proc
//   counts it (all its threads), with the GPU process (the compositing) beside;
// - the program's size gzipped.
// Run after the web build (cmake --build --preset web):
//   node web/bench.mjs [SECONDS]      (how long the falling piece is watched; 10)
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {gzipSync} from 'node:zlib';

import {openGame, phone, sleep, start, startGame, waitForText, webBuild} from './test/page.mjs';

const seconds = Number(process.argv[2] || 10);
const loads = 20;
const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)] : NaN;
};
const ms = (x) => `${x.toFixed(1)} ms`;
const percent = (x) => `${(x * 100).toFixed(2)} %`;

// The processor time (user and system, in seconds) of the browser's processes
// of one type (renderer, gpu-process), as /proc has it.
function processSeconds(browserPid, type) {
  const tick = 100;  // USER_HZ on Linux
  let total = 0;
  const children = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
    } catch {
      return [];
    }
  };
  const walk = (pid) => {
    for (const child of children(pid)) {
      let cmdline = '';
      try {
        cmdline = readFileSync(`/proc/${child}/cmdline`, 'utf8');
      } catch {
        continue;
      }
      if (cmdline.includes(`--type=${type}`)) {
        const fields = readFileSync(`/proc/${child}/stat`, 'utf8').split(') ')[1].split(' ');
        total += (Number(fields[11]) + Number(fields[12])) / tick;
      }
      walk(child);
    }
  };
  walk(browserPid);
  return total;
}

// The page's main thread busy, in seconds, by Chromium's own count.
async function mainThreadSeconds(client) {
  const {metrics} = await client.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value;
}

// The moment the first prompt was on screen, for one fresh load.
async function loadOnce(session) {
  const page = await openGame(session);
  await page.waitForFunction(() => window.vornakel.stats.firstPrompt !== null);
  const at = await page.evaluate(() => window.vornakel.stats.firstPrompt);
  return {page, at};
}

const session = await start();
try {
  // The first visit, then 20 loads with the service worker's cache.
  const first = await loadOnce(session);
  await first.page.waitForFunction(async () => navigator.serviceWorker.controller !== null, {timeout: 20000});
  await first.page.close();
  const times = [];
  for (let i = 0; i < loads; i++) {
    const {page, at} = await loadOnce(session);
    times.push(at);
    await page.close();
  }

  const page = await openGame(session);
  await startGame(page, 'Meting');
  // Keys while a piece falls: left and right in turn, 10 a second.
  await page.evaluate(() => {
    window.vornakel.stats.keyToWrite.length = 0;
    window.vornakel.stats.keyToRender.length = 0;
  });
  for (let i = 0; i < 60; i++) {
    await page.keyboard.press(i % 2 ? 'ArrowLeft' : 'ArrowRight');
    await sleep(100);
  }
  const keys = await page.evaluate(() => window.vornakel.stats);

  // A new piece, left to fall without a key; both counts over the same time.
  await page.keyboard.press('ArrowDown');
  await sleep(500);
  const client = await page.createCDPSession();
  await client.send('Performance.enable');
  const pid = session.browser.process().pid;
  const framesBefore = await page.evaluate(() => window.vornakel.stats.frames);
  const before = {main: await mainThreadSeconds(client), renderer: processSeconds(pid, 'renderer'),
                  gpu: processSeconds(pid, 'gpu-process'), at: Date.now()};
  await sleep(seconds * 1000);
  const span = (Date.now() - before.at) / 1000;
  const cpu = {main: (await mainThreadSeconds(client) - before.main) / span,
               renderer: (processSeconds(pid, 'renderer') - before.renderer) / span,
               gpu: (processSeconds(pid, 'gpu-process') - before.gpu) / span};
  const frames = await page.evaluate(() => window.vornakel.stats.frames) - framesBefore;
  await page.close();

  // A phone: presses on the pad's arrows while a piece falls.
  const touch = await openGame(session, '', phone('portrait'));
  await waitForText(touch, 'Wat is uw naam >');
  const key = (code, name) => touch.evaluate((c, k) => window.vornakel.press(c, k, 0, performance.now()), code, name);
  await key('KeyM', 'm');
  await key('Enter', 'Enter');
  await waitForText(touch, 'Speelnivo');
  await key('Enter', 'Enter');
  await waitForText(touch, 'Druk toets');
  await key('Enter', 'Enter');
  await waitForText(touch, (t) => !t.includes('Druk toets'));
  await touch.evaluate(() => {
    window.vornakel.stats.keyToWrite.length = 0;
    window.vornakel.stats.keyToRender.length = 0;
  });
  for (let i = 0; i < 40; i++) {
    const button = await touch.$(i % 2 ? '.pad .left' : '.pad .right');
    const box = await button.boundingBox();
    await touch.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    await sleep(100);
  }
  const pad = await touch.evaluate(() => window.vornakel.stats);
  await touch.close();

  const wasm = readFileSync(join(webBuild, 'vornakel.wasm'));
  const js = readFileSync(join(webBuild, 'vornakel.js'));
  console.log(`page load to the first prompt: first visit ${ms(first.at)}; ${loads} loads p50 ${ms(quantile(times, 0.5))}, p99 ${ms(quantile(times, 0.99))} (at most 300 ms at p99)`);
  console.log(`key down to frame bytes  p50 ${ms(quantile(keys.keyToWrite, 0.5))}  p90 ${ms(quantile(keys.keyToWrite, 0.9))}  (${keys.keyToWrite.length} keys; at most 2 ms at p50)`);
  console.log(`key down to xterm render p50 ${ms(quantile(keys.keyToRender, 0.5))}  p90 ${ms(quantile(keys.keyToRender, 0.9))}  (${keys.keyToRender.length} keys; at most 20 ms at p50)`);
  console.log(`touch press to frame bytes  p50 ${ms(quantile(pad.keyToWrite, 0.5))}  p90 ${ms(quantile(pad.keyToWrite, 0.9))}; to xterm render p50 ${ms(quantile(pad.keyToRender, 0.5))}  p90 ${ms(quantile(pad.keyToRender, 0.9))}  (${pad.keyToWrite.length} presses)`);
  console.log(`while a piece falls, no key, over ${span.toFixed(1)} s (${frames} frames): the page's main thread ${percent(cpu.main)} of a core (at most 2 %), the renderer processes from /proc ${percent(cpu.renderer)} (at most 3 %); the GPU process ${percent(cpu.gpu)}`);
  console.log(`vornakel.wasm ${wasm.length} bytes, ${gzipSync(wasm, {level: 9}).length} gzipped (at most 250 KB); vornakel.js ${gzipSync(js, {level: 9}).length} gzipped`);
} finally {
  await session.close();
}

// The web page's speed in headless Chromium, measured with performance.now()
// in the page: key down to the frame's bytes handed to the terminal and to
// xterm's render (p50, p90), the renderer process's processor time while a
// piece falls with no key, page load to the first prompt, and the program's
// size gzipped. Run after the web build (cmake --build --preset web):
//   node web/bench.mjs [SECONDS]      (how long the falling piece is watched; 10)
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {gzipSync} from 'node:zlib';

import {openGame, sleep, start, startGame, webBuild} from './test/page.mjs';

const seconds = Number(process.argv[2] || 10);
const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : NaN;
};
const ms = (x) => `${x.toFixed(2)} ms`;

// The processor time (user and system, in seconds) of every renderer process
// of the browser: with one page open, that page's.
function rendererSeconds(browserPid) {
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
      if (cmdline.includes('--type=renderer')) {
        const fields = readFileSync(`/proc/${child}/stat`, 'utf8').split(') ')[1].split(' ');
        total += (Number(fields[11]) + Number(fields[12])) / tick;
      }
      walk(child);
    }
  };
  walk(browserPid);
  return total;
}

const session = await start();
try {
  // Page load to the first prompt, five fresh loads.
  const loads = [];
  for (let i = 0; i < 5; i++) {
    const page = await openGame(session);
    await page.waitForFunction(() => window.vornakel.stats.firstPrompt !== null);
    loads.push(await page.evaluate(() => window.vornakel.stats.firstPrompt));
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
  const {keyToWrite, keyToRender} = await page.evaluate(() => window.vornakel.stats);

  // A new piece, left to fall without a key.
  await page.keyboard.press('ArrowDown');
  await sleep(500);
  const pid = session.browser.process().pid;
  const cpu0 = rendererSeconds(pid);
  const t0 = Date.now();
  await sleep(seconds * 1000);
  const cpu = (rendererSeconds(pid) - cpu0) / ((Date.now() - t0) / 1000);
  await page.close();

  const wasm = readFileSync(join(webBuild, 'vornakel.wasm'));
  const js = readFileSync(join(webBuild, 'vornakel.js'));
  console.log(`key down to frame bytes  p50 ${ms(quantile(keyToWrite, 0.5))}  p90 ${ms(quantile(keyToWrite, 0.9))}  (${keyToWrite.length} keys; at most 2 ms at p50)`);
  console.log(`key down to xterm render p50 ${ms(quantile(keyToRender, 0.5))}  p90 ${ms(quantile(keyToRender, 0.9))}  (${keyToRender.length} keys; at most 20 ms at p50)`);
  console.log(`renderer while a piece falls, no key: ${(cpu * 100).toFixed(2)} % of a core over ${seconds} s (at most 2 %)`);
  console.log(`page load to the first prompt: p50 ${ms(quantile(loads, 0.5))}, max ${ms(Math.max(...loads))} (at most 300 ms)`);
  console.log(`vornakel.wasm ${wasm.length} bytes, ${gzipSync(wasm, {level: 9}).length} gzipped (at most 250 KB); vornakel.js ${gzipSync(js, {level: 9}).length} gzipped`);
} finally {
  await session.close();
}

// The page's figures while it plays in a room, beside the same page alone, in
// headless Chromium: key down to the frame's bytes handed to the terminal and
// to xterm's render (p50, p90), and the page's main thread while a piece falls
// with no key (Chromium's own count); and how long after the player's key a
// page watching its game shows it (the page's watch mode). The page is served
// by a real vornakel-server of the native build (build/default, or
// VORNAKEL_NATIVE_BUILD), and in the room it is its one player, so its game
// starts at once.
// Run after the web build and the native one:
//   node web/room-bench.mjs [SECONDS]      (how long the falling piece is watched; 10)
import {laidOut, sleep, start, waitForText} from './test/page.mjs';
import {needsNative, scratch, startServer} from './test/room.mjs';

const seconds = Number(process.argv[2] || 10);
const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)] : NaN;
};
const ms = (x) => `${x.toFixed(2)} ms`;

if (needsNative) {
  console.error(`room-bench.mjs: ${needsNative}`);
  process.exit(1);
}

async function openPage(session, address) {
  const page = await session.browser.newPage({type: 'window'});
  await page.goto(address);
  await page.waitForFunction(() => window.vornakel && window.vornakel.sendKey, {timeout: 10000});
  await laidOut(page);
  return page;
}

// How long after the player's key a page watching the game shows its effect:
// the pause taken and left, `rounds` times each (the watcher read every 20 ms).
async function watchDelays(session, player, address, rounds) {
  const watcher = await openPage(session, address);
  await waitForText(watcher, 'Score', 20000);
  const delays = [];
  for (let i = 0; i < 2 * rounds; i++) {
    const pausing = i % 2 === 0;
    await player.bringToFront();
    const at = Date.now();
    await player.keyboard.press(pausing ? 'p' : 'x');
    await waitForText(watcher, (t) => t.includes('PAUZE') === pausing, 10000);
    delays.push(Date.now() - at);
    await sleep(200);
  }
  await watcher.close();
  return delays;
}

// One game on the page at `address`: its keys' figures and its main thread,
// and with `watch` (the address of a page watching it) the watcher's delays.
async function measure(session, address, watch = null) {
  const page = await openPage(session, address);
  await waitForText(page, 'Wat is uw naam >');
  await page.keyboard.type('Meting');
  await page.keyboard.press('Enter');
  await waitForText(page, 'Speelnivo 0..9 >');
  await page.keyboard.press('Enter');
  await waitForText(page, 'Druk toets');
  await page.keyboard.press('x');
  await waitForText(page, (t) => !t.includes('Druk toets') && !t.includes('Wacht op'));
  await page.evaluate(() => {
    window.vornakel.stats.keyToWrite.length = 0;
    window.vornakel.stats.keyToRender.length = 0;
  });
  // Keys while a piece falls: left and right in turn, 10 a second.
  for (let i = 0; i < 60; i++) {
    await page.keyboard.press(i % 2 ? 'ArrowLeft' : 'ArrowRight');
    await sleep(100);
  }
  const keys = await page.evaluate(() => window.vornakel.stats);
  await page.keyboard.press('ArrowDown');
  await sleep(500);
  const client = await page.createCDPSession();
  await client.send('Performance.enable');
  const busy = async () => (await client.send('Performance.getMetrics')).metrics
      .find((m) => m.name === 'TaskDuration').value;
  const before = {busy: await busy(), at: Date.now()};
  await sleep(seconds * 1000);
  const main = (await busy() - before.busy) / ((Date.now() - before.at) / 1000);
  const delays = watch ? await watchDelays(session, page, watch, 10) : null;
  await page.close();
  return {keys, main, delays};
}

const dir = scratch();
const server = await startServer(dir.path);
const session = await start();
try {
  const base = `http://127.0.0.1:${server.port}/`;
  const alone = await measure(session, base);
  const inRoom = await measure(session, `${base}?kamer=meting`, `${base}?kijk=meting/Meting`);
  for (const [what, m] of [['alone', alone], ['in a room', inRoom]]) {
    console.log(`${what.padEnd(10)} key down to frame bytes p50 ${ms(quantile(m.keys.keyToWrite, 0.5))} ` +
                `p90 ${ms(quantile(m.keys.keyToWrite, 0.9))}; to xterm render p50 ` +
                `${ms(quantile(m.keys.keyToRender, 0.5))} p90 ${ms(quantile(m.keys.keyToRender, 0.9))} ` +
                `(${m.keys.keyToWrite.length} keys); main thread while a piece falls ` +
                `${(m.main * 100).toFixed(2)} % of a core`);
  }
  const d = inRoom.delays;
  console.log(`a page watching the room's game: the player's pause shown p50 ${quantile(d, 0.5)} ms, ` +
              `at most ${Math.max(...d)} ms (${d.length} changes; at most 1000 ms)`);
} finally {
  await session.close();
  server.stop();
  dir.remove();
}

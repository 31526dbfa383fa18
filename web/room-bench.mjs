// The page's figures while it plays in a room, beside the same page alone, in
// headless Chromium: key down to the frame's bytes handed to the terminal and
// to xterm's render (p50, p90), and the page's main thread while a piece falls
// with no key (Chromium's own count). The room is a real vornakel-server of the
// native build (build/default, or VORNAKEL_NATIVE_BUILD), with the page its
// one player, so its game starts at once.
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

// One game on the page at `address`: its keys' figures and its main thread.
async function measure(session, address) {
  const page = await session.browser.newPage({type: 'window'});
  await page.goto(address);
  await page.waitForFunction(() => window.vornakel && window.vornakel.sendKey, {timeout: 10000});
  await laidOut(page);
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
  await page.close();
  return {keys, main};
}

const dir = scratch();
const server = await startServer(dir.path);
const session = await start();
try {
  const own = await server.page();
  const alone = await measure(session, session.url);
  const inRoom = await measure(session, own ? `${own}?kamer=meting` :
      `${session.url}?kamer=meting&server=ws://127.0.0.1:${server.port}`);
  for (const [what, m] of [['alone', alone], ['in a room', inRoom]]) {
    console.log(`${what.padEnd(10)} key down to frame bytes p50 ${ms(quantile(m.keys.keyToWrite, 0.5))} ` +
                `p90 ${ms(quantile(m.keys.keyToWrite, 0.9))}; to xterm render p50 ` +
                `${ms(quantile(m.keys.keyToRender, 0.5))} p90 ${ms(quantile(m.keys.keyToRender, 0.9))} ` +
                `(${m.keys.keyToWrite.length} keys); main thread while a piece falls ` +
                `${(m.main * 100).toFixed(2)} % of a core`);
  }
} finally {
  await session.close();
  server.stop();
  dir.remove();
}

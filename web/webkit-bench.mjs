// The page's times in WebKitGTK (Debian's webkit2gtk-driver: WebKitWebDriver
// and its MiniBrowser, on an Xvfb display of its own), beside what the
// browser tests measure in Chromium and Firefox: page load to the first prompt
// on screen (a first load, then the median of the rest) with the moments the
// program's file was fetched, the program was compiled and ready, and the
// terminal laid out; and key down to the frame's bytes and to xterm's render
// (median) for arrow keys in play.
// Run after the web build (cmake --build --preset web):
//   node web/webkit-bench.mjs [LOADS]      (8 unless given)
import {spawn} from 'node:child_process';

import {serve} from './serve.mjs';
import {webBuild} from './test/page.mjs';

const loads = Number(process.argv[2] || 8);
const display = ':93', port = 4493;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const xvfb = spawn('Xvfb', [display, '-screen', '0', '1280x1024x24'], {stdio: 'ignore'});
const driver = spawn('WebKitWebDriver', [`--port=${port}`], {env: {...process.env, DISPLAY: display}, stdio: 'ignore'});
const server = await serve(webBuild, 0);
const url = `http://127.0.0.1:${server.address().port}/`;

// One WebDriver command; its value, or an error with the driver's words.
async function command(method, path, body) {
  const response = await fetch(`http://127.0.0.1:${port}${path}`, {
    method, headers: {'Content-Type': 'application/json'}, body: body ? JSON.stringify(body) : undefined,
  });
  const {value} = await response.json();
  if (value && value.error) throw new Error(`${path}: ${value.error}: ${value.message}`);
  return value;
}

let session = null;
try {
  for (let tries = 0; session === null; tries++) {
    try {
      session = (await command('POST', '/session', {capabilities: {alwaysMatch: {'webkitgtk:browserOptions': {
        binary: '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', args: ['--automation'],
      }}}})).sessionId;
    } catch (error) {
      if (tries > 50) throw error;
      await sleep(100);  // the driver still starting
    }
  }
  const run = (script) => command('POST', `/session/${session}/execute/sync`, {script, args: []});
  const keys = (text) => command('POST', `/session/${session}/actions`, {actions: [{
    type: 'key', id: 'keyboard', actions: [...text].flatMap((value) => [{type: 'keyDown', value}, {type: 'keyUp', value}]),
  }]});
  const times = [];
  for (let i = 0; i < loads; i++) {
    await command('POST', `/session/${session}/url`, {url});
    let at = null;
    for (let wait = 0; wait < 500 && at === null; wait++) {
      at = await run(`
        const v = window.vornakel;
        if (!v || v.stats.firstPrompt === null) return null;
        const wasm = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('.wasm'));
        const ready = performance.getEntriesByName('vornakel-program-ready')[0];
        return {prompt: v.stats.firstPrompt, laidOut: v.stats.laidOut,
                fetched: wasm.length ? Math.max(...wasm.map((e) => e.responseEnd)) : null,
                ready: ready ? ready.startTime : null};`);
      if (at === null) await sleep(10);
    }
    if (at === null) throw new Error('no first prompt in 5 s');
    times.push(at);
  }
  const ms = (key, list = times.slice(1)) => `${median(list.map((t) => t[key])).toFixed(0)} ms`;
  console.log(`first load: first prompt ${times[0].prompt.toFixed(0)} ms`);
  console.log(`then (median of ${loads - 1}): program fetched ${ms('fetched')}, compiled and ready ${ms('ready')}, ` +
              `terminal laid out ${ms('laidOut')}, first prompt ${ms('prompt')}`);
  // A game: the name, the level, a key for "Druk toets", then arrows.
  await keys('Meet\uE007');
  await sleep(300);
  await keys('\uE007');
  await sleep(300);
  await keys('x');
  await sleep(500);
  for (let i = 0; i < 30; i++) {
    await keys(i % 2 ? '\uE012' : '\uE014');  // Left, Right
    await sleep(80);
  }
  const stats = await run('return window.vornakel.stats');
  console.log(`key down to frame bytes  p50 ${median(stats.keyToWrite).toFixed(1)} ms, ` +
              `to xterm render p50 ${median(stats.keyToRender).toFixed(1)} ms (${stats.keyToRender.length} keys)`);
} finally {
  if (session !== null) await command('DELETE', `/session/${session}`).catch(() => {});
  driver.kill();
  xvfb.kill();
  server.close();
  server.closeAllConnections();
}

// WebKitGTK for the browser tests: Debian's WebKitWebDriver and its
// MiniBrowser on an Xvfb display of their own, spoken to in WebDriver's own
// protocol (HTTP and JSON; puppeteer does not speak to WebKit), with the web
// build's site served beside. Enough of the protocol for the page: an address,
// a script in the page, keys as a keyboard types them.
import {spawn} from 'node:child_process';
import {createServer} from 'node:net';

import {serve} from '../serve.mjs';
import {webBuild} from './page.mjs';

export const miniBrowser = process.env.VORNAKEL_MINIBROWSER ||
    '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// A free port on this machine.
function freePort() {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.once('error', fail);
    probe.listen(0, '127.0.0.1', () => {
      const {port} = probe.address();
      probe.close(() => done(port));
    });
  });
}

// A display no X server uses yet.
async function freeDisplay() {
  const {existsSync} = await import('node:fs');
  for (let n = 90 + (process.pid % 100); ; n++)
    if (!existsSync(`/tmp/.X${n}-lock`) && !existsSync(`/tmp/.X11-unix/X${n}`)) return `:${n}`;
}

// WebKit showing nothing yet, and the site's server; close() ends all of them.
export async function startWebKit(folder = webBuild) {
  const display = await freeDisplay();
  const port = await freePort();
  const xvfb = spawn('Xvfb', [display, '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {stdio: 'ignore'});
  const driver = spawn('WebKitWebDriver', [`--port=${port}`],
                       {env: {...process.env, DISPLAY: display}, stdio: 'ignore'});
  const server = await serve(folder, 0);
  const url = `http://127.0.0.1:${server.address().port}/`;

  async function command(method, path, body) {
    const response = await fetch(`http://127.0.0.1:${port}${path}`, {
      method, headers: {'Content-Type': 'application/json'}, body: body ? JSON.stringify(body) : undefined,
    });
    const {value} = await response.json();
    if (value && value.error) throw new Error(`WebDriver ${path}: ${value.error}: ${value.message}`);
    return value;
  }
  let session = null;
  const close = async () => {
    if (session !== null) await command('DELETE', `/session/${session}`).catch(() => {});
    driver.kill();
    xvfb.kill();
    server.close();
    server.closeAllConnections();
  };
  try {
    // The driver and the display take a moment to start.
    for (let tries = 0; session === null; tries++) {
      try {
        session = (await command('POST', '/session', {capabilities: {alwaysMatch: {
          'webkitgtk:browserOptions': {binary: miniBrowser, args: ['--automation']},
        }}})).sessionId;
      } catch (error) {
        if (tries > 100) throw error;
        await sleep(100);
      }
    }
  } catch (error) {
    await close();
    throw error;
  }
  const base = `/session/${session}`;
  return {
    url, close,
    goto: (address) => command('POST', `${base}/url`, {url: address}),
    // `script` (a function's body) run in the page; its value.
    run: (script) => command('POST', `${base}/execute/sync`, {script, args: []}),
    // Keys typed one after the other: characters, or WebDriver's codes for the
    // named keys (keys.enter and the others).
    type: (text) => command('POST', `${base}/actions`, {actions: [{
      type: 'key', id: 'keyboard',
      actions: [...text].flatMap((value) => [{type: 'keyDown', value}, {type: 'keyUp', value}]),
    }]}),
  };
}

export const keys = {enter: '\uE007', escape: '\uE00C', left: '\uE012', right: '\uE014', down: '\uE015'};

// The screen's text, row by row, as the page's terminal holds it ('' before it has one).
export const screenText = (webkit) => webkit.run(`
  const v = window.vornakel;
  if (!v || !v.term) return '';
  const buffer = v.term.buffer.active, rows = [];
  for (let y = 0; y < v.term.rows; y++) rows.push(buffer.getLine(buffer.viewportY + y).translateToString(true));
  return rows.join('\\n');`);

// Waits until `test` (given the screen's text) holds; answers the text.
export async function waitForScreen(webkit, test, timeout = 15000) {
  const check = typeof test === 'string' ? (t) => t.includes(test) : test;
  const end = Date.now() + timeout;
  for (;;) {
    const now = await screenText(webkit);
    if (check(now)) return now;
    if (Date.now() > end) throw new Error(`not on screen in ${timeout} ms: ${test}\n${now}`);
    await sleep(30);
  }
}

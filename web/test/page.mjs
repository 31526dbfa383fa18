// What the browser tests and the benchmark share: a real browser through
// puppeteer-core (Debian's Chromium, or with VORNAKEL_BROWSER=firefox Debian's
// Firefox ESR over WebDriver BiDi), the web build's site served from
// build/web/site, and the screen read back from the page's xterm.js buffer
// cell by cell.
import {mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';

import puppeteer from 'puppeteer-core';

import {serve} from '../serve.mjs';

export const top = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const webBuild = join(top, 'build/web/site');
export const chromium = process.env.VORNAKEL_CHROMIUM || '/usr/bin/chromium';
export const firefox = process.env.VORNAKEL_FIREFOX || '/usr/bin/firefox-esr';
// The engine the tests run in: chromium or firefox. What only Chromium's own
// protocol can do (keys as a keyboard sends them raw, the network cut off) is
// skipped in Firefox, with the reason.
export const engine = process.env.VORNAKEL_BROWSER || 'chromium';
export const onlyChromium = engine === 'chromium' ? false : 'needs Chromium\'s own protocol';
// Firefox's WebDriver emulates no touch screen (pointer: coarse), and its sound
// does not run on a machine with no sound output.
export const needsTouch = engine === 'chromium' ? false : 'the browser emulates no touch screen';
export const needsSound = engine === 'chromium' ? false : 'the browser\'s sound does not run here';

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// The browser, fresh (its own profile, removed again by close()), and a server
// of `folder` (the web build's site unless given).
export async function start(folder = webBuild) {
  const server = await serve(folder, 0);
  const profile = mkdtempSync(join(tmpdir(), `vornakel-${engine}-`));
  let browser;
  try {
    browser = await (engine === 'firefox' ? launchFirefox(profile) : launchChromium(profile));
  } catch (error) {
    server.close();
    rmSync(profile, {recursive: true, force: true});
    throw error;
  }
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {
    browser, server, url,
    async close() {
      await browser.close();
      server.close();
      server.closeAllConnections();
      // Firefox may still be writing its profile for a moment after it closed.
      rmSync(profile, {recursive: true, force: true, maxRetries: 10, retryDelay: 100});
    },
  };
}

function launchChromium(profile) {
  const args = [
    '--headless=new', '--disable-gpu', '--disable-quic', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run',
    `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox does not run as root; a normal user keeps it.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: chromium, headless: true, args, defaultViewport: {width: 1000, height: 700},
  });
}

// Firefox in a home of its own, whose sound goes to ALSA's null device: with
// no sound server (a test machine's case) its sound would never run, and the
// beep could not be heard.
function launchFirefox(profile) {
  writeFileSync(join(profile, '.asoundrc'), 'pcm.!default {\n  type null\n}\n');
  return puppeteer.launch({
    browser: 'firefox', executablePath: firefox, headless: true,
    userDataDir: join(profile, 'firefox'), env: {...process.env, HOME: profile},
    defaultViewport: {width: 1000, height: 700},
    extraPrefsFirefox: {
      'media.cubeb.backend': 'alsa',
      'media.autoplay.default': 0,
      'media.autoplay.block-webaudio': false,
    },
  });
}

// A phone of 390 x 844 CSS pixels with a touch screen, upright or lying. (At one
// device pixel a CSS pixel: headless Chromium's emulated pixel ratio does not
// reach the size of the canvas that xterm.js measures in device pixels.)
export function phone(orientation) {
  const [width, height] = orientation === 'portrait' ? [390, 844] : [844, 390];
  return {width, height, isMobile: true, hasTouch: true, deviceScaleFactor: 1};
}

// A page of the game, its errors collected; `window`: in a window of its own,
// so that it is in front (and plays) beside the others.
export async function openGame(session, query = '', viewport = null, {window = false} = {}) {
  const page = await session.browser.newPage(window ? {type: 'window'} : undefined);
  if (viewport) await page.setViewport(viewport);
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(session.url + query);
  await page.waitForFunction(() => window.vornakel && window.vornakel.sendKey, {timeout: 10000});
  await laidOut(page);
  return page;
}

// Waits until the terminal has its size for the window as it is now.
export function laidOut(page) {
  return page.waitForFunction(() => window.vornakel.stats.laidOut !== null, {timeout: 10000});
}

// The screen: rows of cells {ch, fg, bg}, colours as palette numbers (-1 the
// terminal's own colour).
export async function cells(page) {
  try {
    return await screenCells(page);
  } catch (error) {
    // Firefox between two documents (a reload, a new window's first page):
    // nothing to read yet.
    if (/parent process browsing contexts|context was destroyed/.test(error.message)) return [];
    throw error;
  }
}

function screenCells(page) {
  return page.evaluate(() => {
    // A page that has not made its terminal yet (just reloaded) shows nothing.
    if (!window.vornakel) return [];
    const term = window.vornakel.term;
    const buffer = term.buffer.active;
    const cell = buffer.getNullCell();
    const rows = [];
    for (let y = 0; y < term.rows; y++) {
      const line = buffer.getLine(buffer.viewportY + y);
      const row = [];
      for (let x = 0; x < term.cols; x++) {
        line.getCell(x, cell);
        row.push({
          ch: cell.getChars() || ' ',
          fg: cell.isFgPalette() ? cell.getFgColor() : (cell.isFgDefault() ? -1 : -2),
          bg: cell.isBgPalette() ? cell.getBgColor() : (cell.isBgDefault() ? -1 : -2),
        });
      }
      rows.push(row);
    }
    return rows;
  });
}

export async function text(page) {
  return (await cells(page)).map((row) => row.map((c) => c.ch).join('').trimEnd()).join('\n');
}

// Waits until `test` (given the screen's text) holds; answers the text.
export async function waitForText(page, test, timeout = 10000) {
  const check = typeof test === 'string' ? (t) => t.includes(test) : test;
  const end = Date.now() + timeout;
  for (;;) {
    const now = await text(page);
    if (check(now)) return now;
    if (Date.now() > end) throw new Error(`not on screen in ${timeout} ms: ${test}\n${now}`);
    await sleep(20);
  }
}

// A key-down for a character that no US keyboard has (é), as a real keyboard sends it.
export async function typeCharacter(page, key, code) {
  // WebDriver's key actions take any character as a key of its own.
  if (engine === 'firefox') return page.keyboard.type(key);
  const client = await page.createCDPSession();
  await client.send('Input.dispatchKeyEvent', {type: 'keyDown', key, code, text: key});
  await client.send('Input.dispatchKeyEvent', {type: 'keyUp', key, code});
  await client.detach();
}

// The name and level prompts and the start pause answered, so that pieces fall.
export async function startGame(page, name, level = null) {
  await waitForText(page, 'Wat is uw naam >');
  for (const ch of name) {
    if (ch === 'é') await typeCharacter(page, 'é', 'Digit2');
    else await page.keyboard.type(ch);
  }
  await page.keyboard.press('Enter');
  await waitForText(page, 'Speelnivo 0..9 >');
  if (level !== null) await page.keyboard.type(level);
  await page.keyboard.press('Enter');
  await waitForText(page, 'Druk toets');
  await page.keyboard.press('x');
  await waitForText(page, (t) => !t.includes('Druk toets'));
}

export function score(screenText) {
  const found = /Score +(\d+)/.exec(screenText);
  return found ? Number(found[1]) : -1;
}

// The score table's file as the browser's storage holds it (IndexedDB, as
// emscripten's IDBFS keeps it): its bytes, or null.
export function storedTable(page) {
  return page.evaluate(() => new Promise((done) => {
    const open = indexedDB.open('/vornakel');
    open.onerror = () => done(null);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('FILE_DATA')) return done(null);
      const get = db.transaction('FILE_DATA').objectStore('FILE_DATA').get('/vornakel/vornakel.top');
      get.onsuccess = () => done(get.result ? Array.from(get.result.contents, (b) => b & 0xFF) : null);
      get.onerror = () => done(null);
    };
  }));
}

// The names in a stored table (its rows' names, in code page 437 as ASCII).
export function storedNames(bytes) {
  const names = [];
  for (let row = 0; row < (bytes ? bytes[0] : 0); row++) {
    const name = bytes.slice(242 + 22 * row, 242 + 22 * row + 22);
    const end = name.indexOf(0);
    names.push(String.fromCharCode(...name.slice(0, end < 0 ? 21 : end)));
  }
  return names;
}

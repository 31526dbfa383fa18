// What the browser tests and the benchmark share: Debian's Chromium through
// puppeteer-core, the web build served from build/web, and the screen read
// back from the page's xterm.js buffer cell by cell.
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';

import puppeteer from 'puppeteer-core';

import {serve} from '../serve.mjs';

export const top = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const webBuild = join(top, 'build/web');
export const chromium = process.env.VORNAKEL_CHROMIUM || '/usr/bin/chromium';

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// The browser, fresh (its own profile, removed again by close()), and the server.
export async function start() {
  const server = await serve(webBuild, 0);
  const profile = mkdtempSync(join(tmpdir(), 'vornakel-chromium-'));
  const args = [
    '--headless=new', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run',
    `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox does not run as root; a normal user keeps it.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: chromium, headless: true, args, defaultViewport: {width: 1000, height: 700},
    });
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
      rmSync(profile, {recursive: true, force: true});
    },
  };
}

// A page of the game, its errors collected.
export async function openGame(session, query = '', viewport = null) {
  const page = await session.browser.newPage();
  if (viewport) await page.setViewport(viewport);
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(session.url + query);
  await page.waitForFunction(() => window.vornakel && window.vornakel.sendKey, {timeout: 10000});
  return page;
}

// The screen: rows of cells {ch, fg, bg}, colours as palette numbers (-1 the
// terminal's own colour).
export function cells(page) {
  return page.evaluate(() => {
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

// Replays in the page: a game played to its table is offered as a link, and
// the link plays the same game again (read back from xterm.js's buffer): at 8
// times the pace it ends on the game's last screen before the table, cell for
// cell outside the table and the clock. The share control for it, on a desktop
// and a phone upright and lying: it appears without moving the terminal,
// inside the window and beside the terminal, and shares the link through the
// system's sheet or copies it, and says so. A link opened on a phone says
// that it is a replay and whose, shows an 80-column game whole (a hint to turn
// the phone), and plays to "Einde" with the pad's own keys. A link whose
// replay is damaged is said in one line, and the game starts after a key.
// Screenshots in build/web-test/.
import assert from 'node:assert/strict';
import {mkdirSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {cells, engine, laidOut, needsTouch, openGame, phone, sleep, startGame, start, text, top, waitForText} from './page.mjs';

const artifacts = join(top, 'build/web-test');

// The wide layout's score table: its lines from row 2, column 28, 39 wide;
// the clock at row 0 from column 21.
const underTable = (row, col) => row >= 2 && row < 22 && col >= 28 && col < 28 + 39;
const inClock = (row, col) => row === 0 && col >= 21 && col < 29;

// Where two screens differ outside the table and the clock; '' when nowhere. A
// blank's foreground does not show, and is not compared; a blank on black may be
// written or never touched (at 8 times the pace frames come and go unsent).
const black = (bg) => bg === 0 || bg === -1;
function difference(a, b) {
  for (let row = 0; row < a.length; row++) {
    for (let col = 0; col < a[row].length; col++) {
      if (underTable(row, col) || inClock(row, col)) continue;
      const x = a[row][col];
      const y = b[row][col];
      const blank = x.ch === ' ' && y.ch === ' ';
      if (blank && black(x.bg) && black(y.bg)) continue;
      if (x.ch !== y.ch || x.bg !== y.bg || (!blank && x.fg !== y.fg))
        return `row ${row}, column ${col}: ${JSON.stringify(x)} and ${JSON.stringify(y)}`;
    }
  }
  return '';
}

let session;
before(async () => {
  session = await start();
});
after(async () => {
  if (session) await session.close();
});

describe('replays', () => {
  test('a game to its table is offered as a link that plays it again', {timeout: 120000}, async () => {
    const page = await openGame(session);
    await startGame(page, 'Link');
    // Each piece dropped where it appears: the well fills up in the middle.
    for (let i = 0; i < 200 && !(await text(page)).includes('gem.'); i++) {
      await page.keyboard.press('ArrowDown');
      await new Promise((done) => setTimeout(done, 60));
    }
    const played = await cells(page);
    assert.ok((await text(page)).includes('gem.'), 'no score table');
    const link = await page.waitForFunction(() => window.vornakel.replayLink, {timeout: 5000});
    const address = await link.jsonValue();
    const query = address.slice(address.indexOf('?'));
    assert.match(query, /^\?scherm=C%2025%2080&replay=[A-Za-z0-9_-]+$/);
    assert.ok(address.length <= 2048, `a link of ${address.length} bytes`);
    assert.equal(await page.$eval('#replay-link', (a) => a.href), address);
    await page.close();

    const watching = await openGame(session, query);
    await waitForText(watching, 'VORNAKEL');
    // While it plays, the bottom line names the watcher's keys.
    await waitForText(watching, (t) => t.split('\n')[24].startsWith('  Opname : Spatie=pauze/verder,  +=sneller'));
    for (const key of ['+', '+', '+']) await watching.keyboard.type(key);
    await waitForText(watching, 'Einde', 60000);
    const watched = await cells(watching);
    // The game's own bottom line again, as the whole last screen.
    assert.equal(difference(played, watched), '');
    // A key after the end: the game itself, its first prompt.
    await watching.keyboard.press('x');
    await waitForText(watching, 'Wat is uw naam >');
    assert.deepEqual(watching.errors, []);
    await watching.close();
  });

  test('a damaged link is said in one line, and a key starts the game', async () => {
    const page = await openGame(session, '?replay=VktPUAJkYW1hZ2Vk');
    await waitForText(page, 'VORNAKEL: de opname is afgebroken. Druk op een toets.');
    await page.keyboard.press('x');
    await waitForText(page, 'Wat is uw naam >');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

// The rectangle of an element of the page, in CSS pixels.
const rect = (page, selector) => page.$eval(selector, (e) => e.getBoundingClientRect().toJSON());
const terminalBox = (page) => rect(page, '#terminal .xterm-screen');
const inside = (r, width, height) => r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

async function tapOn(page, selector) {
  const r = await rect(page, selector);
  assert.ok(r.width > 0 && r.height > 0, `${selector} is not shown`);
  await page.touchscreen.tap(r.x + r.width / 2, r.y + r.height / 2);
}

// Drops every piece where it comes until the score table shows.
async function dropToTheTable(page) {
  for (let i = 0; i < 300 && !(await text(page)).includes('gem.'); i++) {
    await page.keyboard.press('ArrowDown');
    await sleep(40);
  }
  assert.ok((await text(page)).includes('gem.'), 'no score table');
}

// A link made on a desktop, for the phone to open.
let desktopLink = null;

describe('the share control', () => {
  const desktop = {width: 1280, height: 800};
  const cases = [
    // The system's share sheet where the browser has one (phones), copied otherwise.
    {name: 'desktop', viewport: desktop, sheet: false, said: 'Link gekopieerd'},
    {name: 'desktop-no-clipboard-api', viewport: desktop, sheet: false, refuseApi: true, said: 'Link gekopieerd'},
    {name: 'phone-portrait', viewport: phone('portrait'), sheet: true, said: 'Gedeeld'},
    {name: 'phone-landscape', viewport: phone('landscape'), sheet: true, said: 'Gedeeld'},
    {name: 'phone-sheet-refused', viewport: phone('landscape'), sheet: 'refuses', said: 'Link gekopieerd'},
  ];
  for (const c of cases) {
    const skip = c.viewport.hasTouch ? needsTouch : false;
    test(`${c.name}: appears without moving the terminal, inside the window, and shares the link`, {timeout: 120000, skip}, async () => {
      const page = await session.browser.newPage();
      await page.setViewport(c.viewport);
      page.errors = [];
      page.on('pageerror', (error) => page.errors.push(error.message));
      const origin = new URL(session.url).origin;
      // Firefox lets a page copy on a click, and reads the clipboard for no one.
      const readBack = engine === 'chromium';
      if (readBack)
        await session.browser.defaultBrowserContext().overridePermissions(origin, ['clipboard-read', 'clipboard-sanitized-write']);
      await page.evaluateOnNewDocument((sheet, refuseApi) => {
        window.sharedThrough = [];
        if (sheet) {
          navigator.share = (data) => {
            window.sharedThrough.push(data);
            return sheet === 'refuses' ? Promise.reject(new DOMException('no', 'NotAllowedError')) : Promise.resolve();
          };
        } else {
          delete Navigator.prototype.share;
        }
        if (refuseApi) navigator.clipboard.writeText = () => Promise.reject(new DOMException('no', 'NotAllowedError'));
      }, c.sheet, !!c.refuseApi);
      await page.goto(session.url);
      await page.waitForFunction(() => window.vornakel && window.vornakel.sendKey, {timeout: 10000});
      await laidOut(page);
      await startGame(page, 'Link');
      const before = await terminalBox(page);
      assert.equal(await page.$eval('#replay-link', (a) => getComputedStyle(a).visibility === 'visible' &&
                                    a.getBoundingClientRect().width > 0), false, 'shown before a game was played');
      await dropToTheTable(page);
      const address = await (await page.waitForFunction(() => window.vornakel.replayLink, {timeout: 5000})).jsonValue();
      if (c.name === 'desktop') desktopLink = address;
      // Laid out again after the control came, the terminal stands where it stood.
      await sleep(200);
      assert.deepEqual(await terminalBox(page), before);
      assert.ok(before.top >= 0 && before.left >= 0, `the terminal cut off: ${JSON.stringify(before)}`);
      const control = await rect(page, '#replay-link');
      const {width, height} = c.viewport;
      assert.ok(control.width > 0 && inside(control, width, height), `control at ${JSON.stringify(control)}`);
      assert.ok(!overlap(control, before), `control over the terminal: ${JSON.stringify(control)}`);
      assert.equal(await page.$eval('#replay-link', (a) => getComputedStyle(a).visibility), 'visible');
      // Its text is the page's own font, not the browser's default link.
      assert.match(await page.$eval('#replay-link', (a) => getComputedStyle(a).fontFamily), /VORNAKEL Mono/);
      mkdirSync(artifacts, {recursive: true});
      await page.screenshot({path: join(artifacts, `share-${c.name}.png`)});

      if (c.viewport.hasTouch) {
        await tapOn(page, '#replay-link');
      } else {
        const at = await rect(page, '#replay-link');
        await page.mouse.click(at.x + at.width / 2, at.y + at.height / 2);
      }
      await page.waitForFunction((said) => {
        const done = document.querySelector('#replay-link .share-done');
        return done.textContent === said && getComputedStyle(done).visibility === 'visible';
      }, {timeout: 5000}, c.said);
      const through = await page.evaluate(() => window.sharedThrough);
      if (c.sheet) {
        assert.equal(through.length, 1);
        assert.equal(through[0].url, address);
        assert.match(through[0].text, /het spel van Link op nivo 0/);
      } else {
        assert.deepEqual(through, []);
      }
      if (c.said === 'Link gekopieerd' && readBack)
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), address);
      // The control leaves the keys to the game: after the table's pause, a
      // key starts the next game as ever.
      for (let i = 0; i < 100 && !(await text(page)).includes('Wat is uw naam >'); i++) {
        await page.keyboard.press('x');
        await sleep(100);
      }
      await waitForText(page, 'Wat is uw naam >');
      assert.deepEqual(await terminalBox(page), before);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

describe('a replay link on a phone', {skip: needsTouch}, () => {
  // Opens the desktop's link (80 columns) on an upright phone, and waits until
  // the replay plays.
  async function openOnThePhone() {
    assert.ok(desktopLink, 'no link from the desktop test');
    const page = await openGame(session, desktopLink.slice(desktopLink.indexOf('?')), phone('portrait'));
    await waitForText(page, (t) => t.split('\n')[24].startsWith('  Opname : Spatie'));
    return page;
  }

  test('says what it is, shows the 80 columns whole, and plays to "Einde" with the pad\'s keys', {timeout: 120000}, async () => {
    const page = await openOnThePhone();
    await tapOn(page, '.pad .watch-pause');
    await waitForText(page, 'Pauze');
    assert.equal(await page.$eval('.watch-note .watch-title', (e) => e.textContent), 'Herhaling: Link, nivo 0');
    // The whole of it on the screen, small, with the hint to turn the phone.
    assert.equal(await page.evaluate(() => window.vornakel.term.cols), 80);
    assert.ok(inside(await terminalBox(page), 390, 844));
    assert.ok((await rect(page, '.turn-hint')).height > 0, 'no hint to turn the phone');
    for (const game of ['.pad .left', '.pad .rotate', '.pad .f9']) assert.equal((await page.$$eval(game, (e) => e[0].getBoundingClientRect().width)), 0, game);
    await page.screenshot({path: join(artifacts, 'replay-phone-portrait.png')});

    // The pace while it stands, then on at 8 times.
    await tapOn(page, '.pad .watch-faster');
    await waitForText(page, 'Tempo 2x');
    await tapOn(page, '.pad .watch-slower');
    await waitForText(page, 'Tempo 1x');
    for (const shown of ['Tempo 2x', 'Tempo 4x', 'Tempo 8x']) {
      await tapOn(page, '.pad .watch-faster');
      await waitForText(page, shown);
    }
    await tapOn(page, '.pad .watch-pause');
    await waitForText(page, 'Einde', 60000);
    // Turned: lying, larger, no hint.
    await page.setViewport(phone('landscape'));
    await page.waitForFunction(() => window.vornakel.term.options.fontSize >= 12, {timeout: 10000});
    assert.equal((await rect(page, '.turn-hint')).height, 0);
    assert.ok(inside(await terminalBox(page), 844, 390));
    await page.screenshot({path: join(artifacts, 'replay-phone-landscape.png')});
    // Any key after the end: the game itself, with its own pad.
    await tapOn(page, '.pad .watch-stop');
    await waitForText(page, 'Wat is uw naam >');
    await page.waitForFunction(() => !document.body.classList.contains('replay'));
    assert.ok((await rect(page, '.pad .rotate')).width > 0);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('Esc on the pad stops it', {timeout: 60000}, async () => {
    const page = await openOnThePhone();
    await tapOn(page, '.pad .watch-stop');
    await waitForText(page, 'Wat is uw naam >');
    assert.ok(!(await text(page)).includes('Einde'));
    await page.waitForFunction(() => !document.body.classList.contains('replay'));
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

// The game on a phone (390 x 844 CSS pixels with a touch screen), upright and
// lying, played by touch alone: the pad and the terminal fill the screen, the
// name and the level go through the text field that opens the phone's keyboard
// (also from a keyboard that sends nothing but input events), and a whole game
// is played to the score table with the pad and with swipes and taps on the
// well in turn. A screenshot of each is kept in build/web-test/.
import assert from 'node:assert/strict';
import {mkdirSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {cells, needsTouch, openGame, phone, sleep, start, storedNames, storedTable, top, waitForText} from './page.mjs';
import {layouts, playToTheTable} from './play.mjs';

const artifacts = join(top, 'build/web-test');
const block = '\u2588';

// The middle of an element of the page, in CSS pixels.
function middleOf(page, selector) {
  return page.$eval(selector, (element) => {
    const r = element.getBoundingClientRect();
    return {x: r.x + r.width / 2, y: r.y + r.height / 2};
  });
}

async function tap(page, selector) {
  const {x, y} = await middleOf(page, selector);
  await page.touchscreen.tap(x, y);
}

// The well on screen: its middle, and one of its cells' width and a row's height.
async function wellGeometry(page, at) {
  return page.evaluate(({top: wellTop, left, cellCols, rows, cols}) => {
    const term = window.vornakel.term;
    const r = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
    const cw = r.width / term.cols, ch = r.height / term.rows;
    return {x: r.x + (left + cellCols * cols / 2) * cw, y: r.y + (wellTop + rows / 2) * ch,
            cell: cw * cellCols, row: ch};
  }, at);
}

// A finger drawn over the screen from (x, y) by (dx, dy), in a few steps.
async function swipe(page, x, y, dx, dy) {
  await page.touchscreen.touchStart(x, y);
  const steps = 6;
  for (let i = 1; i <= steps; i++) await page.touchscreen.touchMove(x + (dx * i) / steps, y + (dy * i) / steps);
  await page.touchscreen.touchEnd();
}

// The player's moves by touch: one piece through the pad, the next through
// taps and swipes on the well.
function touchControls(page, at, shots) {
  const byPad = (piece) => piece % 2 === 0;
  return {
    async turn(n, piece) {
      for (let i = 0; i < n; i++) {
        if (byPad(piece)) {
          await tap(page, '.pad .rotate');
        } else {
          const well = await wellGeometry(page, at);
          await page.touchscreen.tap(well.x, well.y);
        }
      }
    },
    async shift(n, piece) {
      if (n === 0) return;
      if (byPad(piece)) {
        for (let i = 0; i < Math.abs(n); i++) await tap(page, n < 0 ? '.pad .left' : '.pad .right');
      } else {
        // Half a cell further than the moves need, and no further.
        const well = await wellGeometry(page, at);
        await swipe(page, well.x, well.y, (n + Math.sign(n) * 0.5) * well.cell, 0);
      }
    },
    async drop(piece) {
      if (piece === 12 && shots) await shots();
      if (byPad(piece)) {
        await tap(page, '.pad .drop');
      } else {
        const well = await wellGeometry(page, at);
        await swipe(page, well.x, well.y - 2 * well.row, 0, 4 * well.row);
      }
    },
  };
}

// Sends what a phone's keyboard sends for typed text: an input event, no key event.
async function typeWithoutKeys(page, typed) {
  const client = await page.createCDPSession();
  await client.send('Input.insertText', {text: typed});
  await client.detach();
}

// A key that such a keyboard sends without naming it (key "Unidentified"),
// with the browser's own action for its key code: Backspace deletes, Enter submits.
async function unnamedKey(page, keyCode, text = '') {
  const client = await page.createCDPSession();
  await client.send('Input.dispatchKeyEvent', {
    type: text ? 'keyDown' : 'rawKeyDown', key: 'Unidentified', code: '', text,
    windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode,
  });
  await client.send('Input.dispatchKeyEvent', {type: 'keyUp', key: 'Unidentified', code: '',
                                               windowsVirtualKeyCode: keyCode});
  await client.detach();
}

// The rectangles of the page's parts, and the bands of the screen they leave empty.
async function emptyBands(page) {
  return page.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    const screen = box('#terminal .xterm-screen'), left = box('#pad-left'), right = box('#pad-right');
    const upright = innerHeight >= innerWidth;
    // Upright: the terminal at the top, the pad below it down to the bottom.
    // Lying: the pad's halves at both sides, the terminal between them.
    const gaps = upright ?
        {above: screen.top, between: Math.min(left.top, right.top) - screen.bottom,
         below: innerHeight - Math.max(left.bottom, right.bottom)} :
        {left: left.left, between: screen.left - left.right, betweenRight: right.left - screen.right,
         right: innerWidth - right.right};
    return {gaps, font: window.vornakel.term.options.fontSize};
  });
}

let session;
before(async () => {
  session = await start();
});
after(async () => {
  if (session) await session.close();
});

describe('a phone', {skip: needsTouch}, () => {
  for (const [orientation, layout, name] of [['portrait', 'narrow', 'Tom'], ['landscape', 'wide', 'Lia']]) {
    test(`${orientation}: a whole game by touch alone, the name through the text field`, {timeout: 180000}, async () => {
      const page = await openGame(session, '', phone(orientation));
      assert.equal(await page.evaluate(() => window.vornakel.term.cols), layout === 'wide' ? 80 : 40);
      // The screen used: no band wider than a few pixels left empty, a legible font.
      const {gaps, font} = await emptyBands(page);
      for (const [where, gap] of Object.entries(gaps)) assert.ok(gap <= 12, `${where}: ${gap} px empty`);
      assert.ok(font >= 12, `font ${font}`);

      // The text field lies over the prompt; a tap gives it the focus (and the
      // phone its keyboard).
      await waitForText(page, 'Wat is uw naam >');
      await page.waitForSelector('#type-box:not([hidden])');
      const field = await page.$eval('#type-box', (e) => e.getBoundingClientRect().toJSON());
      const prompt = await page.evaluate(() => {
        const r = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
        const term = window.vornakel.term;
        return {top: r.y + window.vornakel.cursor.row * r.height / term.rows};
      });
      assert.ok(Math.abs(field.top - prompt.top) < 2, `field at ${field.top}, prompt at ${prompt.top}`);
      await tap(page, '#type-field');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'type-field');

      // Text with no key events, one character too many taken back by an
      // unnamed Backspace; Enter as a named key upright, unnamed lying.
      await typeWithoutKeys(page, name + 'x');
      await waitForText(page, `Wat is uw naam > ${name}x`);
      await unnamedKey(page, 8);
      await waitForText(page, (t) => t.includes(`Wat is uw naam > ${name}`) && !t.includes(`${name}x`));
      const enter = orientation === 'portrait' ? () => page.keyboard.press('Enter') : () => unnamedKey(page, 13, '\r');
      await enter();
      await waitForText(page, 'Speelnivo 0..9 >');
      await typeWithoutKeys(page, '1');
      await waitForText(page, 'Speelnivo 0..9 > 1');
      await enter();
      await waitForText(page, 'Druk toets');
      // The field goes, and with it the phone's keyboard.
      await page.waitForSelector('#type-box[hidden]');
      assert.notEqual(await page.evaluate(() => document.activeElement.id), 'type-field');

      // A tap on the well is the key that starts the game.
      const well = await wellGeometry(page, layouts[layout]);
      await page.touchscreen.tap(well.x, well.y);
      await waitForText(page, (t) => !t.includes('Druk toets'));
      mkdirSync(artifacts, {recursive: true});
      const shot = () => page.screenshot({path: join(artifacts, `phone-${orientation}.png`)});
      const pieces = await playToTheTable(page, touchControls(page, layouts[layout], shot), {layout});
      assert.ok(pieces > 25, `only ${pieces} pieces`);
      const table = await waitForText(page, 'gem.');
      assert.match(table, new RegExp(name.toUpperCase()));
      assert.ok(storedNames(await storedTable(page)).includes(name.toUpperCase()));
      await page.screenshot({path: join(artifacts, `phone-${orientation}-table.png`)});
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('the pad: each key acts at once, the movement keys repeat while held', async () => {
    const page = await openGame(session, '', phone('portrait'));
    const at = layouts.narrow;
    await waitForText(page, 'Wat is uw naam >');
    await tap(page, '#type-field');
    await typeWithoutKeys(page, 'Pad');
    await page.keyboard.press('Enter');
    await waitForText(page, 'Speelnivo 0..9 >');
    await page.keyboard.press('Enter');
    await waitForText(page, 'Druk toets');
    await tap(page, '.pad .drop');  // any key starts the game
    await waitForText(page, (t) => !t.includes('Druk toets'));

    await tap(page, '.pad .f9');
    await waitForText(page, 'RANDOM');
    await tap(page, '.pad .f9');
    await waitForText(page, (t) => !t.includes('RANDOM'));

    // Held: the piece goes all the way to the left wall.
    const {x, y} = await middleOf(page, '.pad .left');
    await page.touchscreen.touchStart(x, y);
    await sleep(1200);
    await page.touchscreen.touchEnd();
    // The first piece is the well's only one, wherever it has fallen to by now.
    const screen = await cells(page);
    const columns = new Set();
    for (let r = 0; r < at.rows; r++)
      for (let c = 0; c < at.cols; c++) {
        const cell = screen[at.top + r][at.left + c];
        if (cell.ch === block && cell.fg > 0) columns.add(c);
      }
    assert.equal(Math.min(...columns), 0, `not at the left wall: columns ${[...columns]}`);
    assert.ok(Math.max(...columns) <= 2, `columns ${[...columns]}`);

    await tap(page, '.pad .pause');
    await waitForText(page, 'PAUZE');
    await tap(page, '.pad .rotate');  // any key goes on
    await waitForText(page, (t) => !t.includes('PAUZE'));

    await tap(page, '.pad .esc');
    await waitForText(page, 'VORNAKEL is gestopt.');
    const {x: wx, y: wy} = await middleOf(page, '#terminal');
    await page.touchscreen.tap(wx, wy);
    await waitForText(page, 'Wat is uw naam >');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

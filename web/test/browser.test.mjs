// The game in a real browser (Debian's Chromium, headless) on a desktop: the
// first screen read back cell by cell and drawn without seams, the game's keys
// and those the browser keeps, whole games to the score table kept in the
// browser's storage across a reload, the beep through WebAudio (also where
// waking the sound is slow, or its resume() never answers, as in Firefox), the
// page in the background, and Escape with the line that starts it again.
//   node --test web/test/        (after cmake --build --preset web)
import assert from 'node:assert/strict';
import {mkdirSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {cells, needsSound, openGame, score, sleep, start, startGame, storedNames, storedTable, text, top, waitForText} from './page.mjs';
import {keyboardControls, playToTheTable} from './play.mjs';
import {decodePng} from './png.mjs';

const block = '\u2588';
const artifacts = join(top, 'build/web-test');

// The wide layout's well: walls in columns 27 and 48, cells two columns wide in
// 28 to 47, rows 2 to 21, the floor in row 22. An empty cell is a black block;
// a piece's cells have a colour.
const filled = (screen, row, col) => screen[row][col].ch === block && screen[row][col].fg > 0;
const bottomFilledAt = (screen, col) => [17, 18, 19, 20, 21].some((row) => filled(screen, row, col));

// The falling piece's cells (the top eight rows of the well), as offsets from
// its top left corner; null when none shows there.
function pieceShape(screen) {
  const at = [];
  for (let row = 2; row < 10; row++)
    for (let col = 28; col < 48; col += 2)
      if (filled(screen, row, col)) at.push([row, (col - 28) / 2]);
  if (at.length === 0) return null;
  const r0 = Math.min(...at.map((p) => p[0]));
  const c0 = Math.min(...at.map((p) => p[1]));
  return at.map(([r, c]) => `${r - r0},${c - c0}`).sort().join(' ');
}

function rotated(shape) {
  const at = shape.split(' ').map((p) => p.split(',').map(Number));
  const turned = at.map(([r, c]) => [c, -r]);
  const r0 = Math.min(...turned.map((p) => p[0]));
  const c0 = Math.min(...turned.map((p) => p[1]));
  return turned.map(([r, c]) => `${r - r0},${c - c0}`).sort().join(' ');
}

// Samples the page's analyser while the game runs: the loudest level heard and
// the frequency it had.
async function listen(page) {
  await page.evaluate(() => {
    const v = window.vornakel;
    v.heard = {peak: 0, hz: 0};
    v.listening = setInterval(() => {
      if (!v.analyser) return;
      const wave = new Float32Array(v.analyser.fftSize);
      v.analyser.getFloatTimeDomainData(wave);
      let peak = 0;
      for (const s of wave) peak = Math.max(peak, Math.abs(s));
      if (peak <= v.heard.peak) return;
      const spectrum = new Float32Array(v.analyser.frequencyBinCount);
      v.analyser.getFloatFrequencyData(spectrum);
      let loudest = 0;
      for (let i = 1; i < spectrum.length; i++) if (spectrum[i] > spectrum[loudest]) loudest = i;
      v.heard = {peak, hz: loudest * v.audio.sampleRate / v.analyser.fftSize,
                 bin: v.audio.sampleRate / v.analyser.fftSize};
    }, 5);
  });
}

// The first pixel of the terminal's cells in `area` (its first column and row,
// and how many of each) whose colour is not `colour`, or null when there is
// none: read from a screenshot, as the page shows it. Two pixels in from the
// area's outer edges, where its cells meet others. A seam stays: a pixel off
// in each of five screenshots a tenth of a second apart (not a screen taken
// while it was drawn anew) is one.
async function offColour(page, area, colour) {
  let odd = null;
  for (let tries = 0; tries < 5; tries++) {
    odd = await offColourOnce(page, area, colour);
    if (odd === null) return null;
    await sleep(100);
  }
  return odd;
}

async function offColourOnce(page, {col, row, cols, rows}, colour) {
  const box = await page.evaluate(() => {
    const r = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
    return {x: r.x, y: r.y, width: r.width, height: r.height,
            cols: window.vornakel.term.cols, rows: window.vornakel.term.rows};
  });
  const cw = box.width / box.cols, ch = box.height / box.rows;
  const x = Math.ceil(box.x + col * cw) + 2, y = Math.ceil(box.y + row * ch) + 2;
  const clip = {x, y, width: Math.floor(box.x + (col + cols) * cw) - 2 - x,
                height: Math.floor(box.y + (row + rows) * ch) - 2 - y};
  // The window as it is: a capture beyond it would resize the page's viewport
  // for the moment, and the terminal draws itself anew for the new size.
  const png = decodePng(Buffer.from(await page.screenshot({clip, type: 'png', captureBeyondViewport: false})));
  for (let py = 0; py < png.height; py++)
    for (let px = 0; px < png.width; px++) {
      const seen = png.pixel(px, py);
      if (seen.some((v, i) => Math.abs(v - colour[i]) > 2)) return {x: x + px, y: y + py, seen, clip};
    }
  return null;
}

let session;
before(async () => {
  session = await start();
});
after(async () => {
  if (session) await session.close();
});

describe('the first screen', () => {
  test('wide: title, well and prompt in their places and colours', async () => {
    const page = await openGame(session);
    await waitForText(page, 'Wat is uw naam >');
    assert.equal(await page.title(), 'VORNAKEL');
    const screen = await cells(page);
    const rows = screen.map((row) => row.map((c) => c.ch).join(''));
    assert.equal(screen.length, 25);
    assert.equal(screen[0].length, 80);
    // The title bar: white on blue over the whole row.
    assert.match(rows[0], /^ {2}VORNAKEL 1\.1 {7}\d\d:\d\d:\d\d {30}\(c\) de Vornakelploeg $/);
    for (let col = 2; col < 80; col++) assert.deepEqual([screen[0][col].fg, screen[0][col].bg], [15, 4], `row 0 col ${col}`);
    // The well: blue walls and the floor; inside, blanks on black until a game starts.
    for (let row = 2; row <= 21; row++) {
      if (row === 10) continue;  // the prompt's field lies across the well
      for (const col of [27, 48]) assert.deepEqual(screen[row][col], {ch: block, fg: 4, bg: 0}, `wall ${row},${col}`);
      for (let col = 28; col < 48; col++) assert.deepEqual([screen[row][col].ch, screen[row][col].bg], [' ', 0], `well ${row},${col}`);
    }
    for (let col = 27; col <= 48; col++) assert.deepEqual(screen[22][col], {ch: block, fg: 4, bg: 0}, `floor ${col}`);
    // The prompt, bright white on blue, and its field.
    assert.equal(rows[10].indexOf('Wat is uw naam > '), 11);
    for (let col = 11; col < 49; col++) assert.deepEqual([screen[10][col].fg, screen[10][col].bg], [15, 4], `prompt col ${col}`);
    // The help line with the arrows.
    assert.match(rows[24], /Toets : cursor ← →, ↓=drop, RETURN=roteer, {2}ESC=einde, {2}F9=random, {2}F10=beep/);

    // No seams: the walls below the prompt and the floor are blue through and
    // through, across the borders of their cells, as the screen shows them.
    const blue = [0x00, 0x00, 0xAA];
    for (const [what, area] of [['left wall', {col: 27, row: 11, cols: 1, rows: 12}],
                                ['right wall', {col: 48, row: 11, cols: 1, rows: 12}],
                                ['floor', {col: 27, row: 22, cols: 22, rows: 1}]]) {
      const odd = await offColour(page, area, blue);
      assert.equal(odd, null, `${what}: ${JSON.stringify(odd)}`);
    }
    assert.equal(await page.evaluate(() => window.vornakel.stats.renderer), 'canvas');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('narrow: from the query string, and on a window too narrow for 80 legible columns', async () => {
    for (const [query, viewport, height] of [['?scherm=C%2025%2040', null, 25], ['', {width: 400, height: 700}, 18]]) {
      const page = await openGame(session, query, viewport);
      await waitForText(page, 'Wat is uw naam >');
      const rows = (await text(page)).split('\n');
      assert.equal(await page.evaluate(() => window.vornakel.term.cols), 40, query);
      // The narrow layout's 18 rows, unless SCHERM asks for more.
      assert.equal(rows.length, height, query);
      assert.equal(rows[6].indexOf('Wat is uw naam >'), 1, `${query}\n${rows.join('\n')}`);
      assert.match(rows[0], /VORNAKEL/);
      await page.close();
    }
  });
});

describe('keys', () => {
  test('Left, Right, Down, Enter, F9 and F10 act; the browser keeps only its own', async () => {
    const page = await openGame(session);
    await startGame(page, 'Toetsen');
    for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowDown');
    for (let tries = 0; !bottomFilledAt(await cells(page), 28); tries++) {
      assert.ok(tries < 100, `nothing at the left wall:\n${await text(page)}`);
      await sleep(20);
    }
    await page.keyboard.press('F9');
    await waitForText(page, 'RANDOM');
    for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    for (let tries = 0; !bottomFilledAt(await cells(page), 46); tries++) {
      assert.ok(tries < 100, `nothing at the right wall:\n${await text(page)}`);
      await sleep(20);
    }
    await page.keyboard.press('F9');
    await waitForText(page, (t) => !t.includes('RANDOM'));

    // Enter turns the piece a quarter clockwise (a shape that a turn changes).
    let turned = false;
    for (let piece = 0; piece < 8 && !turned; piece++) {
      await sleep(60);
      const before = pieceShape(await cells(page));
      if (before !== null && rotated(before) !== before) {
        await page.keyboard.press('Enter');
        for (let tries = 0; tries < 50 && !turned; tries++) {
          await sleep(20);
          turned = pieceShape(await cells(page)) === rotated(before);
        }
      }
      await page.keyboard.press('ArrowDown');
    }
    assert.ok(turned, `no piece turned:\n${await text(page)}`);

    // F10 switches the game's sound off: the game goes on.
    const before = score(await text(page));
    await page.keyboard.press('F10');
    await page.keyboard.press('ArrowDown');
    await waitForText(page, (t) => score(t) !== before);

    // The page stops the browser's action for the game's keys only.
    const prevented = await page.evaluate(() => {
      const send = (key, code, mods = {}) => {
        const event = new KeyboardEvent('keydown', {key, code, cancelable: true, bubbles: true, ...mods});
        window.dispatchEvent(event);
        return event.defaultPrevented;
      };
      return {
        // the game's, for play or for ending an edit
        altLeft: send('ArrowLeft', 'ArrowLeft', {altKey: true}), f10: send('F10', 'F10'),
        f1: send('F1', 'F1'), tab: send('Tab', 'Tab'), ctrlA: send('a', 'KeyA', {ctrlKey: true}),
        altX: send('x', 'KeyX', {altKey: true}), altF5: send('F5', 'F5', {altKey: true}),
        // the browser's: reload, full screen, developer tools, copy and paste
        f5: send('F5', 'F5'), ctrlR: send('r', 'KeyR', {ctrlKey: true}), f11: send('F11', 'F11'),
        f12: send('F12', 'F12'), ctrlShiftI: send('I', 'KeyI', {ctrlKey: true, shiftKey: true}),
        ctrlC: send('c', 'KeyC', {ctrlKey: true}), ctrlV: send('v', 'KeyV', {ctrlKey: true}),
      };
    });
    assert.deepEqual(prevented, {
      altLeft: true, f10: true, f1: true, tab: true, ctrlA: true, altX: true, altF5: true,
      f5: false, ctrlR: false, f11: false, f12: false, ctrlShiftI: false, ctrlC: false, ctrlV: false,
    });
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('the beep', {skip: needsSound}, () => {
  // How the browser's sound wakes: at once (Chromium), with a resume() that
  // never settles although the sound runs (Firefox), or seconds late (Firefox
  // with an output that is slow to open).
  const engines = [
    {name: 'at once', resume: 'real', secondSounds: true},
    {name: 'resume() never settles', resume: 'unsettled', secondSounds: true},
    {name: 'waking takes two seconds', resume: 'late', secondSounds: false},
  ];
  for (const e of engines) {
    test(`${e.name}: a refused key beeps within the tone, asleep or awake`, {timeout: 60000}, async () => {
      const page = await session.browser.newPage();
      page.errors = [];
      page.on('pageerror', (error) => page.errors.push(error.message));
      await page.evaluateOnNewDocument((how) => {
        const real = AudioContext.prototype.resume;
        if (how === 'unsettled') AudioContext.prototype.resume = function () {
          real.call(this);
          return new Promise(() => {});
        };
        if (how === 'late') AudioContext.prototype.resume = function () {
          setTimeout(() => real.call(this), 2000);
          return new Promise(() => {});
        };
      }, e.resume);
      await page.goto(session.url);
      await waitForText(page, 'Wat is uw naam >');
      const sound = () => page.evaluate(() => ({tones: window.vornakel.tones || 0, state: window.vornakel.audio && window.vornakel.audio.state,
                                                waits: window.vornakel.stats.toneWait}));
      // The first key starts the sound; Backspace in the empty name is refused with a beep.
      await page.keyboard.type('a');
      await page.waitForFunction(() => window.vornakel.audio && window.vornakel.audio.state === 'running', {timeout: 10000});
      await page.keyboard.press('Backspace');
      await page.keyboard.press('Backspace');
      await page.waitForFunction(() => window.vornakel.tones === 1, {timeout: 5000});
      // Asleep after a few seconds without a tone; the next one wakes it.
      await page.waitForFunction(() => window.vornakel.audio.state === 'suspended', {timeout: 10000});
      await page.keyboard.press('Backspace');
      if (e.secondSounds) {
        await page.waitForFunction(() => window.vornakel.tones === 2, {timeout: 5000});
      } else {
        // Too late for that tone: none sounds, and once up the sound stays awake.
        await page.waitForFunction(() => window.vornakel.audio.state === 'running', {timeout: 10000});
        assert.equal((await sound()).tones, 1);
        await sleep(3500);
        assert.equal((await sound()).state, 'running');
        await page.keyboard.press('Backspace');
        await page.waitForFunction(() => window.vornakel.tones === 2, {timeout: 5000});
      }
      const {waits} = await sound();
      // Each tone started well within its 120 ms.
      assert.equal(waits.length, 2);
      for (const wait of waits) assert.ok(wait < 90, `a tone waited ${wait} ms`);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

describe('whole games and the score table', () => {
  test('a game to the table, the beep heard; after a reload a second game finds it', {timeout: 180000}, async () => {
    const page = await openGame(session);
    await startGame(page, 'José');
    await listen(page);
    const pieces = await playToTheTable(page, keyboardControls(page));
    const table = await waitForText(page, 'gem.');
    assert.match(table, /JOSé/);
    mkdirSync(artifacts, {recursive: true});
    await page.screenshot({path: join(artifacts, 'screenshot.png')});

    // The save is not done before the storage has it: the same 682 bytes as
    // the terminal's table, the name in code page 437.
    const bytes = await storedTable(page);
    assert.ok(bytes, 'no score table in the browser storage');
    assert.equal(bytes.length, 682);
    assert.deepEqual(bytes.slice(242, 247), [0x4A, 0x4F, 0x53, 0x82, 0]);  // "JOSÉ" and its end

    // More than 25 pieces: the level rose with a 1500 Hz beep, heard by the analyser.
    assert.ok(pieces > 25, `only ${pieces} pieces`);
    const heard = await page.evaluate(() => ({...window.vornakel.heard, tones: window.vornakel.tones}));
    if (!needsSound) {
      assert.ok(heard.tones >= 1, JSON.stringify(heard));
      assert.ok(heard.peak > 0.01, JSON.stringify(heard));
      assert.ok(Math.abs(heard.hz - 1500) <= 2 * heard.bin, JSON.stringify(heard));
    }

    // A reload: the table is read back from the storage. A second game, with
    // a level and the sound off (F10), adds a second row under the first.
    await page.reload();
    await page.waitForFunction(() => window.vornakel && window.vornakel.sendKey);
    await startGame(page, 'Anna', '3');
    await waitForText(page, (t) => /Nivo +3 \/ 3/.test(t));
    await page.keyboard.press('F10');
    await listen(page);
    const second = await playToTheTable(page, keyboardControls(page));
    const again = await waitForText(page, 'gem.');
    assert.match(again, /JOSé/);
    assert.match(again, /ANNA/);
    assert.ok(second > 25, `only ${second} pieces`);
    assert.equal(await page.evaluate(() => window.vornakel.tones || 0), 0, 'a beep with the sound off');
    const stored = await storedTable(page);
    assert.equal(stored.length, 682);
    assert.deepEqual(storedNames(stored).sort(), ['ANNA', 'JOS\x82']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('the page around the game', () => {
  test('in the background the game stands still, and goes on when shown', async () => {
    const page = await openGame(session);
    await startGame(page, 'Achter');
    const setHidden = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', {value: h, configurable: true});
      Object.defineProperty(document, 'visibilityState', {value: h ? 'hidden' : 'visible', configurable: true});
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    const well = async () => JSON.stringify((await cells(page)).slice(2, 22).map((r) => r.slice(28, 48)));
    await setHidden(true);
    await sleep(100);
    const frozen = await well();
    const frames = await page.evaluate(() => window.vornakel.stats.frames);
    await sleep(2000);  // at level 0 the piece falls a row every 0.55 s
    assert.equal(await well(), frozen);
    assert.equal(await page.evaluate(() => window.vornakel.stats.frames), frames, 'drawn while hidden');
    await setHidden(false);
    const end = Date.now() + 3000;
    while ((await well()) === frozen) {
      assert.ok(Date.now() < end, 'the piece did not fall again');
      await sleep(20);
    }
    await page.close();
  });

  test('Escape ends the program; the line says so and a key starts it again', async () => {
    const page = await openGame(session);
    await waitForText(page, 'Wat is uw naam >');
    await page.keyboard.press('Escape');
    const stopped = await waitForText(page, 'VORNAKEL is gestopt.');
    assert.match(stopped, /^ *VORNAKEL is gestopt\. Druk op een toets om opnieuw te beginnen\.$/m);
    assert.doesNotMatch(stopped, /Wat is uw naam/);
    await page.keyboard.press('a');
    await waitForText(page, 'Wat is uw naam >');
    // The new run starts fresh, the key that started it not typed into the name.
    await startGame(page, 'Weer');
    await page.keyboard.press('Escape');
    await waitForText(page, 'VORNAKEL is gestopt.');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

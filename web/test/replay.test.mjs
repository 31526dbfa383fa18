// Replays in the page: a game played to its table is offered as a link, and
// the link plays the same game again (read back from xterm.js's buffer): at 8
// times the pace it ends on the game's last screen before the table, cell for
// cell outside the table and the clock. A link whose replay is damaged is said
// in one line, and the game starts after a key.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {cells, openGame, startGame, start, text, waitForText} from './page.mjs';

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
    for (const key of ['+', '+', '+']) await watching.keyboard.type(key);
    await waitForText(watching, 'Einde', 60000);
    const watched = await cells(watching);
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

// The page in WebKitGTK (Safari's engine), through WebDriver: whole games to
// the score table by the keyboard, the table kept across a reload, and the
// replay link of a game played to "Einde" at 8 times the pace, then the game.
//   VORNAKEL_BROWSERS=webkit scripts/web-test
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {keys, screenText, startWebKit, waitForScreen} from '../webdriver.mjs';

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

let webkit;
before(async () => {
  webkit = await startWebKit();
});
after(async () => {
  if (webkit) await webkit.close();
});

// A game by `name` at level 0, every piece dropped where it comes, to the table.
async function playToTheTable(name) {
  await waitForScreen(webkit, 'Wat is uw naam >');
  await webkit.type(name + keys.enter);
  await waitForScreen(webkit, 'Speelnivo 0..9 >');
  await webkit.type(keys.enter);
  await waitForScreen(webkit, 'Druk toets');
  await webkit.type('x');
  for (let i = 0; i < 300 && !(await screenText(webkit)).includes('gem.'); i++) {
    await webkit.type(keys.down);
    await sleep(40);
  }
  return waitForScreen(webkit, 'gem.');
}

describe('WebKit', () => {
  let link = null;

  test('whole games to the table, the table kept across a reload', {timeout: 180000}, async () => {
    await webkit.goto(webkit.url);
    assert.match(await playToTheTable('Wim'), /WIM/);
    link = await webkit.run('return window.vornakel.replayLink');
    assert.match(link || '', /\?scherm=C%2025%2080&replay=[A-Za-z0-9_-]+$/);
    // The save is done once the storage holds it: then reloaded, a second game.
    for (let i = 0; i < 100 && !(await webkit.run('return (window.vornakel.saves || 0) > 0')); i++) await sleep(50);
    await webkit.goto(webkit.url);
    const table = await playToTheTable('Zus');
    assert.match(table, /WIM/);
    assert.match(table, /ZUS/);
  });

  test('the replay link plays the game to "Einde", then the game begins', {timeout: 120000}, async () => {
    assert.ok(link, 'no link from the game before');
    await webkit.goto(link);
    // The replay's own bottom line while it plays; a machine busy enough may let
    // this short game play to its end before the screen is read (the line is
    // the game's again there), which the Chromium suite's replay tests pin.
    await waitForScreen(webkit, (t) => (t.split('\n')[24] || '').startsWith('  Opname : Spatie=pauze/verder') ||
                                       t.includes('Einde'));
    assert.equal(await webkit.run("return document.querySelector('#watch-keys .watch-title').textContent"),
                 'Herhaling: Wim, nivo 0');
    await webkit.type('+++');
    await waitForScreen(webkit, 'Einde', 60000);
    await webkit.type('x');
    await waitForScreen(webkit, 'Wat is uw naam >');
    assert.equal(await webkit.run("return document.body.classList.contains('replay')"), false);
  });
});

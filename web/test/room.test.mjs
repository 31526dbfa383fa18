// Playing together across the terminal and the page, for real: a real
// vornakel-server with its checker, two games of the built program in tmux
// (--samen, at 80 x 25 and 40 x 18) and the page in the browser ("Samen
// spelen") in one room. They play the same pieces (read from the three
// screens' previews) to the ranking, each sees the others' scores change, the
// page's watch mode shows a terminal player's well, and the page's own game
// through the link it offers, and a terminal watches the page's; the page's
// form and a refusal; a page cut off plays on ("geen verbinding") and is back
// in its place, and its watching link gives another page its screen whole.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {cells, laidOut, needsTouch, phone, sleep, start, text, waitForText} from './page.mjs';
import {
  GameWindow, eventually, needsNative, panelLine, previewOf, scratch, startRelay, startServer,
  statusScore,
} from './room.mjs';

const skip = needsNative;

// The page as vornakel-server serves it, with `query` (kamer=... or kijk=...),
// through `port` (the server's, or a relay's to it).
const roomPage = (server, query, port = server.port) => `http://127.0.0.1:${port}/?${query}`;

async function openRoomPage(session, address, viewport = null) {
  const page = await session.browser.newPage({type: 'window'});
  if (viewport) await page.setViewport(viewport);
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(address);
  await page.waitForFunction(() => window.vornakel && window.vornakel.sendKey, {timeout: 10000});
  await laidOut(page);
  return page;
}

// Name and level typed in a tmux window; the game waits at "Druk toets".
async function enterWindow(w, name, level) {
  await w.waitFor('Wat is uw naam >');
  w.type(name);
  w.keys('Enter');
  await w.waitFor('Speelnivo 0..9 >');
  w.keys('BSpace');
  w.type(level);
  w.keys('Enter');
  await w.waitFor('Druk toets');
}

async function enterPage(page, name, level) {
  await waitForText(page, 'Wat is uw naam >');
  await page.keyboard.type(name);
  await page.keyboard.press('Enter');
  await waitForText(page, 'Speelnivo 0..9 >');
  await page.keyboard.press('Backspace');
  await page.keyboard.type(level);
  await page.keyboard.press('Enter');
  await waitForText(page, 'Druk toets');
}

// Drops the falling piece, waits for the next deal and answers the preview.
async function dropInWindow(w, wide) {
  const before = statusScore(w.text());
  w.keys('Down');
  assert.ok(await eventually(() => statusScore(w.text()) > before), w.text());
  return previewOf(w.cells(), wide);
}

async function dropInPage(page) {
  const before = statusScore(await text(page));
  await page.keyboard.press('ArrowDown');
  assert.ok(await eventually(async () => statusScore(await text(page)) > before), await text(page));
  return previewOf(await cells(page), true);
}

// Drops every piece until the score table shows (two minutes at most).
async function windowToTable(w) {
  assert.ok(await eventually(() => {
    if (w.text().includes('gem.')) return true;
    w.keys('Down');
    return false;
  }, 120000), w.text());
}

async function pageToTable(page) {
  assert.ok(await eventually(async () => {
    if ((await text(page)).includes('gem.')) return true;
    await page.keyboard.press('ArrowDown');
    return false;
  }, 120000), await text(page));
}

// The rows under the title, blocks as blanks (a terminal shows a block as a
// blank in its colour, the page may show the glyph), trailing blanks cut.
const belowTitle = (screen) => screen.split('\n').slice(1).map((row) => row.replace(/\u2588/g, ' ').trimEnd())
    .join('\n').trimEnd();

describe('playing together', {skip}, () => {
  let session;
  const dirs = [];
  before(async () => {
    if (!skip) session = await start();
  });
  after(async () => {
    if (session) await session.close();
    for (const dir of dirs) dir.remove();
  });
  const folder = () => {
    const dir = scratch();
    dirs.push(dir);
    return dir.path;
  };

  test('two terminals and the page play the same pieces to the ranking, each seeing the others, ' +
       'and each watched as it plays', {timeout: 360000}, async () => {
    const server = await startServer(folder());
    const args = ['--samen', `http://127.0.0.1:${server.port}/proef`];
    const ann = new GameWindow(80, 25, args, folder());
    const bob = new GameWindow(40, 18, args, folder());
    let page = null, watcherPage = null, watcher = null;
    try {
      await enterWindow(ann, 'Ann', '3');
      await enterWindow(bob, 'Bob', '5');
      page = await openRoomPage(session, roomPage(server, 'kamer=proef'));
      // The page says where it plays, and its form gives way to that line.
      assert.match(await page.$eval('#room-line', (e) => e.textContent), /Samen spelen in kamer proef/);
      await enterPage(page, 'Cid', '7');
      // All three in the room: each sees the others waiting.
      await waitForText(page, (t) => panelLine(t, 'Ann') !== '' && panelLine(t, 'Bob') !== '');
      await ann.waitFor((t) => panelLine(t, 'Bob') !== '' && panelLine(t, 'Cid') !== '');
      await bob.waitFor((t) => panelLine(t, 'Ann') !== '' && panelLine(t, 'Cid') !== '');
      ann.keys('x');
      await ann.waitFor('Wacht op');
      bob.keys('x');
      await page.keyboard.press('x');
      await ann.waitFor((t) => !t.includes('Wacht op'));
      await bob.waitFor((t) => !t.includes('Wacht op'));
      // The first player's level for all.
      await waitForText(page, (t) => !t.includes('Wacht op') && t.includes('Nivo  3'));
      await bob.waitFor('Nivo  3');

      // The same pieces: the previews one deal after another, in all three.
      const pieces = {ann: [previewOf(ann.cells(), true)], bob: [previewOf(bob.cells(), false)],
                      cid: [previewOf(await cells(page), true)]};
      // Each held by its pause but for its own deals, so that no piece lands by
      // itself between two of them and its score stands still after (the
      // panels go on changing in a pause).
      bob.keys('p');
      await page.keyboard.press('p');
      await bob.waitFor('PAUZE');
      await waitForText(page, 'PAUZE');
      for (let i = 0; i < 4; i++) pieces.ann.push(await dropInWindow(ann, true));
      ann.keys('p');
      bob.keys('x');
      await bob.waitFor((t) => !t.includes('PAUZE'));
      for (let i = 0; i < 4; i++) pieces.bob.push(await dropInWindow(bob, false));
      bob.keys('p');
      await page.keyboard.press('x');
      await waitForText(page, (t) => !t.includes('PAUZE'));
      for (let i = 0; i < 4; i++) pieces.cid.push(await dropInPage(page));
      await page.keyboard.press('p');
      await ann.waitFor('PAUZE');
      await bob.waitFor('PAUZE');
      await waitForText(page, 'PAUZE');
      assert.notEqual(pieces.ann[0], '.........');
      assert.deepEqual(pieces.bob, pieces.ann);
      assert.deepEqual(pieces.cid, pieces.ann);

      // Each sees the others' scores as they stand.
      const screens = {Ann: async () => ann.text(), Bob: async () => bob.text(), Cid: () => text(page)};
      for (const [viewer, others] of [['Cid', ['Ann', 'Bob']], ['Ann', ['Bob', 'Cid']], ['Bob', ['Ann', 'Cid']]]) {
        for (const name of others) {
          assert.ok(await eventually(async () => {
            const score = statusScore(await screens[name]());
            return score > 0 && panelLine(await screens[viewer](), name).includes(String(score));
          }), `${viewer} sees ${name}?\n${await screens[viewer]()}\n${await screens[name]()}`);
        }
      }

      // The page's watch mode shows Ann's well as she does, held by her pause;
      // a terminal watching the page's player sees the page's well.
      watcherPage = await openRoomPage(session, roomPage(server, 'kijk=proef/Ann'));
      assert.match(await watcherPage.$eval('#room-line', (e) => e.textContent), /Je kijkt naar Ann in kamer proef/);
      watcher = new GameWindow(80, 25, ['--kijk', `http://127.0.0.1:${server.port}/proef/Cid`], folder());
      // And the link the page offers for watching its own game, opened as another would.
      const cidLink = await page.$eval('#room-watch-link', (a) => a.href);
      const cidWatcher = await openRoomPage(session, cidLink);
      assert.ok(await eventually(async () => belowTitle(await text(watcherPage)) === belowTitle(ann.text())),
                `${await text(watcherPage)}\n${ann.text()}`);
      assert.ok(await eventually(async () => belowTitle(watcher.text()) === belowTitle(await text(page))),
                `${watcher.text()}\n${await text(page)}`);
      assert.ok(await eventually(async () => belowTitle(await text(cidWatcher)) === belowTitle(await text(page))),
                `${await text(cidWatcher)}\n${await text(page)}`);
      await cidWatcher.close();
      // Escape ends the watching; the page's own game comes, and its room form.
      await watcherPage.keyboard.press('Escape');
      await waitForText(watcherPage, 'Wat is uw naam >');
      assert.equal(await watcherPage.$eval('#room-form', (e) => e.hidden), false);
      await watcherPage.close();
      watcherPage = null;
      ann.keys('x');
      bob.keys('x');
      await page.bringToFront();
      await page.keyboard.press('x');
      await ann.waitFor((t) => !t.includes('PAUZE'));
      await bob.waitFor((t) => !t.includes('PAUZE'));
      await waitForText(page, (t) => !t.includes('PAUZE'));

      // All play to their tables; then all three show the ranking.
      await windowToTable(ann);
      await windowToTable(bob);
      await pageToTable(page);
      await ann.waitFor('Uitslag', 60000);
      await bob.waitFor('Uitslag', 60000);
      const ranked = await waitForText(page, 'Uitslag', 60000);
      const table = await server.table();
      assert.equal(table.rijen.length, 3, JSON.stringify(table));
      const best = table.rijen[0].naam[0] + table.rijen[0].naam.slice(1).toLowerCase();
      assert.ok(ranked.includes(`1. ${best}`), ranked);
      assert.ok(panelLine(ranked, best).includes(String(table.rijen[0].top)), ranked);
      assert.ok(ann.text().includes(`1. ${best}`), ann.text());
      // The page's game is offered as a link, as its own games are.
      assert.match(await page.evaluate(() => window.vornakel.replayLink), /[?&]replay=/);
      assert.deepEqual(page.errors, []);
    } finally {
      for (const w of [ann, bob, watcher]) if (w) w.close();
      if (watcherPage) await watcherPage.close();
      if (page) await page.close();
      server.stop();
    }
  });

  test('the page\'s form takes a room\'s name, its keys not the game\'s, and a refusal is said',
       {timeout: 120000}, async () => {
    const server = await startServer(folder());
    const ann = new GameWindow(80, 25, ['--samen', `http://127.0.0.1:${server.port}/proef`], folder());
    let page = null;
    try {
      await enterWindow(ann, 'Ann', '2');
      // The page of no room.
      page = await openRoomPage(session, `http://127.0.0.1:${server.port}/`);
      await waitForText(page, 'Wat is uw naam >');
      assert.equal(await page.$eval('#room-line', (e) => e.hidden), true);
      // A name no room has stays on the page; a room's name goes to it.
      await page.waitForSelector('#room-name', {visible: true});
      await page.click('#room-name');
      await page.keyboard.type('geen kamer');
      await page.keyboard.press('Enter');
      await sleep(300);
      assert.equal(new URL(page.url()).searchParams.get('kamer'), null);
      await page.$eval('#room-name', (e) => {
        e.value = '';
      });
      await page.keyboard.type('proef');
      const typed = await text(page);
      assert.ok(!typed.includes('proef') && !typed.includes('geen'), typed);
      await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
      assert.equal(new URL(page.url()).searchParams.get('kamer'), 'proef');
      await page.waitForFunction(() => window.vornakel && window.vornakel.sendKey, {timeout: 10000});
      await laidOut(page);
      // Ann plays in the room already: the room will not have a second.
      await enterPage(page, 'Ann', '2');
      await page.keyboard.press('x');
      await waitForText(page, 'De kamer zegt: die naam speelt al in deze kamer. Druk op een toets.');
      assert.deepEqual(page.errors, []);
    } finally {
      ann.close();
      if (page) await page.close();
      server.stop();
    }
  });

  test('a page cut off (a phone\'s where the browser emulates one) plays on, says so, and is back ' +
       'in its place after', {timeout: 180000}, async () => {
    const server = await startServer(folder());
    const relay = await startRelay(server.port);
    const ann = new GameWindow(80, 25, ['--samen', `http://127.0.0.1:${server.port}/proef`], folder());
    let page = null;
    try {
      await enterWindow(ann, 'Ann', '0');
      page = await openRoomPage(session, roomPage(server, 'kamer=proef', relay.port),
                                needsTouch ? null : phone('portrait'));
      await enterPage(page, 'Cid', '0');
      await ann.waitFor((t) => panelLine(t, 'Cid') !== '');
      ann.keys('x');
      await page.keyboard.press('x');
      await waitForText(page, (t) => !t.includes('Wacht op') && statusScore(t) >= 0);

      // The panel's heading says it, in the narrow layout short.
      const cutOff = (t) => t.includes('Samen (geen verbinding)') || t.includes('Samen (weg)');
      relay.cut();
      await waitForText(page, cutOff);
      for (let i = 0; i < 3; i++) await dropInPage(page);
      // Held by its pause meanwhile, so that no piece falls it out of the game.
      await page.keyboard.press('p');
      await waitForText(page, 'PAUZE');
      await sleep(5000);
      relay.mend();
      const back = await waitForText(page, (t) => !cutOff(t), 20000);
      const score = String(statusScore(back));
      await ann.waitFor((t) => panelLine(t, 'Cid').includes(score) && panelLine(t, 'Cid').includes('nivo'));
      // The phone's link for watching its game gives a desktop's page the phone's screen, whole.
      const watch = await openRoomPage(session, await page.$eval('#room-watch-link', (a) => a.href));
      const size = async (p) => p.evaluate(() => [window.vornakel.term.rows, window.vornakel.term.cols]);
      assert.deepEqual(await size(watch), await size(page));
      assert.ok(await eventually(async () => belowTitle(await text(watch)) === belowTitle(await text(page))),
                `${await text(watch)}\n${await text(page)}`);
      await watch.close();
      // Firefox reports each attempt that found the relay shut as an error of the page.
      assert.deepEqual(page.errors.filter((e) => !/establish a connection/.test(e)), []);
    } finally {
      ann.close();
      if (page) await page.close();
      relay.close();
      server.stop();
    }
  });
});

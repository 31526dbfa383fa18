// The page served by a real vornakel-server (the built binary, a state folder
// of its own, a free port) and the world table: a game played to its table is
// sent, checked by the server's own checker and ranked, and the table's
// notice row says the rank as the terminal game does; the world view lists it
// (its name as text, markup and all) and its row plays the game again to the
// replay's last screen. With the server gone (and with the page started again
// from its service worker while it is) the games go on unharmed, the row says
// why, and the replays kept in the browser are sent at the next start.
// A page served without the server shows no world at all.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {existsSync, mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {createInterface} from 'node:readline';
import {after, before, describe, test} from 'node:test';

import {cells, openGame, sleep, start, startGame, text, top, waitForText, webBuild} from './page.mjs';

const serverBinary = process.env.VORNAKEL_SERVER_BINARY || join(top, 'build/default/vornakel-server');

// vornakel-server on 127.0.0.1 (on `port`, or a free one), serving the web
// build's site with its results in `folder`; answers once it says its address.
function startServer(folder, port = 0) {
  const child = spawn(serverBinary, ['--poort', String(port), '--adres', '127.0.0.1', '--map', folder,
                                     '--pagina', webBuild, '--stil'],
                      {stdio: ['ignore', 'pipe', 'pipe'], env: {...process.env, PORT: ''}});
  let said = '';
  child.stderr.on('data', (part) => said += part);
  return new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`vornakel-server said no address:\n${said}`)), 30000);
    child.on('exit', (status) => fail(new Error(`vornakel-server ended (${status}):\n${said}`)));
    createInterface({input: child.stdout}).on('line', (line) => {
      const found = /^vornakel-server: (http:\/\/127\.0\.0\.1:(\d+)\/)$/.exec(line);
      if (!found) return;
      clearTimeout(timer);
      done({child, url: found[1], port: Number(found[2])});
    });
  });
}

function stopServer(server) {
  return new Promise((done) => {
    if (server.child.exitCode !== null) return done();
    server.child.removeAllListeners('exit');
    server.child.on('exit', () => done());
    server.child.kill('SIGTERM');
  });
}

async function worldTable(server) {
  const response = await fetch(`${server.url}api/tabel?van=1&aantal=20`);
  assert.equal(response.status, 200);
  return response.json();
}

// Drops every piece where it comes until the score table shows.
async function dropToTheTable(page) {
  for (let i = 0; i < 400 && !(await text(page)).includes('gem.'); i++) {
    await page.keyboard.press('ArrowDown');
    await sleep(40);
  }
  assert.ok((await text(page)).includes('gem.'), 'no score table');
}

// The table's notice row at 80 x 25: the first below the well's floor, from the table's column.
const noticeRow = async (page) => (await text(page)).split('\n')[23].slice(28);

let session, folder, server;
before(async () => {
  assert.ok(existsSync(serverBinary),
            `no ${serverBinary}: build it (cmake --build build/default --target vornakel-server vornakel-check)`);
  folder = mkdtempSync(join(tmpdir(), 'vornakel-world-'));
  server = await startServer(folder);
  session = await start();
});
after(async () => {
  if (session) await session.close();
  if (server) await stopServer(server);
  if (folder) rmSync(folder, {recursive: true, force: true});
});

// A page of the game from `url`, once it knows whether the world table is there.
async function openWorldPage(url, query = '') {
  const page = await openGame({...session, url}, query);
  await page.waitForFunction(() => window.vornakel.world, {timeout: 10000});
  return page;
}

describe('the world table on the page', () => {
  test('a game to its table is ranked on the notice row, listed in the world view, and its row plays it', {timeout: 180000}, async () => {
    const page = await openWorldPage(server.url);
    await page.waitForFunction(() => window.vornakel.world.present, {timeout: 10000});
    assert.equal(await page.$eval('#world-open', (b) => getComputedStyle(b).visibility), 'visible');
    await startGame(page, '<i>Wereld</i>', '2');
    await dropToTheTable(page);
    await page.waitForFunction(() => window.vornakel.replayLink, {timeout: 5000});
    // The rank, where the terminal game writes it, in the notice's bright red.
    const shown = await waitForText(page, (t) => t.split('\n')[23].slice(28) === 'Wereld: plaats 1 van 1', 30000);
    const notice = (await cells(page))[23][28];
    assert.equal(notice.fg, 9, `the notice's colour: ${JSON.stringify(notice)}\n${shown}`);
    const listed = await worldTable(server);
    assert.equal(listed.spelers, 1);
    assert.equal(listed.rijen[0].naam, '<I>WERELD</I>');

    // The world view: around this player, the name as text.
    await page.click('#world-open');
    await page.waitForSelector('#world:not([hidden]) tbody tr');
    const rows = await page.$$eval('#world tbody tr', (trs) => trs.map((tr) => ({
      cells: [...tr.children].map((td) => td.textContent),
      markup: tr.querySelectorAll('i, b, script').length,
      mine: tr.classList.contains('me'),
    })));
    assert.equal(rows.length, 1);
    assert.deepEqual(rows[0].cells.slice(0, 2), ['1', '<I>WERELD</I>']);
    assert.equal(rows[0].cells[2], String(listed.rijen[0].top).replace(/\B(?=(\d{3})+(?!\d))/g, '.'));
    assert.deepEqual(rows[0].cells.slice(4), ['1']);
    assert.equal(rows[0].markup, 0);
    assert.ok(rows[0].mine, 'the player is not marked');
    assert.equal(await page.$eval('#world .world-count', (e) => e.textContent), '1 speler');
    // Typing in the view is the view's: the game's screen stays as it was (the
    // clock in the top row aside).
    const belowClock = async () => (await text(page)).split('\n').slice(1).join('\n');
    const before = await belowClock();
    // The field has the keys when the view opens, the player's name in it.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'world-name');
    assert.equal(await page.$eval('#world-name', (f) => f.value), '<i>Wereld</i>');
    await page.click('#world-name', {clickCount: 3});
    await page.keyboard.type('nobody');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#world .world-note').textContent ===
                               'deze naam staat niet in de wereldtabel', {timeout: 10000});
    assert.equal(await belowClock(), before);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#world[hidden]');
    assert.equal(await noticeRow(page), 'Wereld: plaats 1 van 1');

    // Its row plays the game again, to the replay's last screen.
    await page.click('#world-open');
    await page.waitForSelector('#world:not([hidden]) tbody tr');
    await Promise.all([page.waitForNavigation(), page.click('#world tbody tr')]);
    assert.match(page.url(), /\?scherm=C%2025%2080&replay=[A-Za-z0-9_-]+$/);
    await page.waitForFunction(() => window.vornakel && window.vornakel.sendKey, {timeout: 10000});
    await waitForText(page, (t) => t.split('\n')[24].startsWith('  Opname : Spatie'), 20000);
    assert.equal(await page.$eval('.watch-title', (e) => e.textContent), 'Herhaling: <i>Wereld</i>, nivo 2');
    for (const key of ['+', '+', '+']) await page.keyboard.type(key);
    await waitForText(page, 'Einde', 90000);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('with the server gone the game goes on, the row says why, and the replays are sent at the next start', {timeout: 180000}, async () => {
    const page = await openWorldPage(server.url);
    await page.waitForFunction(() => window.vornakel.world.present, {timeout: 10000});
    // The service worker keeps the page, so that it starts with the server gone.
    await startGame(page, 'Later', '4');
    await page.evaluate(() => navigator.serviceWorker.ready);
    const port = server.port;
    await stopServer(server);
    await dropToTheTable(page);
    await waitForText(page, (t) => t.split('\n')[23].slice(28) === 'Wereld: niet bereikt; later opnieuw', 30000);
    const kept = () => page.evaluate(() => JSON.parse(localStorage.getItem('vornakel-onverstuurd') || '[]').length);
    assert.equal(await kept(), 1);
    // A key after the table's pause starts the next game as ever.
    for (let i = 0; i < 100 && !(await text(page)).includes('Wat is uw naam >'); i++) {
      await page.keyboard.press('x');
      await sleep(100);
    }
    await waitForText(page, 'Wat is uw naam >');

    // Started again with no server at all: its game is kept too.
    await page.reload();
    await page.waitForFunction(() => window.vornakel && window.vornakel.world && window.vornakel.world.known,
                               {timeout: 10000});
    assert.equal(await page.evaluate(() => window.vornakel.world.present), true);
    await startGame(page, 'Zonder', '6');
    await dropToTheTable(page);
    await waitForText(page, (t) => t.split('\n')[23].slice(28) === 'Wereld: niet bereikt; later opnieuw', 30000);
    assert.equal(await kept(), 2);

    server = await startServer(folder, port);
    await page.reload();
    await page.waitForFunction(() => window.vornakel && window.vornakel.world && window.vornakel.world.present,
                               {timeout: 10000});
    await page.waitForFunction(() => localStorage.getItem('vornakel-onverstuurd') === null, {timeout: 30000});
    const listed = await worldTable(server);
    assert.deepEqual(listed.rijen.map((r) => r.naam).sort(), ['<I>WERELD</I>', 'LATER', 'ZONDER']);
    // With no game played since the start, the view from the top, best first, on one page.
    await page.click('#world-open');
    await page.waitForFunction(() => document.querySelectorAll('#world tbody tr').length === 3, {timeout: 10000});
    const shown = await page.$$eval('#world tbody tr', (trs) => trs.map((tr) => tr.children[1].textContent));
    assert.deepEqual(shown, listed.rijen.map((r) => r.naam));
    assert.equal(await page.$eval('#world .world-count', (e) => e.textContent), '3 spelers');
    assert.deepEqual(await page.$$eval('#world nav button', (bs) => bs.map((b) => b.disabled)), [true, true]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a page served without the server shows no world and sends nothing', {timeout: 60000}, async () => {
    const page = await openWorldPage(session.url);
    await page.waitForFunction(() => window.vornakel.world.known, {timeout: 10000});
    assert.equal(await page.evaluate(() => window.vornakel.world.present), false);
    assert.equal(await page.$eval('#world-open', (b) => getComputedStyle(b).visibility), 'hidden');
    assert.equal(await page.$('#world'), null);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

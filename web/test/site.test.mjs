// The page as a site: the server hands out the page's folder and nothing else;
// the page installs (manifest, icons) and, once visited, loads and plays with
// the network cut off; a new build replaces the cache; and two tabs that end
// their games at the same moment both keep their result in the table.
import assert from 'node:assert/strict';
import {cpSync, existsSync, mkdtempSync, rmSync, symlinkSync, writeFileSync} from 'node:fs';
import {execFileSync} from 'node:child_process';
import {request} from 'node:http';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {openGame, sleep, start, startGame, storedNames, storedTable, text, top, waitForText, webBuild} from './page.mjs';
import {serve} from '../serve.mjs';
import {layouts, pileTop} from './play.mjs';
import {decodePng} from './png.mjs';

// One request with the path exactly as given (no client tidies it up).
function get(port, path, method = 'GET') {
  return new Promise((done, fail) => {
    const req = request({host: '127.0.0.1', port, path, method}, (response) => {
      const parts = [];
      response.on('data', (part) => parts.push(part));
      response.on('end', () => done({status: response.statusCode, type: response.headers['content-type'],
                                     body: Buffer.concat(parts)}));
    });
    req.on('error', fail);
    req.end();
  });
}

// Drops every piece where it comes until the game is over or `stop` (given the
// page) answers true; answers the screen's text then.
async function dropUntil(page, stop = async () => false) {
  for (let turn = 0; turn < 200; turn++) {
    const now = await text(page);
    if (now.includes('gem.') || await stop(page)) return now;
    await page.keyboard.press('ArrowDown');
    await sleep(40);
  }
  throw new Error(`the game did not end:\n${await text(page)}`);
}

let session;
before(async () => {
  session = await start();
});
after(async () => {
  if (session) await session.close();
});

describe('the server', () => {
  test('serves the page\'s folder, and refuses the build, "..", and links out of the folder', async () => {
    const port = session.server.address().port;
    // The build's own files lie one folder up: never handed out.
    assert.ok(existsSync(join(webBuild, '..', 'CMakeCache.txt')));
    for (const path of ['/CMakeCache.txt', '/build.ninja', '/compile_commands.json', '/libvornakel_game.a'])
      assert.equal((await get(port, path)).status, 404, path);
    for (const path of ['/../', '/../CMakeCache.txt', '/%2e%2e/CMakeCache.txt', '/%2E%2E%2FCMakeCache.txt',
                        '/./index.html', '/..%5cCMakeCache.txt', '/index.html%00.png', 'index.html'])
      assert.equal((await get(port, path)).status, 400, path);
    assert.equal((await get(port, '/index.html', 'POST')).status, 405);
    const page = await get(port, '/');
    assert.equal(page.status, 200);
    assert.match(page.body.toString(), /<title>VORNAKEL<\/title>/);
    assert.equal((await get(port, '/vornakel.wasm')).type, 'application/wasm');

    // A folder of its own with links: the one that stays inside is served, those
    // that lead out (a file, a folder) are refused.
    const scratch = mkdtempSync(join(tmpdir(), 'vornakel-site-'));
    try {
      const site = join(scratch, 'site');
      cpSync(join(webBuild, 'index.html'), join(site, 'index.html'));
      writeFileSync(join(scratch, 'secret.txt'), 'geheim\n');
      symlinkSync('index.html', join(site, 'again.html'));
      symlinkSync('../secret.txt', join(site, 'secret.txt'));
      symlinkSync('..', join(site, 'up'));
      symlinkSync('/etc', join(site, 'etc'));
      const server = await serve(site, 0);
      const own = server.address().port;
      try {
        assert.equal((await get(own, '/again.html')).status, 200);
        for (const path of ['/secret.txt', '/up/secret.txt', '/etc/passwd', '/up/'])
          assert.equal((await get(own, path)).status, 403, path);
      } finally {
        server.close();
      }
    } finally {
      rmSync(scratch, {recursive: true, force: true});
    }
  });
});

describe('installed and offline', () => {
  test('the manifest names the page and its icons, drawn at their sizes', async () => {
    const port = session.server.address().port;
    const manifest = JSON.parse((await get(port, '/manifest.webmanifest')).body);
    assert.equal(manifest.name, 'VORNAKEL');
    assert.equal(manifest.display, 'standalone');
    assert.ok(manifest.icons.some((icon) => icon.purpose === 'maskable'));
    for (const icon of manifest.icons) {
      const png = decodePng((await get(port, '/' + icon.src)).body);
      assert.equal(`${png.width}x${png.height}`, icon.sizes, icon.src);
      // The well's blue floor crosses the picture's middle column near its foot.
      let blue = false;
      for (let y = png.height / 2; y < png.height && !blue; y++) {
        const [r, g, b] = png.pixel(png.width / 2, y);
        blue = r === 0 && g === 0 && b === 0xAA;
      }
      assert.ok(blue, icon.src);
    }
    const page = await openGame(session);
    assert.equal(await page.$eval('link[rel=manifest]', (l) => l.href), `${session.url}manifest.webmanifest`);
    await page.close();
  });

  test('after one visit the page loads and plays with the network cut off', {timeout: 120000}, async () => {
    // A server of its own, which is stopped as well.
    const server = await serve(webBuild, 0);
    const url = `http://127.0.0.1:${server.address().port}/`;
    const page = await session.browser.newPage();
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(error.message));
    await page.goto(url);
    await page.waitForFunction(async () => {
      const ready = navigator.serviceWorker.controller !== null;
      return ready && (await caches.keys()).some((name) => name.startsWith('vornakel-'));
    }, {timeout: 20000});
    await page.setOfflineMode(true);
    server.close();
    server.closeAllConnections();
    await page.reload();
    await page.waitForFunction(() => window.vornakel && window.vornakel.sendKey, {timeout: 10000});
    await startGame(page, 'Zonder');
    await dropUntil(page);
    await waitForText(page, 'ZONDER');
    assert.ok(storedNames(await storedTable(page)).includes('ZONDER'));
    assert.deepEqual(page.errors, []);
    await page.setOfflineMode(false);
    await page.close();
  });

  test('a new build replaces the cache', {timeout: 60000}, async () => {
    const scratch = mkdtempSync(join(tmpdir(), 'vornakel-build-'));
    cpSync(webBuild, scratch, {recursive: true});
    const server = await serve(scratch, 0);
    try {
      const url = `http://127.0.0.1:${server.address().port}/`;
      const page = await session.browser.newPage();
      await page.goto(url);
      const cacheNames = () => page.evaluate(async () => (await caches.keys()).filter((n) => n.startsWith('vornakel-')));
      await page.waitForFunction(async () => navigator.serviceWorker.controller !== null &&
                                     (await caches.keys()).length > 0, {timeout: 20000});
      const [first] = await cacheNames();

      // The next build: one file changed, the folder finished as the build does it.
      writeFileSync(join(scratch, 'index.html'),
                    (await get(server.address().port, '/index.html')).body.toString() + '<!-- de volgende bouw -->\n');
      execFileSync('node', [join(top, 'web/make-site.mjs'), scratch]);
      await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
      const end = Date.now() + 20000;
      let now = await cacheNames();
      while (now.length !== 1 || now[0] === first) {
        assert.ok(Date.now() < end, `the caches: ${now}`);
        await sleep(50);
        now = await cacheNames();
      }
      await page.reload();
      assert.match(await page.content(), /de volgende bouw/);
      await page.close();
    } finally {
      server.close();
      server.closeAllConnections();
      rmSync(scratch, {recursive: true, force: true});
    }
  });
});

describe('two tabs', () => {
  test('two games that end at the same moment both keep their result', {timeout: 180000}, async () => {
    // Each tab in a window of its own, both in front, and each one's use of the
    // page's lock on the table written down.
    const pages = [];
    for (const name of ['Anna', 'Bert']) {
      const page = await session.browser.newPage({type: 'window'});
      await page.evaluateOnNewDocument(() => {
        window.lockLog = [];
        const request = navigator.locks.request.bind(navigator.locks);
        navigator.locks.request = (name, ...rest) => {
          const work = rest.pop();
          const at = () => performance.timeOrigin + performance.now();
          const asked = at();
          return request(name, ...rest, async (lock) => {
            const entry = {name, asked, got: at()};
            window.lockLog.push(entry);
            try {
              return await work(lock);
            } finally {
              entry.gone = at();
            }
          });
        };
      });
      page.errors = [];
      page.on('pageerror', (error) => page.errors.push(error.message));
      await page.goto(session.url);
      await page.waitForFunction(() => window.vornakel && window.vornakel.sendKey);
      await startGame(page, name);
      pages.push(page);
    }
    // Both close to their end (the pile eight rows from the top), then held there by the pause.
    const nearTheTop = async (page) => (await pileTop(page, layouts.wide)) <= 8;
    for (const page of pages) {
      await dropUntil(page, nearTheTop);
      assert.doesNotMatch(await text(page), /gem\./);
      await page.keyboard.press('p');
      await waitForText(page, 'PAUZE');
    }
    // Then both on at once, dropping at once, until both games are over.
    await Promise.all(pages.map((page) => page.keyboard.press('x')));
    for (let round = 0; round < 50; round++) {
      const screens = await Promise.all(pages.map((page) => text(page)));
      if (screens.every((t) => t.includes('gem.'))) break;
      await Promise.all(pages.map((page, i) => screens[i].includes('gem.') ? null : page.keyboard.press('ArrowDown')));
      await sleep(30);
    }
    for (const page of pages) {
      await waitForText(page, 'gem.');
      assert.deepEqual(page.errors, []);
    }
    const stored = storedNames(await storedTable(pages[0]));
    assert.deepEqual(stored.sort(), ['ANNA', 'BERT']);
    // Each save held the lock on the table, one after the other.
    const holds = (await Promise.all(pages.map((page) => page.evaluate(() => window.lockLog))))
        .map((log) => log.filter((entry) => entry.name === 'vornakel.top'));
    for (const hold of holds) assert.equal(hold.length, 1, JSON.stringify(holds));
    // Their clocks are two processes' (Firefox's to the millisecond): a hold
    // ends before the other begins, give or take that.
    const [a, b] = holds.map((hold) => hold[0]);
    const clock = 2;
    assert.ok(a.gone <= b.got + clock || b.gone <= a.got + clock, JSON.stringify(holds));
    for (const page of pages) await page.close();
  });
});

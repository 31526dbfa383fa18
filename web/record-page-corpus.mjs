// Records the page's games for the corpus of replays (tests/replay_corpus): each
// played in Debian's Chromium on the web build's page, by the page's clock, and
// kept as the page itself made it (the replay its link carries), as
// FOLDER/r<rules>-pagina-<game>.opname. Both of the page's layouts, random
// mode, the pause, the page out of sight a while, games to the table and one
// left with Escape. Like make_replay_corpus it refuses to replace the corpus of
// a rules version: a recorded game that no longer checks out calls for a new
// rules version, not new files.
//   node web/record-page-corpus.mjs [FOLDER]     (after cmake --build --preset web;
//                                                 FOLDER: tests/replay_corpus)
import {readdirSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';

import {openGame, sleep, start, startGame, text, top, waitForText} from './test/page.mjs';
import {keyboardControls, playToTheTable} from './test/play.mjs';

const folder = process.argv[2] || join(top, 'tests/replay_corpus');

// The rules version in a replay's header (doc/replay-format.md).
function rulesOf(bytes) {
  let at = 5;
  const varint = () => {
    let n = 0;
    for (let i = 0; i < 10; i++) {
      const b = bytes[at++];
      n += (b & 0x7f) * 2 ** (7 * i);
      if ((b & 0x80) === 0) return n;
    }
    throw new RangeError('varint');
  };
  const skipText = () => {
    const length = varint();
    at += length;
  };
  varint();    // the file's size
  skipText();  // the game's version
  skipText();  // the build
  return varint();
}

// The page out of sight for `ms` and back, as the browser says it.
async function awayFor(page, ms) {
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', {value: h, configurable: true});
    Object.defineProperty(document, 'visibilityState', {value: h ? 'hidden' : 'visible', configurable: true});
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  await sleep(ms);
  await setHidden(false);
}

// The keyboard's moves, with `extra` (given the piece's number) before each drop.
function controlsWith(page, extra) {
  const keys = keyboardControls(page);
  return {...keys, async drop(piece) {
    await extra(piece);
    await keys.drop(piece);
  }};
}

const games = [
  {
    // The page's 80 x 25, ten pieces laid well, then random mode (whose pieces
    // the player does not know) and every piece dropped.
    file: 'pagina-breed-nivo1-willekeurig-tabel', viewport: {width: 1000, height: 700},
    name: 'Pagina', level: '1',
    async play(page) {
      await playToTheTable(page, controlsWith(page, async (piece) => {
        if (piece === 11) await page.keyboard.press('F9');
      }), {good: 10});
    },
  },
  {
    // A window too small for 80 columns: the page's narrow layout (40 x 18); a
    // pause, the page out of sight a while, then every piece dropped.
    file: 'pagina-smal-nivo6-weg-tabel', viewport: {width: 480, height: 560},
    name: 'Smal', level: '6',
    async play(page) {
      await playToTheTable(page, controlsWith(page, async (piece) => {
        if (piece === 3) {
          await page.keyboard.press('p');
          await waitForText(page, 'PAUZE');
          await sleep(700);
          await page.keyboard.press('p');
        }
        if (piece === 6) await awayFor(page, 1500);
      }), {layout: 'narrow', good: 8});
    },
  },
  {
    // Left with Escape after some pieces, at level 8.
    file: 'pagina-breed-nivo8-escape', viewport: {width: 1000, height: 700},
    name: 'Weg', level: '8',
    async play(page) {
      const keys = keyboardControls(page);
      for (let piece = 0; piece < 6; piece++) {
        await keys.turn(piece % 3);
        await keys.shift(piece % 2 ? 3 : -2);
        await keys.drop();
        await sleep(300);
      }
      await page.keyboard.press('Escape');
    },
  },
];

const session = await start();
const recorded = [];
try {
  for (const game of games) {
    const page = await openGame(session, '', game.viewport);
    await startGame(page, game.name, game.level);
    await game.play(page);
    const link = await (await page.waitForFunction(() => window.vornakel.replayLink, {timeout: 10000})).jsonValue();
    recorded.push({game, bytes: Buffer.from(new URL(link).searchParams.get('replay'), 'base64url'),
                   screen: (await text(page)).split('\n').slice(0, 3).join('\n')});
    await page.close();
  }
} finally {
  await session.close();
}
const rules = rulesOf(recorded[0].bytes);
const prefix = `r${rules}-pagina-`;
const made = readdirSync(folder).find((name) => name.startsWith(prefix));
if (made) {
  console.error(`record-page-corpus.mjs: ${join(folder, made)} exists: the page's corpus of rules version ` +
                `${rules} is made;\na game that no longer checks out needs replay_rules_version raised`);
  process.exit(1);
}
for (const {game, bytes, screen} of recorded) {
  const path = join(folder, `r${rulesOf(bytes)}-${game.file}.opname`);
  writeFileSync(path, bytes);
  console.log(`${path}: ${bytes.length} bytes\n${screen}`);
}

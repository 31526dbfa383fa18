// What the page's room tests need beside the browser: a real vornakel-server
// of the native build (build/default, or VORNAKEL_NATIVE_BUILD) with its
// checker, serving the web build's page, the built game in tmux windows of their own (their screens read
// back with their colours), and a relay that can cut a connection off.
import {execFileSync, spawn} from 'node:child_process';
import {existsSync, mkdtempSync, mkdirSync, rmSync} from 'node:fs';
import {connect, createServer} from 'node:net';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {createInterface} from 'node:readline';

import {sleep, top, webBuild} from './page.mjs';

export const nativeBuild = process.env.VORNAKEL_NATIVE_BUILD || join(top, 'build/default');
const game = join(nativeBuild, 'vornakel');
const serverProgram = join(nativeBuild, 'vornakel-server');
// Why the room's tests cannot run here; false when they can.
export const needsNative = existsSync(game) && existsSync(serverProgram) ? false :
    `needs the game and vornakel-server of the native build in ${nativeBuild} (scripts/test builds them)`;

// Waits until `done()` holds (it may be async), every 30 ms; false after `limit` ms.
export async function eventually(done, limit = 20000) {
  const end = Date.now() + limit;
  for (;;) {
    if (await done()) return true;
    if (Date.now() > end) return false;
    await sleep(30);
  }
}

// A scratch folder of the test's own, removed by remove().
export function scratch() {
  const path = mkdtempSync(join(tmpdir(), 'vornakel-room-'));
  return {path, remove: () => rmSync(path, {recursive: true, force: true})};
}

// vornakel-server on a free port of 127.0.0.1, serving the web build's page,
// its state (SQLite) in `dir`; answers once it says its address.
export async function startServer(dir) {
  const state = join(dir, 'server');
  mkdirSync(state, {recursive: true});
  const child = spawn(serverProgram, ['--poort', '0', '--adres', '127.0.0.1', '--map', state, '--pagina', webBuild,
                                      '--stil'],
                      {stdio: ['ignore', 'pipe', 'pipe'], env: {...process.env, HOME: dir, PORT: ''}});
  let said = '';
  child.stderr.on('data', (part) => said += part);
  const port = await new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`vornakel-server said no address:\n${said}`)), 30000);
    child.on('exit', (status) => fail(new Error(`vornakel-server ended (${status}):\n${said}`)));
    createInterface({input: child.stdout}).on('line', (line) => {
      const found = /^vornakel-server: http:\/\/127\.0\.0\.1:(\d+)\/$/.exec(line);
      if (!found) return;
      clearTimeout(timer);
      done(Number(found[1]));
    });
  });
  child.removeAllListeners('exit');
  return {
    port,
    async table() {
      return (await fetch(`http://127.0.0.1:${port}/api/tabel`)).json();
    },
    stop() {
      child.kill();
    },
  };
}

// A relay of TCP connections on a port of its own to `port`: cut() ends every
// connection and refuses new ones until mend().
export function startRelay(port) {
  const open = new Set();
  let cut = false;
  const relay = createServer((client) => {
    if (cut) {
      client.destroy();
      return;
    }
    const server = connect(port, '127.0.0.1');
    open.add(client);
    open.add(server);
    client.pipe(server);
    server.pipe(client);
    for (const [a, b] of [[client, server], [server, client]]) {
      a.on('error', () => b.destroy());
      a.on('close', () => {
        open.delete(a);
        b.destroy();
      });
    }
  });
  return new Promise((done) => relay.listen(0, '127.0.0.1', () => done({
    port: relay.address().port,
    cut() {
      cut = true;
      for (const socket of open) socket.destroy();
    },
    mend() {
      cut = false;
    },
    close() {
      for (const socket of open) socket.destroy();
      relay.close();
    },
  })));
}

// A tmux window of `cols` x `rows` in which the built game runs with `args`
// (a home, state folder and score table of its own in `dir`).
export class GameWindow {
  static serial = 0;
  constructor(cols, rows, args, dir) {
    this.socket = `vornakel-room-${process.pid}-${GameWindow.serial++}`;
    this.env = {...process.env, TMUX_TMPDIR: dir};
    delete this.env.TMUX;
    this.tmux('-f', '/dev/null', 'new-session', '-d', '-s', 'idle', 'exec sleep 100000');
    this.tmux('set', '-s', 'escape-time', '0');
    this.tmux('set', '-g', 'status', 'off');
    this.tmux('set', '-g', 'remain-on-exit', 'on');
    const quote = (word) => `'${word.replace(/'/g, `'\\''`)}'`;
    const command = ['exec', 'env', '-u', 'STY', 'TERM=xterm-256color', 'LANG=C.UTF-8', 'LC_ALL=C.UTF-8',
                     `HOME=${dir}`, `XDG_STATE_HOME=${dir}/state`, `VORNAKEL_TOP=${dir}/top`, game, ...args]
        .map(quote).join(' ');
    this.tmux('new-session', '-d', '-s', 'main', '-x', String(cols), '-y', String(rows), '-c', dir, command);
  }
  tmux(...args) {
    return execFileSync('tmux', ['-L', this.socket, ...args], {env: this.env, encoding: 'utf8'});
  }
  text() {
    return this.tmux('capture-pane', '-t', 'main', '-p');
  }
  keys(...keys) {
    this.tmux('send-keys', '-t', 'main', ...keys);
  }
  type(text) {
    this.tmux('send-keys', '-t', 'main', '-l', text);
  }
  async waitFor(test, limit = 20000) {
    const check = typeof test === 'string' ? (t) => t.includes(test) : test;
    let now = '';
    if (await eventually(() => check(now = this.text()), limit)) return now;
    throw new Error(`not in the tmux window in ${limit} ms: ${test}\n${now}`);
  }
  // The screen's cells {ch, fg, bg} (colours as palette numbers, -1 the
  // terminal's own), from tmux's capture with its SGR sequences.
  cells() {
    const rows = [];
    for (const line of this.tmux('capture-pane', '-t', 'main', '-p', '-e', '-N').split('\n')) {
      const row = [];
      let fg = -1, bg = -1;
      for (let i = 0; i < line.length;) {
        const sgr = /^\x1b\[([0-9;]*)m/.exec(line.slice(i, i + 40));
        if (sgr) {
          const codes = sgr[1] === '' ? [0] : sgr[1].split(';').map(Number);
          for (let k = 0; k < codes.length; k++) {
            const c = codes[k];
            if (c === 0) fg = bg = -1;
            else if (c >= 30 && c <= 37) fg = c - 30;
            else if (c >= 90 && c <= 97) fg = c - 90 + 8;
            else if (c === 39) fg = -1;
            else if (c >= 40 && c <= 47) bg = c - 40;
            else if (c >= 100 && c <= 107) bg = c - 100 + 8;
            else if (c === 49) bg = -1;
            else if ((c === 38 || c === 48) && codes[k + 1] === 5) {
              if (c === 38) fg = codes[k + 2];
              else bg = codes[k + 2];
              k += 2;
            }
          }
          i += sgr[0].length;
          continue;
        }
        const ch = String.fromCodePoint(line.codePointAt(i));
        row.push({ch, fg, bg});
        i += ch.length;
      }
      rows.push(row);
    }
    return rows;
  }
  close() {
    try {
      this.tmux('kill-server');
    } catch {
      // gone already
    }
  }
}

// The previewed piece in `rows` of cells as a 3 x 3 picture ('#' filled): a
// block is a blank in its colour as background, or the block glyph.
export function previewOf(rows, wide) {
  let shape = '';
  for (let i = 0; i < 3; i++) {
    for (let j = 0; j < 3; j++) {
      const row = rows[(wide ? 12 : 7) + i] || [];
      const cell = row[wide ? 70 + 2 * j : 30 + j];
      const filled = !!cell && ((cell.ch === ' ' && cell.bg > 0) || (cell.ch === '\u2588' && cell.fg > 0));
      shape += filled ? '#' : '.';
    }
  }
  return shape;
}

// The score in the status box of a screen's text; -1 when none shows.
export function statusScore(text) {
  const found = /Score +(\d+)/.exec(text);
  return found ? Number(found[1]) : -1;
}

// The room's panel line of `name` on a screen's text; '' when none shows.
export function panelLine(text, name) {
  for (const line of text.split('\n')) {
    const at = line.indexOf(name);
    if (at >= 0 && at < 30 && !line.includes('VORNAKEL')) return line.slice(at, at + 26);
  }
  return '';
}

// scripts/web, the command that serves the page: with HOST=0.0.0.0 it serves
// the local network and prints every address of this machine that a phone can
// open (each one opened here, by a real client), with a line on offline play;
// a PORT or HOST it cannot listen on is one line on standard error, status 1,
// before any build and with no stack trace.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {createServer} from 'node:http';
import {networkInterfaces} from 'node:os';
import {join} from 'node:path';
import {createInterface} from 'node:readline';
import {describe, test} from 'node:test';

import {top} from './page.mjs';
import {pageAddresses} from '../serve.mjs';

const script = join(top, 'scripts/web');

// scripts/web run with `env` on top of this one's (HOST and PORT from it only).
function run(env) {
  const base = {...process.env};
  delete base.HOST;
  delete base.PORT;
  return spawn(script, [], {cwd: top, env: {...base, ...env}, stdio: ['ignore', 'pipe', 'pipe']});
}

// Its status and output once it has ended (bounded: it must not serve).
function ended(child, timeout = 60000) {
  return new Promise((done, fail) => {
    let out = '', err = '';
    child.stdout.on('data', (part) => out += part);
    child.stderr.on('data', (part) => err += part);
    const timer = setTimeout(() => {
      child.kill();
      fail(new Error(`still running after ${timeout} ms:\n${out}${err}`));
    }, timeout);
    child.on('close', (status) => {
      clearTimeout(timer);
      done({status, out, err});
    });
  });
}

// A server of our own on 127.0.0.1, so that its port is in use.
function occupied() {
  return new Promise((done) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => done(server));
  });
}

describe('scripts/web', () => {
  test('a PORT or HOST it cannot listen on is one line and status 1', {timeout: 120000}, async () => {
    const busy = await occupied();
    const port = busy.address().port;
    try {
      const cases = [
        {env: {PORT: 'abc'}, line: "scripts/web: PORT must be a number from 0 to 65535, not 'abc'"},
        {env: {PORT: '70000'}, line: "scripts/web: PORT must be a number from 0 to 65535, not '70000'"},
        {env: {PORT: '-1'}, line: "scripts/web: PORT must be a number from 0 to 65535, not '-1'"},
        {env: {PORT: String(port)},
         line: `scripts/web: port ${port} is in use already (another server?); PORT=${port + 1} takes another`},
        // An address of the documentation's range, no address of this machine.
        {env: {HOST: '198.51.100.7', PORT: '0'},
         line: 'scripts/web: HOST=198.51.100.7 is no address of this machine (HOST=0.0.0.0 takes every one)'},
        {env: {HOST: 'kein-rechner.invalid', PORT: '0'},
         line: 'scripts/web: HOST=kein-rechner.invalid is no known name or address (HOST=0.0.0.0 takes every one)'},
      ];
      for (const c of cases) {
        const {status, out, err} = await ended(run(c.env));
        const said = JSON.stringify(c.env);
        assert.equal(status, 1, said);
        assert.equal(err, c.line + '\n', said);
        // Before the build: the check of the tools is all it did.
        assert.doesNotMatch(out, /building|serving/, said);
      }
    } finally {
      busy.close();
    }
  });

  test('HOST=0.0.0.0 serves every address it prints, and says what offline play needs', {timeout: 300000}, async () => {
    const child = run({HOST: '0.0.0.0', PORT: '0'});
    let err = '';
    child.stderr.on('data', (part) => err += part);
    const lines = [];
    const exited = new Promise((done) => child.on('close', done));
    try {
      // Up to the line on offline play, which comes last.
      const reader = createInterface({input: child.stdout});
      await new Promise((done, fail) => {
        const timer = setTimeout(() => fail(new Error(`no addresses in time:\n${lines.join('\n')}${err}`)), 240000);
        reader.on('line', (line) => {
          lines.push(line);
          if (/offline/.test(line)) {
            clearTimeout(timer);
            done();
          }
        });
        child.on('close', () => fail(new Error(`ended early:\n${lines.join('\n')}${err}`)));
      });
      const printed = lines.flatMap((line) => {
        const found = /^VORNAKEL speelt op (http:\S+)/.exec(line);
        return found ? [found[1]] : [];
      });
      assert.ok(printed.length >= 1, lines.join('\n'));
      const port = Number(new URL(printed[0]).port);
      // This machine's own address, and every IPv4 address of its network cards.
      assert.deepEqual(printed, [...pageAddresses('0.0.0.0', port).local, ...pageAddresses('0.0.0.0', port).network]);
      assert.equal(printed[0], `http://127.0.0.1:${port}/`);
      for (const entries of Object.values(networkInterfaces()))
        for (const entry of entries)
          if (entry.family === 'IPv4' && !entry.internal)
            assert.ok(printed.includes(`http://${entry.address}:${port}/`), `${entry.address} not printed`);
      for (const address of printed) {
        const response = await fetch(address);
        assert.equal(response.status, 200, address);
        assert.match(await response.text(), /<title>VORNAKEL<\/title>/, address);
      }
      assert.match(lines.at(-1), /^scripts\/web: .*offline need https:\/\/ or localhost$/);
      assert.equal(err, '');
    } finally {
      child.kill();
      await exited;
    }
  });
});

describe('the addresses printed', () => {
  const cards = {
    lo: [{address: '127.0.0.1', family: 'IPv4', internal: true}, {address: '::1', family: 'IPv6', internal: true}],
    eth0: [{address: '192.168.1.20', family: 'IPv4', internal: false},
           {address: 'fe80::1', family: 'IPv6', internal: false},
           {address: 'fd00::20', family: 'IPv6', internal: false}],
    wlan0: [{address: '10.0.0.7', family: 'IPv4', internal: false}],
  };
  test('one host: that one; every address: this machine first, then the network\'s that a phone opens', () => {
    const cases = [
      ['127.0.0.1', ['http://127.0.0.1:80/'], []],
      ['192.168.1.20', ['http://192.168.1.20:80/'], []],
      ['::1', ['http://[::1]:80/'], []],
      ['0.0.0.0', ['http://127.0.0.1:80/'], ['http://192.168.1.20:80/', 'http://10.0.0.7:80/']],
      // A link-local address needs a zone that no browser's address takes.
      ['::', ['http://127.0.0.1:80/'], ['http://192.168.1.20:80/', 'http://[fd00::20]:80/', 'http://10.0.0.7:80/']],
    ];
    for (const [host, local, network] of cases)
      assert.deepEqual(pageAddresses(host, 80, cards), {local, network}, host);
  });
});

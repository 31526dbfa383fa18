// Serves the page's folder (the web build's site, build/web/site) over HTTP, on
// 127.0.0.1 unless told otherwise, with the types a browser needs
// (application/wasm for the program). Only regular files that lie in that
// folder are served: a path with a "." or ".." segment is refused (400), and so
// is a symbolic link that leads out of the folder (403); nothing is listed, and
// only GET and HEAD are answered.
//   node web/serve.mjs [FOLDER] [PORT] [HOST]     (PORT 0: any free one)
//   node web/serve.mjs --check [PORT] [HOST]      only whether it could listen there
// PORT and HOST may also come from the environment (8080 and 127.0.0.1 unless
// set); HOST=0.0.0.0 (or ::) serves every address of this machine, and the
// addresses a phone in the same network can open are printed. What cannot be
// served (a bad PORT, a port in use, no such HOST, no folder) is one line on
// standard error, named VORNAKEL_ME (the script that runs it), and status 1.
// As a module: serve(folder, port, host) gives the server, listening.
import {createServer} from 'node:http';
import {readFile, realpath, stat} from 'node:fs/promises';
import {realpathSync} from 'node:fs';
import {networkInterfaces} from 'node:os';
import {extname, join, resolve, sep} from 'node:path';
import {fileURLToPath} from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.ttf': 'font/ttf',
  '.png': 'image/png',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
};

class Refused extends Error {
  constructor(status, text) {
    super(text);
    this.status = status;
  }
}

// The decoded path of a request's address, or Refused when it could name
// anything outside the folder: a "." or ".." segment (also written %2e%2e), a
// backslash, a NUL, or an address that is no path at all.
function requestPath(url) {
  const raw = url.split(/[?#]/, 1)[0];
  if (!raw.startsWith('/')) throw new Refused(400, 'ongeldig adres');
  let path;
  try {
    path = decodeURIComponent(raw);
  } catch {
    throw new Refused(400, 'ongeldig adres');
  }
  if (path.includes('\0') || path.includes('\\') ||
      path.split('/').some((segment) => segment === '.' || segment === '..'))
    throw new Refused(400, 'geweigerd: het adres gaat buiten de map');
  return path;
}

// The file that `path` names inside `root` (both without links), after every
// link has been followed; Refused when that leads out of the folder.
async function fileInside(root, path) {
  let file;
  try {
    file = await realpath(join(root, path));
  } catch {
    throw new Refused(404, 'niet gevonden');
  }
  if (file !== root && !file.startsWith(root + sep)) throw new Refused(403, 'geweigerd: buiten de map');
  const info = await stat(file);
  if (info.isDirectory()) return fileInside(root, join(path, 'index.html'));
  if (!info.isFile()) throw new Refused(404, 'niet gevonden');
  return file;
}

export function serve(folder, port = 0, host = '127.0.0.1') {
  const root = realpathSync(resolve(folder));
  const server = createServer(async (request, response) => {
    try {
      if (request.method !== 'GET' && request.method !== 'HEAD') {
        response.setHeader('Allow', 'GET, HEAD');
        throw new Refused(405, 'alleen GET en HEAD');
      }
      const file = await fileInside(root, requestPath(request.url));
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': types[extname(file)] || 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': 'no-cache',
      });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch (error) {
      const status = error instanceof Refused ? error.status : 404;
      const text = error instanceof Refused ? error.message : 'niet gevonden';
      response.writeHead(status, {'Content-Type': 'text/plain; charset=utf-8'});
      response.end(request.method === 'HEAD' ? undefined : text + '\n');
    }
  });
  return listen(server, port, host);
}

// Whether `host` stands for every address of the machine.
const everyAddress = (host) => host === '0.0.0.0' || host === '::' || host === '';

// The page's addresses on a server listening on `host`:`port`: this machine's
// own first, then for every address every one of this machine's network
// addresses (IPv4, and for :: the IPv6 ones that are not link-local: a phone's
// browser cannot open those). `interfaces` as os.networkInterfaces() gives them.
export function pageAddresses(host, port, interfaces = networkInterfaces()) {
  const url = (address) => `http://${address.includes(':') ? `[${address}]` : address}:${port}/`;
  if (!everyAddress(host)) return {local: [url(host)], network: []};
  const network = [];
  for (const entries of Object.values(interfaces)) {
    for (const entry of entries || []) {
      if (entry.internal) continue;
      const v4 = entry.family === 'IPv4' || entry.family === 4;
      if (v4 || (host === '::' && !entry.address.toLowerCase().startsWith('fe80:')))
        network.push(url(entry.address));
    }
  }
  return {local: [url('127.0.0.1')], network: [...new Set(network)]};
}

// The port from `text`: a whole number from 0 to 65535, else null.
export function portFrom(text) {
  if (!/^[0-9]{1,5}$/.test(text)) return null;
  const port = Number(text);
  return port <= 65535 ? port : null;
}

// Why the server could not listen on `host`:`port`, in one line.
function listenFault(error, host, port) {
  switch (error.code) {
    case 'EADDRINUSE':
      return `port ${port} is in use already (another server?); PORT=${port + 1} takes another`;
    case 'EACCES':
      return `port ${port} needs root; take one from 1024 up (PORT=8080)`;
    case 'EADDRNOTAVAIL':
      return `HOST=${host} is no address of this machine (HOST=0.0.0.0 takes every one)`;
    case 'ENOTFOUND':
    case 'EAI_AGAIN':
      return `HOST=${host} is no known name or address (HOST=0.0.0.0 takes every one)`;
    default:
      return `cannot listen on ${host} port ${port}: ${error.message}`;
  }
}

async function main(args) {
  const me = process.env.VORNAKEL_ME || 'web/serve.mjs';
  const fail = (line) => {
    console.error(`${me}: ${line}`);
    process.exit(1);
  };
  const check = args[0] === '--check';
  if (check) args = args.slice(1);
  const folder = check ? null : args.shift() || 'build/web/site';
  const portText = args[0] ?? process.env.PORT ?? '8080';
  const host = args[1] ?? process.env.HOST ?? '127.0.0.1';
  const port = portFrom(portText);
  if (port === null) fail(`PORT must be a number from 0 to 65535, not '${portText}'`);
  let server;
  try {
    server = check ? await listen(createServer(), port, host) : await serve(folder, port, host);
  } catch (error) {
    if (!check && error.path !== undefined)
      fail(`there is no folder ${folder} to serve (the web build makes it)`);
    fail(listenFault(error, host, port));
  }
  if (check) {
    server.close();
    return;
  }
  const {local, network} = pageAddresses(host, server.address().port);
  for (const address of local) console.log(`VORNAKEL speelt op ${address}`);
  if (!everyAddress(host)) return;
  for (const address of network) console.log(`VORNAKEL speelt op ${address} (in het netwerk)`);
  if (network.length === 0)
    console.log(`${me}: this machine has no network address but its own (127.0.0.1)`);
  console.log(`${me}: over the network the page plays while this server runs; installing it and ` +
              'playing offline need https:// or localhost');
}

function listen(server, port, host) {
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, host, () => done(server));
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url))
  await main(process.argv.slice(2));

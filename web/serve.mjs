// Serves the page's folder (the web build's site, build/web/site) over HTTP on
// 127.0.0.1, with the types a browser needs (application/wasm for the program).
// Only regular files that lie in that folder are served: a path with a "." or
// ".." segment is refused (400), and so is a symbolic link that leads out of the
// folder (403); nothing is listed, and only GET and HEAD are answered.
//   node web/serve.mjs [FOLDER] [PORT]     (PORT 0: any free one)
// As a module: serve(folder, port) gives the server, listening.
import {createServer} from 'node:http';
import {readFile, realpath, stat} from 'node:fs/promises';
import {realpathSync} from 'node:fs';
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
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, host, () => done(server));
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const folder = process.argv[2] || 'build/web/site';
  const port = Number(process.argv[3] || process.env.PORT || 8080);
  const server = await serve(folder, port);
  console.log(`VORNAKEL speelt op http://127.0.0.1:${server.address().port}/`);
}

// Finishes the page's folder once the build has put the program and the page's
// files in it: the icons, the web app manifest, and the service worker with the
// list of the folder's files and a version made from their contents, so that
// every build that changes a file gives the page a new cache.
//   node web/make-site.mjs SITE_FOLDER
import {createHash} from 'node:crypto';
import {readFileSync, readdirSync, statSync, writeFileSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';
import {deflateSync} from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const site = process.argv[2];
if (!site) {
  console.error('make-site.mjs: the site folder is missing (node web/make-site.mjs SITE_FOLDER)');
  process.exit(2);
}

// --- The icons -------------------------------------------------------------------
// The game's own screen in miniature: its well with the blue walls and floor, a
// few of its pieces at rest and one falling, each cell a whole block (the game's
// character 219) two columns wide, as the wide layout draws it. One letter a
// cell: its VGA colour number in hex, '.' the black of an empty cell.
const well = [
  '1..........1',
  '1....6.....1',
  '1...66.....1',
  '1...6......1',
  '1..........1',
  '1..........1',
  '1..........1',
  '1..........1',
  '1.....9....1',
  '1.....99..C1',
  '1.A.EEE977C1',
  '1AAAECCC77C1',
  '111111111111',
];
const vga = [
  [0x00, 0x00, 0x00], [0x00, 0x00, 0xAA], [0x00, 0xAA, 0x00], [0x00, 0xAA, 0xAA],
  [0xAA, 0x00, 0x00], [0xAA, 0x00, 0xAA], [0xAA, 0x55, 0x00], [0xAA, 0xAA, 0xAA],
  [0x55, 0x55, 0x55], [0x55, 0x55, 0xFF], [0x55, 0xFF, 0x55], [0x55, 0xFF, 0xFF],
  [0xFF, 0x55, 0x55], [0xFF, 0x55, 0xFF], [0xFF, 0xFF, 0x55], [0xFF, 0xFF, 0xFF],
];

// The picture at `size` x `size` pixels, the well in the middle `part` of it
// (the rest black), as rows of RGB bytes.
function drawIcon(size, part) {
  const across = well[0].length;
  const down = well.length;
  const cell = Math.floor((size * part) / Math.max(across, down));
  const left = Math.floor((size - cell * across) / 2);
  const top = Math.floor((size - cell * down) / 2);
  const rows = [];
  for (let y = 0; y < size; y++) {
    const row = Buffer.alloc(size * 3);
    const r = Math.floor((y - top) / cell);
    for (let x = 0; x < size; x++) {
      const c = Math.floor((x - left) / cell);
      if (r < 0 || r >= down || c < 0 || c >= across || well[r][c] === '.') continue;
      row.set(vga[parseInt(well[r][c], 16)], x * 3);
    }
    rows.push(row);
  }
  return rows;
}

// --- PNG, written by hand: an RGB image, one IDAT, no filter ------------------------
const crcTable = Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}
function png(rows) {
  const width = rows[0].length / 3;
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(rows.length, 4);
  header.set([8, 2, 0, 0, 0], 8);  // 8 bits, RGB, deflate, no filter, no interlace
  const raw = Buffer.concat(rows.map((row) => Buffer.concat([Buffer.from([0]), row])));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(raw, {level: 9})), chunk('IEND', Buffer.alloc(0)),
  ]);
}

const icons = [
  {src: 'icon-192.png', sizes: '192x192', size: 192, part: 0.94, purpose: 'any'},
  {src: 'icon-512.png', sizes: '512x512', size: 512, part: 0.94, purpose: 'any'},
  // A launcher may cut a maskable icon to a circle of 80 %: the well keeps inside it.
  {src: 'icon-maskable-512.png', sizes: '512x512', size: 512, part: 0.56, purpose: 'maskable'},
];
for (const icon of icons) writeFileSync(join(site, icon.src), png(drawIcon(icon.size, icon.part)));

// --- The manifest ------------------------------------------------------------------
const manifest = {
  name: 'VORNAKEL',
  short_name: 'VORNAKEL',
  description: 'Het vallende-blokkenspel voor de tekstterminal, in de browser.',
  lang: 'nl',
  start_url: './',
  scope: './',
  display: 'standalone',
  orientation: 'any',
  background_color: '#000000',
  theme_color: '#0000aa',
  icons: icons.map(({src, sizes, purpose}) => ({src, sizes, type: 'image/png', purpose})),
};
writeFileSync(join(site, 'manifest.webmanifest'), JSON.stringify(manifest, null, 2) + '\n');

// --- The service worker ------------------------------------------------------------
// Every file of the folder but the worker itself, and the folder's own address
// (the page as a visitor opens it).
const names = readdirSync(site)
    .filter((name) => name !== 'sw.js' && !name.startsWith('.') && statSync(join(site, name)).isFile())
    .sort();
const hash = createHash('sha256');
for (const name of names) hash.update(name).update('\0').update(readFileSync(join(site, name))).update('\0');
const build = {version: hash.digest('hex').slice(0, 16), files: ['./', ...names]};

const template = readFileSync(join(here, 'service-worker.js'), 'utf8');
const marker = "const build = {version: 'dev', files: []};";
if (!template.includes(marker)) {
  console.error(`make-site.mjs: web/service-worker.js has lost its line ${marker}`);
  process.exit(1);
}
writeFileSync(join(site, 'sw.js'), template.replace(marker, `const build = ${JSON.stringify(build)};`));
console.log(`make-site.mjs: ${names.length} files, version ${build.version}`);

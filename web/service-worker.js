// The page's service worker (sw.js in the site): after one visit the game loads
// and plays with no network. Every file of the page is kept in one cache per
// build, named by the build's version; a new build brings a worker with a new
// version, which fills a cache of its own and, once it has, takes over and
// removes the old ones. The build (web/make-site.mjs) puts the version and the
// list of files in the line below.
'use strict';

const build = {version: 'dev', files: []};
const cachePrefix = 'vornakel-';
const cacheName = cachePrefix + build.version;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(cacheName);
    // From the server itself, not from the browser's HTTP cache: the files of this build.
    await cache.addAll(build.files.map((file) => new Request(file, {cache: 'reload'})));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith(cachePrefix) && name !== cacheName) await caches.delete(name);
    await self.clients.claim();
  })());
});

// The page's own files from the cache (the address with a query string, such as
// ?scherm=..., is the page itself); anything else from the network as usual,
// and the world table's answers (api/, when vornakel-server serves the page)
// without the worker at all.
const worldPath = new URL('api/', self.registration.scope).pathname;
self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin || url.pathname.startsWith(worldPath)) return;
  event.respondWith((async () => {
    const cache = await caches.open(cacheName);
    const kept = await cache.match(request, {ignoreSearch: request.mode === 'navigate'});
    return kept || fetch(request);
  })());
});

// The page's side of the lasting files: emscripten's IDBFS for the storage,
// navigator.locks for the lock. The waits are EM_ASYNC_JS promises, so the
// program's stack is put aside (Asyncify) until the browser has answered.
#include "console/web/web_storage.h"

#include <emscripten.h>

// JavaScript, which the formatter would take for C++: left as written.
// clang-format off

EM_JS(void, page_storage_mount, (const char* dir), {
  const path = UTF8ToString(dir);
  try {
    FS.mkdir(path);
  } catch (e) {
    // there already
  }
  FS.mount(IDBFS, {}, path);
});

// The lock is held while the promise given to navigator.locks is pending; its
// resolve function waits in window.vornakel.storageRelease meanwhile.
EM_ASYNC_JS(void, page_storage_lock, (int wait_ms), {
  const v = window.vornakel;
  if (v.storageRelease) return;
  if (navigator.locks) {
    const giveUp = new AbortController();
    const timer = setTimeout(() => giveUp.abort(), wait_ms);
    try {
      await new Promise((granted, refused) => {
        navigator.locks.request("vornakel.top", {signal: giveUp.signal}, () => new Promise((release) => {
          v.storageRelease = release;
          granted();
        })).catch(refused);
      });
    } catch (e) {
      console.warn("VORNAKEL: een ander tabblad houdt de scoretabel vast; verder zonder slot", e);
    }
    clearTimeout(timer);
  }
  await new Promise((resolve) => FS.syncfs(true, (err) => {
    if (err) console.warn("VORNAKEL: de opslag van de browser is niet te lezen", err);
    resolve();
  }));
});

EM_ASYNC_JS(void, page_storage_save, (), {
  await new Promise((resolve) => FS.syncfs(false, (err) => {
    if (err) console.warn("VORNAKEL: de opslag van de browser is niet te schrijven", err);
    window.vornakel.saves = (window.vornakel.saves || 0) + 1;
    resolve();
  }));
});

EM_JS(void, page_storage_unlock, (), {
  const v = window.vornakel;
  const release = v.storageRelease;
  v.storageRelease = null;
  if (release) release();
});

// clang-format on

namespace vornakel {

void web_storage_mount(const char* dir) { page_storage_mount(dir); }
void web_storage_lock() { page_storage_lock(web_storage_lock_wait_ms); }
void web_storage_save() { page_storage_save(); }
void web_storage_unlock() { page_storage_unlock(); }

}  // namespace vornakel

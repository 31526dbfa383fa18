#pragma once
// The web page's lasting files (built with emscripten only): the browser's
// storage (IndexedDB, through emscripten's IDBFS) mounted on a folder of the
// program's files. It is read in under the lock that every page of the site
// shares (the Web Locks API), each time before the program reads and changes
// the files, and each save is copied out before that lock is given back, so
// that two pages that save at once both keep what they saved.

namespace vornakel {

// How long a page waits for another page's hold on the lock before it goes on
// without it (the other page's save takes milliseconds; a page that never
// lets go must not stop the game).
constexpr int web_storage_lock_wait_ms = 5000;

// Mounts the browser's lasting storage at `dir` (made when missing); what it
// holds is read in by web_storage_lock, so the start waits for no storage.
void web_storage_mount(const char* dir);
// Takes the page's lock on the stored files (waiting at most
// web_storage_lock_wait_ms) and reads them in anew. Does nothing while held.
void web_storage_lock();
// Copies the files written since to the browser's lasting storage, and waits
// until it has them.
void web_storage_save();
// Gives the lock back; harmless when not held.
void web_storage_unlock();

}  // namespace vornakel

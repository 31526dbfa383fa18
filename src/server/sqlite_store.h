#pragma once
// The world table in an SQLite file: the embedded default, no setup. The file
// is opened in WAL mode (readers never wait for the writer) with a busy wait,
// its schema brought up to date at the start, and every statement prepared once.

#include <memory>
#include <string>

#include "server/world_store.h"

namespace vornakel {

// Opens (or makes) the SQLite file at `path`; null, with `why` in Dutch, when it
// cannot be opened or its schema is newer than this server's.
std::unique_ptr<WorldStore> open_sqlite_store(const std::string& path, std::string& why);

}  // namespace vornakel

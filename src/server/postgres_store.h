#pragma once
// The world table in PostgreSQL (libpq), for more players than one machine
// holds: any number of servers share one database and keep nothing of their
// own. One schema, brought up to date at the start under a lock (so servers
// that start together migrate once), and every statement prepared.

#include <memory>
#include <string>

#include "server/world_store.h"

namespace vornakel {

// Connects to `connection` (a libpq connection string or URL); null, with
// `why` in Dutch, when it cannot connect or the schema is newer than ours.
std::unique_ptr<WorldStore> open_postgres_store(const std::string& connection, std::string& why);

}  // namespace vornakel

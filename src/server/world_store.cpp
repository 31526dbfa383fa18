/*
 * Chooses the world table's engine from the text the server is given; "dbname=" counts anywhere in
 * it, so a file path containing that opens PostgreSQL too.
 */
#include "server/world_store.h"

#include "server/postgres_store.h"
#include "server/sqlite_store.h"

namespace vornakel {

namespace {

bool is_postgres(const std::string& where) {
  return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0 ||
         where.find("dbname=") != std::string::npos;
}

}  // namespace

std::unique_ptr<WorldStore> open_world_store(const std::string& where, std::string& why) {
  if (is_postgres(where)) return open_postgres_store(where, why);
  return open_sqlite_store(where, why);
}

}  // namespace vornakel

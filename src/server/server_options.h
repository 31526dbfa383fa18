#pragma once
// What vornakel-server is told on its command line and in its environment:
// where to listen (--poort, PORT; --adres), where the results live (--database,
// DATABASE_URL: PostgreSQL; else an SQLite file in the state folder: --map,
// STATE_DIRECTORY as systemd gives it, else $XDG_STATE_HOME/vornakel-server),
// the checker program and how many checks run and wait. The command line wins.

#include <string>

#include "server/http_server.h"

namespace vornakel {

struct ServerOptions {
  bool help = false;
  ServerSettings settings;
  std::string folder;   // the state folder (for SQLite)
  std::string checker;  // the checker program's path
};

// The usage text.
std::string server_usage_text();
// Reads the environment and `argv`; false with a one-line Dutch `message`.
bool read_server_options(int argc, char* argv[], ServerOptions& options, std::string& message);
// The store the options name: the connection string, or the SQLite file in the
// folder (made 0700 where missing); false with the reason.
bool resolve_store(ServerOptions& options, std::string& message);

}  // namespace vornakel

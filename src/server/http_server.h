#pragma once
// The world table on the network: HTTP/1.1 through Boost.Beast on one thread
// of Asio, the handlers on threads of their own (the checks on as many as may
// run at once, the table's questions on a few more), each thread with its own
// connection to the store. The edges refuse abuse before a handler sees it: a
// whole request must come within its time and size, an address that asks too
// often is answered 429, and a replay that finds too many checks running and
// waiting is answered "bezet" (503). One log line a request, never a body.

#include <cstdint>
#include <memory>
#include <string>

#include "server/rate_limit.h"
#include "server/replay_check.h"
#include "server/world_api.h"

namespace vornakel {

// The processor cores this process may run on (at least 1).
int usable_cores();

struct ServerSettings {
  std::string address = "0.0.0.0";  // where to listen
  unsigned short port = 8080;       // 0: a free port (port() says which)
  std::string store;                // the store as open_world_store takes it
  int checks = usable_cores();      // replays checked at once
  int waiting = -1;                 // replays waiting for a check; more are "bezet"
                                    // (-1: eight for every check at once)
  int readers = 4;                  // threads answering the table
  int request_seconds = 10;         // a request must arrive whole within this (and
                                    // the next one on a kept connection, too)
  int max_connections = 2000;       // open at once; more are closed at once
  RateRule rate;                    // per address
  SubmitRules submit;
  bool log = true;  // one line a request on standard error
  // The page's folder, served beside the table ("": none).
  std::string site;
};

class WorldServer {
 public:
  WorldServer(ServerSettings settings, ReplayChecker& checker, WorldClock& clock);
  ~WorldServer();
  WorldServer(const WorldServer&) = delete;
  WorldServer& operator=(const WorldServer&) = delete;

  // Opens the store (its schema brought up to date) and every handler
  // thread's connection to it, and starts listening; false with the reason in
  // Dutch.
  bool start(std::string& why);
  // The port it listens on.
  unsigned short port() const;
  // Serves on this thread until stop() or SIGINT/SIGTERM, when it closes what
  // is open and lets the running requests finish.
  void run();
  // Ends run(); from any thread.
  void stop();

  struct State;  // everything the connections share, in the source file

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vornakel

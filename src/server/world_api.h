#pragma once
// The world table's requests, each a plain function from a decoded request to
// its answer: a finished game's replay sent in (checked, then kept or refused
// in one Dutch line), the table as JSON (paged, or around a name), a result's
// replay. The network, the store, the checker and the clock are handed in.
//
//   POST /api/uitslagen          body: a replay file; 201 taken, else the reason
//   GET  /api/tabel?van=N&aantal=M   rows from place N (default 1, 20 rows, at most 100)
//   GET  /api/tabel?rond=NAAM&aantal=M   rows around that player
//   GET  /api/opnames/ID         the replay of result ID
//   GET  /api/wedstrijden/ID     a room's match: its ranking, a replay address for each game
//   GET  /api/wedstrijden?kamer=KAMER[&naam=NAAM]   the last match of that room (and player)
//   GET  /api/wedstrijden/ID/opnames/N   the game of the match's player N (0 the first ranked)
//
// Every answer but a replay is JSON; a refusal is {"genomen": false, "reden": "..."}.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "server/replay_check.h"
#include "server/world_store.h"

namespace vornakel {

// The clock at the server's edge: seconds since 1970.
class WorldClock {
 public:
  virtual ~WorldClock() = default;
  virtual std::int64_t now() = 0;
};

// The machine's own clock.
class SystemClock : public WorldClock {
 public:
  std::int64_t now() override;
};

struct ApiRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // the path and query as sent
  std::vector<std::uint8_t> body;
};

struct ApiAnswer {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::string file_name;  // for a replay: the name to save it under
  // Headers besides these (a page's file: how it may be cached), set last.
  std::vector<std::pair<std::string, std::string>> headers;
};

// What a sent replay must keep to.
struct SubmitRules {
  std::size_t max_bytes = 256 * 1024;         // a replay's largest size
  std::int64_t max_age_s = 30LL * 24 * 3600;  // a game started longer ago is refused
  std::int64_t clock_slack_s = 10 * 60;       // a start this far ahead of our clock is allowed
};

// The services a request may use.
struct WorldServices {
  WorldStore& store;
  ReplayChecker& checker;
  WorldClock& clock;
  SubmitRules rules;
};

// The answer to `request`. A store that fails gives 503 with a reason; the
// request is never half done.
ApiAnswer handle_request(const ApiRequest& request, WorldServices& services);

// The answer given when too many checks are running and waiting (503), and to
// an address that sends too much (429).
ApiAnswer busy_answer();
ApiAnswer too_many_answer();
// A refusal: `status` and the reason, one Dutch line.
ApiAnswer refusal(int status, const std::string& reason);

// A replay's fingerprint: the game without the texts a sender may change
// freely (the game version, the build and the name), so that the same game sent
// twice, or under another name, counts once. 64 hex digits (SHA-256).
std::string game_fingerprint(const std::vector<std::uint8_t>& replay);
// A name from a replay as the world table keeps it: upper-cased as the local
// table does, each code-page-437 byte as its glyph in UTF-8 (so no control
// character, ever).
std::string world_name(const std::string& cp437_name);

}  // namespace vornakel

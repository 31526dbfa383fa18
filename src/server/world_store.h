#pragma once
// Where the world table's results live: one interface, two engines (SQLite in
// the server's state folder, PostgreSQL for several servers on one database),
// both through the same suite. A result comes in whole with its replay; the
// players' rows (best, games played, running average) are kept beside the
// results in the same transaction, as the local table counts them.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornakel {

// A checked result to keep.
struct NewResult {
  std::string name;                  // the player's name, normalised (upper case), UTF-8
  std::int32_t score = 0;            // the score the replay reached
  int level = 0;                     // the starting level
  std::int64_t started = 0;          // when the game started, seconds since 1970
  std::int64_t arrived = 0;          // when it came in
  std::string hash;                  // the game's fingerprint: the same game twice has the same
  std::vector<std::uint8_t> replay;  // the file as it came
};

// One player's row of the world table.
struct WorldRow {
  std::int64_t place = 0;        // 1 for the best
  std::string name;              // UTF-8
  std::int32_t best = 0;         // best score
  std::int32_t average = 0;      // running average, as the local table counts it
  std::int32_t games = 0;        // games played
  std::int64_t best_result = 0;  // the result of the best score: its replay's number
};

// What became of a result.
enum class AddOutcome {
  taken,      // kept, and the player's row brought up to date
  duplicate,  // a result with the same fingerprint is kept already: nothing changed
};

// A match of a room, kept once its ranking is known: who played in it, in the
// ranking's order, and each player's game.
struct MatchPlayer {
  int place = 0;           // 1 for the best; 0 for a player put out of the match
  std::string name;        // as the room shows it (each code-page-437 byte as its glyph), UTF-8
  std::int32_t score = 0;  // its checked score
  std::string standing;    // "uit", "weg" or "eruit", as the room's protocol says
  std::string result;      // the fingerprint of its world-table result; empty when none
  std::vector<std::uint8_t> replay;  // its game when it is no world-table result (empty: none)
};

struct NewMatch {
  std::string room;          // the room's name
  std::int64_t round = 0;    // the room's count of matches: 1 for its first
  std::int64_t started = 0;  // seconds since 1970
  std::int64_t ended = 0;
  std::uint32_t seed = 0;  // the deals' seed
  int level = 0;           // the room's level
  std::vector<MatchPlayer> players;
};

// A match as the store keeps it: its players' replays are read one by one.
struct KeptMatch {
  std::int64_t id = 0;
  NewMatch match;                // its players' `replay` left empty
  std::vector<bool> has_replay;  // for each player: whether a replay of its game is kept
};

// The engine failed (the connection lost, the disk full): the request fails,
// the server goes on.
struct StoreFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class WorldStore {
 public:
  virtual ~WorldStore() = default;
  // Keeps `result` and brings its player's row up to date in one transaction,
  // unless the same game is kept already.
  virtual AddOutcome add_result(const NewResult& result) = 0;
  // Whether a result with the fingerprint `hash` is kept.
  virtual bool has_result(const std::string& hash) = 0;
  // Players in the table.
  virtual std::int64_t player_count() = 0;
  // Up to `count` rows from place `first` (1-based) on, best first.
  virtual std::vector<WorldRow> rows_from(std::int64_t first, int count) = 0;
  // The place of the player `name` (normalised); 0 when not in the table.
  virtual std::int64_t place_of(const std::string& name) = 0;
  // The replay of result `id`; false when there is none.
  virtual bool replay_of(std::int64_t id, std::vector<std::uint8_t>& replay) = 0;
  // Keeps `match` with its players in one transaction; answers its number (1 and up).
  virtual std::int64_t add_match(const NewMatch& match) = 0;
  // The match numbered `id`; false when there is none.
  virtual bool match_of(std::int64_t id, KeptMatch& match) = 0;
  // The number of the last match kept of `room` in which `name` played (any
  // player when `name` is empty); 0 when there is none.
  virtual std::int64_t last_match_of(const std::string& room, const std::string& name) = 0;
  // The replay of the game of the player at `index` (0-based, in the ranking's
  // order) of match `id`: the one kept with it, or its world-table result's;
  // false when there is none.
  virtual bool match_replay_of(std::int64_t id, int index, std::vector<std::uint8_t>& replay) = 0;
};

// The table's order: the higher best first; of equal bests, the one reached
// first (the lower result number). Both engines rank by it.

// The running average the local table keeps: (average x games + score) /
// (games + 1), truncated toward zero, with at most 10 games counted.
constexpr int world_games_counted = 10;

// Opens the store a server is told: a PostgreSQL connection string
// ("postgresql://..." or "postgres://..." or key=value pairs with "dbname=")
// opens PostgreSQL, anything else is an SQLite file's path. The schema is made
// or brought up to date first. Null, with `why` in Dutch, when it cannot be opened.
std::unique_ptr<WorldStore> open_world_store(const std::string& where, std::string& why);

}  // namespace vornakel

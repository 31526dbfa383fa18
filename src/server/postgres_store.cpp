/*
 * Keeps the world table and the rooms' matches in PostgreSQL through libpq. Opening connects,
 * brings the schema up to date, prepares the named statements and only then hands the connection
 * to a store object, since the statements can be prepared only against tables that exist. The
 * store's public methods take its mutex, and those that reach the server run prepared statements
 * by name. Writes that touch more than one table run in one transaction. A failed statement rolls
 * back an open transaction and leaves as StoreFailure.
 */
#include "server/postgres_store.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <mutex>

namespace vornakel {

namespace {

// The schema, one step per version, as for SQLite; vornakel_schema holds the version.
constexpr const char* migrations[] = {
    // 1: the results with their replays, and the players' rows.
    "CREATE TABLE results (id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL,"
    " score INTEGER NOT NULL, level INTEGER NOT NULL, started BIGINT NOT NULL,"
    " arrived BIGINT NOT NULL, hash TEXT NOT NULL UNIQUE, replay BYTEA NOT NULL);"
    "CREATE TABLE players (name TEXT PRIMARY KEY, best INTEGER NOT NULL,"
    " best_result BIGINT NOT NULL, average INTEGER NOT NULL, counted INTEGER NOT NULL,"
    " games INTEGER NOT NULL);"
    "CREATE INDEX players_order ON players (best DESC, best_result);"
    // The players counted as they come, so the table's size is not a count of a million rows.
    "CREATE TABLE counts (players BIGINT NOT NULL); INSERT INTO counts VALUES (0);"
    "CREATE FUNCTION players_added() RETURNS trigger LANGUAGE plpgsql AS"
    " $$ BEGIN UPDATE counts SET players = players + 1; RETURN NULL; END $$;"
    "CREATE TRIGGER players_added AFTER INSERT ON players"
    " FOR EACH ROW EXECUTE FUNCTION players_added();",
    // 2: the rooms' matches, each player's row in the ranking's order with its
    // game: its world-table result's fingerprint, or the replay itself when it is none.
    "CREATE TABLE matches (id BIGSERIAL PRIMARY KEY, room TEXT NOT NULL,"
    " round BIGINT NOT NULL, started BIGINT NOT NULL, ended BIGINT NOT NULL,"
    " seed BIGINT NOT NULL, level INTEGER NOT NULL);"
    "CREATE INDEX matches_room ON matches (room, id);"
    "CREATE TABLE match_players (match_id BIGINT NOT NULL REFERENCES matches (id),"
    " seat INTEGER NOT NULL, place INTEGER NOT NULL, name TEXT NOT NULL, score INTEGER NOT NULL,"
    " standing TEXT NOT NULL, result TEXT, replay BYTEA, PRIMARY KEY (match_id, seat));",
};
// The version a database has once every step above has run, now 2. A new step goes at the end: a
// database at version 2 never runs the first two again, so a change made inside them would not
// reach it.
constexpr int schema_version = sizeof migrations / sizeof migrations[0];
// The advisory lock that servers starting at once migrate under.
constexpr const char* migration_lock = "SELECT pg_advisory_xact_lock(7370616)";

// `values` is the number of $n places in `sql`. The calls pass that number again, with arrays in
// the order $1, $2 and so on, so a changed statement means changing its call too.
struct Prepared {
  const char* name;
  const char* sql;
  int values;
};
// A known hash gives no row rather than an error, which would abort the transaction. add_result
// tells a duplicate by that missing row.
constexpr Prepared insert_result_statement{
    "insert_result",
    "INSERT INTO results (name, score, level, started, arrived, hash, replay)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (hash) DO NOTHING RETURNING id",
    7};
// The row as the local table enters a result (integer division truncates toward zero).
constexpr Prepared enter_player_statement{
    "enter_player",
    "INSERT INTO players (name, best, best_result, average, counted, games)"
    " VALUES ($1, $2, $3, $2, 1, 1) ON CONFLICT (name) DO UPDATE SET"
    " best_result = CASE WHEN EXCLUDED.best > players.best THEN EXCLUDED.best_result"
    " ELSE players.best_result END,"
    " best = GREATEST(players.best, EXCLUDED.best),"
    " average = ((players.average::BIGINT * players.counted + EXCLUDED.best)"
    " / (players.counted + 1))::INTEGER,"
    " counted = LEAST(players.counted + 1, 10), games = players.games + 1",
    3};
constexpr Prepared has_result_statement{"has_result", "SELECT 1 FROM results WHERE hash = $1", 1};
// The counter grows by trigger when a players row is really inserted; the update branch of
// enter_player does not fire it, so a returning player is counted once.
constexpr Prepared count_players_statement{"count_players", "SELECT players FROM counts", 0};
// Equal scores are ordered by result id, the earlier result first. place_of counts by the same
// order, and the two must change together.
constexpr Prepared rows_from_statement{"rows_from",
                                       "SELECT name, best, average, games, best_result FROM players"
                                       " ORDER BY best DESC, best_result LIMIT $1 OFFSET $2",
                                       2};
// One more than the players ahead. With bests 500 (result 3), 500 (result 7) and 400, the second
// gets 1 + 0 + 1 = 2 and the third 1 + 2 + 0 = 3. An unknown name gives no row.
constexpr Prepared place_of_statement{
    "place_of",
    "SELECT 1 + (SELECT COUNT(*) FROM players q WHERE q.best > p.best)"
    " + (SELECT COUNT(*) FROM players q WHERE q.best = p.best AND q.best_result < p.best_result)"
    " FROM players p WHERE p.name = $1",
    1};
constexpr Prepared replay_of_statement{"replay_of", "SELECT replay FROM results WHERE id = $1", 1};
constexpr Prepared insert_match_statement{
    "insert_match",
    "INSERT INTO matches (room, round, started, ended, seed, level)"
    " VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
    6};
constexpr Prepared insert_match_player_statement{
    "insert_match_player",
    "INSERT INTO match_players (match_id, seat, place, name, score, standing, result, replay)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
    8};
constexpr Prepared match_statement{
    "match_of", "SELECT room, round, started, ended, seed, level FROM matches WHERE id = $1", 1};
// The last column tells whether a replay can be had, from the row itself or from the results by
// fingerprint. The order by seat gives the players back in the order add_match received them.
constexpr Prepared match_players_statement{
    "match_players",
    "SELECT place, name, score, standing, COALESCE(result, ''), replay IS NOT NULL"
    " OR EXISTS (SELECT 1 FROM results r WHERE r.hash = mp.result)"
    " FROM match_players mp WHERE match_id = $1 ORDER BY seat",
    1};
// MAX over no matches is NULL, made 0 here, so one row comes back either way; 0 is no match's id,
// as BIGSERIAL starts at 1.
constexpr Prepared last_match_statement{
    "last_match_of",
    "SELECT COALESCE(MAX(m.id), 0) FROM matches m WHERE m.room = $1 AND ($2::TEXT = '' OR EXISTS"
    " (SELECT 1 FROM match_players mp WHERE mp.match_id = m.id AND mp.name = $2))",
    2};
// The left join keeps a player's row whose fingerprint finds no result: the answer is then one row
// with NULL, while an unknown match or seat gives no row.
constexpr Prepared match_replay_statement{
    "match_replay_of",
    "SELECT COALESCE(mp.replay, r.replay) FROM match_players mp"
    " LEFT JOIN results r ON r.hash = mp.result WHERE mp.match_id = $1 AND mp.seat = $2",
    2};
// The rooms' matches.
constexpr Prepared match_statements[] = {insert_match_statement, insert_match_player_statement,
                                         match_statement,        match_players_statement,
                                         last_match_statement,   match_replay_statement};
// A statement must stand in this list or the one above to be prepared; executing a name that is in
// neither fails at the server.
constexpr Prepared all_statements[] = {
    insert_result_statement, enter_player_statement, has_result_statement, count_players_statement,
    rows_from_statement,     place_of_statement,     replay_of_statement};

// A result that is cleared when it goes.
class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  // Lets query() hand its result back by value. The source is emptied so that PQclear, which
  // accepts null, does not free the same result twice.
  Result(Result&& other) noexcept : r_(other.r_) { other.r_ = nullptr; }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return r_; }
  // Holds for commands without rows and for queries, even those that found nothing. A null result
  // counts as a fatal error in libpq, so it is not ok either.
  bool ok() const {
    const ExecStatusType s = PQresultStatus(r_);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  }
  int rows() const { return PQntuples(r_); }
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col),
                       static_cast<std::size_t>(PQgetlength(r_, row, col)));
  }
  // Reads the decimal digits of a text-format result; it does not fit the binary results asked for
  // with replays. NULL reads as 0.
  std::int64_t number(int row, int col) const { return std::atoll(PQgetvalue(r_, row, col)); }

 private:
  PGresult* r_;
};

// Runs `sql` (no values); false with the reason.
bool run(PGconn* db, const char* sql, std::string& why) {
  // PQexec accepts several statements separated by semicolons, which the migration steps rely on;
  // a prepared statement may hold only one.
  Result r(PQexec(db, sql));
  if (r.ok()) return true;
  why = PQerrorMessage(db);
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  return false;
}

// Prepared statements belong to the server session, so this runs at opening and again after each
// reconnection.
bool prepare_all(PGconn* db, std::string& why) {
  for (const Prepared& p : all_statements) {
    // No parameter types are given: the server infers them from the statement, and values can
    // travel as text.
    Result r(PQprepare(db, p.name, p.sql, p.values, nullptr));
    if (!r.ok()) {
      why = PQerrorMessage(db);
      return false;
    }
  }
  for (const Prepared& p : match_statements) {
    Result r(PQprepare(db, p.name, p.sql, p.values, nullptr));
    if (!r.ok()) {
      why = PQerrorMessage(db);
      return false;
    }
  }
  return true;
}

// All steps run in one transaction, as PostgreSQL can roll back table creation too: a failure
// halfway leaves the schema and its version as they were.
bool migrate(PGconn* db, std::string& why) {
  std::string ignored;
  if (!run(db, "BEGIN", why)) return false;
  // The lock comes before the first look at the schema, so a second server waits here and then
  // reads the version the first one committed. It goes by itself at COMMIT or ROLLBACK.
  if (!run(db, migration_lock, why) ||
      !run(db, "CREATE TABLE IF NOT EXISTS vornakel_schema (version INTEGER NOT NULL)", why)) {
    // The rollback's own message goes to `ignored`, keeping the first failure in `why`.
    run(db, "ROLLBACK", ignored);
    return false;
  }
  Result current(PQexec(db, "SELECT version FROM vornakel_schema"));
  // A version table without a row is a new database: version 0, so every step runs.
  int version = current.ok() && current.rows() > 0 ? static_cast<int>(current.number(0, 0)) : 0;
  if (!current.ok() || version > schema_version) {
    run(db, "ROLLBACK", ignored);
    why = !current.ok()
              ? "het schema is niet leesbaar"
              : "de tabel is van een nieuwere server (schema " + std::to_string(version) + ")";
    return false;
  }
  // The row must exist before the loop: an UPDATE of no rows succeeds silently, and the next start
  // would begin again at step 1.
  if (current.rows() == 0 && !run(db, "INSERT INTO vornakel_schema VALUES (0)", why)) {
    run(db, "ROLLBACK", ignored);
    return false;
  }
  // migrations[version] leads from `version` to the next: at version 1 it runs the second entry
  // and records 2.
  for (; version < schema_version; ++version) {
    const std::string set = "UPDATE vornakel_schema SET version = " + std::to_string(version + 1);
    if (!run(db, migrations[version], why) || !run(db, set.c_str(), why)) {
      run(db, "ROLLBACK", ignored);
      return false;
    }
  }
  return run(db, "COMMIT", why);
}

// Owns the connection. The mutex is not recursive, so a public method must not call another; the
// private helpers expect it to be held already.
class PostgresStore : public WorldStore {
 public:
  explicit PostgresStore(PGconn* db) : db_(db) {}
  ~PostgresStore() override { PQfinish(db_); }

  AddOutcome add_result(const NewResult& r) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // Reconnecting happens before BEGIN, because a new session would know nothing of a transaction
    // begun on the old one.
    connected();
    command("BEGIN");
    const std::string score = std::to_string(r.score);
    const std::string level = std::to_string(r.level);
    const std::string started = std::to_string(r.started);
    const std::string arrived = std::to_string(r.arrived);
    const char* values[] = {r.name.c_str(),
                            score.c_str(),
                            level.c_str(),
                            started.c_str(),
                            arrived.c_str(),
                            r.hash.c_str(),
                            reinterpret_cast<const char*>(r.replay.data())};
    // Lengths count only for binary values; text ends at its zero byte, which a replay may contain
    // anywhere.
    const int lengths[] = {0, 0, 0, 0, 0, 0, static_cast<int>(r.replay.size())};
    const int formats[] = {0, 0, 0, 0, 0, 0, 1};  // the replay as bytes
    Result inserted(
        PQexecPrepared(db_, insert_result_statement.name, 7, values, lengths, formats, 0));
    if (!inserted.ok()) fail();
    if (inserted.rows() == 0) {
      command("ROLLBACK");
      return AddOutcome::duplicate;
    }
    const std::string id = inserted.text(0, 0);
    // The score serves as best and as first average. Later the average moves: 100 over 3 games and
    // a new 200 give (300 + 200) / 4 = 125. The count stops at 10, so from then on the old average
    // weighs ten against one. The update's expressions all see the old row, and an equal best
    // keeps its earlier result id.
    const char* player[] = {r.name.c_str(), score.c_str(), id.c_str()};
    Result entered(
        PQexecPrepared(db_, enter_player_statement.name, 3, player, nullptr, nullptr, 0));
    if (!entered.ok()) fail();
    // The result and the player's row become visible together, or neither does.
    command("COMMIT");
    return AddOutcome::taken;
  }

  bool has_result(const std::string& hash) override {
    std::lock_guard<std::mutex> hold(mutex_);
    const char* values[] = {hash.c_str()};
    return query(has_result_statement.name, 1, values).rows() > 0;
  }

  std::int64_t player_count() override {
    std::lock_guard<std::mutex> hold(mutex_);
    Result r = query(count_players_statement.name, 0, nullptr);
    return r.rows() > 0 ? r.number(0, 0) : 0;
  }

  std::vector<WorldRow> rows_from(std::int64_t first, int count) override {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<WorldRow> rows;
    // Places count from 1; this also keeps a negative LIMIT or OFFSET, which the server refuses,
    // from being sent.
    if (first < 1 || count < 1) return rows;
    const std::string limit = std::to_string(count);
    // From place 11 on, ten rows are skipped, and row 0 of the answer gets place 11.
    const std::string offset = std::to_string(first - 1);
    const char* values[] = {limit.c_str(), offset.c_str()};
    Result r = query(rows_from_statement.name, 2, values);
    for (int i = 0; i < r.rows(); ++i) {
      WorldRow row;
      row.place = first + i;
      row.name = r.text(i, 0);
      row.best = static_cast<std::int32_t>(r.number(i, 1));
      row.average = static_cast<std::int32_t>(r.number(i, 2));
      row.games = static_cast<std::int32_t>(r.number(i, 3));
      row.best_result = r.number(i, 4);
      rows.push_back(row);
    }
    return rows;
  }

  std::int64_t place_of(const std::string& name) override {
    std::lock_guard<std::mutex> hold(mutex_);
    const char* values[] = {name.c_str()};
    Result r = query(place_of_statement.name, 1, values);
    return r.rows() > 0 ? r.number(0, 0) : 0;
  }

  bool replay_of(std::int64_t id, std::vector<std::uint8_t>& replay) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // Called here because query() asks for text results and so cannot be used for the replay's
    // bytes.
    connected();
    const std::string number = std::to_string(id);
    const char* values[] = {number.c_str()};
    // The replay comes back as bytes (binary results).
    Result r(PQexecPrepared(db_, replay_of_statement.name, 1, values, nullptr, nullptr, 1));
    if (!r.ok()) fail();
    if (r.rows() == 0) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(PQgetvalue(r.get(), 0, 0));
    // Copied out, since the bytes belong to the result and go with it.
    replay.assign(bytes, bytes + PQgetlength(r.get(), 0, 0));
    return true;
  }

  std::int64_t add_match(const NewMatch& m) override {
    std::lock_guard<std::mutex> hold(mutex_);
    connected();
    command("BEGIN");
    const std::string round = std::to_string(m.round);
    const std::string started = std::to_string(m.started);
    const std::string ended = std::to_string(m.ended);
    const std::string seed = std::to_string(m.seed);
    const std::string level = std::to_string(m.level);
    const char* values[] = {m.room.c_str(), round.c_str(), started.c_str(),
                            ended.c_str(),  seed.c_str(),  level.c_str()};
    Result inserted(
        PQexecPrepared(db_, insert_match_statement.name, 6, values, nullptr, nullptr, 0));
    if (!inserted.ok() || inserted.rows() != 1) fail();
    const std::string id = inserted.text(0, 0);
    // The index in the list becomes the seat, by which match_replay_of later finds the game.
    for (std::size_t seat = 0; seat < m.players.size(); ++seat) {
      const MatchPlayer& p = m.players[seat];
      const std::string seat_text = std::to_string(seat);
      const std::string place = std::to_string(p.place);
      const std::string score = std::to_string(p.score);
      // An empty fingerprint or replay goes in as NULL.
      const char* row[] = {
          id.c_str(),
          seat_text.c_str(),
          place.c_str(),
          p.name.c_str(),
          score.c_str(),
          p.standing.c_str(),
          p.result.empty() ? nullptr : p.result.c_str(),
          p.replay.empty() ? nullptr : reinterpret_cast<const char*>(p.replay.data())};
      const int lengths[] = {0, 0, 0, 0, 0, 0, 0, static_cast<int>(p.replay.size())};
      const int formats[] = {0, 0, 0, 0, 0, 0, 0, 1};  // the replay as bytes
      Result entered(
          PQexecPrepared(db_, insert_match_player_statement.name, 8, row, lengths, formats, 0));
      // Rolls back the match itself and the players entered before this one.
      if (!entered.ok()) fail();
    }
    command("COMMIT");
    return std::atoll(id.c_str());
  }

  bool match_of(std::int64_t id, KeptMatch& kept) override {
    std::lock_guard<std::mutex> hold(mutex_);
    const std::string number = std::to_string(id);
    const char* values[] = {number.c_str()};
    Result r = query(match_statement.name, 1, values);
    if (r.rows() == 0) return false;
    // Emptied first, as the players and their replay flags are appended below. An unknown id has
    // returned by now and leaves `kept` untouched.
    kept = KeptMatch{};
    kept.id = id;
    kept.match.room = r.text(0, 0);
    kept.match.round = r.number(0, 1);
    kept.match.started = r.number(0, 2);
    kept.match.ended = r.number(0, 3);
    kept.match.seed = static_cast<std::uint32_t>(r.number(0, 4));
    kept.match.level = static_cast<int>(r.number(0, 5));
    // A second query, yet it finds the full list: add_match commits a match and its players
    // together.
    Result rows = query(match_players_statement.name, 1, values);
    for (int i = 0; i < rows.rows(); ++i) {
      MatchPlayer p;
      p.place = static_cast<int>(rows.number(i, 0));
      p.name = rows.text(i, 1);
      p.score = static_cast<std::int32_t>(rows.number(i, 2));
      p.standing = rows.text(i, 3);
      p.result = rows.text(i, 4);
      kept.match.players.push_back(p);
      // A boolean comes as "t" or "f" in text format. The flags run parallel to the players.
      kept.has_replay.push_back(rows.text(i, 5) == "t");
    }
    return true;
  }

  std::int64_t last_match_of(const std::string& room, const std::string& name) override {
    std::lock_guard<std::mutex> hold(mutex_);
    const char* values[] = {room.c_str(), name.c_str()};
    Result r = query(last_match_statement.name, 2, values);
    return r.rows() > 0 ? r.number(0, 0) : 0;
  }

  bool match_replay_of(std::int64_t id, int index, std::vector<std::uint8_t>& replay) override {
    std::lock_guard<std::mutex> hold(mutex_);
    connected();
    const std::string number = std::to_string(id);
    const std::string seat = std::to_string(index);
    const char* values[] = {number.c_str(), seat.c_str()};
    // The replay comes back as bytes (binary results).
    Result r(PQexecPrepared(db_, match_replay_statement.name, 2, values, nullptr, nullptr, 1));
    if (!r.ok()) fail();
    // No such seat, or a seat for which no replay is found; `replay` stays as it was.
    if (r.rows() == 0 || PQgetisnull(r.get(), 0, 0)) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(PQgetvalue(r.get(), 0, 0));
    replay.assign(bytes, bytes + PQgetlength(r.get(), 0, 0));
    return true;
  }

 private:
  // A connection that was lost is made again, its statements prepared again.
  void connected() {
    // The status tells only what libpq has already noticed. A connection that dropped quietly
    // shows at the next statement, which throws; the call after that reconnects.
    if (PQstatus(db_) == CONNECTION_OK) return;
    PQreset(db_);
    std::string why;
    if (PQstatus(db_) != CONNECTION_OK || !prepare_all(db_, why)) fail();
  }
  [[noreturn]] void fail() {
    // Copied first, because the ROLLBACK below replaces the connection's message.
    const std::string why = PQerrorMessage(db_);
    // A single statement outside BEGIN leaves nothing open, and a lost connection has an unknown
    // status: neither is rolled back here.
    if (PQtransactionStatus(db_) == PQTRANS_INERROR ||
        PQtransactionStatus(db_) == PQTRANS_INTRANS) {
      std::string ignored;
      run(db_, "ROLLBACK", ignored);
    }
    throw StoreFailure(why);
  }
  void command(const char* sql) {
    std::string why;
    if (!run(db_, sql, why)) fail();
  }
  Result query(const char* name, int count, const char* const* values) {
    connected();
    Result r(PQexecPrepared(db_, name, count, values, nullptr, nullptr, 0));
    if (!r.ok()) fail();
    return r;
  }

  std::mutex mutex_;  // one statement at a time on the connection
  PGconn* db_;
};

}  // namespace

std::unique_ptr<WorldStore> open_postgres_store(const std::string& connection, std::string& why) {
  PGconn* db = PQconnectdb(connection.c_str());
  if (PQstatus(db) != CONNECTION_OK) {
    why = std::string("PostgreSQL: ") + PQerrorMessage(db);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    // libpq hands out a connection object even when connecting failed, and it must be freed, after
    // its message is read.
    PQfinish(db);
    return nullptr;
  }
  std::string reason;
  // Notices (a table that is there already) are no concern of the log.
  PQsetNoticeProcessor(
      db, [](void*, const char*) {}, nullptr);
  if (!migrate(db, reason) || !prepare_all(db, reason)) {
    why = "PostgreSQL: " + reason;
    PQfinish(db);
    return nullptr;
  }
  // From here the store owns the connection and closes it in its destructor.
  return std::make_unique<PostgresStore>(db);
}

}  // namespace vornakel

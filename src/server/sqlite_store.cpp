#include "server/sqlite_store.h"

#include <sqlite3.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace vornakel {

namespace {

// The schema, one step per version; a file is brought from its version to the
// last by running the steps after it, each in one transaction.
constexpr const char* migrations[] = {
    // 1: the results with their replays, and the players' rows.
    "CREATE TABLE results (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
    " score INTEGER NOT NULL, level INTEGER NOT NULL, started INTEGER NOT NULL,"
    " arrived INTEGER NOT NULL, hash TEXT NOT NULL UNIQUE, replay BLOB NOT NULL);"
    "CREATE TABLE players (name TEXT PRIMARY KEY, best INTEGER NOT NULL,"
    " best_result INTEGER NOT NULL, average INTEGER NOT NULL, counted INTEGER NOT NULL,"
    " games INTEGER NOT NULL);"
    "CREATE INDEX players_order ON players (best DESC, best_result);"
    // The players counted as they come, so the table's size is not a count of a million rows.
    "CREATE TABLE counts (players INTEGER NOT NULL); INSERT INTO counts VALUES (0);"
    "CREATE TRIGGER players_added AFTER INSERT ON players"
    " BEGIN UPDATE counts SET players = players + 1; END;",
    // 2: the rooms' matches, each player's row in the ranking's order with its
    // game: its world-table result's fingerprint, or the replay itself when it is none.
    "CREATE TABLE matches (id INTEGER PRIMARY KEY AUTOINCREMENT, room TEXT NOT NULL,"
    " round INTEGER NOT NULL, started INTEGER NOT NULL, ended INTEGER NOT NULL,"
    " seed INTEGER NOT NULL, level INTEGER NOT NULL);"
    "CREATE INDEX matches_room ON matches (room, id);"
    "CREATE TABLE match_players (match_id INTEGER NOT NULL REFERENCES matches (id),"
    " seat INTEGER NOT NULL, place INTEGER NOT NULL, name TEXT NOT NULL, score INTEGER NOT NULL,"
    " standing TEXT NOT NULL, result TEXT, replay BLOB, PRIMARY KEY (match_id, seat));",
};
constexpr int schema_version = sizeof migrations / sizeof migrations[0];

constexpr const char* insert_result_sql =
    "INSERT INTO results (name, score, level, started, arrived, hash, replay)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (hash) DO NOTHING RETURNING id";
// The row as the local table enters a result: the best kept, the average over
// at most ten games, truncated toward zero (SQLite's integer division).
constexpr const char* enter_player_sql =
    "INSERT INTO players (name, best, best_result, average, counted, games)"
    " VALUES (?1, ?2, ?3, ?2, 1, 1) ON CONFLICT (name) DO UPDATE SET"
    " best_result = CASE WHEN excluded.best > best THEN excluded.best_result ELSE best_result END,"
    " best = MAX(best, excluded.best),"
    " average = (average * counted + excluded.best) / (counted + 1),"
    " counted = MIN(counted + 1, 10), games = games + 1";
constexpr const char* has_sql = "SELECT 1 FROM results WHERE hash = ?1";
constexpr const char* count_sql = "SELECT players FROM counts";
constexpr const char* rows_sql =
    "SELECT name, best, average, games, best_result FROM players"
    " ORDER BY best DESC, best_result LIMIT ?1 OFFSET ?2";
// Two ranges of the table's index: the players above, and those level with it before it.
constexpr const char* place_sql =
    "SELECT 1 + (SELECT COUNT(*) FROM players q WHERE q.best > p.best)"
    " + (SELECT COUNT(*) FROM players q WHERE q.best = p.best AND q.best_result < p.best_result)"
    " FROM players p WHERE p.name = ?1";
constexpr const char* replay_sql = "SELECT replay FROM results WHERE id = ?1";
constexpr const char* insert_match_sql =
    "INSERT INTO matches (room, round, started, ended, seed, level)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id";
constexpr const char* insert_match_player_sql =
    "INSERT INTO match_players (match_id, seat, place, name, score, standing, result, replay)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr const char* match_sql =
    "SELECT room, round, started, ended, seed, level FROM matches WHERE id = ?1";
constexpr const char* match_players_sql =
    "SELECT place, name, score, standing, result, replay IS NOT NULL"
    " OR EXISTS (SELECT 1 FROM results r WHERE r.hash = mp.result)"
    " FROM match_players mp WHERE match_id = ?1 ORDER BY seat";
constexpr const char* last_match_sql =
    "SELECT MAX(m.id) FROM matches m WHERE m.room = ?1 AND (?2 = '' OR EXISTS"
    " (SELECT 1 FROM match_players mp WHERE mp.match_id = m.id AND mp.name = ?2))";
constexpr const char* match_replay_sql =
    "SELECT COALESCE(mp.replay, r.replay) FROM match_players mp"
    " LEFT JOIN results r ON r.hash = mp.result WHERE mp.match_id = ?1 AND mp.seat = ?2";

// A result waiting to be written, and what came of it.
struct PendingWrite {
  const NewResult* result = nullptr;
  AddOutcome outcome = AddOutcome::taken;
  bool failed = false;  // the store failed: `why`
  std::string why;
  bool done = false;
};

// The writers of one file in this process. One at a time writes, in one
// transaction, every result waiting by then (the others' too), so one commit
// serves many and the file's lock is not fought over within the process (its
// busy wait sleeps in steps of up to 100 ms); other processes' writers are
// still waited for by the busy timeout.
struct FileWriters {
  std::mutex mutex;
  std::condition_variable written;
  bool writing = false;
  std::vector<PendingWrite*> waiting;
};

// Every SQLite file's writers in this process, by the file's name.
struct AllWriters {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<FileWriters>> files;
};
AllWriters all_writers;

FileWriters& writers_of(const std::string& file) {
  std::lock_guard<std::mutex> hold(all_writers.mutex);
  std::unique_ptr<FileWriters>& writers = all_writers.files[file];
  if (!writers) writers = std::make_unique<FileWriters>();
  return *writers;
}

// A prepared statement, reset for every use.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ready() const { return stmt_ != nullptr; }
  // The statement from its start, its values unbound.
  sqlite3_stmt* use() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return stmt_;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteStore : public WorldStore {
 public:
  explicit SqliteStore(sqlite3* db)
      : writers_(writers_of(sqlite3_db_filename(db, "main"))),
        db_{db},
        insert_result_(db, insert_result_sql),
        enter_player_(db, enter_player_sql),
        has_(db, has_sql),
        count_(db, count_sql),
        rows_(db, rows_sql),
        place_(db, place_sql),
        replay_(db, replay_sql),
        begin_(db, "BEGIN IMMEDIATE"),
        commit_(db, "COMMIT"),
        rollback_(db, "ROLLBACK"),
        insert_match_(db, insert_match_sql),
        insert_match_player_(db, insert_match_player_sql),
        match_(db, match_sql),
        match_players_(db, match_players_sql),
        last_match_(db, last_match_sql),
        match_replay_(db, match_replay_sql) {}
  bool ready() const {
    return insert_result_.ready() && enter_player_.ready() && has_.ready() && count_.ready() &&
           rows_.ready() && place_.ready() && replay_.ready() && begin_.ready() &&
           commit_.ready() && rollback_.ready() && matches_ready();
  }
  bool matches_ready() const {
    return insert_match_.ready() && insert_match_player_.ready() && match_.ready() &&
           match_players_.ready() && last_match_.ready() && match_replay_.ready();
  }

  AddOutcome add_result(const NewResult& r) override {
    std::lock_guard<std::mutex> hold(mutex_);
    PendingWrite mine;
    mine.result = &r;
    std::unique_lock<std::mutex> turn(writers_.mutex);
    writers_.waiting.push_back(&mine);
    while (!mine.done) {
      if (writers_.writing) {
        writers_.written.wait(turn);
        continue;
      }
      // No one writing: this connection writes all that wait, its own among them.
      std::vector<PendingWrite*> batch;
      batch.swap(writers_.waiting);
      writers_.writing = true;
      turn.unlock();
      write_batch(batch);
      turn.lock();
      writers_.writing = false;
      for (PendingWrite* p : batch) p->done = true;
      writers_.written.notify_all();
    }
    turn.unlock();
    // The log copied back into the file outside the turn, so the other
    // writers go on meanwhile (SQLite would do it inside the commit).
    if (wal_pages_ >= checkpoint_pages) {
      wal_pages_ = 0;
      sqlite3_wal_checkpoint_v2(db_.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    if (mine.failed) throw StoreFailure(mine.why);
    return mine.outcome;
  }

  // The number of pages in the log after each commit (in place of SQLite's own
  // checkpoint at commit).
  static int count_wal_pages(void* pages, sqlite3*, const char*, int in_log) {
    *static_cast<int*>(pages) = in_log;
    return SQLITE_OK;
  }
  int* wal_pages() { return &wal_pages_; }

 private:
  // Writes `batch` in one transaction: each result taken or a duplicate, or,
  // when the store fails, none of them.
  void write_batch(const std::vector<PendingWrite*>& batch) {
    const auto fail_all = [&] {
      const std::string why = sqlite3_errmsg(db_.db);
      step(rollback_.use());
      for (PendingWrite* p : batch) {
        p->failed = true;
        p->why = why;
      }
    };
    if (step(begin_.use()) != SQLITE_DONE) return fail_all();
    for (PendingWrite* p : batch) {
      const NewResult& r = *p->result;
      sqlite3_stmt* s = insert_result_.use();
      sqlite3_bind_text(s, 1, r.name.data(), static_cast<int>(r.name.size()), SQLITE_STATIC);
      sqlite3_bind_int(s, 2, r.score);
      sqlite3_bind_int(s, 3, r.level);
      sqlite3_bind_int64(s, 4, r.started);
      sqlite3_bind_int64(s, 5, r.arrived);
      sqlite3_bind_text(s, 6, r.hash.data(), static_cast<int>(r.hash.size()), SQLITE_STATIC);
      sqlite3_bind_blob(s, 7, r.replay.data(), static_cast<int>(r.replay.size()), SQLITE_STATIC);
      const int inserted = sqlite3_step(s);
      const std::int64_t id = inserted == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
      sqlite3_reset(s);
      // No row back: the same game is kept already (or came twice in the batch).
      if (inserted == SQLITE_DONE) {
        p->outcome = AddOutcome::duplicate;
        continue;
      }
      if (inserted != SQLITE_ROW) return fail_all();
      sqlite3_stmt* e = enter_player_.use();
      sqlite3_bind_text(e, 1, r.name.data(), static_cast<int>(r.name.size()), SQLITE_STATIC);
      sqlite3_bind_int(e, 2, r.score);
      sqlite3_bind_int64(e, 3, id);
      const int entered = sqlite3_step(e);
      sqlite3_reset(e);
      if (entered != SQLITE_DONE) return fail_all();
      p->outcome = AddOutcome::taken;
    }
    if (step(commit_.use()) != SQLITE_DONE) fail_all();
  }

 public:
  bool has_result(const std::string& hash) override {
    std::lock_guard<std::mutex> hold(mutex_);
    sqlite3_stmt* s = has_.use();
    sqlite3_bind_text(s, 1, hash.data(), static_cast<int>(hash.size()), SQLITE_STATIC);
    const int found = sqlite3_step(s);
    sqlite3_reset(s);
    if (found != SQLITE_ROW && found != SQLITE_DONE) throw StoreFailure(sqlite3_errmsg(db_.db));
    return found == SQLITE_ROW;
  }

  std::int64_t player_count() override {
    std::lock_guard<std::mutex> hold(mutex_);
    sqlite3_stmt* s = count_.use();
    const std::int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_reset(s);
    return n;
  }

  std::vector<WorldRow> rows_from(std::int64_t first, int count) override {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<WorldRow> rows;
    if (first < 1 || count < 1) return rows;
    sqlite3_stmt* s = rows_.use();
    sqlite3_bind_int(s, 1, count);
    sqlite3_bind_int64(s, 2, first - 1);
    for (std::int64_t place = first; sqlite3_step(s) == SQLITE_ROW; ++place) {
      WorldRow row;
      row.place = place;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      row.name.assign(text != nullptr ? text : "",
                      static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
      row.best = sqlite3_column_int(s, 1);
      row.average = sqlite3_column_int(s, 2);
      row.games = sqlite3_column_int(s, 3);
      row.best_result = sqlite3_column_int64(s, 4);
      rows.push_back(row);
    }
    sqlite3_reset(s);
    return rows;
  }

  std::int64_t place_of(const std::string& name) override {
    std::lock_guard<std::mutex> hold(mutex_);
    sqlite3_stmt* s = place_.use();
    sqlite3_bind_text(s, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    const std::int64_t place = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_reset(s);
    return place;
  }

  bool replay_of(std::int64_t id, std::vector<std::uint8_t>& replay) override {
    std::lock_guard<std::mutex> hold(mutex_);
    sqlite3_stmt* s = replay_.use();
    sqlite3_bind_int64(s, 1, id);
    const bool found = sqlite3_step(s) == SQLITE_ROW;
    if (found) {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
      replay.assign(bytes, bytes + sqlite3_column_bytes(s, 0));
    }
    sqlite3_reset(s);
    return found;
  }

  std::int64_t add_match(const NewMatch& m) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (step(begin_.use()) != SQLITE_DONE) throw StoreFailure(sqlite3_errmsg(db_.db));
    sqlite3_stmt* s = insert_match_.use();
    bind_text(s, 1, m.room);
    sqlite3_bind_int64(s, 2, m.round);
    sqlite3_bind_int64(s, 3, m.started);
    sqlite3_bind_int64(s, 4, m.ended);
    sqlite3_bind_int64(s, 5, m.seed);
    sqlite3_bind_int(s, 6, m.level);
    const bool inserted = sqlite3_step(s) == SQLITE_ROW;
    const std::int64_t id = inserted ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_reset(s);
    bool ok = inserted;
    for (std::size_t seat = 0; ok && seat < m.players.size(); ++seat) {
      const MatchPlayer& p = m.players[seat];
      sqlite3_stmt* row = insert_match_player_.use();
      sqlite3_bind_int64(row, 1, id);
      sqlite3_bind_int(row, 2, static_cast<int>(seat));
      sqlite3_bind_int(row, 3, p.place);
      bind_text(row, 4, p.name);
      sqlite3_bind_int(row, 5, p.score);
      bind_text(row, 6, p.standing);
      if (!p.result.empty()) bind_text(row, 7, p.result);
      if (!p.replay.empty())
        sqlite3_bind_blob(row, 8, p.replay.data(), static_cast<int>(p.replay.size()),
                          SQLITE_STATIC);
      ok = step(row) == SQLITE_DONE;
    }
    if (!ok || step(commit_.use()) != SQLITE_DONE) {
      const std::string why = sqlite3_errmsg(db_.db);
      step(rollback_.use());
      throw StoreFailure(why);
    }
    return id;
  }

  bool match_of(std::int64_t id, KeptMatch& kept) override {
    std::lock_guard<std::mutex> hold(mutex_);
    sqlite3_stmt* s = match_.use();
    sqlite3_bind_int64(s, 1, id);
    const bool found = sqlite3_step(s) == SQLITE_ROW;
    if (found) {
      kept = KeptMatch{};
      kept.id = id;
      kept.match.room = column_text(s, 0);
      kept.match.round = sqlite3_column_int64(s, 1);
      kept.match.started = sqlite3_column_int64(s, 2);
      kept.match.ended = sqlite3_column_int64(s, 3);
      kept.match.seed = static_cast<std::uint32_t>(sqlite3_column_int64(s, 4));
      kept.match.level = sqlite3_column_int(s, 5);
    }
    sqlite3_reset(s);
    if (!found) return false;
    sqlite3_stmt* rows = match_players_.use();
    sqlite3_bind_int64(rows, 1, id);
    while (sqlite3_step(rows) == SQLITE_ROW) {
      MatchPlayer p;
      p.place = sqlite3_column_int(rows, 0);
      p.name = column_text(rows, 1);
      p.score = sqlite3_column_int(rows, 2);
      p.standing = column_text(rows, 3);
      p.result = column_text(rows, 4);
      kept.match.players.push_back(p);
      kept.has_replay.push_back(sqlite3_column_int(rows, 5) != 0);
    }
    sqlite3_reset(rows);
    return true;
  }

  std::int64_t last_match_of(const std::string& room, const std::string& name) override {
    std::lock_guard<std::mutex> hold(mutex_);
    sqlite3_stmt* s = last_match_.use();
    bind_text(s, 1, room);
    bind_text(s, 2, name);
    const std::int64_t id = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_reset(s);
    return id;
  }

  bool match_replay_of(std::int64_t id, int index, std::vector<std::uint8_t>& replay) override {
    std::lock_guard<std::mutex> hold(mutex_);
    sqlite3_stmt* s = match_replay_.use();
    sqlite3_bind_int64(s, 1, id);
    sqlite3_bind_int(s, 2, index);
    const bool found = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_BLOB;
    if (found) {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
      replay.assign(bytes, bytes + sqlite3_column_bytes(s, 0));
    }
    sqlite3_reset(s);
    return found;
  }

 private:
  static void bind_text(sqlite3_stmt* s, int at, const std::string& text) {
    sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
  static std::string column_text(sqlite3_stmt* s, int at) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, at));
    return std::string(text != nullptr ? text : "",
                       static_cast<std::size_t>(sqlite3_column_bytes(s, at)));
  }
  static int step(sqlite3_stmt* s) {
    const int result = sqlite3_step(s);
    sqlite3_reset(s);
    return result;
  }

  // The connection, closed after the statements (declared after it) are finalised.
  struct Connection {
    sqlite3* db;
    ~Connection() { sqlite3_close_v2(db); }
  };

  static constexpr int checkpoint_pages = 1000;  // as SQLite's own default
  FileWriters& writers_;                         // this file's writers in this process
  std::mutex mutex_;                             // one statement at a time on the connection
  int wal_pages_ = 0;                            // pages in the log at the last commit
  Connection db_;
  Statement insert_result_, enter_player_, has_, count_, rows_, place_, replay_, begin_, commit_,
      rollback_;
  // The rooms' matches.
  Statement insert_match_, insert_match_player_, match_, match_players_, last_match_, match_replay_;
};

// Runs `sql` (one or more statements, none with values); false with the reason.
bool run(sqlite3* db, const char* sql, std::string& why) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  why = message != nullptr ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

// The file's schema version: PRAGMA user_version, 0 for a new file.
int version_of(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  int version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    version = sqlite3_column_int(s, 0);
  sqlite3_finalize(s);
  return version;
}

// Brings the schema from its version to this server's, a step a transaction.
bool migrate(sqlite3* db, std::string& why) {
  // A file of this server's version needs no write lock: connections opening
  // together do not wait for each other.
  if (version_of(db) == schema_version) return true;
  if (!run(db, "BEGIN IMMEDIATE", why)) return false;
  const int version = version_of(db);
  if (version < 0 || version > schema_version) {
    run(db, "ROLLBACK", why);
    why = version < 0
              ? "het schema is niet leesbaar"
              : "de tabel is van een nieuwere server (schema " + std::to_string(version) + ")";
    return false;
  }
  for (int v = version; v < schema_version; ++v) {
    const std::string set_version = "PRAGMA user_version = " + std::to_string(v + 1);
    if (!run(db, migrations[v], why) || !run(db, set_version.c_str(), why)) {
      std::string ignored;
      run(db, "ROLLBACK", ignored);
      return false;
    }
  }
  return run(db, "COMMIT", why);
}

}  // namespace

std::unique_ptr<WorldStore> open_sqlite_store(const std::string& path, std::string& why) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(
          path.c_str(), &db,
          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
          nullptr) != SQLITE_OK) {
    why = path + ": " + (db != nullptr ? sqlite3_errmsg(db) : "kan niet geopend worden");
    sqlite3_close_v2(db);
    return nullptr;
  }
  // Another server's transaction is waited for, up to 5 s, rather than failed.
  sqlite3_busy_timeout(db, 5000);
  std::string reason;
  if (!run(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", reason) ||
      !migrate(db, reason)) {
    why = path + ": " + reason;
    sqlite3_close_v2(db);
    return nullptr;
  }
  auto store = std::make_unique<SqliteStore>(db);
  if (!store->ready()) {
    why = path + ": " + sqlite3_errmsg(db);
    return nullptr;
  }
  sqlite3_wal_hook(db, SqliteStore::count_wal_pages, store->wal_pages());
  return store;
}

}  // namespace vornakel

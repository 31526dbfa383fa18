// The world table's goals, measured on this machine with the real programs:
//
//   server_bench [checks|submit|table|idle|all] [--postgres]
//
//   checks  five-minute replays checked one after another by the checker
//           program, on one core (taskset), each in a child process of its own
//           (forked from the waiting checker, started by the first, untimed check):
//           checks a second
//   submit  100 clients, connected first, sending finished games at once to a
//           server on 127.0.0.1 with its default checks and queue: each
//           submission's time to its answer, p50 and p99
//   table   the first 100 rows of a table of 1,000,000 players over HTTP, p50 and p99
//   idle    the server's resident memory after its start, idle, and its waiting
//           checkers' own share
//
// --postgres runs submit and table against a PostgreSQL the bench starts
// itself (as the suites do); SQLite otherwise.

#include <libpq-fe.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/postgres_server.h"
#include "support/recorded_games.h"
#include "support/scratch_dir.h"
#include "support/world_server.h"

namespace vornakel {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// A game of five minutes at level 0 on the terminal's clock, a key every 300 ms.
std::vector<std::uint8_t> five_minute_game() {
  GameToRecord g = corpus_games()[0];
  g.pieces = 1 << 30;
  g.key_gap_ms = 300;
  g.seconds = 300;
  return record_game(g).file;
}

// Finished games, each another (its own start time).
std::vector<std::vector<std::uint8_t>> finished_games(int count) {
  std::vector<std::vector<std::uint8_t>> games;
  for (int i = 0; i < count; ++i) {
    GameToRecord g = corpus_games()[2];
    g.start = TimeOfDay{i / 3600 % 24, i / 60 % 60, i % 60, 0};
    g.name = "Speler" + std::to_string(i % 500);
    games.push_back(record_game(g).file);
  }
  return games;
}

void bench_checks() {
  const std::vector<std::uint8_t> played = five_minute_game();
  // One core for the bench and every checker it starts.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  ChildChecker checker(VORNAKEL_CHECKER, CheckLimits{});
  checker.check(played);
  constexpr int rounds = 600;
  const auto start = Clock::now();
  int good = 0;
  for (int i = 0; i < rounds; ++i) good += checker.check(played).as_recorded ? 1 : 0;
  const double ms = ms_since(start);
  std::printf(
      "checks: a five-minute replay (%zu bytes), %d of %d as recorded, %.0f a second on one core\n",
      played.size(), good, rounds, rounds * 1000.0 / ms);
}

void bench_submit(const std::string& store, const char* engine) {
  constexpr int clients = 100;
  constexpr int each = 10;
  std::vector<std::vector<std::uint8_t>> games = finished_games(clients * each);
  ChildChecker checker(VORNAKEL_CHECKER, CheckLimits{});
  SystemClock clock;
  ServerSettings s;
  s.store = store;
  // Checks at once and waiting as the server has them by default.
  s.rate = RateRule{1e9, 1e9};
  RunningServer server(s, checker, clock);
  std::vector<std::vector<double>> times(clients);
  std::vector<int> taken(clients, 0);
  std::vector<std::thread> threads;
  // Every client connected first, then all of them let go at once.
  std::latch connected(clients);
  std::latch go(1);
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      HttpClient client(server.port());
      connected.count_down();
      go.wait();
      for (int i = 0; i < each; ++i) {
        const auto t = Clock::now();
        const HttpReply r = client.send("POST", "/api/uitslagen", games[c * each + i]);
        times[c].push_back(ms_since(t));
        taken[c] += r.status == 201 ? 1 : 0;
      }
    });
  connected.wait();
  const auto start = Clock::now();
  go.count_down();
  for (std::thread& t : threads) t.join();
  const double total = ms_since(start);
  std::vector<double> all;
  int ok = 0;
  for (int c = 0; c < clients; ++c) {
    all.insert(all.end(), times[c].begin(), times[c].end());
    ok += taken[c];
  }
  std::printf(
      "submit (%s): %d clients at once, %d submissions (%d taken) in %.0f ms: "
      "p50 %.1f ms, p99 %.1f ms\n",
      engine, clients, clients * each, ok, total, quantile(all, 0.5), quantile(all, 0.99));
}

// A million players, written straight into the engine in one statement.
bool fill_million(const std::string& store, bool postgres) {
  std::string why;
  if (!open_world_store(store, why)) {  // the schema
    std::fprintf(stderr, "server_bench: %s\n", why.c_str());
    return false;
  }
  const char* sql_sqlite =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)"
      " INSERT INTO players (name, best, best_result, average, counted, games)"
      " SELECT 'SPELER' || i, (i * 7919) % 100000, i, (i * 7919) % 50000, 1, 1 FROM n";
  // The players' count once at the end rather than a row at a time.
  const char* sql_postgres =
      "ALTER TABLE players DISABLE TRIGGER players_added;"
      "INSERT INTO players (name, best, best_result, average, counted, games)"
      " SELECT 'SPELER' || i, (i::BIGINT * 7919) % 100000, i, (i::BIGINT * 7919) % 50000, 1, 1"
      " FROM generate_series(1, 1000000) AS i;"
      "ALTER TABLE players ENABLE TRIGGER players_added;"
      "UPDATE counts SET players = (SELECT COUNT(*) FROM players); ANALYZE players";
  if (postgres) {
    PGconn* db = PQconnectdb(store.c_str());
    PGresult* r = PQexec(db, sql_postgres);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) std::fprintf(stderr, "server_bench: %s\n", PQerrorMessage(db));
    PQclear(r);
    // As autovacuum leaves a table at rest: its visibility map made.
    r = PQexec(db, "VACUUM ANALYZE players");
    ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(db);
    return ok;
  }
  sqlite3* db = nullptr;
  sqlite3_open(store.c_str(), &db);
  const bool ok = sqlite3_exec(db, sql_sqlite, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

void bench_table(const std::string& store, bool postgres) {
  if (!fill_million(store, postgres)) {
    std::printf("table: the million rows could not be written\n");
    return;
  }
  ChildChecker checker(VORNAKEL_CHECKER, CheckLimits{});
  SystemClock clock;
  ServerSettings s;
  s.store = store;
  s.rate = RateRule{1e9, 1e9};
  RunningServer server(s, checker, clock);
  HttpClient client(server.port());
  client.send("GET", "/api/tabel?aantal=100");
  std::vector<double> first, around;
  for (int i = 0; i < 1000; ++i) {
    const auto t = Clock::now();
    client.send("GET", "/api/tabel?aantal=100");
    first.push_back(ms_since(t));
  }
  for (int i = 0; i < 100; ++i) {
    const auto t = Clock::now();
    client.send("GET", "/api/tabel?aantal=20&rond=speler" + std::to_string(1 + i * 3331 % 1000000));
    around.push_back(ms_since(t));
  }
  std::printf(
      "table (%s): 1,000,000 players, the first 100 p50 %.2f ms, p99 %.2f ms; "
      "20 around a name p50 %.2f ms, p99 %.2f ms\n",
      postgres ? "PostgreSQL" : "SQLite", quantile(first, 0.5), quantile(first, 0.99),
      quantile(around, 0.5), quantile(around, 0.99));
}

void bench_idle(const std::string& folder) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string dir = folder + "/idle";
    execl(VORNAKEL_SERVER_BINARY, VORNAKEL_SERVER_BINARY, "--poort", "0", "--adres", "127.0.0.1",
          "--map", dir.c_str(), "--stil", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      std::printf("idle: the server resident %s\n", line.c_str() + 6);
  // Its checkers, started and waiting: what each holds of its own (Pss).
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  int count = 0;
  long pss_kb = 0;
  for (long child = 0; children >> child; ++count) {
    std::ifstream rollup("/proc/" + std::to_string(child) + "/smaps_rollup");
    while (std::getline(rollup, line))
      if (line.rfind("Pss:", 0) == 0) pss_kb += std::atol(line.c_str() + 4);
  }
  std::printf("idle: %d checkers waiting, %ld kB proportional set size together\n", count, pss_kb);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace vornakel

int main(int argc, char* argv[]) {
  using namespace vornakel;
  const std::string what = argc > 1 && argv[1][0] != '-' ? argv[1] : "all";
  bool postgres = false;
  for (int i = 1; i < argc; ++i) postgres = postgres || std::strcmp(argv[i], "--postgres") == 0;
  ScratchDir dir;
  std::unique_ptr<PostgresServer> pg;
  std::string store = dir.path() + "/wereld.sqlite";
  if (postgres && (what == "all" || what == "submit" || what == "table")) {
    pg = std::make_unique<PostgresServer>();
    if (!pg->ok()) {
      std::fprintf(stderr, "server_bench: %s\n", pg->why().c_str());
      return 1;
    }
    store = pg->connection();
  }
  const char* engine = postgres ? "PostgreSQL" : "SQLite";
  if (what == "all" || what == "idle") bench_idle(dir.path());
  if (what == "all" || what == "submit") bench_submit(store, engine);
  if (what == "all" || what == "table") {
    // A table of its own, apart from the submissions'.
    if (!postgres)
      store = dir.path() + "/million.sqlite";
    else if (pg->create_database("million"))
      store = pg->connection("million");
    bench_table(store, postgres);
  }
  if (what == "all" || what == "checks") bench_checks();
  return 0;
}

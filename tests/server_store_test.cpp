// The world table's store, the same suite on both engines (an SQLite file and a
// PostgreSQL started for the test): the table's order and places, the running
// average as the local table counts it, the same game kept once, names and
// replays back byte for byte, and two connections (two servers) on one database.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstring>
#include <thread>
#include <vector>

#include "scores/score_rows.h"
#include "support/world_stores.h"

namespace vornakel {
namespace {

NewResult result(const std::string& name, std::int32_t score, const std::string& hash) {
  NewResult r;
  r.name = name;
  r.score = score;
  r.level = 3;
  r.started = 1798761600;
  r.arrived = 1798761900;
  r.hash = hash;
  r.replay = {'V', 'K', 'O', 'P', 0, 1, 2, 0, 255};
  return r;
}

class WorldStoreSuite : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(db.ok(why)) << why;
    store = db.open();
    ASSERT_TRUE(store);
  }
  WorldDatabase db{GetParam()};
  std::unique_ptr<WorldStore> store;
};

TEST_P(WorldStoreSuite, PlayersRankByBestThenByWhoReachedItFirst) {
  const struct {
    const char* name;
    std::int32_t score;
  } results[] = {{"ANN", 300},  {"BOB", 500}, {"COR", 300}, {"ANN", 100},
                 {"DIRK", 900}, {"BOB", 200}, {"EVA", 300}};
  int n = 0;
  for (const auto& r : results)
    ASSERT_EQ(store->add_result(result(r.name, r.score, "h" + std::to_string(n++))),
              AddOutcome::taken);
  EXPECT_EQ(store->player_count(), 5);
  const std::vector<WorldRow> rows = store->rows_from(1, 100);
  std::vector<std::string> order;
  for (const WorldRow& row : rows) order.push_back(row.name);
  EXPECT_EQ(order, (std::vector<std::string>{"DIRK", "BOB", "ANN", "COR", "EVA"}));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].place, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(store->place_of(rows[i].name), rows[i].place);
  }
  EXPECT_EQ(store->place_of("NOBODY"), 0);
  // Pages, and a page past the end.
  const std::vector<WorldRow> page = store->rows_from(2, 2);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].name, "BOB");
  EXPECT_EQ(page[0].place, 2);
  EXPECT_EQ(page[1].name, "ANN");
  EXPECT_TRUE(store->rows_from(6, 10).empty());
  // The best's replay number is the result that reached it.
  std::vector<std::uint8_t> replay;
  EXPECT_TRUE(store->replay_of(rows[2].best_result, replay));  // ANN's 300, the first result
  EXPECT_EQ(rows[2].best_result, store->rows_from(3, 1)[0].best_result);
}

TEST_P(WorldStoreSuite, TheAverageAndGamesAreCountedAsTheLocalTableCountsThem) {
  // Thirteen games of one player, against the local table's own rule.
  const std::int32_t scores[] = {120, 7, 999, 0, 45, 46, 47, 1000, 3, 3, 250, 251, 2};
  ScoreRows local;
  for (std::size_t i = 0; i < std::size(scores); ++i) {
    ASSERT_EQ(store->add_result(result("ANN", scores[i], "g" + std::to_string(i))),
              AddOutcome::taken);
    score_rows_enter(local, "ANN", scores[i]);
    const WorldRow row = store->rows_from(1, 1).at(0);
    EXPECT_EQ(row.best, local.rows[0].best) << "after game " << i + 1;
    EXPECT_EQ(row.average, local.rows[0].average) << "after game " << i + 1;
    EXPECT_EQ(row.games, static_cast<std::int32_t>(i + 1));
  }
}

TEST_P(WorldStoreSuite, TheSameGameIsKeptOnce) {
  EXPECT_FALSE(store->has_result("same"));
  EXPECT_EQ(store->add_result(result("ANN", 10, "same")), AddOutcome::taken);
  EXPECT_TRUE(store->has_result("same"));
  // The same game again, under another name too: nothing changes.
  EXPECT_EQ(store->add_result(result("ANN", 10, "same")), AddOutcome::duplicate);
  EXPECT_EQ(store->add_result(result("BOB", 10, "same")), AddOutcome::duplicate);
  EXPECT_EQ(store->player_count(), 1);
  EXPECT_EQ(store->rows_from(1, 1).at(0).games, 1);
}

TEST_P(WorldStoreSuite, NamesAndReplaysComeBackByteForByte) {
  const std::string names[] = {"<B>&AMP;\"'\\", "☺♥\u2302 X", "ROBERT'); DROP TABLE PLAYERS;--",
                               "ÇÜÉ"};
  int n = 0;
  for (const std::string& name : names) {
    NewResult r = result(name, 100 + n, "n" + std::to_string(n));
    r.replay.assign(1000 + static_cast<std::size_t>(n), static_cast<std::uint8_t>(n));
    r.replay[0] = 0;
    ASSERT_EQ(store->add_result(r), AddOutcome::taken);
    ++n;
  }
  EXPECT_EQ(store->player_count(), 4);
  for (const WorldRow& row : store->rows_from(1, 10)) {
    const int i = row.best - 100;
    EXPECT_EQ(row.name, names[i]);
    EXPECT_EQ(store->place_of(names[i]), row.place);
    std::vector<std::uint8_t> replay;
    ASSERT_TRUE(store->replay_of(row.best_result, replay));
    ASSERT_EQ(replay.size(), 1000u + static_cast<std::size_t>(i));
    EXPECT_EQ(replay[0], 0);
    EXPECT_EQ(replay.back(), static_cast<std::uint8_t>(i));
  }
  std::vector<std::uint8_t> none;
  EXPECT_FALSE(store->replay_of(999999, none));
}

// Two servers on one database: each its own connection, both adding at once.
TEST_P(WorldStoreSuite, TwoConnectionsShareOneTable) {
  std::unique_ptr<WorldStore> other = db.open();
  ASSERT_TRUE(other);
  constexpr int each = 40;
  const auto add = [](WorldStore* s, const char* tag) {
    for (int i = 0; i < each; ++i)
      s->add_result(result(i % 2 == 0 ? "ANN" : "BOB", i, std::string(tag) + std::to_string(i)));
  };
  std::thread a(add, store.get(), "a");
  std::thread b(add, other.get(), "b");
  a.join();
  b.join();
  // And the same games from both: each once.
  for (int i = 0; i < 5; ++i) {
    const AddOutcome x = store->add_result(result("COR", i, "c" + std::to_string(i)));
    const AddOutcome y = other->add_result(result("COR", i, "c" + std::to_string(i)));
    EXPECT_EQ(x, AddOutcome::taken);
    EXPECT_EQ(y, AddOutcome::duplicate);
  }
  EXPECT_EQ(other->player_count(), 3);
  std::int32_t games = 0;
  for (const WorldRow& row : other->rows_from(1, 10)) games += row.games;
  EXPECT_EQ(games, 2 * each + 5);
}

// A server's many connections adding at once (the checks finish together):
// games sent by all of them are each kept once, every other one is kept.
TEST_P(WorldStoreSuite, ManyConnectionsAtOnceKeepEachGameOnceAndEveryOneElse) {
  constexpr int connections = 8;
  constexpr int shared = 30;
  constexpr int own = 10;
  std::vector<std::unique_ptr<WorldStore>> stores;
  for (int c = 0; c < connections; ++c) stores.push_back(db.open());
  std::vector<std::vector<AddOutcome>> outcomes(connections);
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c)
    threads.emplace_back([&, c] {
      ASSERT_TRUE(stores[c]);
      for (int i = 0; i < shared + own; ++i) {
        const std::string hash =
            i < shared ? "s" + std::to_string(i) : "o" + std::to_string(c * 100 + i);
        outcomes[c].push_back(stores[c]->add_result(result("P" + std::to_string(i % 7), i, hash)));
      }
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < shared + own; ++i) {
    int taken = 0;
    for (int c = 0; c < connections; ++c)
      taken +=
          outcomes[c].size() > static_cast<std::size_t>(i) && outcomes[c][i] == AddOutcome::taken
              ? 1
              : 0;
    EXPECT_EQ(taken, i < shared ? 1 : connections) << "game " << i;
  }
  EXPECT_EQ(store->player_count(), 7);
  std::int32_t games = 0;
  for (const WorldRow& row : store->rows_from(1, 10)) games += row.games;
  EXPECT_EQ(games, shared + connections * own);
}

// A table made by a newer server is not touched.
TEST_P(WorldStoreSuite, ASchemaFromANewerServerIsRefused) {
  store.reset();
  if (GetParam() == Engine::sqlite) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.where().c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  } else {
    PGconn* raw = PQconnectdb(db.where().c_str());
    ASSERT_EQ(PQstatus(raw), CONNECTION_OK);
    PQclear(PQexec(raw, "UPDATE vornakel_schema SET version = 99"));
    PQfinish(raw);
  }
  std::string why;
  EXPECT_FALSE(open_world_store(db.where(), why));
  EXPECT_NE(why.find("nieuwere server (schema 99)"), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(Engines, WorldStoreSuite, world_engines(), engine_name);

}  // namespace
}  // namespace vornakel

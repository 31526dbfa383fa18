// A room's match kept of its own, with its ranking and every game: in both
// engines (an SQLite file, a PostgreSQL started for the test) a table from
// before the matches is brought up to date, the match comes back as it went in, each game's replay
// from its world-table result or kept with the match, the last match of a room and player found,
// all of it as the world table's JSON; and for real, two players of a real server play to the
// ranking, the server is stopped and started again, and the match is there,
// its games served and one of them played to a watcher with --kijk in tmux.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "server/world_api.h"
#include "support/e2e_tmux.h"
#include "support/room_games.h"
#include "support/room_peers.h"
#include "support/world_games.h"
#include "support/world_server.h"
#include "support/world_stores.h"

namespace vornakel {
namespace {

using nlohmann::json;

NewResult result_with(const std::string& hash, const std::vector<std::uint8_t>& replay) {
  NewResult r;
  r.name = "ANN";
  r.score = 480;
  r.level = 2;
  r.started = 1798761600;
  r.arrived = 1798761900;
  r.hash = hash;
  r.replay = replay;
  return r;
}

// A match of three: Ann's whole game a world-table result, Bob "weg" with his
// game so far kept with the match, Eve put out with nothing sent.
NewMatch three_of(const std::string& room, std::int64_t round) {
  NewMatch m;
  m.room = room;
  m.round = round;
  m.started = 1798761600;
  m.ended = 1798761960;
  m.seed = 4294967295u;  // the largest seed a room draws
  m.level = 2;
  m.players = {
      {1, "Ann", 480, "uit", "fingerprint-of-ann", {}},
      {2, "B\u00f6b", 120, "weg", "", {'V', 'K', 0, 1, 255, 0}},
      {0, "Eve", 0, "eruit", "", {}},
  };
  return m;
}

class KeptMatches : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(db.ok(why)) << why;
    store = db.open();
    ASSERT_TRUE(store);
  }
  ApiAnswer get(const std::string& target) {
    WorldServices services{*store, checker, clock, SubmitRules{}};
    return handle_request(ApiRequest{"GET", target, {}}, services);
  }
  WorldDatabase db{GetParam()};
  std::unique_ptr<WorldStore> store;
  ChildChecker checker{VORNAKEL_CHECKER, CheckLimits{}};
  SystemClock clock;
};

TEST_P(KeptMatches, AMatchComesBackWithItsRankingAndEveryGame) {
  const std::vector<std::uint8_t> ann_replay{'V', 'K', 'O', 'P', 0, 9, 8, 0, 255};
  ASSERT_EQ(store->add_result(result_with("fingerprint-of-ann", ann_replay)), AddOutcome::taken);
  const std::int64_t first = store->add_match(three_of("proef", 1));
  const std::int64_t other_room = store->add_match(three_of("elders", 1));
  NewMatch later = three_of("proef", 2);
  later.players.erase(later.players.begin());  // Ann did not play the second
  const std::int64_t second = store->add_match(later);
  EXPECT_GT(first, 0);
  EXPECT_GT(other_room, first);
  EXPECT_GT(second, other_room);

  KeptMatch kept;
  ASSERT_TRUE(store->match_of(first, kept));
  EXPECT_EQ(kept.id, first);
  EXPECT_EQ(kept.match.room, "proef");
  EXPECT_EQ(kept.match.round, 1);
  EXPECT_EQ(kept.match.started, 1798761600);
  EXPECT_EQ(kept.match.ended, 1798761960);
  EXPECT_EQ(kept.match.seed, 4294967295u);
  EXPECT_EQ(kept.match.level, 2);
  ASSERT_EQ(kept.match.players.size(), 3u);
  EXPECT_EQ(kept.match.players[1].name, "B\u00f6b");
  EXPECT_EQ(kept.match.players[1].place, 2);
  EXPECT_EQ(kept.match.players[1].score, 120);
  EXPECT_EQ(kept.match.players[1].standing, "weg");
  EXPECT_EQ(kept.match.players[0].result, "fingerprint-of-ann");
  EXPECT_EQ(kept.has_replay, (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(store->match_of(second + 1, kept));

  // Each game's replay: the result's, the one kept with the match, none.
  std::vector<std::uint8_t> replay;
  ASSERT_TRUE(store->match_replay_of(first, 0, replay));
  EXPECT_EQ(replay, ann_replay);
  ASSERT_TRUE(store->match_replay_of(first, 1, replay));
  EXPECT_EQ(replay, (std::vector<std::uint8_t>{'V', 'K', 0, 1, 255, 0}));
  EXPECT_FALSE(store->match_replay_of(first, 2, replay));
  EXPECT_FALSE(store->match_replay_of(first, 3, replay));

  struct Case {
    const char* room;
    const char* name;
    std::int64_t found;
  };
  for (const Case& c :
       {Case{"proef", "", second}, Case{"proef", "Ann", first}, Case{"proef", "B\u00f6b", second},
        Case{"elders", "Eve", other_room}, Case{"proef", "ann", 0}, Case{"nergens", "", 0}}) {
    SCOPED_TRACE(std::string(c.room) + "/" + c.name);
    EXPECT_EQ(store->last_match_of(c.room, c.name), c.found);
  }

  // The same as the world table's JSON.
  const ApiAnswer answer = get("/api/wedstrijden/" + std::to_string(first));
  ASSERT_EQ(answer.status, 200) << answer.body;
  const json body = json::parse(answer.body);
  EXPECT_EQ(body.at("kamer"), "proef");
  EXPECT_EQ(body.at("zaad"), 4294967295u);
  const json& rows = body.at("rij");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at("plaats"), 1);
  EXPECT_EQ(rows[0].at("score"), 480);
  EXPECT_EQ(rows[1].at("naam"), "B\u00f6b");
  EXPECT_FALSE(rows[2].contains("plaats"));
  EXPECT_FALSE(rows[2].contains("opname"));
  const ApiAnswer served = get(rows[1].at("opname").get<std::string>());
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.content_type, "application/octet-stream");
  EXPECT_EQ(served.body, std::string("VK\x00\x01\xff\x00", 6));
  EXPECT_EQ(json::parse(get("/api/wedstrijden?kamer=proef&naam=Ann").body).at("wedstrijd"), first);
  EXPECT_EQ(json::parse(get("/api/wedstrijden?kamer=proef").body).at("wedstrijd"), second);
  for (const char* missing : {"/api/wedstrijden/0", "/api/wedstrijden/999999",
                              "/api/wedstrijden?kamer=nergens", "/api/wedstrijden/1/opnames/2",
                              "/api/wedstrijden/1/opnames/x", "/api/wedstrijden/1/iets"}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(get(missing).status, 404);
  }
  EXPECT_EQ(get("/api/wedstrijden").status, 400);
}

// A table of a server from before the matches: its results stay, the matches come.
TEST_P(KeptMatches, ATableFromBeforeTheMatchesIsBroughtUpToDate) {
  ASSERT_EQ(store->add_result(result_with("fingerprint-of-ann", {'V', 'K'})), AddOutcome::taken);
  store.reset();
  const char* back_to_one = "DROP TABLE match_players; DROP TABLE matches;";
  if (GetParam() == Engine::sqlite) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.where().c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, back_to_one, nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "PRAGMA user_version = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  } else {
    PGconn* raw = PQconnectdb(db.where().c_str());
    ASSERT_EQ(PQstatus(raw), CONNECTION_OK);
    PQclear(PQexec(raw, back_to_one));
    PQclear(PQexec(raw, "UPDATE vornakel_schema SET version = 1"));
    PQfinish(raw);
  }
  store = db.open();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->has_result("fingerprint-of-ann"));
  EXPECT_EQ(store->player_count(), 1);
  const std::int64_t id = store->add_match(three_of("proef", 1));
  std::vector<std::uint8_t> replay;
  ASSERT_TRUE(store->match_replay_of(id, 0, replay));
  EXPECT_EQ(replay, (std::vector<std::uint8_t>{'V', 'K'}));
}

INSTANTIATE_TEST_SUITE_P(Engines, KeptMatches, world_engines(), engine_name);

// Plays a real game of the room's start to its table and sends it whole;
// answers the game's replay as sent.
std::vector<std::uint8_t> play_and_send(RoomPeer& peer, const json& start, const std::string& name,
                                        int minutes) {
  const int level = start.at("nivo").get<int>();
  const RoomGame game =
      play_room_game(start.at("zaad").get<std::uint32_t>(), level, level, 10, minutes);
  const std::vector<std::uint8_t> file =
      resealed(game.file, [&](ReplayHeader& h) { h.game.name = name; });
  peer.say({{"soort", "stand"}, {"score", game.score}, {"nivo", level}});
  std::vector<std::uint8_t> whole{1};
  whole.insert(whole.end(), file.begin(), file.end());
  peer.send_bytes(whole);
  return file;
}

TEST(KeptMatchForReal, AFinishedMatchOutlivesTheServerAndIsWatchedAfterwards) {
  ScratchDir dir;
  WorldDatabase db{Engine::sqlite};
  ChildChecker checker{VORNAKEL_CHECKER, CheckLimits{}};
  SystemClock clock;
  ServerSettings settings;
  settings.store = db.where();
  std::vector<std::uint8_t> ann_game;
  std::int64_t told = 0;
  {
    RunningServer server(settings, checker, clock);
    ASSERT_TRUE(server.started());
    RoomPeer ann(server.port(), "/kamer/proef");
    RoomPeer bob(server.port(), "/kamer/proef");
    // Both in before either is ready (a lone player would start at once).
    ann.say({{"soort", "doe-mee"}, {"naam", "Ann"}, {"nivo", 1}});
    ASSERT_FALSE(ann.next("welkom").is_null());
    bob.say({{"soort", "doe-mee"}, {"naam", "Bob"}, {"nivo", 4}});
    ASSERT_FALSE(bob.next("welkom").is_null());
    ann.say({{"soort", "klaar"}});
    bob.say({{"soort", "klaar"}});
    const json start = ann.next("start");
    ASSERT_FALSE(start.is_null());
    ASSERT_FALSE(bob.next("start").is_null());
    ann_game = play_and_send(ann, start, "Ann", 0);
    play_and_send(bob, start, "Bob", 3);
    ASSERT_FALSE(ann.next("uitslag").is_null());
    const json kept = ann.next("bewaard");
    ASSERT_FALSE(kept.is_null());
    told = kept.at("wedstrijd").get<std::int64_t>();
    EXPECT_EQ(kept.at("adres"), "/api/wedstrijden/" + std::to_string(told));
  }

  // A new server on the same store: the match is there, as the players were told.
  RunningServer server(settings, checker, clock);
  ASSERT_TRUE(server.started());
  HttpClient http(server.port());
  const HttpReply found = http.send("GET", "/api/wedstrijden?kamer=proef");
  ASSERT_EQ(found.status, 200) << found.body;
  const json match = json::parse(found.body);
  EXPECT_EQ(match.at("wedstrijd"), told);
  EXPECT_EQ(match.at("nivo"), 1);
  const json& rows = match.at("rij");
  ASSERT_EQ(rows.size(), 2u);
  int ann_row = rows[0].at("naam") == "Ann" ? 0 : 1;
  EXPECT_EQ(rows[static_cast<std::size_t>(ann_row)].at("score"), header_of(ann_game).score);
  EXPECT_EQ(rows[0].at("plaats"), 1);
  const HttpReply replay =
      http.send("GET", rows[static_cast<std::size_t>(ann_row)].at("opname").get<std::string>());
  EXPECT_EQ(replay.body, std::string(ann_game.begin(), ann_game.end()));
  const json table = json::parse(http.send("GET", "/api/tabel").body);
  EXPECT_EQ(table.at("rijen").size(), 2u);

  // Watching Ann afterwards plays her game of the match, to its end.
  e2e::TmuxWindow watcher(80, 25,
                          e2e::wrapped(std::string(VORNAKEL_BINARY) + " --kijk http://127.0.0.1:" +
                                       std::to_string(server.port()) + "/proef/Ann"),
                          dir.path(), "TERM=xterm-256color");
  // (A short game may be over before the screen is read: its end is what tells.)
  ASSERT_TRUE(watcher.wait_for_text("Einde", std::chrono::seconds(120))) << watcher.text();
  EXPECT_NE(watcher.text().find("Ann"), std::string::npos) << watcher.text();
  EXPECT_NE(watcher.text().find(std::to_string(header_of(ann_game).score)), std::string::npos)
      << watcher.text();
}

}  // namespace
}  // namespace vornakel

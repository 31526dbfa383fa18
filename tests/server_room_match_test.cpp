// A room's handlers as plain functions, the games checked by the real checker
// and kept in a real SQLite store: the first player's level, the start when
// all are ready with one seed for all, the standings to everyone, refused
// joins, a standing or a game no game could make put out of the match, a
// player cut off who comes back to its place or is "weg" after 30 s, and the
// ranking once every game is over and checked.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/room_match.h"
#include "server/room_server.h"
#include "support/room_games.h"
#include "support/world_games.h"
#include "support/world_stores.h"

namespace vornakel {
namespace {

using nlohmann::json;

constexpr std::uint32_t the_seed = 271828;

class RoomMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store);
    room.name = "proef";
  }

  RoomStep join(const std::string& name, int level) { return room_join(room, name, level, now); }
  RoomStep say(const std::string& name, const json& message) {
    return room_message(room, name, message.dump(), now, the_seed);
  }
  // Carries out the checks a step asks for, as the server does, and answers
  // the steps that came of them.
  std::vector<RoomStep> run_checks(const RoomStep& step) {
    std::vector<RoomStep> steps;
    for (const RoomCheckJob& job : step.checks) {
      const RoomCheckResult result = check_room_game(job, checker, submit);
      steps.push_back(room_checked(room, job, result));
    }
    return steps;
  }
  // Both joined at level 3 and 5 and ready: the match started.
  void start_two() {
    join("Ann", 3);
    join("Bob", 5);
    say("Ann", {{"soort", "klaar"}});
    say("Bob", {{"soort", "klaar"}});
    ASSERT_EQ(room.phase, RoomPhase::playing);
  }
  RoomPlayer& player(const std::string& name) {
    for (RoomPlayer& p : room.players)
      if (p.name == name) return p;
    ADD_FAILURE() << "no player " << name;
    return room.players.front();
  }

  Room room;
  std::int64_t now = 1000000;
  ScratchDir dir;
  WorldDatabase db{Engine::sqlite};
  std::unique_ptr<WorldStore> store = db.open();
  ChildChecker checker{VORNAKEL_CHECKER, CheckLimits{}};
  SystemClock clock;
  WorldServices services{*store, checker, clock, SubmitRules{}};
  std::function<ApiAnswer(const ApiRequest&)> submit = [this](const ApiRequest& r) {
    return handle_request(r, services);
  };
};

// The messages of `step` of the kind `kind`, parsed.
std::vector<json> sent(const RoomStep& step, const std::string& kind) {
  std::vector<json> out;
  for (const RoomSend& s : step.sends) {
    json j = json::parse(s.text);
    if (j.at("soort") == kind) out.push_back(j);
  }
  return out;
}

// A game of `name` in the room: level and seed as the room started it
// (`seed_shift` makes it another seed's), its name put in as `name`.
std::vector<std::uint8_t> room_game_of(const std::string& name, int level, std::uint32_t seed,
                                       int minutes, int pieces = 1 << 30) {
  const RoomGame game = play_room_game(seed, level, level, 10, minutes, 25, 80, pieces);
  return resealed(game.file, [&](ReplayHeader& h) { h.game.name = name; });
}

TEST_F(RoomMatch, TheFirstPlayersLevelAndOneSeedForAllOnceEveryoneIsReady) {
  const RoomStep first = join("Ann", 3);
  EXPECT_FALSE(first.refused);
  EXPECT_EQ(sent(first, "welkom").at(0).at("nivo"), 3);
  EXPECT_EQ(join("Bob", 7).refused, false);
  EXPECT_EQ(room.level, 3);
  const RoomStep one_ready = say("Ann", {{"soort", "klaar"}});
  EXPECT_TRUE(sent(one_ready, "start").empty());
  EXPECT_EQ(room.phase, RoomPhase::gathering);
  const RoomStep all_ready = say("Bob", {{"soort", "klaar"}});
  const std::vector<json> starts = sent(all_ready, "start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(all_ready.sends.front().to, "");  // to everyone
  EXPECT_EQ(starts[0].at("zaad"), the_seed);
  EXPECT_EQ(starts[0].at("nivo"), 3);
  EXPECT_EQ(room.phase, RoomPhase::playing);
}

TEST_F(RoomMatch, TheFirstPlayersCountdownStartsEveryoneInTheRoomAtItsEnd) {
  join("Ann", 3);
  join("Bob", 5);
  join("Cor", 1);
  EXPECT_TRUE(say("Bob", {{"soort", "aftellen"}}).sends.empty());  // only the first player's
  const RoomStep begun = say("Ann", {{"soort", "aftellen"}});
  ASSERT_EQ(sent(begun, "aftellen").size(), 1u);
  EXPECT_EQ(sent(begun, "aftellen")[0].at("seconden"), room_countdown_ms / 1000);
  EXPECT_EQ(begun.countdown_ms, room_countdown_ms);
  EXPECT_EQ(player("Ann").standing, Standing::ready);
  EXPECT_TRUE(sent(begun, "start").empty());
  EXPECT_TRUE(say("Ann", {{"soort", "aftellen"}}).sends.empty());  // once
  // One who joins while it goes on is told what is left of it.
  now += 2500;
  const RoomStep late = join("Dirk", 0);
  ASSERT_EQ(sent(late, "aftellen").size(), 1u);
  EXPECT_EQ(late.sends[1].to, "Dirk");
  EXPECT_EQ(sent(late, "aftellen")[0].at("seconden"), 8);
  say("Cor", {{"soort", "klaar"}});
  now += room_countdown_ms - 2500 - 1;
  EXPECT_TRUE(sent(room_tick(room, now, the_seed), "start").empty());
  now += 1;
  const RoomStep started = room_tick(room, now, the_seed);
  ASSERT_EQ(sent(started, "start").size(), 1u);
  EXPECT_EQ(sent(started, "start")[0].at("nivo"), 3);
  EXPECT_EQ(room.phase, RoomPhase::playing);
  for (const RoomPlayer& p : room.players) EXPECT_EQ(p.standing, Standing::playing) << p.name;
  EXPECT_EQ(room.players.size(), 4u);
}

TEST_F(RoomMatch, EveryoneReadyBeforeTheCountdownsEndStartsAtOnceAndOnce) {
  join("Ann", 3);
  join("Bob", 5);
  say("Ann", {{"soort", "aftellen"}});
  EXPECT_EQ(sent(say("Bob", {{"soort", "klaar"}}), "start").size(), 1u);
  now += room_countdown_ms;
  EXPECT_TRUE(sent(room_tick(room, now, the_seed), "start").empty());
  EXPECT_EQ(room.match, 1);
}

TEST_F(RoomMatch, JoinsThatAreRefused) {
  join("Ann", 1);
  struct Case {
    const char* what;
    std::string name;
    int level;
  };
  const Case cases[] = {
      {"no name", "", 1},
      {"a leading blank", " Ann", 1},
      {"a control character", "A\x1b[2Jnn", 1},
      {"longer than the game's field", std::string(22, 'x'), 1},
      {"not UTF-8", "\xff\xfe", 1},
      {"a level above 9", "Cor", 10},
      {"a name that plays already", "Ann", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RoomStep step = join(c.name, c.level);
    EXPECT_TRUE(step.refused);
    ASSERT_EQ(sent(step, "nee").size(), 1u);
    EXPECT_FALSE(sent(step, "nee")[0].at("reden").get<std::string>().empty());
  }
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(join("Speler" + std::to_string(i), 1).refused);
  EXPECT_TRUE(join("Negende", 1).refused);
  EXPECT_EQ(room.players.size(), 8u);
}

TEST_F(RoomMatch, ANewcomerWaitsForTheMatchGoingOn) {
  start_two();
  EXPECT_TRUE(join("Cor", 1).refused);
}

TEST_F(RoomMatch, AStandingGoesToEveryoneAndOneNoGameCouldMakeIsPutOut) {
  start_two();
  const RoomStep rise = say("Ann", {{"soort", "stand"}, {"score", 120}, {"nivo", 4}});
  const std::vector<json> standings = sent(rise, "stand");
  ASSERT_EQ(standings.size(), 1u);
  EXPECT_EQ(rise.sends.front().to, "");
  EXPECT_EQ(standings[0].at("spelers")[0].at("score"), 120);
  EXPECT_EQ(standings[0].at("spelers")[0].at("nivo"), 4);
  EXPECT_EQ(standings[0].at("spelers")[0].at("toestand"), "speelt");

  struct Case {
    const char* what;
    int score, level;
  };
  for (const Case& c : {Case{"a falling score", 100, 4}, Case{"a level above 9", 130, 10},
                        Case{"a level below the room's", 130, 2}}) {
    SCOPED_TRACE(c.what);
    Room before = room;
    const RoomStep forged = say("Ann", {{"soort", "stand"}, {"score", c.score}, {"nivo", c.level}});
    ASSERT_EQ(sent(forged, "eruit").size(), 1u);
    EXPECT_EQ(sent(forged, "eruit")[0].at("naam"), "Ann");
    EXPECT_EQ(player("Ann").standing, Standing::dropped);
    room = before;
  }
}

TEST_F(RoomMatch, EveryGameCheckedThenTheRankingAndTheWorldTableHasThem) {
  start_two();
  const std::vector<std::uint8_t> ann = room_game_of("Ann", 3, room.seed, 0);
  const std::vector<std::uint8_t> bob = room_game_of("Bob", 3, room.seed, 9, 6);
  // Bob's game so far came earlier; his whole game ends with Escape before its
  // end: that leaves him playing until he is away too long.
  RoomStep ann_final = room_game(room, "Ann", ann, true, now);
  EXPECT_EQ(player("Ann").standing, Standing::out);
  ASSERT_EQ(ann_final.checks.size(), 1u);
  EXPECT_TRUE(sent(ann_final, "uitslag").empty());
  for (const RoomStep& s : run_checks(ann_final)) EXPECT_TRUE(sent(s, "uitslag").empty());
  EXPECT_EQ(player("Ann").checked_score, header_of(ann).score);

  room_game(room, "Bob", bob, false, now);
  now += room_away_ms - 1;
  player("Bob").seen_ms = now - room_away_ms + 1;
  EXPECT_TRUE(room_tick(room, now, the_seed).checks.empty());
  now += 2;
  const RoomStep away = room_tick(room, now, the_seed);
  EXPECT_EQ(player("Bob").standing, Standing::away);
  ASSERT_EQ(away.checks.size(), 1u);
  const std::vector<RoomStep> checked = run_checks(away);
  ASSERT_EQ(checked.size(), 1u);
  const std::vector<json> ranking = sent(checked[0], "uitslag");
  ASSERT_EQ(ranking.size(), 1u);
  EXPECT_EQ(room.phase, RoomPhase::ranked);
  const json& rows = ranking[0].at("rij");
  ASSERT_EQ(rows.size(), 2u);
  const bool ann_first = header_of(ann).score >= player("Bob").checked_score;
  EXPECT_EQ(rows[0].at("naam"), ann_first ? "Ann" : "Bob");
  EXPECT_EQ(rows[0].at("plaats"), 1);
  EXPECT_EQ(rows[1].at("plaats"), 2);
  EXPECT_EQ(player("Bob").checked_score, header_of(bob).score);
  EXPECT_GT(player("Bob").checked_score, 0);
  // The whole game is kept with the world table's results.
  EXPECT_EQ(store->place_of("ANN"), 1);
}

TEST_F(RoomMatch, AForgedGameOrOneOfOtherPiecesIsPutOutAndTheOthersAreTold) {
  start_two();
  const std::vector<std::uint8_t> ann = room_game_of("Ann", 3, room.seed, 0);
  const std::vector<std::uint8_t> forged = resealed(ann, [](ReplayHeader& h) { h.score += 1000; });
  const std::vector<std::uint8_t> other_pieces = room_game_of("Bob", 3, room.seed + 1, 4);
  struct Case {
    const char* who;
    const std::vector<std::uint8_t>& game;
  };
  for (const Case& c : {Case{"Ann", forged}, Case{"Bob", other_pieces}}) {
    SCOPED_TRACE(c.who);
    const RoomStep final = room_game(room, c.who, c.game, true, now);
    // A game of other pieces is put out as it comes; a forged one once checked.
    std::vector<RoomStep> checked = run_checks(final);
    checked.push_back(final);
    std::vector<json> told;
    for (const RoomStep& s : checked)
      for (const json& j : sent(s, "eruit")) told.push_back(j);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].at("naam"), c.who);
    EXPECT_EQ(player(c.who).standing, Standing::dropped);
  }
  // Both out of the match: the ranking names them without a place.
  EXPECT_EQ(room.phase, RoomPhase::ranked);
  EXPECT_EQ(store->player_count(), 0);
}

TEST_F(RoomMatch, AwayWithAPartThatNamesMoreThanItReachesIsPutOut) {
  start_two();
  const std::vector<std::uint8_t> part = room_game_of("Bob", 3, room.seed, 3, 5);
  room_game(room, "Bob", resealed(part, [](ReplayHeader& h) { h.score += 400; }), false, now);
  now += room_away_ms + 1;
  const RoomStep away = room_tick(room, now, the_seed);
  ASSERT_EQ(away.checks.size(), 1u);
  const std::vector<RoomStep> checked = run_checks(away);
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(sent(checked[0], "eruit").size(), 1u);
  EXPECT_EQ(player("Bob").standing, Standing::dropped);
}

TEST_F(RoomMatch, APlayerCutOffAndBackKeepsItsPlace) {
  start_two();
  room_game(room, "Bob", room_game_of("Bob", 3, room.seed, 2, 4), false, now);
  room_left(room, "Bob", now);
  EXPECT_FALSE(player("Bob").connected);
  EXPECT_EQ(player("Bob").standing, Standing::playing);
  now += 10000;
  EXPECT_TRUE(room_tick(room, now, the_seed).checks.empty());
  const RoomStep back = join("Bob", 5);
  ASSERT_FALSE(back.refused);
  const json welcome = sent(back, "welkom").at(0);
  EXPECT_EQ(welcome.at("zaad"), room.seed);
  EXPECT_EQ(welcome.at("toestand"), "speelt");
  EXPECT_EQ(room.players.size(), 2u);
  EXPECT_EQ(room.players[1].name, "Bob");
  EXPECT_FALSE(player("Bob").so_far.empty());
}

TEST_F(RoomMatch, APlayerLeavingBeforeTheStartLeavesTheRoom) {
  join("Ann", 2);
  join("Bob", 6);
  room_left(room, "Ann", now);
  ASSERT_EQ(room.players.size(), 1u);
  EXPECT_EQ(room.level, 6);
  EXPECT_FALSE(room_empty(room));
  room_left(room, "Bob", now);
  EXPECT_TRUE(room_empty(room));
}

}  // namespace
}  // namespace vornakel

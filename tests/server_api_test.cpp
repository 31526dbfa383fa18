// The world table's requests as plain functions, on a real SQLite store and the
// real checker program: a finished game is taken and ranked, and every forged,
// cut, flipped, foreign, early, late, doubled or oversized replay is refused in
// one Dutch line with nothing kept; names are text, in JSON too.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "server/world_api.h"
#include "support/world_games.h"
#include "support/world_stores.h"

namespace vornakel {
namespace {

using nlohmann::json;

// Time stands still at `at` until a test changes it, so a replay's age is exactly what the test
// chose.
class FixedClock : public WorldClock {
 public:
  std::int64_t now() override { return at; }
  std::int64_t at = 0;
};

// Sends requests straight to handle_request(), with no network between, on a store of its own for
// each test. Members are built in the order they are declared: the scratch directory comes before
// the database, and `services` last, because it takes the store, checker and clock above it.
// Setting clock.at later still reaches the handler through it.
class WorldApi : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store); }

  ApiAnswer post(const std::vector<std::uint8_t>& replay) {
    return handle_request(ApiRequest{"POST", "/api/uitslagen", replay}, services);
  }
  ApiAnswer get(const std::string& target) {
    return handle_request(ApiRequest{"GET", target, {}}, services);
  }

  ScratchDir dir;  // the games' own score table, and the store's file
  WorldDatabase db{Engine::sqlite};
  std::unique_ptr<WorldStore> store = db.open();
  ChildChecker checker{VORNAKEL_CHECKER, CheckLimits{}};
  FixedClock clock;
  WorldServices services{*store, checker, clock, SubmitRules{}};
};

// The refusal's reason, checked to be one line.
std::string reason_of(const ApiAnswer& answer) {
  // Parsing throws on anything but JSON, and at() on a missing key, so an answer of another form
  // fails the test here. The checks below do not stop it, and the caller still gets the reason to
  // compare.
  const json body = json::parse(answer.body);
  EXPECT_FALSE(body.at("genomen").get<bool>());
  const std::string reason = body.at("reden").get<std::string>();
  EXPECT_EQ(reason.find('\n'), std::string::npos);
  EXPECT_FALSE(reason.empty());
  return reason;
}

TEST_F(WorldApi, AFinishedGameIsTakenRankedAndItsReplayServed) {
  const std::vector<std::uint8_t> first = game_to_table(0, "Cor");
  const std::vector<std::uint8_t> second = game_to_table(7, "Ann");
  // Two minutes after the first game began. The clock is not moved for the second post, so both
  // replays have to be acceptable at this one moment.
  clock.at = started_of(first) + 120;
  const ApiAnswer taken = post(first);
  ASSERT_EQ(taken.status, 201) << taken.body;
  json body = json::parse(taken.body);
  EXPECT_TRUE(body["genomen"].get<bool>());
  EXPECT_EQ(body["naam"], "COR");
  EXPECT_EQ(body["plaats"], 1);
  EXPECT_EQ(body["spelers"], 1);
  ASSERT_EQ(post(second).status, 201);

  const json table = json::parse(get("/api/tabel").body);
  EXPECT_EQ(table["spelers"], 2);
  ASSERT_EQ(table["rijen"].size(), 2u);
  for (const json& row : table["rijen"]) {
    EXPECT_EQ(row["gespeeld"], 1);
    // With one game played, the average is that game's score and so equals the best.
    EXPECT_EQ(row["gemiddelde"], row["top"]);
    // Each row's replay is the file as it was sent.
    const ApiAnswer replay = get(row["opname"].get<std::string>());
    EXPECT_EQ(replay.status, 200);
    EXPECT_EQ(replay.content_type, "application/octet-stream");
    const std::vector<std::uint8_t> bytes(replay.body.begin(), replay.body.end());
    // Either file will do, since the test does not fix which of the two games ranks higher.
    EXPECT_TRUE(bytes == first || bytes == second);
  }
  // Around a name, in any case; paged; one row.
  const json around = json::parse(get("/api/tabel?rond=ann&aantal=1").body);
  ASSERT_EQ(around["rijen"].size(), 1u);
  EXPECT_EQ(around["rijen"][0]["naam"], "ANN");
  // The answer's own place is the rank of the name asked for, which here is also the only row's.
  EXPECT_EQ(around["plaats"], around["rijen"][0]["plaats"]);
  // Counting from place 2 of two players leaves one row, though five are asked for.
  const json page = json::parse(get("/api/tabel?van=2&aantal=5").body);
  ASSERT_EQ(page["rijen"].size(), 1u);
  EXPECT_EQ(page["rijen"][0]["plaats"], 2);
  const json nobody = json::parse(get("/api/tabel?rond=Niemand").body);
  // An unknown name is no error: place 0 says that it is not in the table.
  EXPECT_EQ(nobody["plaats"], 0);
  // No replay but the ones kept: never the nearest one to a number out of range.
  for (const char* none :
       {"/api/opnames/99", "/api/opnames/x", "/api/opnames/0", "/api/opnames/-1", "/api/opnames/"})
    EXPECT_EQ(get(none).status, 404) << none;
}

TEST_F(WorldApi, EveryRefusalSaysWhyInOneDutchLineAndKeepsNothing) {
  const std::vector<std::uint8_t> good = game_to_table();
  const std::int64_t started = started_of(good);
  // Neither this copy nor the flipped one is resealed, so they must fail as damaged files. The
  // cases below that go through resealed() are refused for what their header says instead.
  std::vector<std::uint8_t> cut(good.begin(), good.end() - 7);
  std::vector<std::uint8_t> flipped = good;
  flipped[good.size() / 2] ^= 0x04;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::int64_t now;
    int status;
    std::string reason;
  };
  // Each case has its own clock, because the start time is judged too: most are sent 60 seconds
  // after the start, so that only the fault named can refuse them. The huge body is 300 * 1024 =
  // 307200 bytes, over the 262144 allowed, and gets 413 where the others get 422.
  const Case cases[] = {
      {"a forged score", resealed(good, [](ReplayHeader& h) { h.score += 500; }), started + 60, 422,
       "vals: de opname haalt score"},
      {"a forged score of 0", resealed(good, [](ReplayHeader& h) { h.score = 0; }), started + 60,
       422, "vals: de opname haalt score"},
      {"a game left with Escape", game_left_with_escape(), started + 60, 422,
       "het spel is niet uitgespeeld (gestopt met Escape)"},
      {"an Escape called the table's end",
       resealed(game_left_with_escape(), [](ReplayHeader& h) { h.reached_table = true; }),
       started + 60, 422, "vals: het spel liep anders dan opgenomen"},
      {"a cut replay", cut, started + 60, 422, "de opname is afgebroken"},
      {"a flipped bit", flipped, started + 60, 422, "de opname is beschadigd"},
      {"another rules version",
       resealed(good, [](ReplayHeader& h) { h.rules = replay_rules_version + 1; }), started + 60,
       422, "een opname van spelregels " + std::to_string(replay_rules_version + 1)},
      {"a start in the future", good, started - 3600, 422, "de opname begint in de toekomst"},
      {"a start long before it came", good, started + 31LL * 24 * 3600, 422,
       "de opname is te oud: begonnen op"},
      {"no start", resealed(good, [](ReplayHeader& h) { h.started = 0; }), started, 422,
       "de opname zegt niet wanneer het spel begon"},
      {"no replay", {'<', 'h', 't', 'm', 'l', '>'}, started, 422, "geen opname van vornakel"},
      {"a huge body", std::vector<std::uint8_t>(300 * 1024, 'V'), started, 413,
       "de opname is te groot (hoogstens 262144 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock.at = c.now;
    const ApiAnswer answer = post(c.bytes);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    // rfind() with position 0 matches only at the beginning, so `reason` is a prefix. What follows
    // it, such as the scores or a date, is left open.
    EXPECT_EQ(reason_of(answer).rfind(c.reason, 0), 0u) << answer.body;
  }
  // Checked after the whole list: a refusal that had stored anything would show as a player.
  EXPECT_EQ(store->player_count(), 0);
  // The good one, within the clock's slack ahead, is taken after all that.
  clock.at = started - 300;
  // Five minutes ahead of the clock is accepted, where the case above with 3600 seconds was
  // refused. It also shows that the refusals did not mark this game as already received.
  EXPECT_EQ(post(good).status, 201);
  // A known path with the wrong method gives 405, an unknown path 404.
  EXPECT_EQ(handle_request(ApiRequest{"GET", "/api/uitslagen", {}}, services).status, 405);
  EXPECT_EQ(handle_request(ApiRequest{"DELETE", "/api/tabel", {}}, services).status, 405);
  EXPECT_EQ(get("/etc/passwd").status, 404);
}

TEST_F(WorldApi, TheSameGameTwiceCountsOnceUnderAnyName) {
  const std::vector<std::uint8_t> played = game_to_table();
  clock.at = started_of(played) + 60;
  ASSERT_EQ(post(played).status, 201);
  EXPECT_EQ(reason_of(post(played)), "deze opname is al binnen");
  // Another name and build make a different file, resealed so that it is not refused as damaged.
  // It still counts as the same game, so neither of the two may be part of what tells games apart.
  const auto renamed = resealed(played, [](ReplayHeader& h) {
    h.game.name = "Dief";
    h.build = "v9";
  });
  const ApiAnswer again = post(renamed);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(reason_of(again), "deze opname is al binnen");
  const json table = json::parse(get("/api/tabel").body);
  EXPECT_EQ(table["spelers"], 1);
  // The count stays at one, so neither repeat was added to the player's games either.
  EXPECT_EQ(table["rijen"][0]["gespeeld"], 1);
}

TEST_F(WorldApi, NamesAreTextOnlyInTheirGlyphs) {
  // Markup, quotes and control bytes in a name, as a file may hold them.
  const std::vector<std::uint8_t> played =
      resealed(game_to_table(), [](ReplayHeader& h) { h.game.name = "<b>&\"x\x01\x1b[2J\x7f"; });
  clock.at = started_of(played) + 60;
  const ApiAnswer taken = post(played);
  ASSERT_EQ(taken.status, 201) << taken.body;
  const ApiAnswer table = get("/api/tabel");
  // Not one control byte goes out, and the name reads back as its glyphs.
  for (const char c : taken.body + table.body) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
  // Letters come back in capitals and control bytes as glyphs: 0x01 as the face, 0x1B as the
  // arrow, 0x7F as the house. The markup characters stay as plain text.
  EXPECT_EQ(json::parse(table.body)["rijen"][0]["naam"], "<B>&\"X☺←[2J⌂");
  // The same name percent-encoded as UTF-8, with %E2%98%BA for the face, and its letters in lower
  // case. A name taken from the table can thus be used to search for its owner.
  EXPECT_EQ(
      json::parse(
          get("/api/tabel?rond=%3Cb%3E%26%22x%E2%98%BA%E2%86%90%5B2J%E2%8C%82").body)["plaats"],
      1);
}

TEST_F(WorldApi, AReplayThatCannotBeCheckedIsNotKept) {
  // No program can be started from this path. Store and clock are the fixture's own, so the player
  // count below looks at the store this request would have written to.
  ChildChecker missing("/nonexistent/vornakel-check", CheckLimits{});
  WorldServices without{*store, missing, clock, SubmitRules{}};
  const std::vector<std::uint8_t> played = game_to_table();
  clock.at = started_of(played) + 60;
  const ApiAnswer answer = handle_request(ApiRequest{"POST", "/api/uitslagen", played}, without);
  // 503 and not 422: the replay was not found wrong, there was just no verdict on it. It must not
  // be kept unchecked.
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(reason_of(answer), "de opname kon niet gecontroleerd worden");
  EXPECT_EQ(store->player_count(), 0);
}

// `ran` tells whether there is a verdict at all, so it is asserted before the other fields are
// read. Empty, meaningless and cut input all give `ran` false rather than a verdict against the
// replay.
TEST(ReplayChecker, PlaysTheReplayInItsChildAndSaysHowItWent) {
  ScratchDir dir;
  const std::vector<std::uint8_t> played = game_to_table();
  ChildChecker checker(VORNAKEL_CHECKER, CheckLimits{});
  const CheckVerdict verdict = checker.check(played);
  ASSERT_TRUE(verdict.ran) << verdict.failure;
  EXPECT_TRUE(verdict.by_itself);
  EXPECT_TRUE(verdict.as_recorded);
  EXPECT_EQ(verdict.score, header_of(played).score);
  // Anything but a replay of these rules: the child says nothing.
  for (const std::vector<std::uint8_t>& bad :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(100, 0xFF),
        std::vector<std::uint8_t>(played.begin(), played.begin() + 20)})
    EXPECT_FALSE(checker.check(bad).ran);
}

// The games the page recorded (tests/replay_corpus/r<rules>-pagina-*) check
// out in the server's own checker as they were recorded.
TEST(ReplayChecker, ThePagesRecordedGamesCheckOutAsRecorded) {
  ScratchDir dir;
  ChildChecker checker(VORNAKEL_CHECKER, CheckLimits{});
  const std::string corpus = std::string(VORNAKEL_SOURCE_DIR) + "/tests/replay_corpus";
  // Only games of the current rules version are picked, since a replay of other rules would give
  // no verdict.
  const std::string prefix = "r" + std::to_string(replay_rules_version) + "-pagina-";
  int checked = 0;
  for (const std::string& name : list_dir(corpus)) {
    if (name.rfind(prefix, 0) != 0) continue;
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> bytes = read_bytes(corpus + "/" + name);
    const CheckVerdict verdict = checker.check(bytes);
    ASSERT_TRUE(verdict.ran) << verdict.failure;
    EXPECT_TRUE(verdict.as_recorded);
    // A recorded game need not have been played to the end: whether it got there by itself must
    // match its header, not simply be true.
    EXPECT_EQ(verdict.by_itself, header_of(bytes).reached_table);
    EXPECT_EQ(verdict.score, header_of(bytes).score);
    ++checked;
  }
  // Without this the test would pass with nothing checked, for instance after the rules version
  // went up and no new games were recorded.
  EXPECT_GT(checked, 0) << "no page game of rules version " << replay_rules_version << " in "
                        << corpus;
}

// The children this thread has started (the waiting checkers among them).
std::vector<pid_t> children_of_this_thread() {
  // Linux lists children under the thread that started them, so this finds a checker's children
  // only when called from the thread that called prepare(). If the file cannot be opened, the list
  // comes back empty.
  std::ifstream list("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/children");
  std::vector<pid_t> pids;
  for (pid_t pid = 0; list >> pid;) pids.push_back(pid);
  return pids;
}

TEST(ReplayChecker, CallersAtOnceEachGetTheirOwnReplaysVerdict) {
  ScratchDir dir;
  // Two games of other scores, checked by eight callers at once, over and over.
  const std::vector<std::uint8_t> table = game_to_table();
  const std::vector<std::uint8_t> left = game_left_with_escape();
  ChildChecker checker(VORNAKEL_CHECKER, CheckLimits{});
  // Fewer waiting checkers than the eight callers, so the callers cannot all be served from the
  // prepared ones at once.
  checker.prepare(3);
  std::vector<std::thread> callers;
  // One counter per caller: each thread writes only its own element, so no lock is needed, and
  // they are read after the joins.
  std::vector<int> wrong(8, 0);
  for (int c = 0; c < 8; ++c)
    callers.emplace_back([&, c] {
      for (int i = 0; i < 6; ++i) {
        // Neighbouring callers start with different games and then alternate: caller 0 sends the
        // table game first, caller 1 the one left with Escape. A verdict handed to the wrong
        // caller can then show up as a wrong score or ending.
        const bool to_table = (c + i) % 2 == 0;
        const CheckVerdict v = checker.check(to_table ? table : left);
        const std::int32_t score = header_of(to_table ? table : left).score;
        if (!v.ran || v.by_itself != to_table || v.score != score) ++wrong[c];
      }
    });
  for (std::thread& t : callers) t.join();
  for (int c = 0; c < 8; ++c) EXPECT_EQ(wrong[c], 0) << "caller " << c;
}

TEST(ReplayChecker, AWaitingCheckerThatWasEndedGivesWayToANewOne) {
  ScratchDir dir;
  const std::vector<std::uint8_t> played = game_to_table();
  ChildChecker checker(VORNAKEL_CHECKER, CheckLimits{});
  checker.prepare(2);
  // Read before any check, when the prepared checkers are the only children expected; the count of
  // 2 confirms that no others will be killed.
  const std::vector<pid_t> waiting = children_of_this_thread();
  ASSERT_EQ(waiting.size(), 2u);
  for (const pid_t pid : waiting) ::kill(pid, SIGKILL);
  // One round more than the number of checkers killed, so that the dead ones have been met and
  // replaced even if each check comes upon only one.
  for (int round = 0; round < 3; ++round) {
    const CheckVerdict verdict = checker.check(played);
    ASSERT_TRUE(verdict.ran) << verdict.failure;
    EXPECT_EQ(verdict.score, header_of(played).score);
  }
}

TEST(ReplayChecker, ItsVerdictLineIsReadStrictly) {
  CheckVerdict v;
  // Writer and reader are tested as a pair: what verdict_line() makes must be read back with the
  // same values.
  EXPECT_TRUE(read_verdict_line(verdict_line(true, 4711, true), v));
  EXPECT_TRUE(v.by_itself && v.as_recorded && v.score == 4711);
  // Refused in turn are an empty line, a missing line end, a flag other than 0 or 1, a negative
  // score, text after the line end, and a score too large for 32 bits.
  for (const char* bad : {"", "uitslag 1 5 1", "uitslag 2 5 1\n", "uitslag 1 -5 1\n",
                          "uitslag 1 5 1\nextra", "uitslag 1 99999999999 1\n"})
    EXPECT_FALSE(read_verdict_line(bad, v)) << bad;
}

}  // namespace
}  // namespace vornakel

// Playing together, for real: a real vornakel-server with its checker, the
// built game in tmux with --samen, a watcher with --kijk, a player of our own
// that speaks the protocol itself, and a relay that cuts a game off. Two games
// in one room play to the ranking with the same pieces (read from the screens),
// each sees the other's score change, the watcher sees the player's well, a
// forged game is put out of the match, and a game cut off plays on, comes back
// to its place, and is "weg" when gone too long.

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "console/replay/screen_rows.h"
#include "support/e2e_tmux.h"
#include "support/room_games.h"
#include "support/room_peers.h"
#include "support/scratch_dir.h"
#include "support/world_games.h"
#include "support/world_server.h"
#include "support/world_stores.h"

namespace vornakel {
namespace {

using e2e::TmuxWindow;
using nlohmann::json;

const std::string game = VORNAKEL_BINARY;

// One game's window, with a folder of its own (its modes, status, state, table).
struct Player {
  Player(int cols, int rows, const std::string& args)
      : window(cols, rows, e2e::wrapped(game + " " + args), dir.path(),
               "TERM=xterm-256color XDG_STATE_HOME=" + dir.path() +
                   "/state VORNAKEL_TOP=" + dir.path() + "/top") {}
  ScratchDir dir;
  TmuxWindow window;
};

std::string room_args(unsigned short port, const std::string& room = "proef") {
  return "--samen http://127.0.0.1:" + std::to_string(port) + "/" + room;
}

// The previewed piece as a 3 x 3 picture ('#' filled).
std::string preview(TmuxWindow& w, bool wide) {
  // A block goes out as a blank in its colour as background (or as the glyph
  // where the terminal cannot show that background).
  const auto cells = w.whole_cells();  // the preview's blanks may end a row
  std::string shape;
  for (int i = 0; i < 3; ++i) {
    const std::size_t r = static_cast<std::size_t>((wide ? 12 : 7) + i);
    for (int j = 0; j < 3; ++j) {
      const std::size_t col = static_cast<std::size_t>(wide ? 70 + 2 * j : 30 + j);
      const bool filled = r < cells.size() && col < cells[r].size() &&
                          ((cells[r][col].text == " " && cells[r][col].bg > 0) ||
                           (cells[r][col].text == "\u2588" && cells[r][col].fg > 0));
      shape += filled ? '#' : '.';
    }
  }
  return shape;
}

// The score in the status box; -1 when none shows.
long status_score(TmuxWindow& w) {
  const std::string text = w.text();
  const std::size_t at = text.find("Score");
  return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + 5, nullptr, 10);
}

// The name and level typed; the game waits at "Druk toets" in the room.
void enter_room(TmuxWindow& w, const std::string& name, const std::string& level) {
  ASSERT_TRUE(w.wait_for_text("Wat is uw naam >"));
  w.type(name);
  w.keys("Enter");
  ASSERT_TRUE(w.wait_for_text("Speelnivo 0..9 >"));
  w.keys("BSpace");
  w.type(level);
  w.keys("Enter");
  ASSERT_TRUE(w.wait_for_text("Druk toets"));
}

// Drops the falling piece and waits for the next deal; answers the preview then.
std::string drop_one(TmuxWindow& w, bool wide) {
  const long before = status_score(w);
  w.keys("Down");
  EXPECT_TRUE(e2e::eventually([&] { return status_score(w) > before; })) << w.text();
  return preview(w, wide);
}

// The panel's line of `name` on the screen; empty when it shows none.
std::string panel_line(TmuxWindow& w, const std::string& name) {
  std::istringstream lines(w.text());
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(name);
    if (at != std::string::npos && at < 30 && line.find("VORNAKEL") == std::string::npos)
      return line.substr(at, 26);
  }
  return {};
}

class RoomEndToEnd : public ::testing::Test {
 protected:
  ServerSettings settings() {
    ServerSettings s;
    s.store = db.where();
    return s;
  }
  ScratchDir dir;
  WorldDatabase db{Engine::sqlite};
  ChildChecker checker{VORNAKEL_CHECKER, CheckLimits{}};
  SystemClock clock;
};

TEST_F(RoomEndToEnd, TwoGamesPlayTheSamePiecesToTheRankingAndAWatcherSeesTheWell) {
  RunningServer server(settings(), checker, clock);
  ASSERT_TRUE(server.started());
  Player ann(80, 25, room_args(server.port()));
  Player bob(40, 18, room_args(server.port()));
  enter_room(ann.window, "Ann", "3");
  enter_room(bob.window, "Bob", "5");
  // Both in the room, each sees the other waiting.
  ASSERT_TRUE(e2e::eventually([&] { return !panel_line(ann.window, "Bob").empty(); }))
      << ann.window.text();
  ASSERT_TRUE(e2e::eventually([&] { return !panel_line(bob.window, "Ann").empty(); }))
      << bob.window.text();
  ann.window.keys("x");
  ASSERT_TRUE(ann.window.wait_for_text("Wacht op"));
  bob.window.keys("x");
  ASSERT_TRUE(ann.window.wait_for_gone("Wacht op")) << ann.window.text();
  ASSERT_TRUE(bob.window.wait_for_gone("Wacht op")) << bob.window.text();
  // The first player's level for both.
  ASSERT_TRUE(bob.window.wait_for_text("Nivo  3")) << bob.window.text();

  // The same pieces: the previews one deal after another, in both.
  std::vector<std::string> ann_pieces{preview(ann.window, true)};
  std::vector<std::string> bob_pieces{preview(bob.window, false)};
  for (int i = 0; i < 4; ++i) ann_pieces.push_back(drop_one(ann.window, true));
  for (int i = 0; i < 4; ++i) bob_pieces.push_back(drop_one(bob.window, false));
  EXPECT_EQ(ann_pieces, bob_pieces);
  EXPECT_NE(ann_pieces[0], ".........");

  // Each sees the other's score as it stands.
  const std::string ann_score = std::to_string(status_score(ann.window));
  const std::string bob_score = std::to_string(status_score(bob.window));
  EXPECT_TRUE(e2e::eventually([&] {
    return panel_line(bob.window, "Ann").find(ann_score) != std::string::npos;
  })) << bob.window.text();
  EXPECT_TRUE(e2e::eventually([&] {
    return panel_line(ann.window, "Bob").find(bob_score) != std::string::npos;
  })) << ann.window.text();

  // A watcher sees Ann's well as she does: held still by her pause.
  {
    ScratchDir watcher_dir;
    TmuxWindow watcher(80, 25,
                       e2e::wrapped(game + " --kijk http://127.0.0.1:" +
                                    std::to_string(server.port()) + "/proef/Ann"),
                       watcher_dir.path(), "TERM=xterm-256color");
    ann.window.keys("p");
    ASSERT_TRUE(ann.window.wait_for_text("PAUZE"));
    auto below_title = [](TmuxWindow& w) {
      const std::string t = w.text();
      return t.substr(t.find('\n') + 1);
    };
    EXPECT_TRUE(e2e::eventually([&] { return below_title(watcher) == below_title(ann.window); }))
        << watcher.text() << ann.window.text();
    watcher.keys("Escape");
    EXPECT_TRUE(watcher.wait_for_text("NA AFLOOP"));
    ann.window.keys("x");
    ASSERT_TRUE(ann.window.wait_for_gone("PAUZE"));
  }

  // Both play to their tables; then both show the ranking.
  e2e::drop_to_table(ann.window);
  e2e::drop_to_table(bob.window);
  ASSERT_TRUE(ann.window.wait_for_text("Uitslag")) << ann.window.text();
  ASSERT_TRUE(bob.window.wait_for_text("Uitslag")) << bob.window.text();
  const json table = json::parse(HttpClient(server.port()).send("GET", "/api/tabel").body);
  ASSERT_EQ(table["rijen"].size(), 2u) << table.dump();
  const std::string best = table["rijen"][0]["naam"] == "ANN" ? "Ann" : "Bob";
  const std::string best_score = std::to_string(table["rijen"][0]["top"].get<int>());
  const std::string line = panel_line(ann.window, best);
  EXPECT_NE(ann.window.text().find("1. " + best), std::string::npos) << ann.window.text();
  EXPECT_NE(line.find(best_score), std::string::npos) << ann.window.text();
}

TEST_F(RoomEndToEnd, TheFirstPlayersKeyBeginsACountdownAfterWhichEveryoneStarts) {
  RunningServer server(settings(), checker, clock);
  ASSERT_TRUE(server.started());
  Player ann(80, 25, room_args(server.port(), "aftel"));
  Player bob(40, 18, room_args(server.port(), "aftel"));
  enter_room(ann.window, "Ann", "2");
  ASSERT_TRUE(e2e::eventually([&] { return !panel_line(ann.window, "Ann").empty(); }))
      << ann.window.text();
  enter_room(bob.window, "Bob", "6");
  ASSERT_TRUE(e2e::eventually([&] { return !panel_line(ann.window, "Bob").empty(); }))
      << ann.window.text();
  // Ann, the first, presses her key; Bob presses none and sees the seconds go.
  ann.window.keys("x");
  ASSERT_TRUE(ann.window.wait_for_text("Samen: start over")) << ann.window.text();
  ASSERT_TRUE(bob.window.wait_for_text("Start over")) << bob.window.text();
  EXPECT_TRUE(bob.window.wait_for_text("Druk toets"));
  // At its end both games start at Ann's level, Bob's without his key.
  ASSERT_TRUE(bob.window.wait_for_gone("Druk toets")) << bob.window.text();
  ASSERT_TRUE(ann.window.wait_for_gone("Wacht op")) << ann.window.text();
  EXPECT_TRUE(bob.window.wait_for_text("Nivo  2")) << bob.window.text();
  EXPECT_EQ(bob.window.text().find("Start over"), std::string::npos) << bob.window.text();
  const long before = status_score(bob.window);
  EXPECT_NE(drop_one(bob.window, false), ".........");
  EXPECT_GT(status_score(bob.window), before);
}

TEST_F(RoomEndToEnd, APlayerIsToldHowManyWatchItsGame) {
  RunningServer server(settings(), checker, clock);
  ASSERT_TRUE(server.started());
  RoomPeer ann(server.port(), "/kamer/kijk");
  ann.say({{"soort", "doe-mee"}, {"naam", "Ann"}, {"nivo", 0}});
  const json none = ann.next("kijkers");
  ASSERT_FALSE(none.is_null());
  EXPECT_EQ(none.at("aantal"), 0);
  {
    RoomPeer first(server.port(), "/kamer/kijk/Ann");
    EXPECT_EQ(ann.next("kijkers").at("aantal"), 1);
    RoomPeer second(server.port(), "/kamer/kijk/Ann");
    EXPECT_EQ(ann.next("kijkers").at("aantal"), 2);
  }
  // Both gone: nobody watches, and the game may keep its screen to itself.
  const json after = ann.next("kijkers");
  ASSERT_FALSE(after.is_null());
  if (after.at("aantal") == 1) {
    EXPECT_EQ(ann.next("kijkers").at("aantal"), 0);
  } else {
    EXPECT_EQ(after.at("aantal"), 0);
  }
}

// A screen of the player's own: blanks, with `marks` cells set (row, column, glyph).
ScreenCells marked(const std::vector<std::array<int, 3>>& marks) {
  ScreenCells s{25, 80, std::vector<std::uint8_t>(25 * 80 * 2)};
  for (std::size_t i = 0; i < s.cells.size(); i += 2) {
    s.cells[i] = ' ';
    s.cells[i + 1] = 0x07;
  }
  for (const auto& [r, c, ch] : marks) {
    s.cells[static_cast<std::size_t>((r * 80 + c) * 2)] = static_cast<std::uint8_t>(ch);
    s.cells[static_cast<std::size_t>((r * 80 + c) * 2 + 1)] = 0x4E;
  }
  return s;
}

// A watcher's screen as the screen messages make it, each change applied in
// its order as the game's watcher does; `kinds` the kinds it was sent.
struct WatchedScreen {
  ScreenCells screen;
  std::int64_t nr = -1;
  std::set<std::string> kinds;
  // Takes the next screen message; false when none came, or a change that is not the next.
  bool take(RoomPeer& peer) {
    const json j = peer.next_of({"scherm", "rijen"}, std::chrono::seconds(30));
    ScreenMessage m;
    if (!read_screen_message(j, m)) return false;
    kinds.insert(j.value("soort", ""));
    if (!m.whole && m.nr != nr + 1) return false;
    nr = m.nr;
    return apply_screen_message(m, screen);
  }
  // Takes messages until the screen is `want`; false when one did not fit first.
  bool until(RoomPeer& peer, const ScreenCells& want) {
    while (!(screen == want))
      if (!take(peer)) return false;
    return true;
  }
};

TEST_F(RoomEndToEnd, WatchersWhoCameLateOrMissedChangesGetThePlayersExactScreen) {
  RunningServer server(settings(), checker, clock);
  ASSERT_TRUE(server.started());
  RoomPeer ann(server.port(), "/kamer/rijen");
  ann.say({{"soort", "doe-mee"}, {"naam", "Ann"}, {"nivo", 0}});
  const json told = ann.next("kijkers");
  ASSERT_FALSE(told.is_null());
  EXPECT_EQ(told.value("rijen", false), true);  // the room takes changed rows
  // The player's screen whole, then changes; nobody watches yet.
  ScreenCells now = marked({{0, 0, 'V'}});
  ann.say_text(whole_screen_message(now, -1));
  for (int i = 1; i <= 5; ++i) {
    const ScreenCells next = marked({{0, 0, 'V'}, {i, i, '#'}, {24, 79, '0' + i}});
    ann.say_text(changed_rows_message(now, next));
    now = next;
  }
  // Late, a watcher that takes rows and one that does not: both get there exactly.
  RoomPeer late(server.port(), "/kamer/rijen/Ann?rijen=1");
  RoomPeer old(server.port(), "/kamer/rijen/Ann");
  WatchedScreen late_screen, old_screen;
  EXPECT_TRUE(late_screen.until(late, now));
  EXPECT_TRUE(old_screen.until(old, now));
  // A change after they came: the one as rows, the other whole.
  const ScreenCells changed = marked({{0, 0, 'V'}, {12, 40, '@'}});
  ann.say_text(changed_rows_message(now, changed));
  EXPECT_TRUE(late_screen.until(late, changed));
  EXPECT_TRUE(old_screen.until(old, changed));
  EXPECT_EQ(late_screen.kinds, (std::set<std::string>{"scherm", "rijen"}));
  EXPECT_EQ(old_screen.kinds, std::set<std::string>{"scherm"});

  // A watcher that missed a change sees that the next is not the next, asks
  // for the whole screen, and has the player's exactly.
  const ScreenCells missed = marked({{0, 0, 'V'}, {3, 3, 'm'}});
  ann.say_text(changed_rows_message(changed, missed));
  ASSERT_FALSE(late.next("rijen", std::chrono::seconds(30)).is_null());  // lost on its way
  const ScreenCells last = marked({{0, 0, 'V'}, {3, 3, 'm'}, {20, 1, 'z'}});
  ann.say_text(changed_rows_message(missed, last));
  EXPECT_FALSE(late_screen.take(late));
  late.say({{"soort", "heel-scherm"}});
  EXPECT_TRUE(late_screen.until(late, last));
  EXPECT_TRUE(old_screen.until(old, last));
}

TEST_F(RoomEndToEnd, ATerminalWatcherCutOffWhileThePlayerPlaysHasItsScreenAgain) {
  RunningServer server(settings(), checker, clock);
  ASSERT_TRUE(server.started());
  CuttableRelay relay(server.port());
  Player ann(80, 25, room_args(server.port(), "gemist"));
  enter_room(ann.window, "Ann", "1");
  ann.window.keys("x");
  ASSERT_TRUE(ann.window.wait_for_gone("Wacht op")) << ann.window.text();
  drop_one(ann.window, true);
  auto below_title = [](TmuxWindow& w) {
    const std::string t = w.text();
    return t.substr(t.find('\n') + 1);
  };
  // Late: the game is under way when the watcher comes.
  ScratchDir watcher_dir;
  TmuxWindow watcher(80, 25,
                     e2e::wrapped(game + " --kijk http://127.0.0.1:" +
                                  std::to_string(relay.port()) + "/gemist/Ann"),
                     watcher_dir.path(), "TERM=xterm-256color");
  ann.window.keys("p");
  ASSERT_TRUE(ann.window.wait_for_text("PAUZE"));
  EXPECT_TRUE(e2e::eventually([&] { return below_title(watcher) == below_title(ann.window); }))
      << watcher.text() << ann.window.text();
  // Cut off while pieces fall: it misses those changes, and has the screen
  // again once its connection is back.
  relay.cut();
  ann.window.keys("x");
  ASSERT_TRUE(ann.window.wait_for_gone("PAUZE"));
  drop_one(ann.window, true);
  drop_one(ann.window, true);
  ann.window.keys("p");
  ASSERT_TRUE(ann.window.wait_for_text("PAUZE"));
  EXPECT_NE(below_title(watcher), below_title(ann.window));
  relay.mend();
  EXPECT_TRUE(e2e::eventually([&] { return below_title(watcher) == below_title(ann.window); }))
      << watcher.text() << ann.window.text();
  watcher.keys("Escape");
}

TEST_F(RoomEndToEnd, AForgedGameIsPutOutAndTheOthersAreTold) {
  RunningServer server(settings(), checker, clock);
  ASSERT_TRUE(server.started());
  Player ann(80, 25, room_args(server.port()));
  enter_room(ann.window, "Ann", "2");
  RoomPeer eve(server.port(), "/kamer/proef");
  eve.say({{"soort", "doe-mee"}, {"naam", "Eve"}, {"nivo", 2}});
  ASSERT_FALSE(eve.next("welkom").is_null());
  ASSERT_TRUE(e2e::eventually([&] { return !panel_line(ann.window, "Eve").empty(); }));
  eve.say({{"soort", "klaar"}});
  ann.window.keys("x");
  const json start = eve.next("start");
  ASSERT_FALSE(start.is_null());
  // A real game of this room's pieces, its score raised and sealed again.
  const RoomGame real = play_room_game(start.at("zaad").get<std::uint32_t>(), 2, 2, 11, 0);
  std::vector<std::uint8_t> forged = resealed(real.file, [](ReplayHeader& h) {
    h.game.name = "Eve";
    h.score += 5000;
  });
  eve.say({{"soort", "stand"}, {"score", real.score + 5000}, {"nivo", 2}});
  forged.insert(forged.begin(), 1);
  eve.send_bytes(forged);
  const json out = eve.next("eruit");
  ASSERT_FALSE(out.is_null());
  EXPECT_EQ(out.at("naam"), "Eve");
  EXPECT_TRUE(e2e::eventually([&] {
    return panel_line(ann.window, "Eve").find("eruit") != std::string::npos;
  })) << ann.window.text();
  const json table = json::parse(HttpClient(server.port()).send("GET", "/api/tabel").body);
  EXPECT_TRUE(table["rijen"].empty()) << table.dump();
}

TEST_F(RoomEndToEnd, AGameCutOffPlaysOnComesBackToItsPlaceAndIsWegWhenGoneTooLong) {
  RunningServer server(settings(), checker, clock);
  ASSERT_TRUE(server.started());
  CuttableRelay relay(server.port());
  Player ann(80, 25, room_args(server.port()));
  Player bob(80, 25, room_args(relay.port()));
  enter_room(ann.window, "Ann", "0");
  enter_room(bob.window, "Bob", "0");
  ASSERT_TRUE(e2e::eventually([&] { return !panel_line(ann.window, "Bob").empty(); }));
  ann.window.keys("x");
  bob.window.keys("x");
  ASSERT_TRUE(bob.window.wait_for_gone("Wacht op"));
  ASSERT_TRUE(ann.window.wait_for_gone("Wacht op"));

  // Cut off for 10 s: Bob plays on all the same, and is back in his place after.
  relay.cut();
  ASSERT_TRUE(bob.window.wait_for_text("geen verbinding")) << bob.window.text();
  for (int i = 0; i < 3; ++i) drop_one(bob.window, true);
  std::this_thread::sleep_for(std::chrono::seconds(10));
  relay.mend();
  ASSERT_TRUE(bob.window.wait_for_gone("geen verbinding")) << bob.window.text();
  const std::string bob_score = std::to_string(status_score(bob.window));
  EXPECT_TRUE(e2e::eventually([&] {
    const std::string line = panel_line(ann.window, "Bob");
    return line.find(bob_score) != std::string::npos && line.find("nivo") != std::string::npos;
  })) << ann.window.text();

  // Cut off for 60 s: "weg" for the others, with the score last checked.
  relay.cut();
  EXPECT_TRUE(e2e::eventually(
      [&] { return panel_line(ann.window, "Bob").find("weg") != std::string::npos; },
      std::chrono::seconds(60)))
      << ann.window.text();
  relay.mend();
}

}  // namespace
}  // namespace vornakel

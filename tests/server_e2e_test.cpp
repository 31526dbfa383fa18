// The game and the world table together, for real: the built game on a
// terminal in tmux with --wereld, a real vornakel-server with its checker.
// A game that reaches its table is sent in the background, the server lists
// it and the table's notice row shows the world rank; with the server stopped
// during a game the game goes on unharmed, keeps the replay, and sends it at
// its next start.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/e2e_tmux.h"
#include "support/scratch_dir.h"
#include "support/world_server.h"
#include "support/world_stores.h"

namespace vornakel {
namespace {

using e2e::TmuxWindow;
using nlohmann::json;

const std::string game = VORNAKEL_BINARY;

// The game in an 80 x 25 window, its state folder in `dir`, sending to `port`.
std::string game_command(unsigned short port) {
  return e2e::wrapped(game + " --wereld http://127.0.0.1:" + std::to_string(port) + "/");
}

std::string window_env(const ScratchDir& dir) {
  return "TERM=xterm-256color XDG_STATE_HOME=" + dir.path() + "/state";
}

// A key after the table starts the next game; Escape there ends the program.
void leave(TmuxWindow& window, const ScratchDir& dir) {
  ASSERT_TRUE(e2e::eventually([&] {
    if (window.text().find("Wat is uw naam >") != std::string::npos) return true;
    window.keys("x");
    return false;
  }));
  window.keys("Escape");
  ASSERT_TRUE(window.wait_for_text("NA AFLOOP"));
  EXPECT_EQ(e2e::read_file(dir.path() + "/status"), "0\n");
}

std::vector<std::string> kept_unsent(const ScratchDir& dir) {
  std::vector<std::string> kept;
  for (const std::string& name : list_dir(dir.path() + "/state/vornakel"))
    if (name.rfind("onverstuurd-", 0) == 0) kept.push_back(name);
  return kept;
}

class WorldEndToEnd : public ::testing::Test {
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

TEST_F(WorldEndToEnd, AGameAtItsTableIsListedAndItsRankShown) {
  RunningServer server(settings(), checker, clock);
  ASSERT_TRUE(server.started());
  TmuxWindow window(80, 25, game_command(server.port()), dir.path(), window_env(dir));
  e2e::start_game(window, "Jan");
  e2e::drop_to_table(window);
  // At 80 x 25 the notice row is the first below the well's floor.
  ASSERT_TRUE(window.wait_for_text("Wereld: plaats 1 van 1")) << window.text();
  EXPECT_EQ(window.row(23).substr(28), "Wereld: plaats 1 van 1");
  const json table = json::parse(HttpClient(server.port()).send("GET", "/api/tabel").body);
  ASSERT_EQ(table["rijen"].size(), 1u);
  EXPECT_EQ(table["rijen"][0]["naam"], "JAN");
  leave(window, dir);
  EXPECT_TRUE(kept_unsent(dir).empty());
}

TEST_F(WorldEndToEnd, TheServerStoppedMidGameLeavesTheGameWholeAndTheReplayIsSentLater) {
  auto server = std::make_unique<RunningServer>(settings(), checker, clock);
  const unsigned short port = server->port();
  {
    TmuxWindow window(80, 25, game_command(port), dir.path(), window_env(dir));
    e2e::start_game(window, "Els");
    window.keys("Down");
    server.reset();  // gone while the game is played
    e2e::drop_to_table(window);
    ASSERT_TRUE(window.wait_for_text("Wereld: niet bereikt; later opnieuw")) << window.text();
    leave(window, dir);
  }
  ASSERT_EQ(kept_unsent(dir).size(), 1u);

  // The next start sends it, while the player types a name.
  RunningServer again(settings(), checker, clock);
  TmuxWindow window(80, 25, game_command(again.port()), dir.path(), window_env(dir));
  ASSERT_TRUE(window.wait_for_text("Wat is uw naam >"));
  EXPECT_TRUE(e2e::eventually([&] { return kept_unsent(dir).empty(); }));
  const json table = json::parse(HttpClient(again.port()).send("GET", "/api/tabel").body);
  ASSERT_EQ(table["rijen"].size(), 1u);
  EXPECT_EQ(table["rijen"][0]["naam"], "ELS");
  window.keys("Escape");
  ASSERT_TRUE(window.wait_for_text("NA AFLOOP"));
}

}  // namespace
}  // namespace vornakel

// Replays end to end in a real terminal emulator (tmux): a game played to its
// table is kept in the player's state folder, and watched with --kijk at 8
// times the pace its last screen before the table comes back cell for cell;
// Space pauses the watching (the clock stands), Escape stops it, and the
// terminal is given back as after a game every time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_tmux.h"
#include "support/e2e_ways_out.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

using e2e::TmuxWindow;
using namespace std::chrono_literals;

const std::string game = VORNAKEL_BINARY;

// The wide layout's score table: its lines from row 2, column 28, 39 wide,
// one for each of the well's 20 rows; the clock at row 0 from column 21.
bool under_the_table(std::size_t row, std::size_t col) {
  return row >= 2 && row < 22 && col >= 28 && col < 28 + 39;
}
bool in_the_clock(std::size_t row, std::size_t col) { return row == 0 && col >= 21 && col < 29; }

std::string colours(const e2e::ScreenCell& cell) {
  return "(" + std::to_string(cell.fg) + " on " + std::to_string(cell.bg) +
         (cell.bold ? ", bold" : "") + (cell.reverse ? ", reverse" : "") + ")";
}

bool blank_text(const e2e::ScreenCell& cell) { return cell.text == " " || cell.text.empty(); }
bool black(int bg) { return bg == 0 || bg == -1; }

// Where two screens differ outside the table and the clock; "" when nowhere.
std::string difference(const std::vector<std::vector<e2e::ScreenCell>>& a,
                       const std::vector<std::vector<e2e::ScreenCell>>& b) {
  for (std::size_t r = 0; r < 25; ++r)
    for (std::size_t c = 0; c < 80; ++c) {
      if (under_the_table(r, c) || in_the_clock(r, c)) continue;
      const e2e::ScreenCell none;
      const e2e::ScreenCell& x = r < a.size() && c < a[r].size() ? a[r][c] : none;
      const e2e::ScreenCell& y = r < b.size() && c < b[r].size() ? b[r][c] : none;
      // A blank's foreground does not show, and the frame writer leaves it as it
      // finds it. A blank on black may be written or never touched (the watcher
      // shows the game at its pace, frames that come and go unsent at 8 times).
      const bool blank = blank_text(x) && blank_text(y);
      const bool same_blank = blank && !x.reverse && !y.reverse && black(x.bg) && black(y.bg);
      if (same_blank) continue;
      if ((x.text != y.text && !blank) || (!blank && (x.fg != y.fg || x.bold != y.bold)) ||
          x.bg != y.bg || x.reverse != y.reverse)
        return "row " + std::to_string(r) + ", column " + std::to_string(c) + ": '" + x.text +
               "' " + colours(x) + " and '" + y.text + "' " + colours(y);
    }
  return "";
}

// The screen once it stays the same for a tenth of a second: tmux may show a
// frame it has read only in part.
std::vector<std::vector<e2e::ScreenCell>> settled_cells(TmuxWindow& window) {
  auto cells = window.whole_cells();
  e2e::eventually([&] {
    std::this_thread::sleep_for(100ms);
    const auto again = window.whole_cells();
    const bool same = difference(again, cells).empty();
    cells = again;
    return same;
  });
  return cells;
}

class ReplayInTmux : public ::testing::Test {
 protected:
  // The player's state folder in the test's own.
  std::string env() const { return "TERM=xterm-256color XDG_STATE_HOME=" + dir.path() + "/state"; }

  // Plays a game to its table (pieces dropped until the well is full) and
  // answers the screen then; the program is ended with Escape.
  std::vector<std::vector<e2e::ScreenCell>> play_to_the_table() {
    TmuxWindow window(80, 25, "exec env " + env() + " " + game, dir.path());
    e2e::start_game(window, "Kees");
    EXPECT_TRUE(e2e::eventually(
        [&] {
          if (window.text().find("gem.") != std::string::npos) return true;
          window.keys("Down");
          return false;
        },
        120s))
        << window.text();
    const auto cells = settled_cells(window);
    // Any key after the table's pause starts a new game; Escape at its name ends all.
    EXPECT_TRUE(e2e::eventually([&] {
      if (window.text().find("Wat is uw naam > KEES") != std::string::npos) return true;
      window.keys("x");
      return false;
    }));
    window.keys("Escape");
    EXPECT_TRUE(window.wait_for_exit());
    return cells;
  }
  ScratchDir dir;
};

TEST_F(ReplayInTmux, WatchedAt8TimesThePaceTheLastScreenIsTheGames) {
  const auto played = play_to_the_table();
  ASSERT_FALSE(e2e::read_file("state/vornakel/beste.opname").empty());
  ASSERT_EQ(e2e::read_file("state/vornakel/laatste.opname"),
            e2e::read_file("state/vornakel/beste.opname"));
  // The game as played on a real terminal checks out to its score.
  const std::string checked = e2e::run(game + " --controleer state/vornakel/beste.opname; echo $?");
  EXPECT_NE(checked.find("zoals opgenomen\n0\n"), std::string::npos) << checked;

  TmuxWindow window(
      80, 25, e2e::wrapped("env " + env() + " " + game + " --kijk state/vornakel/beste.opname"),
      dir.path());
  ASSERT_TRUE(window.wait_for_text("VORNAKEL"));
  // Paused: the clock stands, through more than one second of the wall clock
  // (a span, not an event: a busy machine can only make it longer). It is read
  // once the pause is on the screen and the machine's clock has passed a
  // second since, so a last tick drawn with the pause cannot pass for it.
  window.keys("Space");
  ASSERT_TRUE(window.wait_for_text("Pauze"));
  std::this_thread::sleep_for(1100ms);
  const std::string clock = window.row(0).substr(21, 8);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(window.row(0).substr(21, 8), clock);
  window.keys("Space");
  window.type("+++");
  ASSERT_TRUE(window.wait_for_text("Einde"));
  const auto watched = settled_cells(window);
  EXPECT_EQ(difference(played, watched), "");
  EXPECT_EQ(e2e::read_file("status"), "");  // it waits for a key at the end
  window.keys("x");
  e2e::expect_restored(window, "VORNAKEL");
  EXPECT_EQ(e2e::read_file("status"), "0\n");
}

TEST_F(ReplayInTmux, EscapeStopsTheWatching) {
  play_to_the_table();
  TmuxWindow window(
      80, 25, e2e::wrapped("env " + env() + " " + game + " --kijk state/vornakel/laatste.opname"),
      dir.path());
  ASSERT_TRUE(window.wait_for_text("VORNAKEL"));
  window.keys("Escape");
  e2e::expect_restored(window, "VORNAKEL");
  EXPECT_EQ(e2e::read_file("status"), "0\n");
}

// A game left with Escape: the terminal is the shell's again (its modes set
// back, the last of the program's writes to it done) before the replay's file
// is made, as the program's own system calls, traced, show; the replay is
// kept all the same.
TEST_F(ReplayInTmux, LeftWithEscapeTheTerminalIsGivenBackBeforeTheReplayIsSaved) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
  const std::string trace = dir.path() + "/trace";
  TmuxWindow window(80, 25,
                    e2e::wrapped("env " + env() + " /usr/bin/strace -qq -o " + trace +
                                 " -e trace=write,ioctl,openat " + game),
                    dir.path());
  e2e::start_game(window, "Kees");
  if (::testing::Test::HasFatalFailure()) return;
  window.keys("Escape");
  e2e::expect_restored(window, "VORNAKEL");
  // The status here is strace's, which a busy machine has seen end in 1 once:
  // the game's own status after Escape is the other suites' to check.
  EXPECT_FALSE(e2e::read_file("state/vornakel/laatste.opname").empty());
  // The trace: the last change of the terminal's modes and the last write to
  // it, and where the replay's temporary file was made.
  std::ifstream in(trace);
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  if (calls.empty()) GTEST_SKIP() << "strace could not trace here";
  long last_modes = -1, last_terminal_write = -1, replay_made = -1;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string& call = calls[i];
    const long at = static_cast<long>(i);
    if (call.rfind("ioctl(", 0) == 0 && call.find("TCSETS") != std::string::npos) last_modes = at;
    if (call.rfind("write(1,", 0) == 0) last_terminal_write = at;
    if (call.rfind("openat(", 0) == 0 && call.find(".laatste.opname.") != std::string::npos &&
        replay_made < 0)
      replay_made = at;
  }
  ASSERT_GE(replay_made, 0) << "no replay file made in the trace";
  ASSERT_GE(last_modes, 0);
  EXPECT_LT(last_modes, replay_made);
  EXPECT_LT(last_terminal_write, replay_made);
}

}  // namespace
}  // namespace vornakel

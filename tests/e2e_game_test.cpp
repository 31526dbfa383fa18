// The game itself in a real terminal emulator (tmux): its screens and colours,
// its keys in both cursor-key modes, a whole game to the score table and the
// score file, and the terminal given back on every way out.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "support/e2e_tmux.h"
#include "support/e2e_ways_out.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

using e2e::TmuxWindow;

const std::string game = VORNAKEL_BINARY;

using e2e::expect_restored;

// Answers the prompts and the pause, so that pieces fall.
using e2e::start_game;

// True when some cell shows `text` in these colours.
bool shows_in(TmuxWindow& window, const std::string& text, int fg, int bg) {
  for (const auto& row : window.cells())
    for (const e2e::ScreenCell& cell : row)
      if (cell.text == text && cell.fg == fg && cell.bg == bg) return true;
  return false;
}

// True when some cell shows a block in ANSI colour `colour`: a blank in that
// background, as the terminal gets every full block in a colour it can show so.
bool shows_block_in(TmuxWindow& window, int colour) {
  for (const auto& row : window.cells())
    for (const e2e::ScreenCell& cell : row)
      if (cell.text == " " && cell.bg == colour) return true;
  return false;
}

// The wide well: walls in columns 27 and 48, cells two columns wide in 28 to 47,
// rows 2 to 21. An empty cell is a black block; a piece's cells have colour.
bool well_cell_filled(const std::vector<std::vector<e2e::ScreenCell>>& cells, int row, int col) {
  const auto& r = cells[static_cast<std::size_t>(row)];
  return r.size() > static_cast<std::size_t>(col) && r[static_cast<std::size_t>(col)].text == " " &&
         r[static_cast<std::size_t>(col)].bg > 0;
}

bool bottom_filled_at(TmuxWindow& window, int col) {
  const auto cells = window.cells();
  if (cells.size() < 22) return false;
  for (int row = 17; row <= 21; ++row)
    if (well_cell_filled(cells, row, col)) return true;
  return false;
}

class GameInTmux : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(GameInTmux, FirstScreenInBothLayouts) {
  struct Case {
    int cols;
    int prompt_row, prompt_col;
  };
  for (const Case c : {Case{80, 10, 11}, Case{40, 6, 1}}) {
    SCOPED_TRACE(c.cols);
    ScratchDir run_dir;
    TmuxWindow window(c.cols, 25, game, run_dir.path());
    ASSERT_TRUE(window.wait_for_text("Wat is uw naam >"));
    EXPECT_NE(window.row(0).find("VORNAKEL"), std::string::npos) << window.text();
    EXPECT_EQ(window.row(c.prompt_row).find("Wat is uw naam >"),
              static_cast<std::size_t>(c.prompt_col))
        << window.text();
    EXPECT_TRUE(shows_block_in(window, 4));  // the walls: blue
    start_game(window, "Proef");
    // The status box: light cyan on red.
    EXPECT_TRUE(e2e::eventually([&] { return shows_in(window, "N", 14, 1); })) << window.text();
    window.keys("Escape");
    EXPECT_TRUE(window.wait_for_exit());
  }
}

// Left and right to the walls, a drop, F9 twice: once as tmux sends the keys
// (normal cursor-key mode), once as an application-mode terminal sends them.
TEST_F(GameInTmux, GameKeysActInBothCursorKeyModes) {
  TmuxWindow window(80, 25, game, dir.path());
  start_game(window, "Toetsen");
  for (int i = 0; i < 6; ++i) window.keys("Left");
  window.keys("Down");
  EXPECT_TRUE(e2e::eventually([&] { return bottom_filled_at(window, 28); })) << window.text();
  window.keys("F9");
  EXPECT_TRUE(window.wait_for_text("RANDOM"));
  for (int i = 0; i < 6; ++i) window.bytes("\x1bOC");  // application-mode Right
  window.bytes("\x1bOB");                              // application-mode Down
  EXPECT_TRUE(e2e::eventually([&] { return bottom_filled_at(window, 47); })) << window.text();
  window.bytes("\x1b[20~");  // F9
  EXPECT_TRUE(window.wait_for_gone("RANDOM"));
  window.keys("Enter");  // rotates; the game goes on
  window.keys("F10");    // sound off; the game goes on
  window.bytes("\x1b[21~");
  window.keys("Escape");
  EXPECT_TRUE(window.wait_for_exit());
}

// A whole game: dropped pieces pile up to the top, the score table shows, the
// name with its é is in the score file as code page 437, and Escape at the
// next prompt ends the program with the terminal as it was.
TEST_F(GameInTmux, WholeGameToTheScoreTableAndOut) {
  TmuxWindow window(80, 25, e2e::wrapped(game), dir.path());
  start_game(window, "Jos\u00e9");
  e2e::drop_to_table(window);
  const std::string file = e2e::read_file("vornakel.top");
  ASSERT_EQ(file.size(), 682u);
  EXPECT_EQ(file.substr(242, 5), std::string("JOS\x82\0", 5));  // the first row's name
  window.keys("x");  // the table waits a moment, then a key starts the next game
  ASSERT_TRUE(e2e::eventually([&] {
    if (window.text().find("Wat is uw naam > JOS") != std::string::npos) return true;
    window.keys("x");
    return false;
  }));
  window.keys("Escape");
  expect_restored(window, "VORNAKEL");
  EXPECT_EQ(e2e::read_file("status"), "0\n");
}

// A lone Escape while a piece falls at level 0 (a fall every 0.55 s, the clock
// every second): the game ends once ESCDELAY (200 ms here) has passed, not at
// the next fall or second, and what the player types after the Escape is read
// by the shell that comes after the game.
TEST_F(GameInTmux, LoneEscapeAtLevel0EndsAtItsDelayAndWhatFollowsIsTheShells) {
  const std::string after_game =
      "; date +%s%N > ended; IFS= read -r line;"
      " printf 'SHELL:%s|\\n' \"$(printf %s \"$line\" | tr -d '\\r')\"; exec sleep 100000";
  TmuxWindow window(80, 25, game + " -l 0" + after_game, dir.path(),
                    "TERM=xterm-256color ESCDELAY=200");
  start_game(window, "Snel");
  // A piece is falling: the first fall has moved it (the well's cells differ in
  // colour only; row 0, the clock, aside).
  const auto below_the_clock = [&window] {
    const std::string cells = window.tmux("capture-pane -t main -p -e");
    return cells.substr(cells.find('\n') + 1);
  };
  const std::string at_start = below_the_clock();
  ASSERT_TRUE(e2e::eventually([&] { return below_the_clock() != at_start; }));
  const auto sent = std::chrono::system_clock::now();
  window.keys("Escape");
  // Typed once the game has ended: text that came before the Escape was decided
  // (on a machine too busy to run the game within its delay) would make it Alt and
  // a letter; that the game reads nothing after an Escape the pty suite shows.
  ASSERT_TRUE(e2e::eventually([&] { return !e2e::read_file("ended").empty(); }));
  window.type("echo ok");
  window.keys("Enter");
  ASSERT_TRUE(window.wait_for_text("SHELL:echo ok|")) << window.text();
  const long long ended_ns = std::stoll("0" + e2e::read_file("ended"));
  const double answered_ms =
      static_cast<double>(
          ended_ns -
          std::chrono::duration_cast<std::chrono::nanoseconds>(sent.time_since_epoch()).count()) /
      1e6;
  EXPECT_GE(answered_ms, 195);
  EXPECT_LT(answered_ms, 350);  // at its delay, not at the next fall (up to 0.55 s on)
}

TEST_F(GameInTmux, SignalsDuringPlayRestoreAndEndTheProcess) {
  e2e::expect_every_ending_signal_restores(game, "VORNAKEL",
                                           [](TmuxWindow& window) { start_game(window, "Sein"); });
}

TEST_F(GameInTmux, CtrlZSuspendsAndFgRepaintsTheGame) {
  e2e::expect_suspend_and_fg_keep_the_shell(
      game, "VORNAKEL", [](TmuxWindow& window) { start_game(window, "Pauze"); },
      [](TmuxWindow& window) {  // the whole game screen again
        EXPECT_TRUE(window.wait_for_text("Toets : cursor"));
        EXPECT_TRUE(e2e::eventually([&] { return shows_in(window, "N", 14, 1); }));
      });
}

// Smaller, but with room for the narrow layout's frame: the game goes on,
// clipped, and shows all of itself again when the window grows.
TEST_F(GameInTmux, ResizeDuringPlayAndBack) {
  TmuxWindow window(80, 25, game, dir.path());
  start_game(window, "Klein");
  window.resize(60, 20);
  ASSERT_TRUE(window.wait_for_gone("Toets : cursor"));
  window.keys("F9");  // the game goes on meanwhile: the flag is drawn off screen
  window.resize(80, 25);
  EXPECT_TRUE(window.wait_for_text("Toets : cursor"));
  EXPECT_TRUE(window.wait_for_text("RANDOM"));
  EXPECT_NE(window.row(0).find("VORNAKEL"), std::string::npos);
  window.keys("Escape");
  EXPECT_TRUE(window.wait_for_exit());
}

// Too small for any layout: one line says how large the window must be, at the
// start and during play, and the game starts or goes on once it is.
TEST_F(GameInTmux, TooSmallAWindowIsToldAndTheGameWaitsForRoom) {
  TmuxWindow window(20, 10, game, dir.path());
  ASSERT_TRUE(window.wait_for_text("min. 40 x 18"));
  EXPECT_EQ(window.row(5), "    min. 40 x 18");
  window.resize(36, 12);  // the whole sentence fits, one row further down
  ASSERT_TRUE(window.wait_for_text("Venster te klein: minstens 40 x 18"));
  EXPECT_EQ(window.row(6), " Venster te klein: minstens 40 x 18");
  window.resize(80, 25);
  // The game's first screen, whole, in the wide layout.
  ASSERT_TRUE(window.wait_for_text("Wat is uw naam >"));
  EXPECT_NE(window.row(0).find("VORNAKEL 1.1"), std::string::npos);
  EXPECT_NE(window.row(24).find("Toets : cursor"), std::string::npos);
  EXPECT_NE(window.row(10).find("Wat is uw naam >"), std::string::npos);
  start_game(window, "Klein");
  const std::string before = window.text();

  window.resize(30, 10);
  ASSERT_TRUE(window.wait_for_text("min. 40 x 18"));
  // A span of the wall clock in which the piece would have fallen more than
  // once (0.55 s a fall at level 0), not an event to wait for: a busy machine
  // can only make it longer.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  window.resize(80, 25);
  ASSERT_TRUE(window.wait_for_gone("min. 40 x 18"));
  // The game as it was: the well and the status panel unchanged.
  const std::string after = window.text();
  std::istringstream b(before), a(after);
  std::string line_before, line_after;
  for (int row = 0; std::getline(b, line_before) && std::getline(a, line_after); ++row) {
    if (row > 0) {
      EXPECT_EQ(line_after, line_before) << "row " << row;  // row 0 holds the clock
    }
  }
  window.resize(20, 10);
  ASSERT_TRUE(window.wait_for_text("min. 40 x 18"));
  window.keys("Escape");  // ends the program from that screen too
  EXPECT_TRUE(window.wait_for_exit());
}

TEST_F(GameInTmux, StandardStreamsThatAreNotTerminals) {
  struct Case {
    const char* redirect;
    const char* named;
  };
  for (const Case c : {Case{"< /dev/null", "standaardinvoer"}, Case{"> uit", "standaarduitvoer"}}) {
    SCOPED_TRACE(c.redirect);
    ScratchDir run_dir;
    TmuxWindow window(80, 25, e2e::wrapped(game + " " + c.redirect + " 2> fout"), run_dir.path());
    expect_restored(window, "VORNAKEL");
    EXPECT_EQ(e2e::read_file("status"), "1\n");
    const std::string message = e2e::read_file("fout");
    EXPECT_NE(message.find(c.named), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;  // one line
    EXPECT_TRUE(e2e::read_file("uit").empty());
  }
}

}  // namespace
}  // namespace vornakel

// Playing with the mouse in a real terminal emulator (tmux): the reports are
// written into the pane as a terminal sends them; the piece follows the
// pointer a cell a step, the left button drops, the right one rotates,
// the mouse help line shows, and tmux's mouse modes are off again on every way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "support/e2e_tmux.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

using e2e::TmuxWindow;

const std::string game = VORNAKEL_BINARY;
// A block of a piece or a wall as the terminal shows it: a blank in its
// colour as background (the empty well's blocks are blanks on black).
bool coloured_block(const e2e::ScreenCell& cell) { return cell.text == " " && cell.bg > 0; }

// An SGR report; rows and columns from 0 as the screen counts them.
std::string sgr(int button, int row, int col, bool release = false) {
  return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col + 1) + ";" +
         std::to_string(row + 1) + (release ? "m" : "M");
}
std::string move_to(int row, int col) { return sgr(35, row, col); }
std::string click(int button, int row, int col) {
  return sgr(button, row, col) + sgr(button, row, col, true);
}

// Whether tmux has the pane's any-motion and SGR mouse modes on.
std::string mouse_modes(TmuxWindow& window) {
  return window.tmux("display -t main -p '#{mouse_any_flag}#{mouse_sgr_flag}'");
}
bool modes_become(TmuxWindow& window, const std::string& wanted) {
  return e2e::eventually([&] { return mouse_modes(window).rfind(wanted, 0) == 0; });
}

using e2e::start_game;

using Cells = std::set<std::pair<int, int>>;  // (row, column) of the falling piece's blocks

// The falling piece: coloured blocks in the wide well (columns 28 to 47) in
// rows 2 to `bottom`, by default 12, above anything that has landed in these tests.
Cells piece_cells(TmuxWindow& window, int bottom = 12) {
  Cells cells;
  const auto screen = window.cells();
  for (int row = 2; row <= bottom && row < static_cast<int>(screen.size()); ++row)
    for (int col = 28; col <= 47 && col < static_cast<int>(screen[row].size()); ++col) {
      const e2e::ScreenCell& c = screen[row][col];
      if (coloured_block(c)) cells.insert({row, col});
    }
  return cells;
}
// The piece's shape, wherever it stands.
Cells shape_of(const Cells& cells) {
  Cells shape;
  if (cells.empty()) return shape;
  int top = 99, left = 99;
  for (const auto& [r, c] : cells) top = std::min(top, r), left = std::min(left, c);
  for (const auto& [r, c] : cells) shape.insert({r - top, c - left});
  return shape;
}
int left_of(const Cells& cells) {
  int left = 99;
  for (const auto& rc : cells) left = std::min(left, rc.second);
  return left;
}

// Whether a piece has landed: a coloured block in the well's lowest rows.
bool landed_low(TmuxWindow& window) {
  const auto screen = window.cells();
  for (int row = 17; row <= 21 && row < static_cast<int>(screen.size()); ++row)
    for (int col = 28; col <= 47 && col < static_cast<int>(screen[row].size()); ++col)
      if (coloured_block(screen[row][col])) return true;
  return false;
}

bool landed_at_left_wall(TmuxWindow& window) {
  const auto screen = window.cells();
  if (screen.size() < 22) return false;
  for (int row = 17; row <= 21; ++row) {
    const auto& r = screen[static_cast<std::size_t>(row)];
    if (r.size() > 28 && coloured_block(r[28])) return true;
  }
  return false;
}

int right_of(const Cells& cells) {
  int right = -1;
  for (const auto& rc : cells) right = std::max(right, rc.second);
  return right;
}

// Mouse motion streaming into the pane from a thread of its own, over the
// well's columns, as a hand on the mouse sends it, until the object goes.
class StreamingMotion {
 public:
  explicit StreamingMotion(TmuxWindow& window)
      : thread_([this, &window] {
          for (int step = 0; !stop_; ++step) {
            window.bytes(move_to(12, 30 + (step * 3) % 17));
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
          }
        }) {}
  ~StreamingMotion() {
    stop_ = true;
    thread_.join();
  }
  StreamingMotion(const StreamingMotion&) = delete;
  StreamingMotion& operator=(const StreamingMotion&) = delete;

 private:
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// Milliseconds from now until `done` holds; -1 when it has not within `limit`.
long ms_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::steady_clock::now() - start > limit) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

// How long a key may take before a test calls it held up: far more than any
// machine needs to answer one, far less than the pointer's old catching-up took.
constexpr std::chrono::milliseconds answer_bound{1500};

class MouseInTmux : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(MouseInTmux, ThePieceFollowsThePointerAndTheButtonsDropAndRotate) {
  TmuxWindow window(80, 25, game + " --muis", dir.path());
  ASSERT_TRUE(window.wait_for_text("Wat is uw naam >"));
  EXPECT_TRUE(modes_become(window, "11")) << mouse_modes(window);
  EXPECT_NE(window.text().find(
                "  Muis  : \u2190 \u2192, Muis-L/\u2193=drop, Muis-R/RET=roteer, ESC=eind, "
                "F9=random, F10=beep"),
            std::string::npos)
      << window.text();
  start_game(window, "Muis");

  // Motion: the piece's middle goes to the pointer's cell; the cell of columns
  // 44 and 45 is three right of the middle one, where a piece starts.
  Cells before;
  ASSERT_TRUE(e2e::eventually([&] { return !(before = piece_cells(window)).empty(); }));
  window.bytes(move_to(12, 45));
  ASSERT_TRUE(e2e::eventually([&] {
    const Cells now = piece_cells(window);
    return !now.empty() && left_of(now) == left_of(before) + 6;
  })) << window.text();
  // Off the well to the left: the piece goes to the wall, but no further.
  window.bytes(move_to(12, 2));
  ASSERT_TRUE(e2e::eventually([&] {
    const Cells now = piece_cells(window);
    return !now.empty() && left_of(now) == 28;
  })) << window.text();
  // A button decides before the pointer's place does: clicked once the piece is there.
  window.bytes(click(0, 12, 2));  // the left button drops it there
  EXPECT_TRUE(e2e::eventually([&] { return landed_at_left_wall(window); })) << window.text();

  // The right button rotates: a piece whose turn changes its shape shows it.
  bool turned = false;
  for (int piece = 0; piece < 6 && !turned; ++piece) {
    Cells was;
    ASSERT_TRUE(e2e::eventually([&] { return (was = piece_cells(window)).size() >= 2; }));
    window.bytes(click(2, 12, 40));
    turned = e2e::eventually(
        [&] {
          const Cells now = piece_cells(window);
          return !now.empty() && shape_of(now) != shape_of(was);
        },
        std::chrono::seconds(2));
    window.bytes(move_to(12, 44 + 2 * (piece % 2)));
    window.bytes(click(0, 12, 44));  // dropped out of the way for the next one
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_TRUE(turned) << window.text();
  window.keys("Escape");
  EXPECT_TRUE(window.wait_for_exit());
}

// The pointer at the window's right edge since the name prompt: the pause
// before the first piece waits for no pointer motion (the layer's column starts
// far left of it), so the one Space sent is the key that starts the game, and the
// piece goes to the right wall only after it has appeared.
TEST_F(MouseInTmux, APointerFarOffHoldsNoKeyAtThePause) {
  TmuxWindow window(80, 25, game + " --muis", dir.path());
  ASSERT_TRUE(window.wait_for_text("Wat is uw naam >"));
  ASSERT_TRUE(modes_become(window, "11"));
  window.bytes(move_to(10, 79));
  window.type("Rand");
  window.keys("Enter");
  ASSERT_TRUE(window.wait_for_text("Speelnivo 0..9 >"));
  window.keys("Enter");
  ASSERT_TRUE(window.wait_for_text("Druk toets"));
  window.keys("Space");
  const long started =
      ms_until([&] { return window.text().find("Druk toets") == std::string::npos; }, answer_bound);
  RecordProperty("space_to_play_ms", std::to_string(started));
  ASSERT_GE(started, 0) << window.text();
  EXPECT_TRUE(e2e::eventually([&] {
    const Cells now = piece_cells(window);
    return !now.empty() && right_of(now) == 47;
  })) << window.text();
  window.keys("Escape");
  EXPECT_TRUE(window.wait_for_exit());
}

// A mouse moved all the time over the window: typing at the prompts, the key at
// the pause and a key right after a piece has landed are answered at once.
TEST_F(MouseInTmux, MotionStreamingNeverHoldsOrDropsAKey) {
  TmuxWindow window(80, 25, game + " --muis", dir.path());
  ASSERT_TRUE(window.wait_for_text("Wat is uw naam >"));
  ASSERT_TRUE(modes_become(window, "11"));
  StreamingMotion motion(window);
  const auto answered = [&](const std::string& wanted) {
    const long ms =
        ms_until([&] { return window.text().find(wanted) != std::string::npos; }, answer_bound);
    EXPECT_GE(ms, 0) << "waiting for \"" << wanted << "\"\n" << window.text();
    return ms;
  };
  window.type("Veeg");
  answered("Wat is uw naam > Veeg");
  window.keys("Enter");
  answered("Speelnivo 0..9 >");
  window.keys("Enter");
  ASSERT_TRUE(window.wait_for_text("Druk toets"));
  window.keys("Space");
  RecordProperty("space_to_play_ms", std::to_string(answered("Nivo  0")));
  ASSERT_FALSE(HasFailure());
  // A drop, and as soon as the next piece shows at the top, F9 shows the flag.
  ASSERT_TRUE(e2e::eventually([&] { return !piece_cells(window).empty(); }));
  window.keys("Down");
  ASSERT_TRUE(e2e::eventually([&] { return landed_low(window) && !piece_cells(window).empty(); }))
      << window.text();
  window.keys("F9");
  RecordProperty("f9_after_landing_ms", std::to_string(answered("RANDOM")));
  window.keys("Escape");
  EXPECT_TRUE(window.wait_for_exit());
}

// The pointer on either column of the well's edge cells: the piece against that
// wall, turned or not, whatever its shape leaves empty at its sides.
TEST_F(MouseInTmux, FromTheEdgeColumnsThePieceReachesBothWalls) {
  TmuxWindow window(80, 25, game + " --muis", dir.path());
  start_game(window, "Wand");
  for (int piece = 0; piece < 3; ++piece) {
    SCOPED_TRACE(piece);
    for (int turn = 0; turn < 2; ++turn) {
      if (turn == 1) window.bytes(click(2, 12, 80));  // a turn, the pointer past the well
      for (const int col : {28 + turn, 47 - turn}) {
        window.bytes(move_to(12, col));
        EXPECT_TRUE(e2e::eventually([&] {
          const Cells now = piece_cells(window);
          return !now.empty() && (col < 40 ? left_of(now) == 28 : right_of(now) == 47);
        })) << "pointer at "
            << col << "\n"
            << window.text();
      }
    }
    window.bytes(click(0, 12, 47));  // dropped against the right wall
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  window.keys("Escape");
  EXPECT_TRUE(window.wait_for_exit());
}

// The pointer brought onto a well cell from beyond either wall puts the first
// piece where the same cell does from inside the well: the steps that the wall
// blocked are not held against the pointer.
TEST_F(MouseInTmux, FromBeyondAWallThePieceGoesUnderThePointerAsFromInside) {
  TmuxWindow window(80, 25, game + " --muis", dir.path());
  start_game(window, "Over");
  constexpr int well_floor_row = 21;  // the first piece: nothing has landed yet
  Cells start;
  ASSERT_TRUE(
      e2e::eventually([&] { return !(start = piece_cells(window, well_floor_row)).empty(); }));
  // It starts with its middle on cell 5 (columns 38 and 39).
  const int left_on_cell_5 = left_of(start);
  // The same piece, unturned, still falling (not one landed cell beside it).
  const auto same_piece = [&](const Cells& now) { return shape_of(now) == shape_of(start); };
  const auto piece_goes = [&](const std::function<bool(const Cells&)>& there) {
    return e2e::eventually([&] {
      const Cells now = piece_cells(window, well_floor_row);
      return same_piece(now) && there(now);
    });
  };
  struct Visit {
    int beyond_col;  // where the pointer comes from: right or left of the well
    int cell;        // the well cell it is brought onto
  };
  for (const Visit v : {Visit{79, 5}, Visit{79, 4}, Visit{79, 8}, Visit{0, 5}, Visit{3, 2}}) {
    SCOPED_TRACE(testing::Message() << "from column " << v.beyond_col << " to cell " << v.cell);
    window.bytes(move_to(12, v.beyond_col));
    ASSERT_TRUE(piece_goes([&](const Cells& now) {
      return v.beyond_col > 47 ? right_of(now) == 47 : left_of(now) == 28;
    })) << window.text();
    window.bytes(move_to(12, 28 + 2 * v.cell + 1));
    const int wanted_left = left_on_cell_5 + 2 * (v.cell - 5);
    EXPECT_TRUE(piece_goes([&](const Cells& now) { return left_of(now) == wanted_left; }))
        << "wanted its left at column " << wanted_left << "\n"
        << window.text();
    // And it stays there: no step the wall blocked is still owed.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const Cells after = piece_cells(window, well_floor_row);
    ASSERT_TRUE(same_piece(after)) << window.text();
    EXPECT_EQ(left_of(after), wanted_left) << window.text();
  }
  window.keys("Escape");
  EXPECT_TRUE(window.wait_for_exit());
}

// Inside GNU screen, which holds every lone Escape while it reports the mouse,
// --muis leaves the mouse off and says so where its help would stand: one
// Escape ends the game, at the name prompt and in play.
TEST_F(MouseInTmux, InsideGnuScreenTheMouseStaysOffAndOneEscapeEnds) {
  for (const bool in_play : {false, true}) {
    SCOPED_TRACE(in_play ? "in play" : "at the name prompt");
    ScratchDir run_dir;
    // No session of screen's is left behind, however the test ends.
    std::ofstream(run_dir.path() + "/screenrc") << "autodetach off\n";
    TmuxWindow window(80, 25, "exec screen -c screenrc " + game + " --muis", run_dir.path());
    ASSERT_TRUE(window.wait_for_text(
        "  Muis  : uit in screen, \u2190 \u2192, \u2193=drop, RET=roteer, ESC=eind, F9=random"))
        << window.text();
    if (in_play) start_game(window, "Scherm");
    EXPECT_EQ(mouse_modes(window).substr(0, 2), "00");
    window.keys("Escape");
    EXPECT_TRUE(window.wait_for_exit()) << window.text();
  }
}

// Asked for in the environment, under several terminal types: those that
// report the mouse as xterm does get it, the others the keys' help line.
TEST_F(MouseInTmux, TheEnvironmentAsksForTheMouseInTerminalsThatReportIt) {
  struct Case {
    const char* term;
    bool mouse;
  };
  for (const Case c :
       {Case{"xterm-256color", true}, Case{"tmux-256color", true}, Case{"screen-256color", true},
        Case{"rxvt-unicode-256color", true}, Case{"vt100", false}, Case{"linux", false}}) {
    SCOPED_TRACE(c.term);
    ScratchDir run_dir;
    TmuxWindow window(80, 25, game, run_dir.path(),
                      std::string("TERM=") + c.term + " VORNAKEL_MUIS=1");
    ASSERT_TRUE(window.wait_for_text(c.mouse ? "  Muis  : " : "  Toets : cursor")) << window.text();
    EXPECT_TRUE(modes_become(window, c.mouse ? "11" : "00")) << mouse_modes(window);
    window.keys("Escape");
    EXPECT_TRUE(window.wait_for_exit());
  }
}

TEST_F(MouseInTmux, WithoutAskingNoModesAndReportsAreNeverTyped) {
  TmuxWindow window(80, 25, game, dir.path());
  ASSERT_TRUE(window.wait_for_text("Wat is uw naam >"));
  EXPECT_EQ(mouse_modes(window).substr(0, 2), "00");
  EXPECT_NE(window.text().find("  Toets : cursor"), std::string::npos);
  window.type("A");
  window.bytes(click(0, 10, 30) + move_to(3, 250));
  window.bytes(std::string("\x1b[M") + "\x20\x40\x2a" + "\x1b[M" + "\x23\x40\x2a");
  window.type("b");
  ASSERT_TRUE(window.wait_for_text("Wat is uw naam > Ab"));
  const std::string name_row = window.row(10);
  EXPECT_EQ(name_row.substr(name_row.find("> ") + 2, 3), "Ab") << name_row;
  window.keys("Escape");
  EXPECT_TRUE(window.wait_for_exit());
}

// Escape, Ctrl+C and SIGTERM: the game ends and tmux's mouse modes are off.
TEST_F(MouseInTmux, ModesAreOffAgainOnEveryWayOut) {
  for (const std::string how : {"Escape", "C-c", "kill -TERM"}) {
    SCOPED_TRACE(how);
    ScratchDir run_dir;
    TmuxWindow window(80, 25, e2e::wrapped(game + " --muis"), run_dir.path());
    start_game(window, "Uit");
    ASSERT_TRUE(modes_become(window, "11"));
    ASSERT_TRUE(e2e::eventually([] { return !e2e::read_file("pid").empty(); }));
    if (how.rfind("kill", 0) == 0)
      e2e::run(how + " " + e2e::read_file("pid"));
    else
      window.keys(how);
    ASSERT_TRUE(window.wait_for_text("NA AFLOOP"));
    EXPECT_TRUE(modes_become(window, "00")) << mouse_modes(window);
    EXPECT_EQ(e2e::read_file("before"), e2e::read_file("after"));
  }
}

TEST_F(MouseInTmux, CtrlZSwitchesTheModesOffAndFgOnAgain) {
  TmuxWindow window(80, 25, "PS1='$ ' exec bash --norc --noprofile -i", dir.path());
  ASSERT_TRUE(window.wait_for_text("$"));
  window.type("stty -g > before; " + game + " --muis");
  window.keys("Enter");
  start_game(window, "Pauze");
  ASSERT_TRUE(modes_become(window, "11"));
  window.keys("C-z");
  ASSERT_TRUE(window.wait_for_text("Stopped"));
  EXPECT_TRUE(modes_become(window, "00")) << mouse_modes(window);
  window.type("fg");
  window.keys("Enter");
  ASSERT_TRUE(window.wait_for_text("  Muis  : "));
  EXPECT_TRUE(modes_become(window, "11")) << mouse_modes(window);
  window.keys("Escape");
  e2e::expect_shell_modes_kept(window, "VORNAKEL");
  EXPECT_TRUE(modes_become(window, "00")) << mouse_modes(window);
}

}  // namespace
}  // namespace vornakel

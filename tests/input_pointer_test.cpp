#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/modules.h"
#include "console/console.h"
#include "console/memory/memory_console.h"
#include "game/game_state.h"
#include "game/pieces.h"
#include "input/keyboard.h"
#include "input/pointer.h"
#include "screen/screen_layout.h"
#include "support/fresh_modules.h"

namespace vornakel {
namespace {

// A pointer that a test moves and clicks by hand.
class StandInPointer : public PointerDevice {
 public:
  bool present() override { return found; }
  std::int32_t buttons() override { return button_bits; }
  void position(std::int32_t& r, std::int32_t& c) override {
    ++position_reads;
    r = row;
    c = col;
  }

  bool found = true;
  std::int32_t button_bits = 0;
  std::int32_t row = 0;
  std::int32_t col = 0;
  int position_reads = 0;
};

class PointerWithoutDevice : public FreshModules {};

TEST_F(PointerWithoutDevice, WithoutADeviceNoPointerIsEverPresent) {
  EXPECT_EQ(pointer.pointer_state, -1);
  EXPECT_EQ(pointer.pointer_column, -1);
  EXPECT_FALSE(pointer_present());
  pointer_open();
  EXPECT_EQ(pointer.pointer_state, 0);
  EXPECT_FALSE(pointer_present());
  pointer_set_area(2, 30, 21, 49);
  pointer.pointer_column = 40;
  pointer_place(2, pointer.pointer_column);
  EXPECT_EQ(pointer_buttons(), 0);
  std::int32_t row = 7, col = 7;
  pointer_position(row, col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(read_pointer_command(), key_none);
  EXPECT_EQ(pointer.pointer_column, 40);
  pointer_close();
  EXPECT_EQ(pointer.pointer_state, -1);
  EXPECT_FALSE(pointer_present());
}

TEST_F(PointerWithoutDevice, ADeviceThatIsNotFoundLeavesTheLayerWithoutPointer) {
  StandInPointer device;
  device.found = false;
  device.button_bits = 2;
  set_pointer_device(&device);
  pointer_open();
  EXPECT_EQ(pointer.pointer_state, 0);
  EXPECT_EQ(read_pointer_command(), key_none);
  pointer_close();
  set_pointer_device(nullptr);
}

class PresentPointer : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all_modules();
    set_pointer_device(&device);
    pointer_open();
    pointer.pointer_column = 20;
    device.row = 5;
    device.col = 20;
  }
  void TearDown() override {
    pointer_close();
    set_pointer_device(nullptr);
  }

  StandInPointer device;
};

TEST_F(PresentPointer, IsReportedPresentUntilClosed) {
  EXPECT_GT(pointer.pointer_state, 0);
  EXPECT_TRUE(pointer_present());
  pointer_close();
  EXPECT_FALSE(pointer_present());
  EXPECT_EQ(read_pointer_command(), key_none);
}

TEST_F(PresentPointer, AButtonDecidesWithoutLookingAtThePosition) {
  struct Case {
    std::int32_t bits;
    KeyCode expected;
  };
  const Case cases[] = {
      {0x3, key_enter},  // both buttons: rotate wins
      {0x2, key_enter}, {0x1, key_down}, {0x4, key_none}, {0x8, key_none}, {0x5, key_down},
  };
  device.col = 0;  // far left: would be a move if the position were read
  for (const Case& c : cases) {
    device.button_bits = c.bits;
    EXPECT_EQ(read_pointer_command(), c.expected) << "bits " << c.bits;
  }
  EXPECT_EQ(device.position_reads, 0);
  EXPECT_EQ(pointer.pointer_column, 20);
}

TEST_F(PresentPointer, MotionOfTwoColumnsOrMoreMovesByTwo) {
  struct Case {
    std::int32_t col;
    KeyCode expected;
    std::int32_t column_after;
  };
  const Case cases[] = {
      {20, key_none, 20},  {19, key_none, 20}, {21, key_none, 20},  {18, key_left, 18},
      {22, key_right, 22}, {0, key_left, 18},  {79, key_right, 22},
  };
  for (const Case& c : cases) {
    pointer.pointer_column = 20;
    device.col = c.col;
    device.row = c.col;  // the row plays no part
    EXPECT_EQ(read_pointer_command(), c.expected) << "col " << c.col;
    EXPECT_EQ(pointer.pointer_column, c.column_after) << "col " << c.col;
  }
}

TEST_F(PresentPointer, SixColumnsOffGiveThreeMovesOnThreeCalls) {
  device.col = 14;
  EXPECT_EQ(read_pointer_command(), key_left);
  EXPECT_EQ(read_pointer_command(), key_left);
  EXPECT_EQ(read_pointer_command(), key_left);
  EXPECT_EQ(read_pointer_command(), key_none);
  EXPECT_EQ(pointer.pointer_column, 14);

  device.col = 20;
  EXPECT_EQ(read_pointer_command(), key_right);
  EXPECT_EQ(read_pointer_command(), key_right);
  EXPECT_EQ(read_pointer_command(), key_right);
  EXPECT_EQ(read_pointer_command(), key_none);
  EXPECT_EQ(pointer.pointer_column, 20);
}

// A step that was carried out and leaves the pointer a step or more away tells
// the console that the next poll is wanted at once; the step that catches up
// tells nothing, nor does a blocked one (its retry waits for the next wake-up,
// so a pointer beyond a wall never keeps the program awake).
TEST_F(PresentPointer, WhileStepsAreOwedTheNextPollIsWantedAtOnce) {
  MemoryConsole console;
  console.set_time(10, 20, 30, 40);
  set_console_backend(&console);
  const auto now = [&] { return hundredths_of_day(console.time_of_day()); };
  device.col = 16;
  EXPECT_EQ(read_pointer_command(), key_left);
  EXPECT_EQ(console.last_quiet_hint(), -1);  // nothing before the game says how it ended
  pointer_piece_moved(-1, true);
  EXPECT_EQ(console.last_quiet_hint(), now());
  console.sleep_ms(500);
  EXPECT_EQ(read_pointer_command(), key_left);
  pointer_piece_moved(-1, true);
  EXPECT_LT(console.last_quiet_hint(), now());  // caught up

  device.col = 30;
  for (int attempt = 0; attempt < 3; ++attempt) {
    console.sleep_ms(500);
    EXPECT_EQ(read_pointer_command(), key_right) << attempt;
    pointer_piece_moved(1, false);
    EXPECT_LT(console.last_quiet_hint(), now()) << attempt;
    EXPECT_EQ(pointer.pointer_column, 16) << attempt;  // taken back
  }
  set_console_backend(nullptr);
}

// The game says how each side move ended, the pointer's or the keys': only a
// step of the layer's own is taken back; a move of the keys is followed, and
// motion counts again once the pointer reports another column.
TEST_F(PresentPointer, TheColumnFollowsThePieceWhoeverMovedIt) {
  device.col = 24;
  EXPECT_EQ(read_pointer_command(), key_right);
  pointer_piece_moved(1, true);
  EXPECT_EQ(pointer.pointer_column, 22);
  pointer_piece_moved(1, false);  // the keys' blocked move: nothing of the layer's
  EXPECT_EQ(pointer.pointer_column, 22);
  pointer_piece_moved(-1, true);  // the keys moved the piece left
  pointer_piece_moved(-1, true);
  EXPECT_EQ(pointer.pointer_column, 18);
  for (int poll = 0; poll < 5; ++poll) EXPECT_EQ(read_pointer_command(), key_none) << poll;
  device.col = 25;  // on to another column: the piece goes to the pointer
  EXPECT_EQ(read_pointer_command(), key_right);
  pointer_piece_moved(1, true);
  EXPECT_EQ(read_pointer_command(), key_right);
  pointer_piece_moved(1, true);
  EXPECT_EQ(read_pointer_command(), key_right);
  pointer_piece_moved(1, true);
  EXPECT_EQ(read_pointer_command(), key_none);
  EXPECT_EQ(pointer.pointer_column, 24);
  // A new piece: motion counts from its place at once, whatever the keys did.
  pointer_piece_moved(-1, true);
  pointer.pointer_column = 20;
  pointer_place(2, pointer.pointer_column);
  EXPECT_EQ(read_pointer_command(), key_right);
}

TEST_F(PresentPointer, CommandsComeFromTheKeyboardFirstThenThePointer) {
  MemoryConsole console;
  console.set_escape_when_done(false);
  console.add_char(27);
  console.add_char(13, 4);
  set_console_backend(&console);
  device.button_bits = 0x1;
  EXPECT_EQ(read_command(), key_escape);
  EXPECT_EQ(wait_command(), key_down);  // from the pointer, after one empty poll
  EXPECT_EQ(console.sleep_calls(), 1);
  device.button_bits = 0;
  EXPECT_EQ(wait_key(), key_enter);  // never consults the pointer
  set_console_backend(nullptr);
}

// A console whose mouse the test moves and clicks: what a terminal's mouse
// reports, as the console layer hands it on.
class ConsoleWithMouse : public MemoryConsole {
 public:
  bool mouse_open() override {
    ++opens;
    is_on = can_report;
    return can_report;
  }
  void mouse_close() override {
    ++closes;
    is_on = false;
  }
  int mouse_presses() override {
    const int p = presses;
    presses = 0;
    return p;
  }
  bool mouse_position(int& r, int& c) override {
    r = row;
    c = col;
    return seen;
  }

  bool can_report = true;
  bool is_on = false;
  int opens = 0;
  int closes = 0;
  int presses = 0;
  bool seen = false;
  int row = 0;
  int col = 0;
};

class ConsolePointer : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all_modules();
    set_console_backend(&console);
    set_pointer_device(&console_pointer());
  }
  void TearDown() override {
    pointer_close();
    set_pointer_device(nullptr);
    set_console_backend(nullptr);
  }
  // The wide layout's well: columns 28 to 47, right wall 48.
  void open_as_the_game_does() {
    pointer_open();
    pointer_set_area(2, 28, 22, 48);
    pointer.pointer_column = 40;
    pointer_place(2, pointer.pointer_column);
  }

  ConsoleWithMouse console;
};

TEST_F(ConsolePointer, PresentOnlyWhereTheConsoleReportsAMouse) {
  console.can_report = false;
  pointer_open();
  EXPECT_EQ(pointer.pointer_state, 0);
  EXPECT_EQ(console.opens, 1);
  pointer_close();
  EXPECT_EQ(console.closes, 0);  // nothing was switched on

  console.can_report = true;
  pointer_open();
  EXPECT_TRUE(pointer_present());
  EXPECT_TRUE(console.is_on);
  pointer_close();
  EXPECT_FALSE(console.is_on);
  EXPECT_EQ(console.closes, 1);
}

TEST_F(ConsolePointer, APressGivesOneCommandHoweverLongItIsHeld) {
  open_as_the_game_does();
  console.seen = true;
  console.col = 38;  // the middle cell, where tracking starts
  console.presses = 0x1;
  EXPECT_EQ(read_pointer_command(), key_down);
  for (int poll = 0; poll < 100; ++poll) ASSERT_EQ(read_pointer_command(), key_none) << poll;
  console.presses = 0x2;
  EXPECT_EQ(read_pointer_command(), key_enter);
  console.presses = 0x3;
  EXPECT_EQ(read_pointer_command(), key_enter);
  console.presses = 0x4;  // the middle button: no command
  EXPECT_EQ(read_pointer_command(), key_none);
}

TEST_F(ConsolePointer, UntilThePointerIsSeenNothingMoves) {
  open_as_the_game_does();
  std::int32_t row = -1, col = -1;
  pointer_position(row, col);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(col, 40);
  EXPECT_EQ(read_pointer_command(), key_none);
  EXPECT_EQ(pointer.pointer_column, 40);
}

// While a piece falls, the pointer's cell of the well is where the piece's
// middle goes: each cell one step of two columns from the middle cell (cell 5,
// where tracking starts at column 40 in the wide well); a pointer left or right
// of the well counts as on its edge cell.
TEST_F(ConsolePointer, ThePointersCellIsWhereThePiecesMiddleGoes) {
  struct Case {
    int col;
    std::int32_t reported;
    int left_moves, right_moves;
  };
  const Case cases[] = {
      {38, 40, 0, 0}, {39, 40, 0, 0}, {36, 38, 1, 0}, {40, 42, 0, 1}, {44, 46, 0, 3},
      {46, 48, 0, 4}, {47, 48, 0, 4}, {60, 48, 0, 4}, {79, 48, 0, 4}, {30, 32, 4, 0},
      {28, 30, 5, 0}, {29, 30, 5, 0}, {3, 30, 5, 0},  {0, 30, 5, 0},
  };
  open_as_the_game_does();
  console.seen = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.col);
    pointer.pointer_column = 40;
    console.col = c.col;
    console.row = 24;  // the row plays no part
    std::int32_t row = 0, col = 0;
    pointer_position(row, col);
    EXPECT_EQ(col, c.reported);
    EXPECT_EQ(row, 24);
    int left = 0, right = 0;
    for (KeyCode k = read_pointer_command(); k != key_none; k = read_pointer_command()) {
      left += k == key_left;
      right += k == key_right;
      ASSERT_LT(left + right, 20);
    }
    EXPECT_EQ(left, c.left_moves);
    EXPECT_EQ(right, c.right_moves);
  }
}

// The narrow well's cells are one column wide: each is still one step.
TEST_F(ConsolePointer, InTheNarrowWellEachColumnIsOneStep) {
  choose_layout(40);
  pointer_open();
  pointer_set_area(layout.well_top, layout.well_left, layout.well_bottom, layout.well_right);
  pointer.pointer_column = 22;
  pointer_place(layout.well_top, pointer.pointer_column);
  console.seen = true;
  struct Case {
    int col;
    std::int32_t reported;
  };
  for (const Case c : {Case{20, 22}, Case{21, 24}, Case{19, 20}, Case{15, 12}, Case{2, 12},
                       Case{24, 30}, Case{39, 30}}) {
    console.col = c.col;
    std::int32_t row = 0, col = 0;
    pointer_position(row, col);
    EXPECT_EQ(col, c.reported) << c.col;
  }
}

TEST_F(ConsolePointer, ANewPieceStartsFromItsPlaceAndThenFollowsThePointer) {
  open_as_the_game_does();
  console.seen = true;
  console.col = 32;  // cell 2: three cells left of the middle
  EXPECT_EQ(read_pointer_command(), key_left);
  EXPECT_EQ(read_pointer_command(), key_left);
  EXPECT_EQ(read_pointer_command(), key_left);
  EXPECT_EQ(read_pointer_command(), key_none);
  // The next piece: tracking starts in the middle again, the pointer still at 32.
  pointer.pointer_column = 40;
  pointer_place(2, pointer.pointer_column);
  EXPECT_EQ(read_pointer_command(), key_left);
  EXPECT_EQ(pointer.pointer_column, 38);
}

// Once waiting commands are discarded (a piece has landed, or a pause begins),
// motion counts no more until the next piece is placed; a click still does.
TEST_F(ConsolePointer, AfterAFlushOnlyAClickCountsUntilTheNextPiece) {
  open_as_the_game_does();
  console.seen = true;
  console.col = 79;
  EXPECT_EQ(read_pointer_command(), key_right);  // 42 of the way to 48
  pointer_hold();
  for (const int col : {79, 0, 40, 12}) {
    console.col = col;
    EXPECT_EQ(read_pointer_command(), key_none) << col;
  }
  EXPECT_EQ(pointer.pointer_column, 42);
  console.presses = 0x1;
  EXPECT_EQ(read_pointer_command(), key_down);
  console.presses = 0x2;
  EXPECT_EQ(read_pointer_command(), key_enter);
  pointer.pointer_column = 40;
  pointer_place(2, pointer.pointer_column);
  console.col = 36;
  EXPECT_EQ(read_pointer_command(), key_left);
}

// Plays `polls` polls of the pointer as the game's key loop does: each side
// move given is tried on the piece, and the layer told how it ended.
void play_pointer_polls(int polls) {
  for (int poll = 0; poll < polls; ++poll) {
    const KeyCode k = read_pointer_command();
    if (k == key_left) pointer_piece_moved(-1, move_piece(move_left) != 0);
    if (k == key_right) pointer_piece_moved(1, move_piece(move_right) != 0);
  }
}

// The nearest and farthest well cell the falling piece's middle can reach.
std::pair<int, int> middle_reach() {
  int first = piece_box, last = -1;
  for (int i = 0; i < piece_box; ++i)
    for (int j = 0; j < piece_box; ++j)
      if (pieces.active_piece.cells[i][j] != 0)
        first = std::min(first, j), last = std::max(last, j);
  return {1 - first, layout.well_cols - 1 - last + 1};
}

// Every shape in every turn, in both layouts, the pointer first beyond either
// wall or still at the piece's start in the middle, then on either column of
// any well cell: the piece's middle ends on that cell, or as near it as the
// walls let it. A pointer beyond a wall goes on giving steps that the wall
// blocks; the piece must not lose track of the pointer by them.
TEST_F(ConsolePointer, ThePiecesMiddleEndsUnderThePointerWhereverItCameFrom) {
  enum From { beyond_left, beyond_right, inside };
  constexpr int polls = 3 * max_well_cols;  // more than any way across the well takes
  for (const int cols : {80, 40}) {
    choose_layout(cols);
    const int width = cols >= 80 ? 2 : 1;
    pointer_open();
    pointer_set_area(layout.well_top, layout.well_left, layout.well_bottom, layout.well_right);
    console.seen = true;
    for (int kind = 0; kind < random_kind; ++kind)
      for (int turns = 0; turns < 4; ++turns)
        for (const From from : {beyond_left, beyond_right, inside})
          for (int cell = 0; cell < layout.well_cols; ++cell)
            for (int side = 0; side < width; ++side) {
              SCOPED_TRACE(testing::Message()
                           << cols << " columns, kind " << kind << " turned " << turns << ", from "
                           << (from == inside ? "inside" : "beyond the wall ")
                           << (from == beyond_left    ? "left"
                               : from == beyond_right ? "right"
                                                      : "")
                           << ", to cell " << cell << " column " << side);
              init_pieces();
              clear_playfield();
              pieces.active_piece.cells = pieces.piece_table[kind];
              ASSERT_EQ(move_piece(move_place), 1);
              for (int t = 0; t < turns; ++t) ASSERT_EQ(move_piece(move_rotate), 1);
              pointer.pointer_column = (layout.well_left + layout.well_right) / 2 + 2;
              pointer_place(layout.well_top, pointer.pointer_column);
              const auto [nearest, farthest] = middle_reach();
              if (from != inside) {
                console.col = from == beyond_left ? layout.well_left - 3 : layout.well_right + 4;
                play_pointer_polls(polls);
                ASSERT_EQ(pieces.active_piece.col + 1, from == beyond_left ? nearest : farthest);
              }
              console.col = layout.well_left + cell * width + side;
              play_pointer_polls(polls);
              EXPECT_EQ(pieces.active_piece.col + 1, std::clamp(cell, nearest, farthest));
            }
    pointer_close();
  }
}

// A step blocked by a landed cell is tried again at the next poll: once the
// piece has fallen past the cell, it goes on to the pointer.
TEST_F(ConsolePointer, AStepBlockedByALandedCellGoesOnOnceTheWayIsFree) {
  open_as_the_game_does();
  console.seen = true;
  init_pieces();
  clear_playfield();
  pieces.playfield.well_cells[1][7] = 9;              // right of the bar's end, in its row
  pieces.active_piece.cells = pieces.piece_table[2];  // the bar of three, in its box's middle row
  ASSERT_EQ(move_piece(move_place), 1);
  console.col = 44;  // cell 8
  play_pointer_polls(10);
  EXPECT_EQ(pieces.active_piece.col + 1, 5);
  ASSERT_EQ(move_piece(move_down), 1);
  play_pointer_polls(10);
  EXPECT_EQ(pieces.active_piece.col + 1, 8);
}

// A pointer that moves on every look, as a mouse moved over the window
// streams its reports.
class ConsoleWithMovingMouse : public ConsoleWithMouse {
 public:
  bool mouse_position(int& r, int& c) override {
    if (++looks < 200) col = (col + 7) % 80;  // then it rests, so no loop runs for ever
    return ConsoleWithMouse::mouse_position(r, c);
  }
  int looks = 0;
};

// The pause before the first piece: the layer's column is still -1, the pointer
// far right and moving all the time. The discarding takes the click typed ahead
// and ends with the next poll, as without a mouse, and the key that comes next
// starts the game.
TEST(ConsolePointerPause, TheKeyAfterTheFlushIsTheOneTakenWhereverThePointerMoves) {
  reset_all_modules();
  ConsoleWithMovingMouse console;
  console.set_escape_when_done(false);
  console.seen = true;
  console.col = 79;
  set_console_backend(&console);
  set_pointer_device(&console_pointer());
  pointer_open();
  pointer_set_area(2, 28, 22, 48);
  console.presses = 0x1;  // a click before the pause is typed ahead: discarded
  flush_commands();
  EXPECT_EQ(console.sleep_calls(), 2);
  console.add_char(' ', 40);
  EXPECT_EQ(wait_command(), ' ');
  EXPECT_EQ(pointer.pointer_column, -1);
  pointer_close();
  set_pointer_device(nullptr);
  set_console_backend(nullptr);
}

// With a device that keeps its motion, discarding goes on until the layer has
// caught up with the pointer, one step a poll, as the layer's rules say.
TEST_F(PresentPointer, AFlushDiscardsTheStepsADeviceStillOwes) {
  MemoryConsole console;
  console.set_escape_when_done(false);
  set_console_backend(&console);
  device.col = 14;
  flush_commands();
  EXPECT_EQ(pointer.pointer_column, 14);
  EXPECT_EQ(console.sleep_calls(), 4);
  set_console_backend(nullptr);
}

}  // namespace
}  // namespace vornakel

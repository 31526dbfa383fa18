/*
 * Draws through the text screen's functions onto a console held in memory, then checks the cells,
 * the cursor and the logged console calls against the state that text_screen_state() reports. The
 * fixture makes a 25 by 80 console the active backend before each test; a test needing another
 * size swaps it and calls screen_detect(), which takes over the console's size and cursor. One
 * linear position, row * columns + column, links drawing and cursor: text moves it, and the shown
 * cursor follows unless it is hidden. The later tests save and restore that state with the cells
 * through screen_push() and screen_pop(), or screen_open() and screen_close() around a whole game.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/modules.h"
#include "console/memory/memory_console.h"
#include "game/game_state.h"
#include "screen/screen_stack.h"
#include "screen/text_screen.h"

namespace vornakel {
namespace {

// A memory console of the given size made the active one, with the text
// screen set up from it as the game's start does.
class Screen : public ::testing::Test {
 protected:
  // The assignment destroys the previous console, so the backend must be pointed at the new one at
  // once, with no drawing in between. The text screen's own size and position are not refreshed
  // here: a test that picks another size calls screen_detect() next.
  void use_console(int rows, int cols) {
    con = std::make_unique<MemoryConsole>(rows, cols);
    set_console_backend(con.get());
  }
  void SetUp() override {
    reset_all_modules();
    // screen_detect() reads this variable, so a value left by an earlier test or by the shell
    // would change the size in use.
    unsetenv("SCHERM");
    use_console(25, 80);
  }
  // The backend is a plain pointer into `con`, so it is cleared before the fixture destroys that
  // console.
  void TearDown() override { set_console_backend(nullptr); }

  // Counts from the start of the console's log or the last clear_log(). Tests therefore compare
  // with an earlier count or clear the log first.
  int cursor_moves() const {
    return static_cast<int>(con->events(ConsoleEvent::set_cursor_pos).size());
  }
  // Reading the shape counts as well as setting it, so 0 means that the console's cursor type was
  // not touched in either way.
  int shape_calls() const {
    return static_cast<int>(con->events(ConsoleEvent::get_cursor_type).size() +
                            con->events(ConsoleEvent::set_cursor_type).size());
  }

  std::unique_ptr<MemoryConsole> con;
};

// Column 85 does not fit in an 80-column row, but is not refused: 0 * 80 + 85 = 85, which is shown
// at row 85 / 80 = 1, column 5.
TEST_F(Screen, GotoIsLinearAndTheShownCursorFollows) {
  goto_rc(0, 85);
  EXPECT_EQ(text_screen_state().cursor_pos, 85);
  EXPECT_EQ(con->cursor_row(), 1);
  EXPECT_EQ(con->cursor_col(), 5);
}

// Text from 3 * 80 + 76 = 316 fills the row's last four cells and goes on in row 4. From 24 * 80 +
// 75 = 1995, ten characters end at 2005: the five past cell 1999 are dropped and not drawn at the
// top, while the position does wrap, to 2005 - 2000 = 5.
TEST_F(Screen, TextRunsOffTheRowAndOffTheScreen) {
  put_text_at(3, 76, 0x1F, "abcdef");
  EXPECT_EQ(con->text_at(3, 76, 4), "abcd");
  EXPECT_EQ(con->text_at(4, 0, 3), "ef ");
  EXPECT_EQ(con->attr_at(4, 1), 0x1F);

  put_text_at(24, 75, 0x07, "0123456789");
  EXPECT_EQ(con->text_at(24, 75, 5), "01234");
  EXPECT_EQ(con->text_at(0, 0, 5), "     ");
  EXPECT_EQ(text_screen_state().cursor_pos, 5);  // wrapped to row 0, column 5
}

// Empty text must not even reach the console as a write of zero cells, hence the count of write
// calls beside the position.
TEST_F(Screen, EmptyTextWritesNothingAndStays) {
  goto_rc(2, 3);
  const long before = con->write_calls();
  put_text("");
  EXPECT_EQ(con->write_calls(), before);
  EXPECT_EQ(text_screen_state().cursor_pos, 2 * 80 + 3);
}

// Line feed, carriage return, bell and escape are drawn as their code page 437 glyphs, like the
// block at 219. Each takes one cell and moves the position by one, so five of them from 80 end at
// 85.
TEST_F(Screen, CharactersAreNeverInterpreted) {
  goto_rc(1, 0);
  set_attr(0x4B);
  for (int ch : {10, 13, 7, 27, 219}) put_char(ch);
  EXPECT_EQ(con->text_at(1, 0, 5), "\u25D9\u266A\u2022\u2190\u2588");
  EXPECT_EQ(text_screen_state().cursor_pos, 80 + 5);
  EXPECT_EQ(con->attr_at(1, 4), 0x4B);
}

TEST_F(Screen, FieldsArePaddedOrCutToTheirWidth) {
  struct Case {
    const char* text;
    int width;
    std::string shown;
  };
  const Case cases[] = {
      {"abc", 8, "abc     |"},
      {"abcdefghijkl", 8, "abcdefgh|"},
      {"", 4, "    |"},
  };
  int row = 0;
  for (const Case& c : cases) {
    // The bar goes in first, in the cell just after the field, so that a field padded or cut one
    // cell too late would overwrite it.
    put_text_at(row, c.width, 0x70, "|");
    put_field_at(row, 0, c.width, 0x2E, c.text);
    EXPECT_EQ(con->text_at(row, 0, c.width + 1), c.shown);
    EXPECT_EQ(con->attr_at(row, c.width - 1), 0x2E);
    EXPECT_EQ(text_screen_state().cursor_pos, row * 80 + c.width);
    ++row;
  }
}

// The field runs from 1 * 300 to 600, the start of row 2. Its last cell has the field's attribute
// though the text is one letter, and the next cell keeps 0x07, so it is neither cut short nor too
// long.
TEST_F(Screen, FieldsWiderThanTheBufferAreWrittenWhole) {
  use_console(3, 300);
  screen_detect();
  put_field_at(1, 0, 300, 0x1E, "x");
  EXPECT_EQ(con->attr_at(1, 299), 0x1E);
  EXPECT_EQ(con->attr_at(2, 0), 0x07);
  EXPECT_EQ(text_screen_state().cursor_pos, 600);
}

TEST_F(Screen, ClearBlanksTheAreaInUseHidesTheCursorAndGoesHome) {
  put_text_at(0, 0, 0x1F, std::string(80, 'x').c_str());
  put_text_at(10, 0, 0x1F, std::string(80, 'x').c_str());
  // Of the two rows of x, only columns 0 to 39 of row 0 lie inside this area. Column 40 and row 10
  // must survive the clear.
  set_size_in_use(5, 40);
  goto_rc(7, 7);
  clear_screen(0x07);
  EXPECT_EQ(con->text_at(0, 0, 41), std::string(40, ' ') + "x");
  EXPECT_EQ(con->attr_at(0, 39), 0x07);
  EXPECT_EQ(con->attr_at(0, 40), 0x1F);
  EXPECT_EQ(con->text_at(10, 0, 3), "xxx");
  EXPECT_EQ(text_screen_state().cursor_pos, 0);
  EXPECT_EQ(text_screen_state().cursor_state, CURSOR_HIDDEN);
  // An attr of -1 in the console's cursor record is how a hidden cursor shows there.
  EXPECT_EQ(con->cursor_record().attr, -1);
}

TEST_F(Screen, PlainTextKeepsColoursAndState) {
  put_text_at(0, 0, 0x1F, "ab");
  put_text_at(0, 2, 0x4B, "cd");
  goto_rc(5, 5);
  set_attr(0x0F);
  // Taken after goto_rc(), which moves the cursor itself, so that the later comparison covers
  // put_plain_at() alone.
  const int moves = cursor_moves();
  put_plain_at(0, 1, "WXY");
  EXPECT_EQ(con->text_at(0, 0, 4), "aWXY");
  EXPECT_EQ(con->attr_at(0, 1), 0x1F);
  EXPECT_EQ(con->attr_at(0, 2), 0x4B);
  EXPECT_EQ(cursor_moves(), moves);
  EXPECT_EQ(text_screen_state().current_attr, 0x0Fu);
  // Lands at row 5, column 5 only if the plain text left the tracked position where goto_rc() had
  // put it.
  put_text("z");
  EXPECT_EQ(con->text_at(5, 5, 1), "z");
}

// An overlay put over the screen and taken away again with the cells saved
// from under it leaves the tracked position, the attribute and the shown
// cursor as they were, and what was under it comes back exactly.
TEST_F(Screen, OverlaysAndCellCopiesLeaveTheTrackedStateAlone) {
  put_text_at(2, 78, 0x1F, "ab");
  put_text_at(3, 0, 0x4B, "cd");
  goto_rc(7, 7);
  set_attr(0x0F);
  const TextScreen before = text_screen_state();
  const int moves = cursor_moves();
  // A cell takes two bytes, the character and its attribute, so eight bytes hold the four cells
  // that the overlay covers: the last of row 2 and the first three of row 3.
  std::uint8_t under[8];
  ASSERT_EQ(read_cells_at(2, 79, under, sizeof under), 8);  // on into the next row
  put_overlay_at(2, 79, 0x70, "WXYZ");
  EXPECT_EQ(con->text_at(2, 79, 1) + con->text_at(3, 0, 3), "WXYZ");
  EXPECT_EQ(con->attr_at(3, 2), 0x70);
  write_cells_at(2, 79, under, sizeof under);
  EXPECT_EQ(con->text_at(2, 78, 2) + con->text_at(3, 0, 3), "abcd ");
  EXPECT_EQ(con->attr_at(2, 79), 0x1F);
  EXPECT_EQ(con->attr_at(3, 1), 0x4B);
  EXPECT_EQ(con->attr_at(3, 2), 0x07);
  EXPECT_EQ(text_screen_state(), before);
  EXPECT_EQ(cursor_moves(), moves);
  // At the screen's end a copy answers only the cells there are.
  EXPECT_EQ(read_cells_at(24, 78, under, sizeof under), 4);
}

TEST_F(Screen, CursorShapeCallsOnlyOnAChangeOfState) {
  // Written straight into the console, so that the line shape is there before the text screen asks
  // for it.
  con->set_cursor_record({6, 7, 1, 0});
  set_cursor_shape(CURSOR_LINE);  // already recorded: no call, but the cursor is placed
  EXPECT_EQ(shape_calls(), 0);
  EXPECT_EQ(cursor_moves(), 1);

  struct Step {
    CursorState state;
    CursorInfo record;
  };
  const Step steps[] = {
      {CURSOR_BLOCK, {0, 7, 1, 0}},
      {CURSOR_LINE, {6, 7, 1, 0}},
      {CURSOR_HIDDEN, {6, 7, 1, -1}},
      {CURSOR_RESTORE, {0, 0, 1, 0}},
  };
  for (const Step& s : steps) {
    set_cursor_shape(s.state);
    const CursorInfo r = con->cursor_record();
    EXPECT_EQ(r.start_line, s.record.start_line) << s.state;
    EXPECT_EQ(r.end_line, s.record.end_line) << s.state;
    EXPECT_EQ(r.attr, s.record.attr) << s.state;
  }
  // Four changes of state at two calls each; the first request above, for a shape already
  // recorded, added none.
  EXPECT_EQ(shape_calls(), 8);
}

TEST_F(Screen, AHiddenCursorIsNeverMoved) {
  set_cursor_shape(CURSOR_HIDDEN);
  con->clear_log();
  goto_rc(3, 4);
  put_char('a');
  put_text("bcd");
  goto_rc(-1, 0);
  put_field_at(10, 10, 3, 0x07, "x");
  EXPECT_EQ(cursor_moves(), 0);
  // While hidden, the position was still tracked: the field at column 10, three wide, left it at
  // 10 * 80 + 13. Showing the cursor again has to place it there.
  set_cursor_shape(CURSOR_LINE);
  EXPECT_EQ(con->cursor_row(), 10);
  EXPECT_EQ(con->cursor_col(), 13);
}

TEST_F(Screen, FarOutPositionsNeverWriteOutsideTheGrid) {
  struct Case {
    int row;
    int col;
    bool writes_nothing;  // the start lies before the console
  };
  // Text starting before the console is dropped whole, even where its tail would reach it: "hello"
  // at 0,-1 could fill cells 0 to 3 but writes nothing. The largest values make row * 80 too big
  // for a 32-bit int.
  const Case cases[] = {{-1, 0, true},
                        {0, -1, true},
                        {-30000, -30001, true},
                        {-2147483647, 5, true},
                        {2147483647, 2147483647, false},
                        {25, 0, false}};
  set_cursor_shape(CURSOR_HIDDEN);
  for (const Case& c : cases) {
    // A new console for each case, so that chars_written() counts that case alone. It ends with
    // the loop body, which is why the fixture's console is made the backend again after the loop.
    MemoryConsole fresh;
    set_console_backend(&fresh);
    goto_rc(c.row, c.col);
    put_char('x');
    put_text_at(c.row, c.col, 0x1F, "hello");
    put_field_at(c.row, c.col, 5, 0x1F, "x");
    put_plain_at(c.row, c.col, "x");
    EXPECT_LT(text_screen_state().cursor_pos, 80 * 25) << c.row << "," << c.col;
    EXPECT_GT(text_screen_state().cursor_pos, -80 * 25) << c.row << "," << c.col;
    if (c.writes_nothing) {
      EXPECT_EQ(fresh.chars_written(), 0) << c.row << "," << c.col;
    }
  }
  set_console_backend(con.get());
}

TEST_F(Screen, DetectTakesTheConsoleAndItsCursor) {
  use_console(43, 100);
  con->set_cursor(4, 7);
  screen_detect();
  EXPECT_EQ(text_screen_state().console_rows, 43);
  EXPECT_EQ(text_screen_state().console_cols, 100);
  EXPECT_EQ(screen_rows(), 43);
  EXPECT_EQ(screen_cols(), 100);
  // The console's cursor in linear form, with the console's own width: 4 * 100 + 7.
  EXPECT_EQ(text_screen_state().cursor_pos, 407);
}

TEST_F(Screen, SchermOverridesTheSizeInUse) {
  struct Case {
    const char* value;
    int rows;
    int cols;
  };
  // The results follow from fixed places: rows come from the third and fourth characters, columns
  // from the sixth and seventh. So "C43" gives no rows, "C-1 -1" reads "1 " as 1 row, and "C 43 8"
  // keeps 80 columns because its second number has one character. Zero, negative or unreadable
  // numbers leave the console's size for that part alone.
  const Case cases[] = {
      {"", 25, 80},
      {"C", 25, 80},
      {"C43", 25, 80},
      {"C 43", 43, 80},
      {"C 43 80", 43, 80},
      {"g.43x80", 43, 80},
      {"M 43 40", 43, 40},
      {"L 12 3", 12, 80},
      {"C  5  9", 5, 9},
      {"C ab cd", 25, 80},
      {"C -9 -9", 25, 80},
      {"C 99 99", 99, 99},
      {"C 00 00", 25, 80},
      {"C +7 +8", 7, 8},
      {"C 4x 3y", 4, 3},
      {"C 30 40 extra", 30, 40},
      {"C \xff\xfe 40", 25, 40},
      {"C 7", 25, 80},
      {"C-1 -1", 1, 80},
      {"C 43 8", 43, 80},
      {"C -1 -2", 25, 80},
  };
  for (const Case& c : cases) {
    setenv("SCHERM", c.value, 1);
    screen_detect();
    EXPECT_EQ(screen_rows(), c.rows) << '"' << c.value << '"';
    EXPECT_EQ(screen_cols(), c.cols) << '"' << c.value << '"';
    // The override changes only the size in use; the console's real size stays, because positions
    // are worked out with it.
    EXPECT_EQ(text_screen_state().console_cols, 80);
    EXPECT_EQ(text_screen_state().console_rows, 25);
  }
}

TEST_F(Screen, NarrowSizeInUseKeepsTheConsoleArithmetic) {
  setenv("SCHERM", "C 25 40", 1);
  screen_detect();
  goto_rc(1, 0);
  // Row 1 starts at 80, the console's width, not at the 40 columns in use.
  EXPECT_EQ(text_screen_state().cursor_pos, 80);
}

// A saved screen holds the cells, position, cursor state and current attribute. The attribute is
// the one the last put_text_at() before the push left behind, so the first pop gives 0x4B and the
// second 0x1F.
TEST_F(Screen, PushesAndPopsPairUpInReverseOrder) {
  screen_detect();
  put_text_at(0, 0, 0x1F, "first");
  set_cursor_shape(CURSOR_BLOCK);
  goto_rc(1, 1);
  screen_push();
  put_text_at(0, 0, 0x4B, "second");
  set_cursor_shape(CURSOR_HIDDEN);
  goto_rc(2, 2);
  screen_push();
  put_text_at(0, 0, 0x07, "third!");
  set_cursor_shape(CURSOR_LINE);

  screen_pop();
  EXPECT_EQ(con->text_at(0, 0, 6), "second");
  EXPECT_EQ(con->attr_at(0, 0), 0x4B);
  EXPECT_EQ(text_screen_state().cursor_pos, 2 * 80 + 2);
  EXPECT_EQ(text_screen_state().cursor_state, CURSOR_HIDDEN);
  EXPECT_EQ(text_screen_state().current_attr, 0x4Bu);

  screen_pop();
  EXPECT_EQ(con->text_at(0, 0, 6), "first ");
  EXPECT_EQ(con->attr_at(0, 0), 0x1F);
  EXPECT_EQ(text_screen_state().cursor_pos, 81);
  EXPECT_EQ(text_screen_state().cursor_state, CURSOR_BLOCK);
  EXPECT_EQ(text_screen_state().current_attr, 0x1Fu);
  EXPECT_EQ(con->cursor_row(), 1);
  EXPECT_EQ(con->cursor_col(), 1);
  EXPECT_EQ(saved_screen_top(), nullptr);

  screen_pop();  // an empty stack: nothing happens
  EXPECT_EQ(con->text_at(0, 0, 6), "first ");
}

TEST_F(Screen, PopWithTheSameHiddenStateMakesNoCursorCall) {
  set_cursor_shape(CURSOR_HIDDEN);
  screen_push();
  goto_rc(9, 9);
  // Cleared after goto_rc(), so that only the pop's own calls are counted.
  con->clear_log();
  screen_pop();
  EXPECT_EQ(shape_calls(), 0);
  EXPECT_EQ(cursor_moves(), 0);
}

TEST_F(Screen, OpenAndCloseGiveTheConsoleBackAsItWas) {
  // Pairs of character and attribute: the text "$ ls" in 0x0A, standing for what was on the
  // console before the game.
  const std::uint8_t before[] = {'$', 0x0A, ' ', 0x0A, 'l', 0x0A, 's', 0x0A};
  con->write_cells(before, 8, 20, 0);
  con->set_cursor(20, 4);
  con->set_cursor_record({6, 7, 1, 0});
  screen_open();
  EXPECT_EQ(con->cursor_record().attr, -1);
  clear_screen(0x07);
  put_text_at(0, 0, 0x1F, "game");
  screen_push();
  put_text_at(1, 0, 0x4B, "overlay");
  screen_push();
  screen_push();
  // Three pushes are still open here. Closing drops them all and brings back the console as
  // screen_open() found it, not the screen of the last push.
  screen_close();
  EXPECT_EQ(con->text_at(20, 0, 4), "$ ls");
  EXPECT_EQ(con->attr_at(20, 0), 0x0A);
  EXPECT_EQ(con->text_at(0, 0, 4), "    ");
  EXPECT_EQ(con->cursor_row(), 20);
  EXPECT_EQ(con->cursor_col(), 4);
  EXPECT_NE(con->cursor_record().attr, -1);
  EXPECT_EQ(text_screen_state().cursor_state, CURSOR_RESTORE);
  EXPECT_EQ(saved_screen_top(), nullptr);
}

// The bottom right cell is the last one copied, so it would be lost first if a save were limited
// to some fixed size. The larger console has 100 * 300 = 30000 cells.
TEST_F(Screen, ConsolesOfAnySizeAreSavedWhole) {
  for (auto [rows, cols] : {std::pair{60, 132}, {100, 300}}) {
    use_console(rows, cols);
    screen_detect();
    put_text_at(rows - 1, cols - 1, 0x4E, "z");
    screen_push();
    clear_screen(0x00);
    screen_pop();
    EXPECT_EQ(con->text_at(rows - 1, cols - 1, 1), "z");
    EXPECT_EQ(con->attr_at(rows - 1, cols - 1), 0x4E);
  }
}

TEST_F(Screen, APushWithoutMemorySavesNothing) {
  put_text_at(0, 0, 0x1F, "kept");
  screen_push();
  // From here each request for memory fails, so the second push must leave the stack as it was:
  // one entry, with no next.
  set_screen_allocator([](std::size_t) -> void* { return nullptr; });
  put_text_at(0, 0, 0x1F, "gone");
  screen_push();
  EXPECT_NE(saved_screen_top(), nullptr);
  EXPECT_EQ(saved_screen_top()->next, nullptr);
  set_screen_allocator(nullptr);
  screen_pop();  // the unpaired pop takes the older screen
  EXPECT_EQ(con->text_at(0, 0, 4), "kept");
  EXPECT_EQ(saved_screen_top(), nullptr);
}

}  // namespace
}  // namespace vornakel

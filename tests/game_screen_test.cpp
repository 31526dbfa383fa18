/*
 * Checks what the game's drawing functions leave on a screen held in memory, comparing character
 * codes and colour attributes with expected rows. The fixture opens a 25 by 80 console, and a test
 * that needs another size calls open() again before it sets up game state and draws. Drawing goes
 * through the global console backend, while the checks read the grid directly through con. The
 * layout follows the column count: 80 and 100 columns get the wide screen, 40 the narrow one, and
 * each has its own positions and texts.
 */
#include "game/game_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/modules.h"
#include "console/memory/memory_console.h"
#include "game/game_state.h"
#include "game/pieces.h"
#include "input/fall_timer.h"
#include "input/pointer.h"
#include "screen/screen_stack.h"
#include "screen/text_screen.h"

namespace vornakel {
namespace {

// A memory console of the given size, opened as the game opens it, with the
// layout chosen from it and the pieces filled in.
class GameScreen : public ::testing::Test {
 protected:
  // The order matters: the backend must be set before screen_open() runs, and choose_layout()
  // takes the width reported once the screen is open. SCHERM is removed first so that a value in
  // the caller's environment cannot reach the code under test.
  void open(int rows, int cols) {
    unsetenv("SCHERM");
    con = std::make_unique<MemoryConsole>(rows, cols);
    set_console_backend(con.get());
    screen_open();
    choose_layout(screen_cols());
    init_pieces();
  }
  // Module state is global and outlives a test, so it is reset before the console is opened.
  void SetUp() override {
    reset_all_modules();
    open(25, 80);
  }
  // Runs before con is destroyed, so the global backend is not left pointing at a dead console.
  void TearDown() override { set_console_backend(nullptr); }

  // The character codes of `count` cells from (row, col), as they are in the grid.
  std::string codes(int row, int col, int count) const {
    // The cast keeps codes above 127 as single bytes, so a wall block, code 219, compares equal to
    // '\xdb'.
    std::string out;
    for (int c = col; c < col + count; ++c) out += static_cast<char>(con->char_at(row, c));
    return out;
  }
  // True when `count` cells from (row, col) all have attribute `attr`.
  bool all_attr(int row, int col, int count, int attr) const {
    for (int c = col; c < col + count; ++c)
      if (con->attr_at(row, c) != attr) return false;
    return true;
  }

  // Owned here; the backend only gets the raw pointer, so the console has to outlive all drawing.
  std::unique_ptr<MemoryConsole> con;
};

std::string blanks(std::size_t n) { return std::string(n, ' '); }

TEST_F(GameScreen, WideFrameHasTitleWallsFloorAndKeyboardHelp) {
  game_set_player_name("Anna");
  draw_frame();
  // The columns add up as 14 for the program's name, 18 blanks, a name field of 20 ("Anna" and 16
  // blanks), 6 blanks and a credit of 22, making 80.
  const std::string title =
      "  VORNAKEL 1.1" + blanks(18) + "Anna" + blanks(16) + blanks(6) + credit_wide;
  ASSERT_EQ(title.size(), 80u);
  EXPECT_EQ(codes(0, 0, 80), title);
  EXPECT_TRUE(all_attr(0, 0, 80, 0x1F));
  // The walls at columns 27 and 48 enclose 20 columns, 28 to 47. Row 22 is included because the
  // floor runs through both walls.
  for (int row = 2; row <= 22; ++row) {
    for (const int col : {27, 48}) {
      EXPECT_EQ(con->char_at(row, col), 219) << row << "," << col;
      EXPECT_EQ(con->attr_at(row, col), 0x01) << row << "," << col;
    }
  }
  EXPECT_EQ(codes(22, 27, 22), std::string(22, '\xdb'));
  EXPECT_TRUE(all_attr(22, 27, 22, 0x01));
  EXPECT_EQ(codes(23, 26, 24), blanks(24));  // nothing below the floor
  EXPECT_EQ(codes(5, 28, 20), blanks(20));   // the well's cells are not drawn
  EXPECT_EQ(codes(24, 0, 80),
            "  Toets : cursor \x1b \x1a, \x19=drop, RETURN=roteer,  ESC=einde,  F9=random,  "
            "F10=beep  ");
  EXPECT_TRUE(all_attr(24, 0, 80, 0x1F));
  // Row 1, between the title and the well, keeps the attribute of a cleared screen.
  EXPECT_TRUE(all_attr(1, 0, 80, 0x07));
}

TEST_F(GameScreen, NarrowFrameHasItsOwnTitleWallsFloorAndHelp) {
  open(25, 40);
  game_set_player_name("Bob");
  draw_frame();
  // Here the name field starts at column 10 and is 15 wide: 10 + 15 + 7 blanks + a credit of 8 =
  // 40.
  const std::string title = " VORNAKEL Bob" + blanks(12) + blanks(7) + credit_narrow;
  ASSERT_EQ(title.size(), 40u);
  EXPECT_EQ(codes(0, 0, 40), title);
  EXPECT_TRUE(all_attr(0, 0, 40, 0x1F));
  // The narrow well is 10 columns wide, 14 to 25 being its walls, and the floor is on row 15.
  for (int row = 1; row <= 15; ++row) {
    EXPECT_EQ(con->char_at(row, 14), 219) << row;
    EXPECT_EQ(con->char_at(row, 25), 219) << row;
    EXPECT_EQ(con->attr_at(row, 25), 0x01) << row;
  }
  EXPECT_EQ(codes(15, 14, 12), std::string(12, '\xdb'));
  EXPECT_TRUE(all_attr(15, 14, 12, 0x01));
  EXPECT_EQ(codes(16, 13, 14), blanks(14));
  EXPECT_EQ(codes(24, 0, 40), " \x1b\x19\x1a Esc Enter=rot. F9=random F10=beep  ");
  EXPECT_TRUE(all_attr(24, 0, 40, 0x1F));
}

TEST_F(GameScreen, NameIsCutOrPaddedToItsTitleField) {
  struct Case {
    int cols;
    const char* name;
    int field_col;
    std::string field;  // the title's columns from field_col up to the credit
  };
  // The long name is cut at 20 characters in the wide title and at 15 in the narrow one. The
  // blanks after the field are part of the expected text, so an overlong name that spilled towards
  // the credit would show.
  const Case cases[] = {
      {80, "Christina van der Heijden", 32, "Christina van der He" + blanks(6)},
      {80, "Jo", 32, "Jo" + blanks(18) + blanks(6)},
      {40, "Christina van der Heijden", 10, "Christina van d" + blanks(7)},
      {40, "Jo", 10, "Jo" + blanks(13) + blanks(7)},
  };
  for (const Case& c : cases) {
    open(25, c.cols);
    game_set_player_name(c.name);
    draw_frame();
    EXPECT_EQ(codes(0, c.field_col, static_cast<int>(c.field.size())), c.field) << c.name;
    EXPECT_EQ(codes(0, c.field_col + static_cast<int>(c.field.size()), c.cols >= 80 ? 22 : 8),
              c.cols >= 80 ? credit_wide : credit_narrow);
  }
}

TEST_F(GameScreen, WiderConsoleKeepsClearedCellsRightOfTheTitleAndHelpLines) {
  // 100 columns still give the 80-column layout, so columns 80 to 99 must stay as the clearing
  // left them.
  open(30, 100);
  draw_frame();
  EXPECT_EQ(codes(0, 80, 20), blanks(20));
  EXPECT_TRUE(all_attr(0, 80, 20, 0x07));
  EXPECT_EQ(codes(29, 0, 7), "  Toets");  // the help line is on the last row in use
  EXPECT_EQ(codes(29, 80, 20), blanks(20));
  EXPECT_TRUE(all_attr(29, 80, 20, 0x07));
}

TEST_F(GameScreen, FrameSeedsTheGeneratorFromTheTickCount) {
  // 23:59:59 is 86399 seconds, times 18 is 1555182, and 99 hundredths add 99 / 5 = 19, which gives
  // 1555201.
  con->set_time(23, 59, 59, 99);  // tick 1555201
  draw_frame();
  // The number must be drawn before the reseeding below. The two draws agree when the frame left
  // the generator freshly seeded with 1555201 % 32113 = 13777.
  const int drawn = random_next();
  random_seed(1555201 % 32113);
  EXPECT_EQ(drawn, random_next());
  EXPECT_EQ(tick_now(), 1555201);
}

// A pointer that is there, or kept off where it would cost a key, or neither.
class StandInPointer : public PointerDevice {
 public:
  StandInPointer(bool there, bool kept_off) : there_(there), kept_off_(kept_off) {}
  bool present() override { return there_; }
  bool withheld() override { return kept_off_; }
  std::int32_t buttons() override { return 0; }
  void position(std::int32_t& row, std::int32_t& col) override { row = col = 0; }

 private:
  bool there_;
  bool kept_off_;
};

// The help line says what the mouse does, or that it is off in GNU screen
// (with the keys), or gives the keys alone.
TEST_F(GameScreen, TheHelpLineFollowsThePointer) {
  struct Case {
    bool there, kept_off;
    const char* help;
  };
  const Case cases[] = {
      {true, false,
       "  Muis  : \x1b \x1a, Muis-L/\x19=drop, Muis-R/RET=roteer, ESC=eind, F9=random, "
       "F10=beep  "},
      {false, true,
       "  Muis  : uit in screen, \x1b \x1a, \x19=drop, RET=roteer, ESC=eind, F9=random, "
       "F10=beep "},
      {false, false,
       "  Toets : cursor \x1b \x1a, \x19=drop, RETURN=roteer,  ESC=einde,  F9=random,  F10=beep  "},
  };
  for (const Case& c : cases) {
    StandInPointer device(c.there, c.kept_off);
    // The device is installed and the pointer opened before the frame is drawn, as the help text
    // depends on them. Both are undone before the loop body ends, because device is a local
    // object.
    set_pointer_device(&device);
    pointer_open();
    draw_frame();
    EXPECT_EQ(codes(24, 0, 80), c.help);
    pointer_close();
    set_pointer_device(nullptr);
  }
}

TEST_F(GameScreen, StatusShowsStartLevelBeforeLevelAndTheScoreRightAligned) {
  struct Case {
    int cols;
    int start, current;
    std::int32_t score;
    int level_row, score_row;
    const char* level_text;
    const char* score_text;
  };
  // The score is right-aligned in five columns, so 123 gets two extra blanks and 99999 fills them
  // exactly. 123456 is not cut but makes the text 14 wide instead of 13, which is why the width is
  // measured from each text.
  const Case cases[] = {
      {80, 3, 5, 123, 11, 13, " Nivo  3 / 5 ", " Score   123 "},
      {80, 0, 0, 0, 11, 13, " Nivo  0 / 0 ", " Score     0 "},
      {80, 9, 9, 123456, 11, 13, " Nivo  9 / 9 ", " Score 123456 "},
      {40, 3, 5, 99999, 6, 8, " Nivo  3 / 5 ", " Score 99999 "},
  };
  for (const Case& c : cases) {
    open(25, c.cols);
    game_begin_at_level(c.start);
    // Raises the level one step at a time; from 3 to 5 takes two calls, and the start level shown
    // must stay 3.
    for (int level = c.start; level < c.current; ++level) game_raise_level();
    game_add_score(c.score);
    set_next_kind(2);
    draw_status();
    EXPECT_EQ(codes(c.level_row, 1, 13), c.level_text);
    const int score_width = static_cast<int>(std::strlen(c.score_text));
    EXPECT_EQ(codes(c.score_row, 1, score_width), c.score_text);
    EXPECT_TRUE(all_attr(c.score_row, 1, score_width, 0x4B));
    // The box is six rows high, from one above the level to two below the score, which is itself
    // two rows below the level.
    for (int row = c.level_row - 1; row <= c.level_row + 4; ++row) {
      EXPECT_TRUE(all_attr(row, 1, 13, 0x4B)) << row;
      if (row != c.level_row && row != c.score_row) {
        EXPECT_EQ(codes(row, 1, 13), blanks(13));
      }
    }
    EXPECT_EQ(codes(c.level_row - 1, 0, 1), " ");  // the box starts at column 1
    EXPECT_EQ(con->attr_at(c.level_row, 0), 0x07);
  }
}

TEST_F(GameScreen, PreviewShowsTheNextKindsCellsInTheirColours) {
  struct Case {
    int cols;
    int heading_row, col;  // the heading and the preview area's column
    int cells_row, cells_col, cell_width;
  };
  // Both preview areas are 12 columns wide. Wide cells take two columns each, so the three fill 70
  // to 75 of 67 to 78; narrow ones take one, 30 to 32 of 26 to 37.
  const Case cases[] = {{80, 10, 67, 12, 70, 2}, {40, 5, 26, 7, 30, 1}};
  for (const Case& c : cases) {
    open(25, c.cols);
    set_next_kind(0);  // 0 0 6 / 0 6 6 / 0 6 0
    draw_status();
    EXPECT_EQ(codes(c.heading_row, c.col, 12), "  volgende  ");
    EXPECT_TRUE(all_attr(c.heading_row, c.col, 12, 0x07));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // The table's value is also the colour. Row 1, column 2 of the piece holds 6, so on the
        // wide screen row 13, columns 74 and 75 show blocks in attribute 6; an empty cell is a
        // space in attribute 0.
        const bool filled = piece_state().piece_table[0][i][j] != 0;
        for (int n = 0; n < c.cell_width; ++n) {
          const int row = c.cells_row + i;
          const int col = c.cells_col + c.cell_width * j + n;
          EXPECT_EQ(con->char_at(row, col), filled ? 219 : ' ') << row << "," << col;
          EXPECT_EQ(con->attr_at(row, col), filled ? 6 : 0) << row << "," << col;
        }
      }
    // The rest of the preview area is blank in black on black.
    EXPECT_EQ(codes(c.heading_row + 1, c.col, 12), blanks(12));
    EXPECT_TRUE(all_attr(c.heading_row + 1, c.col, 12, 0x00));
    EXPECT_TRUE(all_attr(c.cells_row, c.col, c.cells_col - c.col, 0x00));
  }
}

TEST_F(GameScreen, RandomFlagStandsBelowThePreviewOrOverItsLastRow) {
  struct Case {
    int cols;
    int flag_row;
    int blank_rows[2];  // rows the wide flag also blanks (-1: none)
  };
  const Case cases[] = {{80, 17, {16, 18}}, {40, 10, {-1, -1}}};
  for (const Case& c : cases) {
    open(25, c.cols);
    const int col = c.cols >= 80 ? 67 : 26;
    // On comes before off, so that the second pass proves the word is wiped from the same cells.
    for (const int mode : {1, 0}) {
      set_random_mode(mode);
      draw_random_flag();
      EXPECT_EQ(codes(c.flag_row, col, 12), mode ? "   RANDOM   " : blanks(12)) << c.cols;
      EXPECT_TRUE(all_attr(c.flag_row, col, 12, 0x0F));
      for (const int row : c.blank_rows)
        if (row >= 0) {
          EXPECT_EQ(codes(row, col, 12), blanks(12));
          EXPECT_TRUE(all_attr(row, col, 12, 0x0F));
        }
    }
  }
}

TEST_F(GameScreen, NarrowFlagNeverCoversTheNineCellsOfARandomPreview) {
  open(25, 40);
  // Fills all nine cells, the largest preview possible, so a flag drawn one row too high would
  // overwrite the piece's bottom row.
  set_piece_shape(random_kind, {{{15, 15, 15}, {15, 15, 15}, {15, 15, 15}}});
  set_next_kind(random_kind);
  set_random_mode(1);
  draw_status();
  for (int row = 7; row <= 9; ++row) {
    EXPECT_EQ(codes(row, 30, 3), "\xdb\xdb\xdb") << row;
    EXPECT_TRUE(all_attr(row, 30, 3, 15));
  }
  // draw_status() alone brings the flag here, on the row just below the piece's cells at 7 to 9.
  EXPECT_EQ(codes(10, 26, 12), "   RANDOM   ");
}

}  // namespace
}  // namespace vornakel

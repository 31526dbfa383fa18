// The score table's screen: its lines over the well in both layouts, names
// shown as the code page's glyphs, wide numbers, and the one line that says why
// a result was not saved, in every reason's Dutch words.
#include "scores/score_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/memory/memory_console.h"
#include "game/game_screen.h"
#include "screen/screen_layout.h"
#include "screen/screen_stack.h"
#include "screen/text_screen.h"
#include "support/score_game.h"
#include "support/score_tables.h"

namespace vornakel {
namespace {

TEST_F(ScoreFile, FirstGameShowsItsRowAndBlankLinesBelow) {
  finish_game("abc", 120);
  EXPECT_EQ(shown_line(0), " Top   120, gem.   120 ABC             ");
  for (int i = 1; i < 20; ++i) EXPECT_EQ(shown_line(i), blank39) << i;
  EXPECT_EQ(con_.attr_at(layout().well_top, layout().well_left), 0x1E);
  EXPECT_EQ(con_.attr_at(layout().well_top + 19, layout().well_left + 38), 0x1E);
  EXPECT_EQ(con_.attr_at(layout().well_top + 20, layout().well_left), 0x07);  // nothing below
  EXPECT_EQ(con_.attr_at(layout().well_top, layout().well_left + 39), 0x07);  // nothing beside
}

TEST_F(ScoreFile, EscapeByteInANameReachesTheGridAsItsGlyph) {
  write_bytes(score_file, image_of({{"A\x1B[2J", 500, 500, 1}}));
  finish_game("zed", 10);
  const int name_col = layout().well_left + 23;
  EXPECT_EQ(con_.char_at(layout().well_top, name_col + 1), 27);
  EXPECT_EQ(con_.text_at(layout().well_top, name_col, 5), "A\u2190[2J");
}

// --- The screen -----------------------------------------------------------------------------

TEST_F(ScoreFile, NarrowLayoutShowsAtMostFourteenRowsAtColumnOne) {
  MemoryConsole narrow(25, 40);
  set_console_backend(&narrow);
  set_console_size(text_screen_state().console_rows, 40);
  set_size_in_use(text_screen_state().rows_in_use, 40);
  choose_layout(screen_cols());
  write_bytes(score_file, image_of(full_table()));
  finish_game("R01", 10);

  EXPECT_EQ(narrow.text_at(layout().well_top, 1, 39), " Top  2000, gem.    40 R01             ");
  EXPECT_EQ(narrow.text_at(layout().well_top + 13, 1, 39),
            " Top   700, gem.    50 R14             ");
  EXPECT_EQ(narrow.attr_at(layout().well_top + 13, 1), 0x1E);
  EXPECT_EQ(narrow.screen_text().find("R15"), std::string::npos);
  EXPECT_EQ(narrow.attr_at(layout().well_top + 14, 1), 0x07);
}

TEST_F(ScoreFile, SixDigitNumbersWidenTheLine) {
  struct Case {
    std::int32_t best, average;
    const char* line;
  };
  const Case cases[] = {
      {99999, 99999, " Top 99999, gem. 99999 BIG             "},
      {123456, 99999, " Top 123456, gem. 99999 BIG             "},
      {123456, 1234567, " Top 123456, gem. 1234567 BIG             "},
      {-5, INT32_MIN, " Top    -5, gem. -2147483648 BIG             "},
  };
  for (const Case& c : cases) {
    write_bytes(score_file, image_of({{"BIG", c.best, c.average, 10}, {"LOW", INT32_MIN, 0, 1}}));
    con_ = MemoryConsole(25, 80);
    finish_game("low", INT32_MIN);  // changes nothing that shows in row 1
    const int width = static_cast<int>(std::strlen(c.line));
    EXPECT_EQ(shown_line(0, width), c.line);
    EXPECT_EQ(con_.attr_at(layout().well_top, layout().well_left + width - 1), 0x1E) << c.line;
    EXPECT_EQ(con_.attr_at(layout().well_top, layout().well_left + width), 0x07) << c.line;
  }
}

// A result that is not saved gets one line under the table, in a row and colour
// that nothing else uses, and the rest of the screen is what a saved result shows.
TEST_F(ScoreFile, AnUnsavedResultIsToldOnOneLineInBothLayouts) {
  struct Case {
    int cols;
    int row, col;  // where the line stands
    const char* line;
  };
  const Case cases[] = {
      {80, 23, 28, "Score niet bewaard: de tabel is geen gewoon bestand"},
      {40, 16, 1, "Niet bewaard: geen gewoon bestand"},
  };
  for (const Case& c : cases) {
    MemoryConsole saved(25, c.cols), unsaved(25, c.cols);
    set_console_size(text_screen_state().console_rows, c.cols);
    set_size_in_use(text_screen_state().rows_in_use, c.cols);
    for (MemoryConsole* con : {&saved, &unsaved}) {
      set_console_backend(con);
      choose_layout(screen_cols());
      unlink(score_file);
      rmdir(score_file);
      if (con == &unsaved) {
        ASSERT_EQ(mkdir(score_file, 0755), 0);
      }
      finish_game("zed", 5);
    }
    const int width = static_cast<int>(std::strlen(c.line));
    ASSERT_LE(c.col + width, c.cols) << c.line;
    EXPECT_EQ(unsaved.text_at(c.row, c.col, width + 1), std::string(c.line) + " ");
    for (int i = 0; i < width; ++i) EXPECT_EQ(unsaved.attr_at(c.row, c.col + i), 0x0C);
    for (int row = 0; row < 25; ++row) {
      if (row == c.row) continue;
      EXPECT_EQ(unsaved.row_text(row), saved.row_text(row)) << c.cols << " columns, row " << row;
      for (int col = 0; col < c.cols; ++col)
        ASSERT_EQ(unsaved.attr_at(row, col), saved.attr_at(row, col)) << row << "," << col;
    }
    EXPECT_EQ(saved.row_text(c.row), std::string(static_cast<std::size_t>(c.cols), ' '));
  }
  set_console_size(text_screen_state().console_rows, 80);
  set_size_in_use(text_screen_state().rows_in_use, 80);
  set_console_backend(&con_);
  choose_layout(screen_cols());
}

// The whole screen at a game's end (the frame with its title and help lines,
// the status panel, the table) on a console of `rows` x `cols`, with SCHERM
// set to `scherm` (none when empty), with the result saved or not.
struct GameEndScreen {
  MemoryConsole con;
  GameEndScreen(int rows, int cols, const std::string& scherm, bool saved) : con(rows, cols) {
    reset_all_modules();
    set_console_backend(&con);
    if (scherm.empty()) {
      unsetenv("SCHERM");
    } else {
      setenv("SCHERM", scherm.c_str(), 1);
    }
    screen_detect();
    unsetenv("SCHERM");
    choose_layout(screen_cols());
    draw_frame();
    draw_status();
    unlink(score_file);
    rmdir(score_file);
    if (!saved) mkdir(score_file, 0755);  // no table can be saved there
    char name[32] = "zed";
    show_score_table(name, 5);
    set_console_backend(nullptr);
  }
};

// In every window from the smallest up, in both layouts and with SCHERM, the
// line that says why a result was not saved stands where the table's screen
// leaves room: every cell it takes is blank when the result is saved, and
// nothing else on the screen differs. At 80 x 24 the help line takes the row
// below the floor, so the line goes to the blank row above the well.
TEST_F(ScoreFile, TheUnsavedLineNeverCoversAnotherText) {
  struct Case {
    int rows, cols;
    const char* scherm;
    int row;  // where the line stands
  };
  const Case cases[] = {
      {24, 80, "", 1},          // the help line at row 23, right below the floor
      {25, 80, "", 23},         // a row between the floor and the help line
      {30, 80, "", 23},         //
      {18, 80, "", 1},          // the wide layout in the fewest rows: the floor is out of sight
      {18, 40, "", 16},         // the smallest window
      {25, 40, "", 16},         //
      {25, 80, "C 24 80", 1},   // SCHERM as a window of 24 rows
      {25, 80, "C 20 80", 1},   // the help line in the well
      {18, 40, "C 17 40", 17},  // the help line at row 16, right below the floor
      {25, 40, "C 16 40", 16},  // the help line on the floor's row
      {25, 80, "C 25 40", 16},  // the narrow layout in a wide window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows) + " SCHERM '" + c.scherm +
                 "'");
    const GameEndScreen saved(c.rows, c.cols, c.scherm, true);
    const GameEndScreen unsaved(c.rows, c.cols, c.scherm, false);
    const bool wide = layout_is_wide(screen_cols());
    const std::string line = score_fault_text(ScoreFault::not_a_file, wide);
    const int col = layout_places(screen_cols()).table_col;
    const int width = static_cast<int>(line.size());
    ASSERT_LE(col + width, c.cols);
    EXPECT_EQ(unsaved.con.text_at(c.row, col, width), line);
    for (int i = 0; i < width; ++i) {
      EXPECT_EQ(saved.con.text_at(c.row, col + i, 1), " ") << "covers column " << col + i;
      EXPECT_EQ(unsaved.con.attr_at(c.row, col + i), 0x0C);
    }
    for (int row = 0; row < c.rows; ++row) {
      for (int k = 0; k < c.cols; ++k) {
        if (row == c.row && k >= col && k < col + width) continue;
        ASSERT_EQ(unsaved.con.text_at(row, k, 1), saved.con.text_at(row, k, 1)) << row << "," << k;
        ASSERT_EQ(unsaved.con.attr_at(row, k), saved.con.attr_at(row, k)) << row << "," << k;
      }
    }
  }
}

// Every reason has a line that fits its layout: 52 columns beside the well, 39 narrow.
TEST(ScoreFaultText, EveryReasonFitsBothLayouts) {
  for (int f = static_cast<int>(ScoreFault::foreign_link);
       f <= static_cast<int>(ScoreFault::write_failed); ++f) {
    const auto fault = static_cast<ScoreFault>(f);
    const std::string wide = score_fault_text(fault, true);
    const std::string narrow = score_fault_text(fault, false);
    EXPECT_EQ(wide.rfind("Score niet bewaard: ", 0), 0u) << f;
    EXPECT_EQ(narrow.rfind("Niet bewaard: ", 0), 0u) << f;
    EXPECT_LE(wide.size(), 52u) << wide;
    EXPECT_LE(narrow.size(), 39u) << narrow;
  }
  EXPECT_STREQ(score_fault_text(ScoreFault::none, true), "");
}

}  // namespace
}  // namespace vornakel

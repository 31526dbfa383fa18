// The score table's screen: its lines over the well in both layouts, names
// shown as the code page's glyphs, wide numbers, and the one line that says why
// a result was not saved, in every reason's Dutch words.
#include "scores/score_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/memory/memory_console.h"
#include "screen/screen_layout.h"
#include "screen/text_screen.h"
#include "support/score_game.h"
#include "support/score_tables.h"

namespace vornakel {
namespace {

TEST_F(ScoreFile, FirstGameShowsItsRowAndBlankLinesBelow) {
  finish_game("abc", 120);
  EXPECT_EQ(shown_line(0), " Top   120, gem.   120 ABC             ");
  for (int i = 1; i < 20; ++i) EXPECT_EQ(shown_line(i), blank39) << i;
  EXPECT_EQ(con_.attr_at(layout.well_top, layout.well_left), 0x1E);
  EXPECT_EQ(con_.attr_at(layout.well_top + 19, layout.well_left + 38), 0x1E);
  EXPECT_EQ(con_.attr_at(layout.well_top + 20, layout.well_left), 0x07);  // nothing below
  EXPECT_EQ(con_.attr_at(layout.well_top, layout.well_left + 39), 0x07);  // nothing beside
}

TEST_F(ScoreFile, EscapeByteInANameReachesTheGridAsItsGlyph) {
  write_bytes(score_file, image_of({{"A\x1B[2J", 500, 500, 1}}));
  finish_game("zed", 10);
  const int name_col = layout.well_left + 23;
  EXPECT_EQ(con_.char_at(layout.well_top, name_col + 1), 27);
  EXPECT_EQ(con_.text_at(layout.well_top, name_col, 5), "A\u2190[2J");
}

// --- The screen -----------------------------------------------------------------------------

TEST_F(ScoreFile, NarrowLayoutShowsAtMostFourteenRowsAtColumnOne) {
  MemoryConsole narrow(25, 40);
  set_console_backend(&narrow);
  text_screen.console_cols = text_screen.cols_in_use = 40;
  choose_layout(screen_cols());
  write_bytes(score_file, image_of(full_table()));
  finish_game("R01", 10);

  EXPECT_EQ(narrow.text_at(layout.well_top, 1, 39), " Top  2000, gem.    40 R01             ");
  EXPECT_EQ(narrow.text_at(layout.well_top + 13, 1, 39), " Top   700, gem.    50 R14             ");
  EXPECT_EQ(narrow.attr_at(layout.well_top + 13, 1), 0x1E);
  EXPECT_EQ(narrow.screen_text().find("R15"), std::string::npos);
  EXPECT_EQ(narrow.attr_at(layout.well_top + 14, 1), 0x07);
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
    EXPECT_EQ(con_.attr_at(layout.well_top, layout.well_left + width - 1), 0x1E) << c.line;
    EXPECT_EQ(con_.attr_at(layout.well_top, layout.well_left + width), 0x07) << c.line;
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
    text_screen.console_cols = text_screen.cols_in_use = c.cols;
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
  text_screen.console_cols = text_screen.cols_in_use = 80;
  set_console_backend(&con_);
  choose_layout(screen_cols());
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

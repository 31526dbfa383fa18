// The score table of the game itself in a real terminal emulator (tmux), where
// a save fails: under `ulimit -f 1` (512 bytes in sh, less than the table)
// each way of saving is told on the table's screen, in a row that covers no
// other text (at 80 x 24 too), leaves the old table and no temporary file, and
// the game goes on to its next prompt and ends with status 0 after Escape.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/e2e_tmux.h"
#include "support/score_tables.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

using e2e::TmuxWindow;

const std::string game = VORNAKEL_BINARY;

TEST(ScoreInTmux, ASaveUnderAFileSizeLimitIsToldAndTheGameGoesOn) {
  struct Case {
    const char* what;
    bool second_name;  // the table has a hard link: written in place, not replaced
    int rows;          // of an 80-column window
    int line_row;      // where the line that says why stands
  };
  // At 80 x 24 the help line takes the row below the floor: the line stands
  // above the well, and the help line stays whole.
  for (const Case& c : {Case{"replaced whole, 80 x 24", false, 24, 1},
                        Case{"written in place, 80 x 25", true, 25, 23}}) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const Bytes old = table_of({"OLD"});
    write_bytes("vornakel.top", old);
    if (c.second_name) {
      ASSERT_EQ(link("vornakel.top", "other.top"), 0);
    }
    TmuxWindow window(80, c.rows, "ulimit -f 1; " + e2e::wrapped(game), dir.path());
    e2e::start_game(window, "Jan");
    e2e::drop_to_table(window);
    EXPECT_TRUE(window.wait_for_text("Score niet bewaard: schrijven mislukt")) << window.text();
    EXPECT_EQ(window.row(c.line_row).substr(28), "Score niet bewaard: schrijven mislukt");
    EXPECT_NE(window.row(c.rows - 1).find("F10=beep"), std::string::npos) << window.text();
    EXPECT_NE(window.text().find("OLD"), std::string::npos) << window.text();
    EXPECT_EQ(read_bytes("vornakel.top"), old);
    for (const std::string& name : list_dir("."))
      EXPECT_EQ(name.find(".tmp."), std::string::npos) << "left behind: " << name;

    // The game goes on: a key after the table starts the next game, Escape ends it.
    ASSERT_TRUE(e2e::eventually([&] {
      if (window.text().find("Wat is uw naam > JAN") != std::string::npos) return true;
      window.keys("x");
      return false;
    }));
    window.keys("Escape");
    ASSERT_TRUE(window.wait_for_text("NA AFLOOP"));
    EXPECT_EQ(e2e::read_file("status"), "0\n");
  }
}

}  // namespace
}  // namespace vornakel

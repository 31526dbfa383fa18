// A file-size limit (ulimit -f) on a real game with replays on, in a real
// terminal emulator (tmux): the table is saved first, then the replay, and no
// signal ends either save. A write past the limit fails like any other: the
// table's own line says so, the replay's line under it, no temporary file is
// left behind, and the game goes on to end with status 0 after Escape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_tmux.h"
#include "support/score_tables.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

using e2e::TmuxWindow;
using namespace std::chrono_literals;

const std::string game = VORNAKEL_BINARY;

TEST(FileSizeInTmux, TheTableIsSavedFirstAndNoSaveEndsTheGame) {
  struct Case {
    const char* what;
    int limit_bytes;  // RLIMIT_FSIZE of the game (set by prlimit, as ulimit -f does)
    int cols, rows;
    bool table_saved;                // 682 bytes fit
    bool replay_kept;                // the replay of a short game (well under 512 bytes) fits
    int table_row, replay_row, col;  // where the two lines stand; replay_row -1: said at the end
    const char* table_line;
    const char* replay_line;
  };
  const Case cases[] = {
      // The wide layout has one row under the well: the replay's line goes to
      // the blank row above it.
      {"ulimit -f 0, 80 x 25", 0, 80, 25, false, false, 23, 1, 28,
       "Score niet bewaard: schrijven mislukt", "Opname niet bewaard: schrijven mislukt"},
      {"ulimit -f 0, 40 x 25", 0, 40, 25, false, false, 16, 17, 1,
       "Niet bewaard: schrijven mislukt", "Opname niet bewaard: schrijven mislukt"},
      // At 80 x 24 the table's line takes the only row left: the replay's is
      // said when the program ends.
      {"ulimit -f 0, 80 x 24", 0, 80, 24, false, false, 1, -1, 28,
       "Score niet bewaard: schrijven mislukt", "Opname niet bewaard: schrijven mislukt"},
      {"ulimit -f 1 in sh (512 bytes)", 512, 80, 25, false, true, 23, 1, 28,
       "Score niet bewaard: schrijven mislukt", ""},
      {"ulimit -f 1 in bash (1024 bytes)", 1024, 80, 25, true, true, 23, 1, 28, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const Bytes old = table_of({"OLD"});
    write_bytes("vornakel.top", old);
    const std::string program = "env XDG_STATE_HOME=" + dir.path() +
                                "/state prlimit --fsize=" + std::to_string(c.limit_bytes) + " " +
                                game;
    TmuxWindow window(c.cols, c.rows, e2e::wrapped(program), dir.path());
    e2e::start_game(window, "Jan");
    // Pieces dropped until the table shows (or the program has ended).
    ASSERT_TRUE(e2e::eventually(
        [&] {
          const std::string text = window.text();
          if (text.find("gem.") != std::string::npos || text.find("NA AFLOOP") != std::string::npos)
            return true;
          window.keys("Down");
          return false;
        },
        120s))
        << window.text();
    ASSERT_TRUE(window.wait_for_text("JAN")) << window.text();
    ASSERT_EQ(window.text().find("NA AFLOOP"), std::string::npos)
        << "ended with status " << e2e::read_file("status") << window.text();
    if (c.replay_row >= 0 && !std::string(c.replay_line).empty()) {
      EXPECT_TRUE(window.wait_for_text(c.replay_line)) << window.text();
    }
    // The text from column `c.col` of `row`.
    const auto from_col = [&](int row) {
      const std::string text = window.row(row);
      return text.size() > static_cast<std::size_t>(c.col)
                 ? text.substr(static_cast<std::size_t>(c.col))
                 : std::string();
    };
    EXPECT_EQ(from_col(c.table_row), c.table_line) << window.text();
    if (c.replay_row >= 0) {
      EXPECT_EQ(from_col(c.replay_row), c.replay_line) << window.text();
    }
    EXPECT_NE(window.text().find("OLD"), std::string::npos) << window.text();

    // The game goes on: a key after the table starts the next game, Escape ends it.
    ASSERT_TRUE(e2e::eventually([&] {
      if (window.text().find("Wat is uw naam > JAN") != std::string::npos) return true;
      window.keys("x");
      return false;
    }));
    window.keys("Escape");
    ASSERT_TRUE(window.wait_for_text("NA AFLOOP")) << window.text();
    EXPECT_EQ(e2e::read_file("status"), "0\n");
    const bool said_at_end =
        window.text().find(std::string("vornakel: ") + c.replay_line) != std::string::npos;
    EXPECT_EQ(said_at_end, c.replay_row < 0) << window.text();

    const Bytes table = read_bytes("vornakel.top");
    if (c.table_saved) {
      EXPECT_EQ(sorted_names_in(table), (std::vector<std::string>{"JAN", "OLD"}));
    } else {
      EXPECT_EQ(table, old);
    }
    const std::vector<std::string> kept = list_dir("state/vornakel");
    if (c.replay_kept) {
      EXPECT_EQ(kept, (std::vector<std::string>{"beste.opname", "laatste.opname"}));
    } else {
      EXPECT_EQ(kept, std::vector<std::string>{});  // nothing, not even a temporary file
    }
    for (const std::string& name : list_dir("."))
      EXPECT_EQ(name.find(".tmp."), std::string::npos) << "left behind: " << name;
  }
}

}  // namespace
}  // namespace vornakel

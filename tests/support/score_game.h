#pragma once
// A game's end in a fresh scratch directory, on an 80 x 25 memory console in
// the wide layout, for the suites of the score table and its screen: the result
// entered as the game loop enters it, and the table's lines read back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/modules.h"
#include "console/console.h"
#include "console/memory/memory_console.h"
#include "scores/score_screen.h"
#include "screen/screen_layout.h"
#include "screen/text_screen.h"
#include "support/scratch_dir.h"

namespace vornakel {

constexpr const char* score_file = "vornakel.top";

class ScoreFile : public ::testing::Test {
 protected:
  ScoreFile() : con_(25, 80) {}
  void SetUp() override {
    reset_all_modules();
    set_console_backend(&con_);
    choose_layout(screen_cols());
  }
  void TearDown() override { set_console_backend(nullptr); }

  // Ends a game of `name` with `points`, as the game loop does.
  void finish_game(const std::string& name, std::int32_t points) {
    std::snprintf(player_name_, sizeof player_name_, "%s", name.c_str());
    show_score_table(player_name_, points);
  }

  // Line i of the table on screen, 39 cells wide.
  std::string shown_line(int i, int count = 39) const {
    return con_.text_at(layout().well_top + i, layout_places(screen_cols()).table_col, count);
  }

  ScratchDir dir_;
  MemoryConsole con_;
  char player_name_[256] = {};  // the game's name buffer, which the table upper-cases
};

}  // namespace vornakel

// A console whose files live in memory (the web page's) is told after every
// save, so that it can copy the table to lasting storage before the game goes
// on: once a save, with the new table already in the file, and never when
// nothing was saved. Around the table's whole use it is told to take and give
// back its lock, before the table is read: what another page saved up to then
// (the console reads it in under that lock) is kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/modules.h"
#include "console/console.h"
#include "console/memory/memory_console.h"
#include "game/game_state.h"
#include "scores/score_screen.h"
#include "scores/score_table.h"
#include "screen/screen_layout.h"
#include "screen/text_screen.h"
#include "support/score_tables.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

constexpr const char* score_file = "vornakel.top";

// Keeps what the table file held each time the console was told of a save,
// and the order of what it was told. Under its lock it puts `arriving` in the
// file, when given, as reading in another page's save would.
class StorageConsole : public MemoryConsole {
 public:
  StorageConsole() : MemoryConsole(25, 80) {}
  void files_lock() override {
    told.push_back("lock");
    if (!arriving.empty()) write_bytes(score_file, arriving);
  }
  void files_saved() override {
    told.push_back("saved");
    saved.push_back(read_bytes(score_file));
  }
  void files_unlock() override { told.push_back("unlock"); }
  std::vector<std::vector<std::uint8_t>> saved;
  std::vector<std::string> told;
  std::vector<std::uint8_t> arriving;
};

class SavedToStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all_modules();
    set_console_backend(&con_);
    choose_layout(screen_cols());
  }
  void TearDown() override { set_console_backend(nullptr); }

  void finish_game(const char* name, std::int32_t points) {
    std::snprintf(player_name_, sizeof player_name_, "%s", name);
    show_score_table(player_name_, points);
  }

  ScratchDir dir_;
  StorageConsole con_;
  char player_name_[256] = {};
};

TEST_F(SavedToStorage, EachSaveIsToldOnceWithTheNewTableInTheFile) {
  finish_game("anna", 120);
  ASSERT_EQ(con_.saved.size(), 1u);
  ASSERT_EQ(con_.saved[0].size(), 682u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(con_.saved[0].data() + 242)), "ANNA");

  finish_game("bert", 300);  // the best score now: the first row
  ASSERT_EQ(con_.saved.size(), 2u);
  ASSERT_EQ(con_.saved[1].size(), 682u);
  EXPECT_EQ(con_.saved[1][0], 2);  // two rows
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(con_.saved[1].data() + 242)), "BERT");
  EXPECT_EQ(score_table_fault(), ScoreFault::none);
}

TEST_F(SavedToStorage, NothingSavedNothingTold) {
  // A directory in the table's place is never written.
  ASSERT_EQ(mkdir(score_file, 0755), 0);
  finish_game("anna", 120);
  EXPECT_EQ(score_table_fault(), ScoreFault::not_a_file);
  EXPECT_TRUE(con_.saved.empty());
  EXPECT_EQ(con_.told, (std::vector<std::string>{"lock", "unlock"}));
}

TEST_F(SavedToStorage, TheSaveLiesInsideTheLock) {
  finish_game("anna", 120);
  finish_game("bert", 300);
  EXPECT_EQ(con_.told,
            (std::vector<std::string>{"lock", "saved", "unlock", "lock", "saved", "unlock"}));
}

// Another page saved after this one last read the table: its row reaches
// this page under the lock, before the table is read, and stays.
TEST_F(SavedToStorage, WhatAnotherPageSavedBeforeTheLockIsKept) {
  write_bytes(score_file, table_of({"ANNA"}));
  con_.arriving = table_of({"ANNA", "CARL"});
  finish_game("bert", 50);
  ASSERT_EQ(con_.saved.size(), 1u);
  EXPECT_EQ(names_in(con_.saved[0]), (std::vector<std::string>{"ANNA", "CARL", "BERT"}));
}

}  // namespace
}  // namespace vornakel

// The score table among several users, with real files and real users: each
// game's end runs in a forked child that has become another user (where the
// suite runs as root; otherwise those tests are skipped and say so), with a
// memory console whose screen it reports back. Planted links, shared and
// read-only directories, group tables, a lock held by someone else, guessed
// temporary names and the leftovers of killed saves.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scores/score_file.h"
#include "support/score_tables.h"
#include "support/score_users.h"

namespace vornakel {
namespace {

// --- Links planted by another user -----------------------------------------------

TEST_F(SharedTable, PlantedLinksAreNotFollowedAndNothingIsMadeBesideThem) {
  struct Case {
    const char* label;
    std::string target;  // "" for the player's private notes
  };
  const Case cases[] = {
      {"another user's file", ""},
      {"the player's environment", "/proc/self/environ"},
      {"a device", "/dev/zero"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string base = at("case" + std::to_string(n++));
    make_dir(base, 0755, 0, 0);
    make_dir(base + "/shared", 01777, 0, 0);
    make_dir(base + "/home", 0700, player_a.uid, player_a.gid);
    const std::string notes = base + "/home/notes.txt";
    make_file(notes, table_of({"SECRET"}), 0600, player_a.uid, player_a.gid);
    const std::string target = c.target.empty() ? notes : c.target;
    const std::string link = base + "/shared/vornakel.top";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), hostile.uid, hostile.gid), 0);  // as if it planted the link
    const Stamp notes_before = stamp_of(notes);
    const std::vector<std::string> home_before = list_dir(base + "/home");

    const GameEnd end = finish_game(game_of(&player_a, base + "/shared"));
    ASSERT_TRUE(end.ran);
    EXPECT_EQ(end.fault, ScoreFault::foreign_link);
    EXPECT_EQ(end.fault_line, "Score niet bewaard: de tabel is andermans link");
    EXPECT_EQ(end.fault_attr, 0x0C);
    // Shown empty but for the result just played; nothing of the target is read.
    EXPECT_EQ(end.row0, " Top     5, gem.     5 A               ");
    EXPECT_EQ(end.row1, blank39);
    EXPECT_EQ(end.screen.find("SECRET"), std::string::npos);

    EXPECT_TRUE(stamp_of(notes) == notes_before);
    EXPECT_EQ(list_dir(base + "/home"), home_before);
    EXPECT_EQ(list_dir(base + "/shared"), std::vector<std::string>{"vornakel.top"});
    char text[256] = {};
    ASSERT_GT(readlink(link.c_str(), text, sizeof text - 1), 0);
    EXPECT_EQ(std::string(text), target);
    struct stat st {};
    EXPECT_NE(lstat((target + ".lock").c_str(), &st), 0) << "a lock beside " << target;
  }
}

TEST_F(SharedTable, ALinkSwappedInDuringTheLockWaitIsNotFollowed) {
  make_dir(at("shared"), 01777, 0, 0);
  make_dir(at("home"), 0700, player_a.uid, player_a.gid);
  const std::string notes = at("home/notes.txt");
  make_file(notes, table_of({"SECRET"}), 0600, player_a.uid, player_a.gid);
  // The other user's table, which anyone may write, and its lock.
  make_file(at("shared/vornakel.top"), table_of({"THEIRS"}), 0666, hostile.uid, hostile.gid);
  make_file(at("shared/vornakel.top.lock"), {}, 0644, hostile.uid, hostile.gid);
  const Stamp notes_before = stamp_of(notes);

  // Holds the lock while the player waits, swaps its table for a link to the
  // player's notes, and lets go.
  LockHolder holder(&hostile, at("shared/vornakel.top.lock"), 400, [&] {
    return unlink(at("shared/vornakel.top").c_str()) == 0 &&
           symlink(notes.c_str(), at("shared/vornakel.top").c_str()) == 0;
  });
  ASSERT_TRUE(holder.ready());

  const GameEnd end = finish_game(game_of(&player_a, at("shared")));
  ASSERT_TRUE(holder.finished_well());
  ASSERT_TRUE(end.ran);
  EXPECT_EQ(end.fault, ScoreFault::foreign_link);
  EXPECT_EQ(end.fault_line, "Score niet bewaard: de tabel is andermans link");
  EXPECT_GE(end.elapsed_ms, 300);  // it did wait for the lock
  EXPECT_EQ(end.way, ScoreSaveWay::none);
  EXPECT_EQ(end.screen.find("SECRET"), std::string::npos);
  EXPECT_TRUE(stamp_of(notes) == notes_before);
  EXPECT_EQ(list_dir(at("home")), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(list_dir(at("shared")),
            (std::vector<std::string>{"vornakel.top", "vornakel.top.lock"}));
}

// --- Shared tables: every result kept, the file's owner, group and mode too ---------

TEST_F(SharedTable, EveryPlayersResultIsSavedAndTheFileStaysAsItWas) {
  struct Player {
    const TestUser* user;
    ScoreSaveWay way;
  };
  struct Case {
    const char* label;
    mode_t dir_mode;
    uid_t dir_uid;
    gid_t dir_gid;
    mode_t table_mode;
    uid_t table_uid;
    gid_t table_gid;
    bool second_name;  // the table has a hard link beside it
    bool by_env;       // the players name the table through VORNAKEL_TOP
    std::vector<Player> players;
  };
  const Case cases[] = {
      {"writable table in a read-only directory",
       0755,
       0,
       0,
       0664,
       0,
       games,
       false,
       false,
       {{&player_a, ScoreSaveWay::in_place}, {&player_b, ScoreSaveWay::in_place}}},
      {"sticky directory, another owner's table",
       01777,
       0,
       0,
       0666,
       hostile.uid,
       hostile.gid,
       false,
       false,
       {{&player_a, ScoreSaveWay::in_place}, {&player_b, ScoreSaveWay::in_place}}},
      {"group table in the group's directory",
       0775,
       0,
       games,
       0664,
       0,
       games,
       false,
       true,
       {{&player_a, ScoreSaveWay::in_place}, {&player_b, ScoreSaveWay::in_place}}},
      {"group table in a set-group-id directory",
       02775,
       0,
       games,
       0664,
       0,
       games,
       false,
       true,
       {{&player_a, ScoreSaveWay::in_place}, {&player_b, ScoreSaveWay::in_place}}},
      {"own set-group-id table in a set-group-id directory",
       02775,
       0,
       games,
       02664,
       player_a.uid,
       games,
       false,
       false,
       {{&player_a, ScoreSaveWay::replaced}, {&player_b, ScoreSaveWay::in_place}}},
      // Only where no one else may change the folder: elsewhere a second name
      // could be anyone's link to a private file, and the table is not used.
      {"own table with a second name",
       0755,
       0,
       games,
       0664,
       player_a.uid,
       games,
       true,
       false,
       {{&player_a, ScoreSaveWay::in_place}, {&player_b, ScoreSaveWay::in_place}}},
      {"own table of a group the owner is not in",
       0777,
       0,
       0,
       0664,
       outsider.uid,
       games,
       false,
       false,
       {{&outsider, ScoreSaveWay::in_place}, {&player_b, ScoreSaveWay::in_place}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string base = at("case" + std::to_string(n++));
    make_dir(base, c.dir_mode, c.dir_uid, c.dir_gid);
    const std::string table = base + "/vornakel.top";
    make_file(table, table_of({"OLD"}), c.table_mode, c.table_uid, c.table_gid);
    if (c.second_name) {
      ASSERT_EQ(link(table.c_str(), (base + "/other.top").c_str()), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(table.c_str(), &before), 0);

    std::vector<std::string> want = {"OLD"};
    int k = 0;
    for (const Player& p : c.players) {
      const std::string name = "P" + std::to_string(++k);
      want.push_back(name);
      GameSetup setup = game_of(p.user, c.by_env ? dir_.path() : base, name, 10 * k);
      if (c.by_env) setup.top = table;
      const GameEnd end = finish_game(setup);
      ASSERT_TRUE(end.ran);
      EXPECT_EQ(end.fault, ScoreFault::none) << name << ": " << end.fault_line;
      EXPECT_EQ(end.way, p.way) << name;
      EXPECT_EQ(end.fault_line, "") << name;
    }
    EXPECT_EQ(sorted_names_in(read_bytes(table)), want);
    struct stat after {};
    ASSERT_EQ(stat(table.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    if (c.second_name) {
      EXPECT_EQ(read_bytes(base + "/other.top"), read_bytes(table));
    }
    if (c.by_env) {
      // Nothing of the table in the players' current directory.
      for (const std::string& name : list_dir(dir_.path()))
        EXPECT_EQ(name.find("vornakel"), std::string::npos) << name;
    }
    // A lock made by a player of the group gets the table's group and bits.
    struct stat lock {};
    if (c.dir_gid == games && stat((table + ".lock").c_str(), &lock) == 0) {
      EXPECT_EQ(lock.st_gid, before.st_gid);
      EXPECT_EQ(lock.st_mode & 07777, before.st_mode & 0666);
    }
    for (const std::string& name : list_dir(base))
      EXPECT_EQ(name.find(".tmp."), std::string::npos) << "left behind: " << name;
  }
}

// --- A lock held by someone else -----------------------------------------------------

TEST_F(SharedTable, ALockHeldByAnotherUserStopsTheGameForTwoSecondsAtMost) {
  struct Case {
    const char* label;
    bool hold_table;  // the table itself locked, not the lock file
    int cols;
    long escape_after_ms;
    ScoreFault fault;
    const char* line;
  };
  const Case cases[] = {
      {"lock file, wide", false, 80, -1, ScoreFault::busy, "Score niet bewaard: de tabel is bezet"},
      {"table, narrow", true, 40, -1, ScoreFault::busy, "Niet bewaard: tabel is bezet"},
      {"Escape while waiting", false, 80, 20, ScoreFault::escaped,
       "Score niet bewaard: gestopt met Escape"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string base = at("case" + std::to_string(n++));
    make_dir(base, 0775, 0, games);
    const std::string table = base + "/vornakel.top";
    make_file(table, table_of({"OLD"}), 0664, 0, games);
    make_file(table + ".lock", {}, 0664, 0, games);
    const Stamp before = stamp_of(table);

    // Anyone who may read a file may lock it: the other user holds it for 5 s.
    LockHolder holder(&hostile, c.hold_table ? table : table + ".lock", 5000);
    ASSERT_TRUE(holder.ready());

    GameSetup setup = game_of(&player_a, base, "A", 5, c.cols, c.escape_after_ms);
    const GameEnd end = finish_game(setup);
    holder.stop();
    ASSERT_TRUE(end.ran);
    EXPECT_EQ(end.fault, c.fault);
    EXPECT_EQ(end.fault_line, c.line);
    EXPECT_EQ(end.fault_attr, 0x0C);
    if (c.fault == ScoreFault::busy) {
      EXPECT_GE(end.elapsed_ms, score_lock_wait_ms - 50);
      EXPECT_LT(end.elapsed_ms, 10 * score_lock_wait_ms);  // and the game went on
    } else {
      EXPECT_LT(end.elapsed_ms, score_lock_wait_ms - 200);  // Escape ended the wait early
    }
    // The table read after the wait is shown, with the result that was not saved.
    EXPECT_EQ(end.row0, " Top   100, gem.   100 OLD             ");
    EXPECT_EQ(end.row1, " Top     5, gem.     5 A               ");
    EXPECT_TRUE(stamp_of(table) == before);
  }
}

// --- Temporary files --------------------------------------------------------------------

TEST_F(SharedTable, TemporaryNamesPlantedByAnotherUserDoNotStopTheSave) {
  make_dir(at("shared"), 01777, 0, 0);
  const std::string table = at("shared/vornakel.top");
  make_file(table, table_of({"OLD"}), 0644, player_a.uid, player_a.gid);
  make_dir(at("home"), 0700, player_a.uid, player_a.gid);
  make_file(at("home/notes.txt"), table_of({"SECRET"}), 0600, player_a.uid, player_a.gid);
  const Stamp notes_before = stamp_of(at("home/notes.txt"));

  ChildGame game(game_of(&player_a, at("shared")), true);
  ASSERT_GT(game.pid(), 0);
  // Every name of the form "<table>.tmp.<pid>.<n>" that a save of this pid could
  // once have picked: files, and links to the player's notes.
  std::vector<std::string> planted;
  for (int i = 0; i < 200; ++i) {
    const std::string name =
        "vornakel.top.tmp." + std::to_string(game.pid()) + "." + std::to_string(i);
    const std::string path = at("shared/" + name);
    if (i < 100) {
      make_file(path, {}, 0644, hostile.uid, hostile.gid);
    } else {
      ASSERT_EQ(symlink(at("home/notes.txt").c_str(), path.c_str()), 0);
      ASSERT_EQ(lchown(path.c_str(), hostile.uid, hostile.gid), 0);
    }
    planted.push_back(name);
  }
  const GameEnd end = game.finish();
  ASSERT_TRUE(end.ran);
  EXPECT_EQ(end.fault, ScoreFault::none) << end.fault_line;
  EXPECT_EQ(end.way, ScoreSaveWay::replaced);
  EXPECT_EQ(sorted_names_in(read_bytes(table)), (std::vector<std::string>{"A", "OLD"}));
  planted.push_back("vornakel.top");
  planted.push_back("vornakel.top.lock");
  std::sort(planted.begin(), planted.end());
  EXPECT_EQ(list_dir(at("shared")), planted);
  EXPECT_TRUE(stamp_of(at("home/notes.txt")) == notes_before);
  struct stat st {};
  ASSERT_EQ(stat(table.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, player_a.uid);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// --- Tests that need no second user ----------------------------------------------------

// A pid that no process has: a child's, once it has ended and been reaped.
pid_t dead_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(ScoreFileTemps, StaleTemporaryFilesOfDeadSavesAreRemovedAndLiveOnesKept) {
  ScratchDir dir;
  write_bytes("vornakel.top", table_of({"OLD"}));
  // A process that stays alive for the test.
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  const pid_t live = fork();
  if (live == 0) {
    close(hold[1]);
    char c = 0;
    if (read(hold[0], &c, 1) < 0) _exit(1);
    _exit(0);
  }
  close(hold[0]);
  const std::string dead_name = "vornakel.top.tmp." + std::to_string(dead_pid()) + ".0123456789ab";
  const std::string live_name = "vornakel.top.tmp." + std::to_string(live) + ".0123456789ab";
  const std::string odd_name = "vornakel.top.tmp." + std::to_string(dead_pid()) + ".not-hex";
  for (const std::string& name : {dead_name, live_name, odd_name})
    write_bytes(name, Bytes(300, 0x55));

  const GameEnd end = finish_game(game_of(nullptr, dir.path()));
  close(hold[1]);
  waitpid(live, nullptr, 0);
  ASSERT_TRUE(end.ran);
  EXPECT_EQ(end.fault, ScoreFault::none);
  std::vector<std::string> want = {live_name, odd_name, "vornakel.top", "vornakel.top.lock"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(list_dir("."), want);
  EXPECT_EQ(sorted_names_in(read_bytes("vornakel.top")), (std::vector<std::string>{"A", "OLD"}));
}

TEST(ScoreFileTemps, VornakelTopNamesTheTable) {
  ScratchDir dir;
  ASSERT_EQ(mkdir("here", 0755), 0);
  ASSERT_EQ(mkdir("there", 0755), 0);
  write_bytes("there/shared.top", table_of({"OLD"}));
  GameSetup setup = game_of(nullptr, dir.path() + "/here");
  setup.top = dir.path() + "/there/shared.top";
  ASSERT_TRUE(finish_game(setup).ran);
  setup.top = "../there/shared.top";  // a relative path counts from the current directory
  setup.name = "B";
  const GameEnd end = finish_game(setup);
  ASSERT_TRUE(end.ran);
  EXPECT_EQ(end.fault, ScoreFault::none);
  EXPECT_EQ(sorted_names_in(read_bytes("there/shared.top")),
            (std::vector<std::string>{"A", "B", "OLD"}));
  EXPECT_TRUE(list_dir("here").empty());
  EXPECT_EQ(list_dir("there"), (std::vector<std::string>{"shared.top", "shared.top.lock"}));
}

TEST(ScoreFileTemps, AMissingTableInADirectoryThatCannotBeWrittenIsTold) {
  if (!can_switch_users()) GTEST_SKIP() << skip_text;
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  for (int cols : {80, 40}) {
    const GameEnd end = finish_game(game_of(&player_a, dir.path(), "A", 5, cols));
    ASSERT_TRUE(end.ran);
    EXPECT_EQ(end.fault, ScoreFault::directory_read_only);
    EXPECT_EQ(end.fault_line, cols == 80 ? "Score niet bewaard: de map is niet schrijfbaar"
                                         : "Niet bewaard: map niet schrijfbaar");
    EXPECT_EQ(end.row0, " Top     5, gem.     5 A               ");
  }
  EXPECT_TRUE(list_dir(".").empty());
}

}  // namespace
}  // namespace vornakel

// The score table among several users, with real files and real users: each
// game's end runs in a forked child that has become another user (where the
// suite runs as root; otherwise those tests are skipped and say so), with a
// memory console whose screen it reports back. Planted links, shared and
// read-only directories, group tables, a lock held by someone else, guessed
// temporary names and the leftovers of killed saves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/memory/memory_console.h"
#include "game/game_state.h"
#include "scores/score_file.h"
#include "scores/score_table.h"
#include "screen/text_screen.h"
#include "support/run_as.h"
#include "support/score_tables.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr gid_t games = 60100;                   // the group of a shared table
const TestUser player_a{60101, 60101, {games}};  // two players in the group
const TestUser player_b{60102, 60102, {games}};
const TestUser hostile{60103, 60103, {}};   // shares the directory, not the group
const TestUser outsider{60104, 60104, {}};  // owns a table of a group it is not in
constexpr const char* skip_text =
    "needs root to play as two users: run as root to try shared directories and other users";

long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void make_dir(const std::string& path, mode_t mode, uid_t uid, gid_t gid) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;  // after chown, which drops set-id bits
}

void make_file(const std::string& path, const Bytes& bytes, mode_t mode, uid_t uid, gid_t gid) {
  write_bytes(path, bytes);
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Everything about a file that a game must leave alone.
struct Stamp {
  Bytes bytes;
  struct stat st {};
  bool operator==(const Stamp& o) const {
    return bytes == o.bytes && st.st_ino == o.st.st_ino && st.st_mode == o.st.st_mode &&
           st.st_uid == o.st.st_uid && st.st_gid == o.st.st_gid && st.st_nlink == o.st.st_nlink &&
           st.st_mtim.tv_sec == o.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec &&
           st.st_ctim.tv_sec == o.st.st_ctim.tv_sec && st.st_ctim.tv_nsec == o.st.st_ctim.tv_nsec;
  }
};

Stamp stamp_of(const std::string& path) {
  Stamp s;
  s.bytes = read_bytes(path);
  lstat(path.c_str(), &s.st);
  return s;
}

// What one game's end did, as its child process saw it.
struct GameEnd {
  bool ran = false;
  ScoreFault fault = ScoreFault::none;
  ScoreSaveWay way = ScoreSaveWay::none;
  long elapsed_ms = 0;     // time spent in show_score_table
  std::string fault_line;  // the row under the well, from the table's column, blanks cut
  int fault_attr = 0;      // the attribute at its first cell
  std::string row0, row1;  // the first two lines of the table
  std::string screen;      // the whole screen as text
};

struct GameSetup {
  const TestUser* user = nullptr;  // nullptr: the suite's own user
  std::string dir;                 // the current directory of the game
  std::string name = "A";
  int points = 5;
  int cols = 80;
  long escape_after_ms = -1;  // an Escape key that many virtual ms in; -1 none
  std::string top;            // VORNAKEL_TOP, or "" for none
};

// A game's end started in a child, held until go() when `held`.
class ChildGame {
 public:
  ChildGame(const GameSetup& setup, bool held = false) {
    int out[2], hold[2];
    if (pipe(out) != 0 || pipe(hold) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(out[0]);
      close(hold[1]);
      char c = 0;
      if (held && read(hold[0], &c, 1) != 1) _exit(89);
      run_in_child(setup, out[1]);
    }
    close(out[1]);
    close(hold[0]);
    out_fd_ = out[0];
    go_fd_ = hold[1];
    if (!held) go();
  }
  ~ChildGame() {
    if (go_fd_ >= 0) close(go_fd_);
    if (out_fd_ >= 0) close(out_fd_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ChildGame(const ChildGame&) = delete;
  ChildGame& operator=(const ChildGame&) = delete;

  pid_t pid() const { return pid_; }
  void go() {
    if (go_fd_ < 0) return;
    if (write(go_fd_, "g", 1) != 1) {
    }
    close(go_fd_);
    go_fd_ = -1;
  }

  // Waits for the child's end and reads its report.
  GameEnd finish() {
    go();
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(out_fd_, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    GameEnd end;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return end;
    int fault = 0, way = 0;
    const std::size_t head_end = text.find('\n');
    if (head_end == std::string::npos ||
        std::sscanf(text.substr(0, head_end).c_str(), "%d %d %ld %d", &fault, &way, &end.elapsed_ms,
                    &end.fault_attr) != 4)
      return end;
    std::size_t at = head_end + 1;
    auto next_line = [&]() {
      const std::size_t nl = text.find('\n', at);
      std::string line = text.substr(at, nl - at);
      at = nl == std::string::npos ? text.size() : nl + 1;
      return line;
    };
    end.fault_line = next_line();
    end.row0 = next_line();
    end.row1 = next_line();
    end.screen = text.substr(at);
    end.fault = static_cast<ScoreFault>(fault);
    end.way = static_cast<ScoreSaveWay>(way);
    end.ran = true;
    return end;
  }

 private:
  [[noreturn]] static void run_in_child(const GameSetup& setup, int out_fd) {
    if (setup.user != nullptr && !become_user(*setup.user)) _exit(90);
    umask(022);
    if (chdir(setup.dir.c_str()) != 0) _exit(91);
    if (setup.top.empty()) {
      unsetenv("VORNAKEL_TOP");
    } else {
      setenv("VORNAKEL_TOP", setup.top.c_str(), 1);
    }
    static MemoryConsole con(25, setup.cols);
    con.set_escape_when_done(false);
    if (setup.escape_after_ms >= 0) con.add_char(27, setup.escape_after_ms);
    set_console_backend(&con);
    text_screen.console_cols = text_screen.cols_in_use = setup.cols;
    choose_layout(screen_cols());
    char player_name[256] = {};
    std::snprintf(player_name, sizeof player_name, "%s", setup.name.c_str());
    const long start = now_ms();
    show_score_table(player_name, setup.points);
    const long elapsed = now_ms() - start;

    const int col = layout_places(screen_cols()).table_col;
    const int row = layout.well_bottom + 1;
    std::string line = con.text_at(row, col, setup.cols - col);
    line.erase(line.find_last_not_of(' ') + 1);
    char head[64];
    std::snprintf(head, sizeof head, "%d %d %ld %d\n", static_cast<int>(score_table_fault()),
                  static_cast<int>(score_file_save_way()), elapsed, con.attr_at(row, col));
    const std::string report = head + line + "\n" + con.text_at(layout.well_top, col, 39) + "\n" +
                               con.text_at(layout.well_top + 1, col, 39) + "\n" + con.screen_text();
    std::size_t done = 0;
    while (done < report.size()) {
      const ssize_t n = write(out_fd, report.data() + done, report.size() - done);
      if (n <= 0) _exit(92);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int go_fd_ = -1;
  bool reaped_ = false;
};

GameEnd finish_game(const GameSetup& setup) { return ChildGame(setup).finish(); }

GameSetup game_of(const TestUser* user, const std::string& dir, const std::string& name = "A",
                  int points = 5, int cols = 80, long escape_after_ms = -1) {
  GameSetup setup;
  setup.user = user;
  setup.dir = dir;
  setup.name = name;
  setup.points = points;
  setup.cols = cols;
  setup.escape_after_ms = escape_after_ms;
  return setup;
}

const std::string blank39(39, ' ');

// A scratch directory that every test user may enter.
class SharedTable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!can_switch_users()) GTEST_SKIP() << skip_text;
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  }
  std::string at(const std::string& name) const { return dir_.path() + "/" + name; }

  ScratchDir dir_;
};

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

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    // Holds the lock while the player waits, swaps its table for a link to the
    // player's notes, and lets go.
    if (!become_user(hostile)) _exit(90);
    const int fd = open(at("shared/vornakel.top.lock").c_str(), O_RDONLY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(91);
    if (write(ready[1], "r", 1) != 1) _exit(92);
    usleep(400 * 1000);
    if (unlink(at("shared/vornakel.top").c_str()) != 0 ||
        symlink(notes.c_str(), at("shared/vornakel.top").c_str()) != 0)
      _exit(93);
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);

  const GameEnd end = finish_game(game_of(&player_a, at("shared")));
  int status = 0;
  waitpid(holder, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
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
      {"own table with a second name",
       0775,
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
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
      if (!become_user(hostile)) _exit(90);
      const int fd = open((c.hold_table ? table : table + ".lock").c_str(), O_RDONLY);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(91);
      if (write(ready[1], "r", 1) != 1) _exit(92);
      sleep(5);
      _exit(0);
    }
    close(ready[1]);
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    close(ready[0]);

    GameSetup setup = game_of(&player_a, base, "A", 5, c.cols, c.escape_after_ms);
    const GameEnd end = finish_game(setup);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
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

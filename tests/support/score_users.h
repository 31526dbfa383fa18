#pragma once
// The score table among several users, for the suites that try it with real
// files and real users: the test users, files and directories made with a given
// owner and mode, a file's stamp, a game's end run in a forked child that has
// become another user (with a memory console whose screen it reports back), and
// another user holding the table's lock from a child of its own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scores/score_file.h"
#include "support/run_as.h"
#include "support/scratch_dir.h"

namespace vornakel {

using Bytes = std::vector<std::uint8_t>;

constexpr gid_t games = 60100;                   // the group of a shared table
const TestUser player_a{60101, 60101, {games}};  // two players in the group
const TestUser player_b{60102, 60102, {games}};
const TestUser hostile{60103, 60103, {}};   // shares the directory, not the group
const TestUser outsider{60104, 60104, {}};  // owns a table of a group it is not in
constexpr const char* skip_text =
    "needs root to play as two users: run as root to try shared directories and other users";

// Milliseconds of the monotonic clock.
long now_ms();
// Makes a directory (or a file of `bytes`) with the given mode and owner.
void make_dir(const std::string& path, mode_t mode, uid_t uid, gid_t gid);
void make_file(const std::string& path, const Bytes& bytes, mode_t mode, uid_t uid, gid_t gid);

// Everything about a file that a game must leave alone.
struct Stamp {
  Bytes bytes;
  struct stat st {};
  bool operator==(const Stamp& o) const;
};
Stamp stamp_of(const std::string& path);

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

GameSetup game_of(const TestUser* user, const std::string& dir, const std::string& name = "A",
                  int points = 5, int cols = 80, long escape_after_ms = -1);

// A game's end started in a child, held until go() when `held`.
class ChildGame {
 public:
  explicit ChildGame(const GameSetup& setup, bool held = false);
  ~ChildGame();
  ChildGame(const ChildGame&) = delete;
  ChildGame& operator=(const ChildGame&) = delete;

  pid_t pid() const { return pid_; }
  // Lets a held child go on.
  void go();
  // Waits for the child's end and reads its report.
  GameEnd finish();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int go_fd_ = -1;
  bool reaped_ = false;
};

// Plays one game's end in a child and gives its report.
GameEnd finish_game(const GameSetup& setup);

// Another game holding the lock of the file `path` (opened read-only, as anyone
// who may read it may lock it) from a child process, as `user` (nullptr: the
// suite's own): held once the constructor returns with ready(); kept `hold_ms`,
// then `then` is run (when given) and the child ends. Stopped (killed) at the
// latest when the holder goes.
class LockHolder {
 public:
  LockHolder(const TestUser* user, const std::string& path, long hold_ms,
             const std::function<bool()>& then = {});
  ~LockHolder() { stop(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // True when the child holds the lock.
  bool ready() const { return ready_; }
  // Waits for the child's own end: true when it held, waited and did `then`.
  bool finished_well();
  // Ends the child now, if it still runs.
  void stop();

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// A scratch directory that every test user may enter; skipped unless root.
class SharedTable : public ::testing::Test {
 protected:
  void SetUp() override;
  std::string at(const std::string& name) const { return dir_.path() + "/" + name; }

  ScratchDir dir_;
};

}  // namespace vornakel

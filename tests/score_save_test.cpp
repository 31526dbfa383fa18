// The score file under real processes: a recorder whose save fails in the
// middle, recorders without the right to write, and recorders finishing their
// games at the same moment.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scores/score_file.h"
#include "support/child_process.h"
#include "support/score_tables.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace vornakel {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string recorder = std::string(VORNAKEL_TEST_HELPERS_DIR) + "/score_recorder";
constexpr const char* score_file = "vornakel.top";

// Starts the recorder for `name` and `points` in `dir`, with extra options.
pid_t start_recorder(const std::string& dir, const std::string& name, int points,
                     std::vector<std::string> options = {}) {
  std::vector<std::string> args = {recorder, dir, name, std::to_string(points)};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, recorder.c_str(), nullptr, nullptr, argv.data(), environ);
  return spawned == 0 ? pid : -1;
}

// A recorder run to its end.
ChildResult run_recorder(const std::string& dir, const std::string& name, int points,
                         const std::vector<std::string>& options = {}) {
  ChildRun run;
  run.args = {recorder, dir, name, std::to_string(points)};
  run.args.insert(run.args.end(), options.begin(), options.end());
  return run_child(run);
}

bool exited_cleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
bool exited_cleanly(const ChildResult& run) { return run.status == 0; }

// A save under a file-size limit smaller than the table (what `ulimit -f 1`
// gives in sh, 512 bytes) fails like any other write, in both ways of saving:
// no signal ends the program, the old table stands, no temporary file is left,
// the fault is told, and the program's own action for the signal is back after.
TEST(ScoreSave, AFileSizeLimitFailsTheSaveLikeAnyWriteError) {
  struct Case {
    const char* what;
    bool second_name;   // the table has a hard link: written in place
    bool xfsz_handler;  // the program has a SIGXFSZ handler of its own
  };
  const Case cases[] = {
      {"replaced whole, the signal's default action", false, false},
      {"written in place, the signal's default action", true, false},
      {"replaced whole, a handler of the program's own", false, true},
      {"written in place, a handler of the program's own", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const Bytes old = table_of({"A", "B", "C"});
    write_bytes(score_file, old);
    if (c.second_name) {
      ASSERT_EQ(link(score_file, "other.top"), 0);
    }
    std::vector<std::string> options = {"--file-size-limit", "512", "--report"};
    if (c.xfsz_handler) options.push_back("--xfsz-handler");
    const ChildResult run = run_recorder(dir.path(), "zed", 5, options);
    ASSERT_TRUE(exited_cleanly(run)) << "status " << run.status << ", signal " << run.signal;
    EXPECT_EQ(run.out, std::to_string(static_cast<int>(ScoreFault::write_failed)) + " " +
                           std::to_string(static_cast<int>(ScoreSaveWay::none)) + "\n");
    EXPECT_EQ(read_bytes(score_file), old);
    std::vector<std::string> want = {"vornakel.top", "vornakel.top.lock"};
    if (c.second_name) want.insert(want.begin(), "other.top");
    EXPECT_EQ(list_dir("."), want);
  }
}

// A folder the player may not write: the player's own table is written over in
// place, one the player may not write is kept as it was; nothing is made
// beside it either way. The recorder runs as the table's owner (root gives both
// to user nobody and plays as nobody), or as another user (root's table,
// played as nobody; a normal user's table with its write bit off).
TEST(ScoreSave, AReadOnlyDirectoryWritesTheOwnTableInPlaceAndKeepsAnother) {
  const bool root = geteuid() == 0;
  for (const bool own_table : {true, false}) {
    SCOPED_TRACE(own_table ? "the player's own table" : "a table the player may not write");
    ScratchDir dir;
    const Bytes old = table_of({"A"});
    write_bytes(score_file, old);
    if (own_table && root) {
      ASSERT_EQ(chown(score_file, 65534, 65534), 0);
      ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
    }
    if (!own_table && !root) {
      ASSERT_EQ(chmod(score_file, 0444), 0);
    }
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    ASSERT_TRUE(exited_cleanly(run_recorder(dir.path(), "zed", 5, {"--drop-root"})));
    if (own_table) {
      EXPECT_EQ(sorted_names_in(read_bytes(score_file)), (std::vector<std::string>{"A", "ZED"}));
    } else {
      EXPECT_EQ(read_bytes(score_file), old);
    }
    EXPECT_EQ(list_dir("."), std::vector<std::string>{"vornakel.top"});
  }
}

TEST(ScoreSave, AFileThatCannotBeReadIsNotReplaced) {
  ScratchDir dir;
  const Bytes old = table_of({"A", "B"});
  write_bytes(score_file, old);
  // The recorder may write the file but not read it.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(score_file, 65534, 65534), 0);
  }
  ASSERT_EQ(chmod(score_file, 0200), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ASSERT_TRUE(exited_cleanly(run_recorder(dir.path(), "zed", 5, {"--drop-root"})));
  ASSERT_EQ(chmod(score_file, 0600), 0);
  EXPECT_EQ(read_bytes(score_file), old);
}

TEST(ScoreLock, RecordersFinishingTogetherAreAllKept) {
  ScratchDir dir;
  write_bytes(score_file, table_of({"OLD"}));
  // Each holds the table for a while between load and save, so that without
  // the lock every one of them would load the same table and all but one
  // result would be lost.
  std::vector<std::string> want = {"OLD"};
  std::vector<pid_t> pids;
  for (int i = 1; i <= 12; ++i) {
    const std::string name = "P" + std::to_string(i);
    want.push_back(name);
    pids.push_back(start_recorder(dir.path(), name, 10, {"--hold-ms", "20"}));
  }
  for (pid_t pid : pids) {
    int status = -1;
    ASSERT_GT(pid, 0);
    waitpid(pid, &status, 0);
    EXPECT_TRUE(exited_cleanly(status)) << "status " << status;
  }
  std::vector<std::string> got = names_in(read_bytes(score_file));
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace vornakel

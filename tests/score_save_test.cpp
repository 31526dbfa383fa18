// The score file under real processes: a recorder killed or failing in the
// middle of its save, recorders without the right to write, and recorders
// finishing their games at the same moment.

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
  if (posix_spawn(&pid, recorder.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The wait status of a recorder run to its end.
int run_recorder(const std::string& dir, const std::string& name, int points,
                 std::vector<std::string> options = {}) {
  const pid_t pid = start_recorder(dir, name, points, std::move(options));
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return status;
}

bool exited_cleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

TEST(ScoreSave, AProcessKilledInTheMiddleOfItsSaveLeavesTheOldFile) {
  ScratchDir dir;
  const Bytes old = table_of({"A", "B", "C"});
  write_bytes(score_file, old);
  // Past 300 bytes of any file the kernel kills the process with SIGXFSZ.
  const int status = run_recorder(dir.path(), "zed", 5, {"--file-size-limit", "300"});
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;

  EXPECT_EQ(read_bytes(score_file), old);
  // The save was cut off halfway through the new file, not before it began.
  std::vector<std::string> partial;
  for (const std::string& name : list_dir("."))
    if (name.rfind("vornakel.top.tmp.", 0) == 0) partial.push_back(name);
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(read_bytes(partial[0]).size(), 300u);

  // The next game saves over the old file as usual, and removes what the killed one left.
  ASSERT_TRUE(exited_cleanly(run_recorder(dir.path(), "zed", 5)));
  EXPECT_EQ(names_in(read_bytes(score_file)), (std::vector<std::string>{"A", "B", "C", "ZED"}));
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"vornakel.top", "vornakel.top.lock"}));
}

TEST(ScoreSave, AFailedWriteLeavesTheOldFileAndNoLeftovers) {
  ScratchDir dir;
  const Bytes old = table_of({"A", "B"});
  write_bytes(score_file, old);
  const int status =
      run_recorder(dir.path(), "zed", 5, {"--file-size-limit", "300", "--ignore-xfsz"});
  ASSERT_TRUE(exited_cleanly(status)) << "status " << status;
  EXPECT_EQ(read_bytes(score_file), old);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"vornakel.top", "vornakel.top.lock"}));
}

TEST(ScoreSave, AReadOnlyDirectoryKeepsTheOldFile) {
  ScratchDir dir;
  const Bytes old = table_of({"A"});
  write_bytes(score_file, old);
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  ASSERT_TRUE(exited_cleanly(run_recorder(dir.path(), "zed", 5, {"--drop-root"})));
  EXPECT_EQ(read_bytes(score_file), old);
  EXPECT_EQ(list_dir("."), std::vector<std::string>{"vornakel.top"});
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

// The score file seen from outside while its saves are killed: a recorder
// process saves result after result and is killed with SIGKILL at a random
// moment, 200 times over; after every kill vornakel.top must be exactly the
// table before the save that was cut short or the table after it, never a
// mixture, a short file or none. Both ways of saving are tried: a table
// replaced whole, and one with a second name, which is written in place.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fuzz/score_file_check.h"
#include "scores/score_table.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace vornakel {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string crash_recorder = std::string(VORNAKEL_TEST_HELPERS_DIR) + "/crash_recorder";
constexpr int kill_rounds = 200;
constexpr int kill_delay_max_us = 20000;      // the recorder's saves take a few ms each
constexpr int first_line_timeout_ms = 30000;  // a recorder that never starts is a fault

struct Result {
  std::string name;
  std::int32_t points = 0;
};

// The table a save of `result` writes over the file `before` (absent: nullopt),
// by the same open, record and close a game's end does.
Bytes table_after(const std::optional<Bytes>& before, const Result& result) {
  ScoreTable table;
  const bool whole = before.has_value() && before->size() >= sizeof table.image;
  if (whole) std::copy_n(before->begin(), sizeof table.image, table.image);
  ScoreRows rows = score_image_decode(table);
  if (!whole) rows.row_count = 0;
  score_rows_enter(rows, result.name.c_str(), result.points);
  score_image_encode(rows, table);
  return Bytes(std::begin(table.image), std::end(table.image));
}

// The recorder's lines "NAME POINTS", one per save begun.
std::vector<Result> parse_lines(const std::string& text) {
  std::vector<Result> results;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    const std::string line = text.substr(at, end - at);
    const std::size_t space = line.rfind(' ');
    results.push_back({line.substr(0, space), std::stoi(line.substr(space + 1))});
    at = end + 1;
  }
  return results;
}

// A recorder with its output on a pipe.
struct Recorder {
  pid_t pid = -1;
  int out_fd = -1;
};

Recorder start_recorder(const std::string& dir, int seed) {
  Recorder recorder;
  int fds[2];
  if (pipe(fds) != 0) return recorder;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> args = {crash_recorder, dir, std::to_string(seed), "1000000"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (posix_spawn(&recorder.pid, crash_recorder.c_str(), &actions, nullptr, argv.data(), environ) !=
      0)
    recorder.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  recorder.out_fd = fds[0];
  return recorder;
}

// Reads what is there; waits up to `timeout_ms` for the first byte (-1: until end of file).
std::string read_output(int fd, int timeout_ms) {
  std::string text;
  char buffer[4096];
  for (;;) {
    if (timeout_ms >= 0) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return text;
    }
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (timeout_ms >= 0 && text.find('\n') != std::string::npos) return text;
  }
}

// The two ways of saving: a new file renamed over the old one, and, where the
// table has a second name (a hard link a replace would break), one write in place.
enum class SaveWay { replace, in_place };

void kill_saves_and_check(SaveWay way) {
  const ScratchDir dir;
  std::mt19937 random(20261222);
  std::optional<Bytes> file;  // the score file as the last round left it
  if (way == SaveWay::in_place) {
    file = Bytes(682, 0);  // an empty table with a second name
    write_bytes("vornakel.top", *file);
    ASSERT_EQ(link("vornakel.top", "second.top"), 0);
  }
  int cut_in_the_middle = 0;  // kills that left the save's new file behind
  int old_kept = 0;
  int new_found = 0;
  for (int round = 0; round < kill_rounds; ++round) {
    const Recorder recorder = start_recorder(dir.path(), round);
    ASSERT_GT(recorder.pid, 0);
    // The first line comes once the recorder runs; the kill falls somewhere in its saves.
    std::string output = read_output(recorder.out_fd, first_line_timeout_ms);
    ASSERT_FALSE(output.empty()) << "round " << round << ": the recorder never began a save";
    usleep(static_cast<useconds_t>(random() % kill_delay_max_us));
    kill(recorder.pid, SIGKILL);
    int status = 0;
    waitpid(recorder.pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the recorder ended by itself";
    output += read_output(recorder.out_fd, -1);
    close(recorder.out_fd);

    // Every save but the last one begun has finished; the last one may have been cut short.
    const std::vector<Result> begun = parse_lines(output);
    ASSERT_FALSE(begun.empty());
    std::optional<Bytes> old_table = file;
    for (std::size_t i = 0; i + 1 < begun.size(); ++i) old_table = table_after(old_table, begun[i]);
    const Bytes new_table = table_after(old_table, begun.back());

    bool exists = false;
    const Bytes now = checked_read_file("vornakel.top", &exists);
    if (!exists) {
      ASSERT_FALSE(old_table.has_value()) << "round " << round << ": the score file is gone";
    } else if (now == new_table) {
      ++new_found;
    } else {
      ASSERT_TRUE(old_table.has_value() && now == *old_table)
          << "round " << round << ": the file (" << now.size()
          << " bytes) is neither the table before the save of \"" << begun.back().name << "\" "
          << begun.back().points << " nor the one after it";
      ++old_kept;
    }
    if (exists) {
      EXPECT_EQ(checked_score_file_fault("vornakel.top"), "") << "round " << round;
      file = now;
    }
    if (way == SaveWay::in_place) {
      // Written in place: the second name still shows the same file.
      ASSERT_EQ(checked_read_file("second.top"), now) << "round " << round;
    }

    // A save killed between writing its new file and renaming it leaves that file behind.
    for (const std::string& name : list_dir(dir.path())) {
      if (name == "vornakel.top" || name == "vornakel.top.lock" || name == "second.top") continue;
      ASSERT_EQ(name.rfind("vornakel.top.tmp.", 0), 0u) << "round " << round << ": " << name;
      ++cut_in_the_middle;
      std::remove(name.c_str());
    }
  }
  std::printf(
      "crash safety (%s): %d kills, %d in the middle of writing the new file; the old table "
      "found %d times, the new one %d times\n",
      way == SaveWay::replace ? "replace" : "in place", kill_rounds, cut_in_the_middle, old_kept,
      new_found);
  // Kills that never fell inside a save would prove nothing.
  if (way == SaveWay::replace) {
    EXPECT_GT(cut_in_the_middle, 0);
  } else {
    EXPECT_EQ(cut_in_the_middle, 0);  // nothing is ever made beside a table written in place
    EXPECT_GT(old_kept, 0);
    EXPECT_GT(new_found, 0);
  }
}

TEST(CrashSafety, AKilledSaveLeavesTheOldTableOrTheNewOne) {
  kill_saves_and_check(SaveWay::replace);
}

TEST(CrashSafety, AKilledSaveInPlaceLeavesTheOldTableOrTheNewOne) {
  kill_saves_and_check(SaveWay::in_place);
}

}  // namespace
}  // namespace vornakel

// The soak: random games played whole on a watched memory console, each from
// the program's start state, with every rule the game harness checks (nothing
// written outside the grid, the well on screen equal to well_cells at every key
// poll of the play, a whole rule-keeping score file after every game, the
// console given back). The score file of a batch carries over from game to game.
//
//   VORNAKEL_SOAK_GAMES  games to play (50 unless set)
//   VORNAKEL_SOAK_SEED   seed of the first game; game g plays seed + g (1 unless set)
//   VORNAKEL_SOAK_JOBS   child processes that share the games (1: all in this one)

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/modules.h"
#include "fuzz/game_harness.h"
#include "support/scratch_dir.h"
#include "support/watchdog.h"

namespace vornakel {
namespace {

const std::string soak_game_helper = std::string(VORNAKEL_TEST_HELPERS_DIR) + "/soak_game";

// A game of the soak takes milliseconds, tenths of a second under the
// sanitizers; one that has not ended after this long has stopped answering (a
// loop that never asks for a key never sees the quiet-time Escape), and the
// soak ends with its seed, well within half a minute.
constexpr std::chrono::seconds soak_game_limit{20};

std::string replay_hint(std::uint64_t seed) {
  return "the soak game of seed " + std::to_string(seed) +
         " (replay with VORNAKEL_SOAK_SEED=" + std::to_string(seed) + " VORNAKEL_SOAK_GAMES=1)";
}

long env_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

// What a batch of games did; plain bytes, so a child can send it through a pipe.
struct SoakTally {
  long games = 0;           // games played
  long tables = 0;          // games that ended at the score table
  long midnight_games = 0;  // games started in the last 20 seconds before midnight
  long well_checks = 0;     // comparisons of the well with the screen
  long key_polls = 0;       // key polls and reads
  long virtual_ms = 0;      // virtual play time in all
  std::uint64_t fault_seed = 0;
  char fault[480] = {};  // the first fault, "" when none
};

SoakTally soak_batch(std::uint64_t first_seed, long count) {
  SoakTally tally;
  const ScratchDir dir;
  Watchdog watchdog(soak_game_limit);
  for (long g = 0; g < count; ++g) {
    const std::uint64_t seed = first_seed + static_cast<std::uint64_t>(g);
    const GameRun run = random_game(seed);
    watchdog.arm(replay_hint(seed));
    const GameReport report = play_checked_game(run);
    watchdog.disarm();
    ++tally.games;
    tally.tables += report.tables_shown;
    tally.midnight_games +=
        run.start.hours == 23 && run.start.minutes == 59 && run.start.seconds >= 40;
    tally.well_checks += report.well_checks;
    tally.key_polls += report.key_polls;
    tally.virtual_ms += report.virtual_ms;
    if (!report.fault.empty()) {
      tally.fault_seed = seed;
      std::snprintf(tally.fault, sizeof tally.fault, "%s", report.fault.c_str());
      break;
    }
  }
  return tally;
}

void add_tally(SoakTally& sum, const SoakTally& part) {
  sum.games += part.games;
  sum.tables += part.tables;
  sum.midnight_games += part.midnight_games;
  sum.well_checks += part.well_checks;
  sum.key_polls += part.key_polls;
  sum.virtual_ms += part.virtual_ms;
  if (sum.fault[0] == '\0' && part.fault[0] != '\0') {
    sum.fault_seed = part.fault_seed;
    std::memcpy(sum.fault, part.fault, sizeof sum.fault);
  }
}

// The games split over `jobs` child processes, each with batches of its own
// seeds and score file; a child that dies is a fault of its first seed.
SoakTally soak_in_children(std::uint64_t first_seed, long games, long jobs) {
  struct Child {
    pid_t pid;
    int pipe_fd;
    std::uint64_t first;
  };
  std::vector<Child> children;
  for (long j = 0; j < jobs; ++j) {
    const long begin = games * j / jobs;
    const long end = games * (j + 1) / jobs;
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const SoakTally tally =
          soak_batch(first_seed + static_cast<std::uint64_t>(begin), end - begin);
      const bool sent = write(fds[1], &tally, sizeof tally) == static_cast<ssize_t>(sizeof tally);
      _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    children.push_back({pid, fds[0], first_seed + static_cast<std::uint64_t>(begin)});
  }
  SoakTally sum;
  for (const Child& child : children) {
    SoakTally part;
    const bool got = read(child.pipe_fd, &part, sizeof part) == static_cast<ssize_t>(sizeof part);
    close(child.pipe_fd);
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      part = SoakTally{};
      part.fault_seed = child.first;
      std::snprintf(part.fault, sizeof part.fault,
                    "the batch from seed %" PRIu64 " died (status %d); see its output above",
                    child.first, status);
    }
    add_tally(sum, part);
  }
  return sum;
}

TEST(Soak, RandomGamesKeepEveryRule) {
  const long games = env_number("VORNAKEL_SOAK_GAMES", 50);
  const auto first_seed = static_cast<std::uint64_t>(env_number("VORNAKEL_SOAK_SEED", 1));
  const long jobs = std::max(1L, std::min(env_number("VORNAKEL_SOAK_JOBS", 1), games));
  const SoakTally tally =
      jobs == 1 ? soak_batch(first_seed, games) : soak_in_children(first_seed, games, jobs);

  ASSERT_STREQ(tally.fault, "") << "replay with VORNAKEL_SOAK_SEED=" << tally.fault_seed
                                << " VORNAKEL_SOAK_GAMES=1";
  std::printf("soak: %ld games from seed %" PRIu64
              ", %ld ended at the score table, %ld started "
              "just before midnight; %ld well checks, %ld key polls, %.1f virtual hours\n",
              tally.games, first_seed, tally.tables, tally.midnight_games, tally.well_checks,
              tally.key_polls, static_cast<double>(tally.virtual_ms) / 3.6e6);
  EXPECT_EQ(tally.games, games);
  // Games that end by Escape before their table prove little: of any number of
  // them worth a soak, most must be played out (a replay of one seed may not be).
  if (games >= 20) {
    EXPECT_GT(tally.tables, games * 3 / 4);
    EXPECT_GT(tally.well_checks, games);
  }
}

// The reset is only as good as its list of state: a game played after other
// games and reset_all_modules must do exactly what it does in a fresh process.
TEST(Soak, ResetGivesTheGameOfAFreshProcess) {
  Watchdog watchdog(soak_game_limit);
  for (const std::uint64_t seed : {11u, 12u, 13u, 14u}) {
    std::string fresh;
    {
      const ScratchDir dir;
      const std::string command = soak_game_helper + " " + dir.path() + " " + std::to_string(seed);
      std::FILE* out = popen(command.c_str(), "r");
      ASSERT_NE(out, nullptr);
      char line[1024] = {};
      if (std::fgets(line, sizeof line, out) != nullptr) fresh = line;
      ASSERT_EQ(pclose(out), 0) << command;
    }
    ASSERT_FALSE(fresh.empty());

    const ScratchDir dir;
    // Other games first leave every module's state behind them.
    for (const std::uint64_t other : {seed + 100, seed + 200}) {
      watchdog.arm(replay_hint(other));
      ASSERT_EQ(play_checked_game(random_game(other)).fault, "");
    }
    std::remove("vornakel.top");
    watchdog.arm(replay_hint(seed));
    const GameReport report = play_checked_game(random_game(seed));
    watchdog.disarm();
    char line[1024];
    std::snprintf(line, sizeof line, "%016" PRIx64 " %ld %s\n", report.digest, report.tables_shown,
                  report.fault.empty() ? "-" : report.fault.c_str());
    EXPECT_EQ(std::string(line), fresh) << "seed " << seed;
  }
}

}  // namespace
}  // namespace vornakel

// The next piece at its fall step, on a real pseudo-terminal: the built game
// plays with nobody touching it but for a few side steps right after each
// deal, and the test reads its output as it comes through a terminal emulator
// (libvterm), noting when the well last changed before each deal and when the
// deal's frame came. From the piece's last fall to the next piece is one fall
// step (the fall that finds the piece resting) and the sleep of one empty poll.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/e2e_vterm_screen.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

using Clock = std::chrono::steady_clock;
const std::string game = VORNAKEL_BINARY;

constexpr int rows = 25;
constexpr int cols = 80;
constexpr int landings_wanted = 20;

class PlayedGame {
 public:
  PlayedGame(const std::string& dir, char level) : screen_(rows, cols) {
    winsize size{rows, cols, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      setenv("ESCDELAY", "25", 1);
      setenv("HOME", dir.c_str(), 1);
      setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
      setenv("VORNAKEL_TOP", (dir + "/vornakel.top").c_str(), 1);
      unsetenv("SCHERM");
      unsetenv("TMUX");
      const char level_text[] = {level, '\0'};
      execl(game.c_str(), game.c_str(), "-l", level_text, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~PlayedGame() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }
  PlayedGame(const PlayedGame&) = delete;
  PlayedGame& operator=(const PlayedGame&) = delete;

  void send(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) < 0) ADD_FAILURE() << "write to the game";
  }
  // Reads what comes within `ms`; answers false when the game has gone.
  bool read_for(int ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return true;
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[8192];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      const Clock::time_point at = Clock::now();
      screen_.feed(std::string(buf, static_cast<std::size_t>(n)));
      look(at);
    }
  }
  bool shows(const std::string& text) const {
    for (int r = 0; r < rows; ++r)
      if (row_text(r).find(text) != std::string::npos) return true;
    return false;
  }

  std::vector<double> gaps_ms;  // from the well's last change to each deal's frame
  int deals = 0;

 private:
  std::string row_text(int r) const {
    std::string text;
    for (int c = 0; c < cols; ++c) text += screen_.cell(r, c).text;
    return text;
  }
  // The well's cells as the emulator shows them: glyph and colour of each.
  std::string well() const {
    std::string cells;
    for (int r = 2; r < 22; ++r)
      for (int c = 28; c < 48; ++c) {
        const e2e::VtermCell cell = screen_.cell(r, c);
        cells += cell.text;
        cells += static_cast<char>('A' + (cell.fg + 2) % 32);
        cells += static_cast<char>('A' + (cell.bg + 2) % 32);
      }
    return cells;
  }
  std::string score() const {
    for (int r = 0; r < rows; ++r) {
      const std::string text = row_text(r);
      const std::size_t at = text.find("Score");
      if (at != std::string::npos) return text.substr(at, 12);
    }
    return "";
  }
  void look(Clock::time_point at) {
    const std::string now_score = score();
    const std::string now_well = well();
    const bool dealt = !now_score.empty() && now_score != score_ && !score_.empty();
    if (dealt) {
      ++deals;
      // The landing counts when the well changed before the deal's frame.
      if (changed_) {
        gaps_ms.push_back(std::chrono::duration<double, std::milli>(at - well_changed_at_).count());
      }
      changed_ = false;
    } else if (now_well != well_) {
      well_changed_at_ = at;
      changed_ = true;
    }
    score_ = now_score;
    well_ = now_well;
  }

  e2e::VtermScreen screen_;
  pid_t pid_ = -1;
  int master_ = -1;
  std::string score_;
  std::string well_;
  Clock::time_point well_changed_at_{};
  bool changed_ = false;
};

// The clock's count steps every 50 ms, and its last two steps of a second (18
// and 19) come again as the first two of the next: so a fall step of I ticks
// lasts I steps of 50 ms, and up to two more where it spans a second (one
// step for a step of one tick, which the step back makes due).
struct GapCase {
  char level;
  double usual_step_ms;    // I x 50 ms
  double longest_step_ms;  // (I + 2) x 50 ms, 50 ms for one tick
};

class NextPieceOnAPty : public ::testing::TestWithParam<GapCase> {};

// From the last fall to the next piece's frame: one fall step and a few ms,
// the usual step in the median; each landing within the longest step. The
// margins leave room for a machine busy with other work: a next piece that
// waits for the clock's second comes hundreds of ms late, far beyond them.
TEST_P(NextPieceOnAPty, ComesOneFallStepAfterTheLastFall) {
  const GapCase& c = GetParam();
  ScratchDir dir;
  PlayedGame played(dir.path(), c.level);
  const char* steps[] = {"", "\x1b[D\x1b[D\x1b[D\x1b[D", "\x1b[C\x1b[C\x1b[C", "\x1b[D\x1b[D",
                         "\x1b[C\x1b[C"};
  int games = 0;
  int deals_seen = 0;
  const Clock::time_point give_up = Clock::now() + std::chrono::minutes(4);
  while (static_cast<int>(played.gaps_ms.size()) < landings_wanted && Clock::now() < give_up) {
    if (played.shows("Wat is uw naam")) {
      played.send("t\r\r");  // a name, the level offered
      ASSERT_TRUE(played.read_for(300));
      played.send("x");  // "Druk toets", after its flush
      ++games;
    } else if (played.shows("gem.")) {
      ASSERT_TRUE(played.read_for(1500));  // the table's pause
      played.send("x");
    }
    ASSERT_TRUE(played.read_for(20)) << "the game ended";
    if (played.deals != deals_seen) {
      deals_seen = played.deals;
      played.send(steps[deals_seen % 5]);
    }
  }
  played.send("\x1b");
  played.read_for(300);
  ASSERT_GE(static_cast<int>(played.gaps_ms.size()), landings_wanted) << games << " games";
  std::vector<double> gaps = played.gaps_ms;
  std::sort(gaps.begin(), gaps.end());
  const double bound = c.usual_step_ms + 25;
  std::printf("level %c: %zu landings, last fall to next piece min %.1f median %.1f max %.1f ms\n",
              c.level, gaps.size(), gaps.front(), gaps[gaps.size() / 2], gaps.back());
  EXPECT_LE(gaps[gaps.size() / 2], bound);
  for (const double gap : gaps)
    EXPECT_LE(gap, c.longest_step_ms + 150) << "one landing's next piece came late";
}

INSTANTIATE_TEST_SUITE_P(Levels, NextPieceOnAPty,
                         ::testing::Values(GapCase{'9', 50, 50}, GapCase{'7', 150, 250}),
                         [](const auto& param_info) {
                           return std::string("level") + param_info.param.level;
                         });

}  // namespace
}  // namespace vornakel

// Escape answered at once in every state of the game: on the memory console
// waiting as the terminal does (each sleep as long as the drawn consoles' rule
// gives it, a key ending it, a lone Escape whole only after the key decoder's
// delay), the program ends within a few milliseconds of that delay wherever the
// Escape comes. That the terminal reads nothing after it is the terminal
// backend's to show (terminal_backend_test, e2e_game_test).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/modules.h"
#include "console/memory/memory_console.h"
#include "game/game_loop.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

constexpr int escape_delay_ms = 25;
// What the program may take beyond the delay: its last frames and one sleep as asked.
constexpr long answer_slack_ms = 5;
constexpr KeyStroke enter{13, 0x1C};
constexpr KeyStroke down{0, 0x50};

// True when this process has the score table's lock file open more than once:
// the test's own hold, and the game waiting for it.
bool game_waits_for_the_lock() {
  int open_count = 0;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const auto target = std::filesystem::read_symlink(fd.path(), error);
    if (!error && target.filename() == "vornakel.top.lock") ++open_count;
  }
  return open_count >= 2;
}

// Where the Escape comes, and what shows that the game is there.
enum class Stage { name, level, start, play, pause, table, lock_wait, small_window };

// The console that plays up to the stage, then types the lone Escape
// `phase_ms` after reaching it, and notes what the screen showed when the
// Escape was read.
class StageConsole : public MemoryConsole {
 public:
  StageConsole(Stage stage, long phase_ms) : stage_(stage), phase_ms_(phase_ms) {
    wait_as_terminal(escape_delay_ms);
    set_time(10, 0, 0, 0);
    if (stage == Stage::small_window) resize_window(0, 10, 30);
    if (stage == Stage::name || stage == Stage::small_window) escape_after(0);
    if (stage >= Stage::level && stage != Stage::small_window) {
      type_text("abc");
      type(enter);
      if (stage == Stage::level) escape_after(10);
    }
    if (stage >= Stage::start && stage != Stage::small_window) {
      type(enter);
      // Typed after the start pause's flush.
      if (stage == Stage::start) escape_after(50);
    }
    if (stage >= Stage::play && stage != Stage::small_window) {
      type(KeyStroke{'x', 0x2D}, 50);
      if (stage == Stage::play) escape_after(10);
    }
    if (stage == Stage::pause) {
      type(KeyStroke{'p', 0x19}, 300);
      escape_after(10);
    }
  }

  // Drops pieces while the game is on, until the table shows (or the game
  // waits for the table's lock): then the Escape. The table's pause (the fall
  // timer due twice, two fall intervals at most) is left to pass first, since
  // keys typed in it are discarded.
  bool key_peek() override {
    const bool drops = stage_ == Stage::table || stage_ == Stage::lock_wait;
    if (drops && !escape_typed_ && keys_left() == 0) {
      const long now = now_ms() - script_end_ms_;
      if (stage_ == Stage::lock_wait && game_waits_for_the_lock()) {
        escape_after(now);
      } else if (stage_ == Stage::table && screen_text().find("gem.") != std::string::npos) {
        escape_after(now + 1200);
      } else if (++drops_ <= max_drops) {
        type(down, now + 100);
      } else {
        escape_after(now);  // the stage never came: the test says so
        reached_ = false;
      }
    }
    return MemoryConsole::key_peek();
  }
  bool key_read(KeyStroke& key) override {
    const bool read = MemoryConsole::key_read(key);
    if (read && key.ch == 27 && screen_at_escape.empty()) screen_at_escape = screen_text();
    return read;
  }

  std::string screen_at_escape;  // the screen when the Escape was read
  bool reached() const { return reached_; }

 private:
  void type(const KeyStroke& key, long delay_ms = 10) {
    add_key(key.ch, key.scan, delay_ms);
    script_end_ms_ += delay_ms;
  }
  void type_text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) type(KeyStroke{static_cast<std::uint8_t>(*p), 0});
  }
  // The lone Escape, `delay_ms` and the phase after the last key.
  void escape_after(long delay_ms) {
    add_lone_escape(delay_ms + phase_ms_);
    escape_typed_ = true;
  }

  static constexpr int max_drops = 100;

  Stage stage_;
  long phase_ms_;
  long script_end_ms_ = 0;  // when the last key typed so far becomes whole
  bool escape_typed_ = false;
  int drops_ = 0;
  bool reached_ = true;
};

struct StageCase {
  const char* name;
  Stage stage;
  char level;
  const char* shown;  // what the screen shows at the Escape
};

class EscapeDeadline : public ::testing::TestWithParam<StageCase> {
 protected:
  void SetUp() override {
    reset_all_modules();
    ::unsetenv("SCHERM");
  }
  void TearDown() override { set_console_backend(nullptr); }

  ScratchDir dir;
};

// The Escape at moments spread over a second (the clock's second, several fall
// intervals): each time the program ends within the delay and a few
// milliseconds more.
TEST_P(EscapeDeadline, EndsWithinTheDecodersDelayWhereverItComes) {
  const StageCase& c = GetParam();
  int other_game = -1;
  if (c.stage == Stage::lock_wait) {
    other_game = ::open("vornakel.top.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other_game, 0);
    ASSERT_EQ(::flock(other_game, LOCK_EX), 0);
  }
  for (const long phase_ms : {0L, 37L, 181L, 333L, 512L, 777L, 999L}) {
    SCOPED_TRACE("Escape " + std::to_string(phase_ms) + " ms into the state");
    reset_all_modules();
    StageConsole con(c.stage, phase_ms);
    set_console_backend(&con);
    game_main(c.level);
    set_console_backend(nullptr);
    ASSERT_GE(con.lone_escape_typed_ms(), 0);
    EXPECT_TRUE(con.reached());
    EXPECT_NE(con.screen_at_escape.find(c.shown), std::string::npos) << con.screen_at_escape;
    const long answered_ms = con.now_ms() - con.lone_escape_typed_ms();
    EXPECT_GE(answered_ms, escape_delay_ms);
    EXPECT_LE(answered_ms, escape_delay_ms + answer_slack_ms);
  }
  if (other_game >= 0) ::close(other_game);
}

INSTANTIATE_TEST_SUITE_P(
    EveryState, EscapeDeadline,
    ::testing::Values(StageCase{"NamePrompt", Stage::name, '0', "Wat is uw naam"},
                      StageCase{"LevelPrompt", Stage::level, '0', "Speelnivo"},
                      StageCase{"StartPause", Stage::start, '0', "Druk toets"},
                      StageCase{"PlayAtLevel0", Stage::play, '0', "Nivo"},
                      StageCase{"PlayAtLevel1", Stage::play, '1', "Nivo"},
                      StageCase{"PlayAtLevel2", Stage::play, '2', "Nivo"},
                      StageCase{"PlayAtLevel3", Stage::play, '3', "Nivo"},
                      StageCase{"PlayAtLevel4", Stage::play, '4', "Nivo"},
                      StageCase{"PlayAtLevel5", Stage::play, '5', "Nivo"},
                      StageCase{"PlayAtLevel6", Stage::play, '6', "Nivo"},
                      StageCase{"PlayAtLevel7", Stage::play, '7', "Nivo"},
                      StageCase{"PlayAtLevel8", Stage::play, '8', "Nivo"},
                      StageCase{"PlayAtLevel9", Stage::play, '9', "Nivo"},
                      StageCase{"Pause", Stage::pause, '0', "PAUZE"},
                      StageCase{"ScoreTable", Stage::table, '0', "gem."},
                      StageCase{"LockWait", Stage::lock_wait, '9', "Nivo"},
                      StageCase{"SmallWindowLine", Stage::small_window, '0', "40 x 18"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vornakel

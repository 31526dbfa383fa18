#pragma once
// Whole runs of game_main on a watched memory console, each from the state the
// program starts in, with the game's rules checked as it plays: no write or
// cursor outside the grid, the well on screen equal to well_cells at every key
// poll of the play, a whole and rule-keeping score file after every table, and
// the console given back as it was found. Used by the game fuzz target and the
// soak test, which also makes its random games here.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// clang-format off
// Before the beeper's header: the console log's event `beep`, declared after
// the beeper's beep(), would shadow it (clang's -Wshadow says so).
#include "watched_console.h"
// clang-format on
#include "app/modules.h"
#include "console/console.h"
#include "game/game_loop.h"
#include "game/game_state.h"
#include "game/pieces.h"
#include "harness_coverage.h"
#include "input/beeper.h"
#include "input/clock_display.h"
#include "input/fall_timer.h"
#include "input/idle_tasks.h"
#include "input/pointer.h"
#include "score_file_check.h"
#include "scores/score_table.h"
#include "screen/screen_stack.h"
#include "screen/text_screen.h"
#include "textui/line_editor.h"

VORNAKEL_UNCOVERED_BEGIN
namespace vornakel {

// One keystroke of a run's script.
struct ScriptedKeystroke {
  std::uint8_t ch = 0;    // character code, 0 or 224 for an extended key
  std::uint8_t scan = 0;  // scan code
  long delay_ms = 0;      // after the keystroke before it
};

// What one run of game_main is given.
struct GameRun {
  int rows = 25;  // console size
  int cols = 80;
  TimeOfDay start{12, 0, 0, 0};         // local time when the run starts
  std::vector<ScriptedKeystroke> keys;  // then Escape, as often as asked
  bool end_after_first_table = false;   // Escape from the first score table on
};

// What one run did.
struct GameReport {
  std::string fault;         // the first rule broken; "" when none
  long tables_shown = 0;     // games that ended with the score table
  long well_checks = 0;      // key polls at which the well was compared with the screen
  long key_polls = 0;        // key polls and reads in all
  long virtual_ms = 0;       // the run's length on the console's clock
  std::uint64_t digest = 0;  // of every write, the console's log and the last screen
};

constexpr int harness_block_char = 219;             // the character of every well cell
constexpr std::uint8_t harness_table_attr = 0x1E;   // the score table's lines
constexpr long harness_grace_ms = 10L * 60 * 1000;  // virtual time a run may go on past its keys
constexpr long harness_escapes_max = 100000;        // Escapes past the script before giving up

namespace harness_detail {

// Where a run is: the well is compared with the screen only during play,
// between the end of the "Druk toets" pause and the score table.
enum class Phase { prompts, start_pause, play, table };

[[noreturn]] inline void give_up(const WatchedConsole& console, const std::string& why) {
  std::fprintf(stderr, "game run gave up: %s; first fault: %s\n", why.c_str(),
               console.first_fault().empty() ? "none" : console.first_fault().c_str());
  std::abort();
}

inline std::uint64_t digest_more(std::uint64_t digest, long value) {
  for (int i = 0; i < 8; ++i)
    digest = (digest ^ ((static_cast<unsigned long>(value) >> (8 * i)) & 0xFF)) * 0x100000001B3ULL;
  return digest;
}

// Watches one run: called at every key poll.
class RunWatch {
 public:
  RunWatch(WatchedConsole& console, const GameRun& run, long last_key_at_ms, bool check_file)
      : console_(console), run_(run), last_key_at_ms_(last_key_at_ms), check_file_(check_file) {}

  long tables_shown() const { return tables_shown_; }
  long well_checks() const { return well_checks_; }

  void at_key_poll() {
    if (console_.escapes_after_script() > harness_escapes_max)
      give_up(console_, "the game does not end on Escape");
    if (console_.now_ms() > last_key_at_ms_ + harness_grace_ms)
      give_up(console_, "the game goes on long after its last key");
    int depth = 0;
    for (const SavedScreen* s = saved_screen_top(); s != nullptr; s = s->next) ++depth;
    // screen_open saves one screen; "Druk toets" stands on a second.
    if (depth >= 2) {
      phase_ = Phase::start_pause;
      return;
    }
    if (phase_ == Phase::start_pause) {
      phase_ = Phase::play;
      checked_once_ = false;
    }
    if (phase_ != Phase::play) return;
    if (table_on_screen()) {
      phase_ = Phase::table;
      ++tables_shown_;
      if (check_file_) {
        const std::string fault = checked_score_file_fault("vornakel.top");
        if (!fault.empty()) console_.fault("after a game: " + fault);
      }
      if (run_.end_after_first_table) console_.end_script();
      return;
    }
    // The screen and the well as they were at the last check need no new look.
    if (checked_once_ && !console_.written() &&
        std::memcmp(last_checked_, piece_state().playfield.well_cells, sizeof last_checked_) == 0)
      return;
    check_well();
    console_.clear_written();
    std::memcpy(last_checked_, piece_state().playfield.well_cells, sizeof last_checked_);
    checked_once_ = true;
  }

 private:
  bool wide() const { return layout().well_right - layout().well_left == 2 * layout().well_cols; }

  // The table's first line stands at the well's top row in its own attribute,
  // which no colour of a cell has.
  bool table_on_screen() const {
    return console_.attr_at(layout().well_top, wide() ? layout().well_left : 1) ==
           harness_table_attr;
  }

  void check_well() {
    ++well_checks_;
    const int w = wide() ? 2 : 1;
    for (int r = 0; r < layout().well_rows; ++r)
      for (int k = 0; k < layout().well_cols; ++k) {
        const auto want = static_cast<std::uint8_t>(piece_state().playfield.well_cells[r][k]);
        for (int i = 0; i < w; ++i) {
          const int row = layout().well_top + r;
          const int col = layout().well_left + w * k + i;
          if (console_.char_at(row, col) == harness_block_char &&
              console_.attr_at(row, col) == want)
            continue;
          console_.fault("well cell " + std::to_string(r) + "," + std::to_string(k) +
                         " holds colour " + std::to_string(want) + " but screen (" +
                         std::to_string(row) + ", " + std::to_string(col) + ") shows character " +
                         std::to_string(console_.char_at(row, col)) + " in attribute " +
                         std::to_string(console_.attr_at(row, col)));
          return;
        }
      }
  }

  WatchedConsole& console_;
  const GameRun& run_;
  long last_key_at_ms_;  // when the script's last key becomes available
  bool check_file_;      // the score file keeps every rule after every table
  Phase phase_ = Phase::prompts;
  long tables_shown_ = 0;
  long well_checks_ = 0;
  bool checked_once_ = false;  // last_checked_ holds the well of a check in this play
  ColourValue last_checked_[max_well_rows][max_well_cols] = {};
};

}  // namespace harness_detail

// Plays `run` from the state the modules are in now, in the current directory
// (its vornakel.top is used and checked after every table when `check_score_file`).
inline GameReport play_checked_game_as_is(const GameRun& run, bool check_score_file = true) {
  unsetenv("SCHERM");  // the console's own size is laid out
  WatchedConsole console(run.rows, run.cols);
  console.set_time(run.start.hours, run.start.minutes, run.start.seconds, run.start.hundredths);
  long at = 0;
  for (const ScriptedKeystroke& key : run.keys) {
    console.add_key(key.ch, key.scan, key.delay_ms);
    at += key.delay_ms;
  }
  const CellGrid screen_before = console.grid();
  harness_detail::RunWatch watch(console, run, at, check_score_file);
  console.on_key_poll([&watch] { watch.at_key_poll(); });
  set_console_backend(&console);
  game_main();
  set_console_backend(nullptr);

  if (saved_screen_top() != nullptr) console.fault("a saved screen is left after the end");
  if (pointer().pointer_state != -1) console.fault("the pointer layer is left open");
  if (console.cursor_record().attr == -1) console.fault("the cursor is left hidden");
  if (console.keyboard_mode() != 0) console.fault("the keyboard mode is left changed");
  for (int r = 0; r < console.rows(); ++r)
    for (int c = 0; c < console.cols(); ++c)
      if (console.char_at(r, c) != screen_before.at(r, c).ch ||
          console.attr_at(r, c) != screen_before.at(r, c).attr) {
        console.fault("the screen is not given back: (" + std::to_string(r) + ", " +
                      std::to_string(c) + ") differs");
        r = console.rows();
        break;
      }

  GameReport report;
  report.fault = console.first_fault();
  report.tables_shown = watch.tables_shown();
  report.well_checks = watch.well_checks();
  report.key_polls = console.key_polls();
  report.virtual_ms = console.now_ms();
  std::uint64_t digest = console.output_digest();
  for (const ConsoleEvent& e : console.log()) {
    for (const long v :
         {static_cast<long>(e.kind), static_cast<long>(e.a), static_cast<long>(e.b),
          static_cast<long>(e.cursor.start_line), static_cast<long>(e.cursor.end_line),
          static_cast<long>(e.cursor.width), static_cast<long>(e.cursor.attr), e.at_ms})
      digest = harness_detail::digest_more(digest, v);
  }
  report.digest = harness_detail::digest_more(digest, console.now_ms());
  return report;
}

// Plays `run` from the program's start state: reset_all_modules, then the run.
inline GameReport play_checked_game(const GameRun& run, bool check_score_file = true) {
  reset_all_modules();
  return play_checked_game_as_is(run, check_score_file);
}

// --- Random games for the soak ---------------------------------------------------

// Console sizes the games are played on, rows and columns: the two sizes each
// layout is made for most often, and common terminal sizes of either layout.
constexpr int harness_console_sizes = 10;
constexpr int harness_console_size[harness_console_sizes][2] = {
    {25, 80}, {25, 80},  {25, 80}, {25, 40},  {25, 40},
    {24, 80}, {43, 132}, {24, 40}, {30, 100}, {25, 60}};

// splitmix64: a small generator whose numbers depend only on the seed.
class SoakRandom {
 public:
  explicit SoakRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 to n - 1.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;  // the generator's state
};

// One game: random console size (mostly 80 x 25 and 40 x 25), random start
// time (one game in four within the last 20 seconds before midnight), a name
// typed with random editing keys, a random level, then random play keys with
// random pauses, Down arrow often; Escape from the score table on.
inline GameRun random_game(std::uint64_t seed) {
  SoakRandom rnd(seed);
  GameRun run;
  const int pick = rnd.below(harness_console_sizes);
  run.rows = harness_console_size[pick][0];
  run.cols = harness_console_size[pick][1];
  if (rnd.below(4) == 0) {
    run.start = TimeOfDay{23, 59, 40 + rnd.below(20), rnd.below(100)};
  } else {
    run.start = TimeOfDay{rnd.below(24), rnd.below(60), rnd.below(60), rnd.below(100)};
  }
  run.end_after_first_table = true;
  auto key = [&run](std::uint8_t ch, std::uint8_t scan, long delay) {
    run.keys.push_back(ScriptedKeystroke{ch, scan, delay});
  };
  auto typing_delay = [&rnd] { return static_cast<long>(rnd.below(200)); };
  static constexpr std::uint8_t editing_scans[] = {0x47, 0x4B, 0x4D, 0x4F, 0x52,
                                                   0x53, 0x93, 0x9B, 0x9D};

  // The name: a letter or digit first, then characters of any code, and now and
  // then an editing key.
  const char* firsts = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  key(static_cast<std::uint8_t>(firsts[rnd.below(62)]), 0, typing_delay());
  for (int i = rnd.below(24); i > 0; --i) {
    if (rnd.below(6) == 0)
      key(0, editing_scans[rnd.below(static_cast<int>(std::size(editing_scans)))], typing_delay());
    else if (rnd.below(10) == 0)
      key(8, 0, typing_delay());  // Backspace
    else
      key(static_cast<std::uint8_t>(32 + rnd.below(224)), 0, typing_delay());
  }
  key(13, 0, typing_delay());
  // The level, now and then after a refused character.
  if (rnd.below(5) == 0) {
    key(static_cast<std::uint8_t>('A' + rnd.below(26)), 0, typing_delay());
    key(13, 0, typing_delay());
  }
  key(static_cast<std::uint8_t>('0' + rnd.below(10)), 0, typing_delay());
  key(13, 0, typing_delay());
  // Any key ends "Druk toets".
  key(static_cast<std::uint8_t>(32 + rnd.below(95)), 0, typing_delay());

  // Play: Down often (how often differs from game to game: rarely makes long
  // games that reach the level rises), moves and turns, the switches now and
  // then, any key at random, and once in a while Escape.
  static constexpr int down_shares[] = {40, 120, 250, 400};
  const int down = down_shares[rnd.below(4)];
  const int move = down + (850 - down) / 3;
  const int turn = move + (850 - down) / 3;
  for (int i = 0; i < 1500; ++i) {
    const int roll = rnd.below(1000);
    const long delay = rnd.below(10) == 0 ? rnd.below(2500) : rnd.below(300);
    if (roll < down)
      key(0, 0x50, delay);  // Down
    else if (roll < move)
      key(0, 0x4B, delay);  // Left
    else if (roll < turn)
      key(0, 0x4D, delay);  // Right
    else if (roll < 850)
      key(13, 0, delay);  // Enter
    else if (roll < 880)
      key(0, 0x43, delay);  // F9
    else if (roll < 910)
      key(0, 0x44, delay);  // F10
    else if (roll < 930)
      key(224, static_cast<std::uint8_t>(0x4B + 2 * rnd.below(2)), delay);  // enhanced arrows
    else if (roll < 998)
      key(static_cast<std::uint8_t>(rnd.below(256)), static_cast<std::uint8_t>(rnd.below(256)),
          delay);
    else
      key(27, 1, delay);
  }
  return run;
}

}  // namespace vornakel
VORNAKEL_UNCOVERED_END

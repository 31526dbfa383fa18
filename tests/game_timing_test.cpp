// The game's time kept in every wait: on the memory console waiting as the
// terminal does (a sleep that is a wait lasts until its end or a hint, a sleep
// nobody waits through lasts as asked), each fall step comes at the moment the
// fall timer's rule gives it and the next piece one sleep after the fall that
// found the piece resting, whatever the clock's second does meanwhile. A small
// model of the due times runs beside the game: the tick count of the time of
// day, the interval, the tick of the last due report, polled every millisecond.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/modules.h"
#include "console/memory/memory_console.h"
#include "game/game_loop.h"
#include "game/pieces.h"
#include "support/game_player.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

constexpr int escape_delay_ms = 25;
constexpr KeyStroke enter{13, 0x1C};

// The wide layout's well on screen: rows 2 to 21, columns 28 to 47.
bool in_well(int row, int col) { return row >= 2 && row < 22 && col >= 28 && col < 48; }

// A console that types a name, a level and the start key, then nothing until
// the score table shows (then Escape), and notes the virtual moment of every
// write to the well and of every deal.
class TimedConsole : public MemoryConsole {
 public:
  explicit TimedConsole(int start_hundredths) {
    wait_as_terminal(escape_delay_ms);
    set_escape_when_done(false);
    const int h = 12 * 360000 + start_hundredths;
    set_time(h / 360000, h / 6000 % 60, h / 100 % 60, h % 100);
    add_text("abc");
    add_key(enter.ch, enter.scan);
    add_key(enter.ch, enter.scan, 10);   // the level offered
    add_key(enter.ch, enter.scan, 300);  // "Druk toets"
  }

  struct Write {
    long at_ms;
    std::int32_t dealt;  // pieces dealt when it was written
    std::int32_t row;    // the falling piece's row then
  };
  std::vector<Write> well_writes;
  std::vector<long> deals;  // when each piece was dealt
  bool ended_by_table = false;

  bool key_peek() override {
    if (keys_left() == 0 && !escape_typed_) {
      if (screen_text().find("gem.") != std::string::npos) {
        ended_by_table = true;
        type_escape();
      } else if (now_ms() > 30L * 60 * 1000) {
        type_escape();  // the table never came: the test says so
      }
    }
    return MemoryConsole::key_peek();
  }
  void write_chars_attr(const std::uint8_t* chars, int count, int row, int col,
                        std::uint8_t attr) override {
    note(row, col);
    MemoryConsole::write_chars_attr(chars, count, row, col, attr);
  }
  void write_cells(const std::uint8_t* cells, int byte_count, int row, int col) override {
    note(row, col);
    MemoryConsole::write_cells(cells, byte_count, row, col);
  }

 private:
  void type_escape() {
    escape_typed_ = true;
    add_lone_escape(std::max(now_ms() - script_end_ms(), 0L) + 1500);
  }
  void note(int row, int col) {
    if (piece_state().pieces_dealt != last_dealt_) {
      last_dealt_ = piece_state().pieces_dealt;
      if (last_dealt_ > 0) deals.push_back(now_ms());
    }
    if (in_well(row, col) && piece_state().pieces_dealt > 0)
      well_writes.push_back({now_ms(), piece_state().pieces_dealt, piece_state().active_piece.row});
  }

  bool escape_typed_ = false;
  std::int32_t last_dealt_ = 0;
};

// The fall timer's rule, apart from the game's code: the time of day in ticks
// of 1/18 second, and due when the interval has run or the count stepped back.
class DueModel {
 public:
  DueModel(int start_hundredths, int interval)
      : start_(12 * 360000 + start_hundredths), interval_(interval) {}
  long tick_at(long ms) const {
    const long h = (start_ + ms / 10) % (24L * 360000);
    return h / 100 * 18 + h % 100 / 5;
  }
  bool due(long ms) {
    const long now = tick_at(ms);
    if (now - last_ < interval_ && now >= last_) return false;
    last_ = now;
    return true;
  }
  // The first millisecond from `ms` on at which a poll finds the timer due.
  long next_due(long ms) {
    while (!due(ms)) ++ms;
    return ms;
  }

 private:
  long start_;
  long interval_;
  long last_ = 0;  // the tick of the last due report; 0 at the program's start
};

struct TimingCase {
  char level;
  int start_hundredths;  // where in its second the game's clock starts
};

class FallTiming : public ::testing::TestWithParam<TimingCase> {
 protected:
  void SetUp() override {
    reset_all_modules();
    ::unsetenv("SCHERM");
  }
  void TearDown() override { set_console_backend(nullptr); }
  ScratchDir dir;
};

// Every fall step at the model's moment, and each next piece within one sleep
// (a millisecond) of the fall step that found the piece resting.
TEST_P(FallTiming, EveryStepAndEveryDealComeWhenTheTimerSays) {
  const TimingCase& c = GetParam();
  TimedConsole con(c.start_hundredths);
  set_console_backend(&con);
  game_main(c.level);
  set_console_backend(nullptr);
  ASSERT_TRUE(con.ended_by_table) << "the game never reached its table";
  ASSERT_GE(con.deals.size(), 3u);
  // The level rises at the 25th piece; the model keeps one interval.
  const std::size_t deals = std::min<std::size_t>(con.deals.size(), 24);
  DueModel model(c.start_hundredths, 10 - (c.level - '0'));
  std::size_t w = 0;
  for (std::size_t piece = 0; piece + 1 < deals; ++piece) {
    SCOPED_TRACE("piece " + std::to_string(piece + 1));
    const long dealt = con.deals[piece];
    // The deal's own writes: the placement and, where it can, the first step
    // down at once. A piece that could not take that step is done at once.
    const std::int32_t placed_row = con.well_writes[w].row;
    std::int32_t row = placed_row;
    while (w < con.well_writes.size() && con.well_writes[w].at_ms == dealt)
      row = con.well_writes[w++].row;
    long at = dealt;
    if (row == placed_row) {
      EXPECT_LE(con.deals[piece + 1], dealt + 1);
      continue;
    }
    model.due(dealt);  // the call whose answer the fall loop ignores
    for (;;) {
      at = model.next_due(at);
      const bool moved = w < con.well_writes.size() &&
                         con.well_writes[w].dealt == static_cast<std::int32_t>(piece + 1);
      if (!moved) break;
      EXPECT_EQ(con.well_writes[w].at_ms, at) << "a fall step off the timer's moment";
      const long step_at = con.well_writes[w].at_ms;
      while (w < con.well_writes.size() && con.well_writes[w].at_ms == step_at) ++w;
      at = step_at;
    }
    // `at`: the fall step that found the piece resting; the next piece follows
    // after one sleep, never before that step.
    EXPECT_GE(con.deals[piece + 1], at);
    EXPECT_LE(con.deals[piece + 1], at + 1);
  }
}

std::vector<TimingCase> timing_cases() {
  std::vector<TimingCase> cases;
  for (char level = '0'; level <= '9'; ++level)
    for (const int start : {0, 3, 47, 91, 96}) cases.push_back({level, start});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, FallTiming, ::testing::ValuesIn(timing_cases()),
                         [](const auto& param_info) {
                           return std::string("level") + param_info.param.level + "_at" +
                                  std::to_string(param_info.param.start_hundredths);
                         });

// An Escape typed while full rows vanish is thrown away with the other keys
// typed while the piece fell: the game goes on. The player places pieces until
// a row vanishes, types the Escape during its beep and then lets the pieces
// fall on their own; only several pieces later does the console end the game.
constexpr std::int32_t later_pieces = 5;

TEST(DiscardedEscape, TypedWhileRowsVanishItEndsNothing) {
  ScratchDir dir;
  reset_all_modules();
  ::unsetenv("SCHERM");
  class RowsPlayer : public GamePlayer {
   public:
    RowsPlayer() : GamePlayer(25, 80, true) {}
    void beep(int frequency_hz, int duration_ms) override {
      // The first beep of a row that vanishes: an Escape typed at once, whole
      // well within the beep.
      if (!typed && !pieces.empty() && pieces.back().rows_cleared > 0) {
        typed = true;
        plays = false;
        dealt_at_escape = vornakel::piece_state().pieces_dealt;
        add_lone_escape(std::max(now_ms() - script_end_ms(), 0L));
      }
      GamePlayer::beep(frequency_hz, duration_ms);
    }
    bool key_peek() override {
      // Enough seen: from here on every poll finds Escape.
      if (typed && vornakel::piece_state().pieces_dealt >= dealt_at_escape + later_pieces)
        set_escape_when_done(true);
      return GamePlayer::key_peek();
    }
    bool typed = false;
    std::int32_t dealt_at_escape = 0;
  } con;
  con.wait_as_terminal(escape_delay_ms);
  con.set_time(10, 5, 0, 12);
  con.add_text("abc", 10);
  con.add_key(enter.ch, enter.scan, 10);
  con.add_key(enter.ch, enter.scan, 10);
  con.add_key(enter.ch, enter.scan, 10);  // "Druk toets", after its flush
  set_console_backend(&con);
  game_main('0');
  set_console_backend(nullptr);
  ASSERT_TRUE(con.typed) << "no row vanished";
  EXPECT_GE(piece_state().pieces_dealt, con.dealt_at_escape + later_pieces);
}

}  // namespace
}  // namespace vornakel

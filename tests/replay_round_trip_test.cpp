// Replays made on the memory console and played again on a fresh program: every
// wait of the game (what was on screen, what the wait was, the time of day the
// game was told) and the score come out the same, and checking reaches the
// recorded score. Both layouts, random mode, the pause, sound off, a level rise,
// rows removed, Escape during play, the table, midnight, a second game.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/modules.h"
#include "app/recording.h"
#include "app/replay_play.h"
#include "console/replay/recording_console.h"
#include "console/replay/replay_console.h"
#include "game/game_loop.h"
#include "game/game_state.h"
#include "input/fall_timer.h"
#include "input/pointer.h"
#include "support/console_tap.h"
#include "support/game_player.h"
#include "support/paced_player.h"
#include "support/scratch_dir.h"

namespace vornakel {
namespace {

constexpr KeyStroke f9{0, 0x43};
constexpr KeyStroke f10{0, 0x44};
constexpr KeyStroke pause_key{'p', 0x19};
constexpr KeyStroke space{' ', 0x39};
constexpr KeyStroke enter{13, 0x1C};

// One game as the tap saw it, with its replay.
struct TakenGame {
  std::vector<ConsoleTap::Wait> waits;
  std::vector<std::string> frames;
  std::vector<std::uint8_t> file;
  bool by_itself = false;
  std::int32_t score = 0;
};

// Records every game, and taps the console while one is played.
class TappedRecording : public GameRecording {
 public:
  TappedRecording(RecordingConsole& console, ConsoleTap& tap) : GameRecording(console), tap_(tap) {}
  void game_starts() override {
    GameRecording::game_starts();
    tap_.waits.clear();
    tap_.frames.clear();
    tap_.on = true;
  }
  void game_ends(bool by_itself) override {
    tap_.on = false;
    GameRecording::game_ends(by_itself);
  }
  std::vector<TakenGame> games;

 protected:
  void keep(const std::vector<std::uint8_t>& file, bool by_itself, std::int32_t score) override {
    games.push_back(TakenGame{tap_.waits, tap_.frames, file, by_itself, score});
  }

 private:
  ConsoleTap& tap_;
};

// Taps the replayed game from its start to its end.
class TapSwitch : public GameObserver {
 public:
  explicit TapSwitch(ConsoleTap& tap) : tap_(tap) {}
  void game_starts() override { tap_.on = true; }
  void game_ends(bool) override { tap_.on = false; }

 private:
  ConsoleTap& tap_;
};

// The player of the scenarios, which also starts a game after the table: it
// answers "Druk toets" with a space once the pause has emptied the keyboard.
class Player : public GamePlayer {
 public:
  Player(int rows, int cols) : GamePlayer(rows, cols, cols >= 80) {}
  bool key_peek() override {
    const bool pause_shown = row_text(cols() >= 80 ? 2 : 1).find("Druk toets") != std::string::npos;
    if (pause_shown && !answered_pause_ && keys_left() == 0) {
      answered_pause_ = true;
      add_key(space.ch, space.scan, 30);
    }
    if (!pause_shown) answered_pause_ = false;
    return GamePlayer::key_peek();
  }
  // Every `fail_every`th read fails (0: none), its keystroke lost.
  bool key_read(KeyStroke& key) override {
    const bool read = GamePlayer::key_read(key);
    return read && (fail_every == 0 || ++reads_ % fail_every != 0);
  }
  int fail_every = 0;

 private:
  bool answered_pause_ = false;
  int reads_ = 0;
};

// A player with a mouse: the pointer wanders over the well, a left click now
// and then drops the piece, a right one turns it; and a console on which a
// keystroke seems to begin now and then.
class MousePlayer : public Player {
 public:
  MousePlayer() : Player(25, 80) {}
  bool mouse_open() override { return true; }
  bool key_coming() override { return now_ms() % 1700 < 300; }
  int mouse_presses() override {
    const long now = now_ms();
    int presses = 0;
    if (now / 1300 != last_left_) presses |= 1;
    if (now / 2100 != last_right_) presses |= 2;
    last_left_ = now / 1300;
    last_right_ = now / 2100;
    return presses;
  }
  bool mouse_position(int& row, int& col) override {
    const long now = now_ms();
    if (now < 200) return false;
    row = 5;
    col = 20 + static_cast<int>(now / 90 % 40);
    return true;
  }

 private:
  long last_left_ = 0;
  long last_right_ = 0;
};

struct Scenario {
  const char* what;
  int rows, cols;
  int level;
  TimeOfDay start;
  GamePlayer::Style style;
  int pieces;  // then Escape
  std::map<int, std::vector<KeyStroke>> keys_before_piece;
  std::vector<KeyStroke> keys_after_table;  // a second game when not empty
  std::set<int> late_drops;                 // pieces left to fall a while first
  bool first_ends_by_itself;                // else with Escape
  int fail_every = 0;                       // every so many reads fail
};

// What the player saw of the first game.
struct Seen {
  int rows_removed = 0;
  bool level_rose = false;
};

// Plays the game on `player` (set up) behind a recording console; every game kept.
std::vector<TakenGame> record_on(GamePlayer& player, ClockRule rule) {
  RecordingConsole recorder(player, rule);
  ConsoleTap tap(recorder);
  TappedRecording recording(recorder, tap);
  set_console_backend(&tap);
  set_game_observer(&recording);
  game_main();
  set_game_observer(nullptr);
  set_console_backend(nullptr);
  return recording.games;
}

// Plays `s` on a memory console behind a recording console; every game kept.
std::vector<TakenGame> record(const Scenario& s, Seen& seen) {
  reset_all_modules();
  Player player(s.rows, s.cols);
  player.set_time(s.start.hours, s.start.minutes, s.start.seconds, s.start.hundredths);
  const std::string answers = std::string("Ann\r") + static_cast<char>('0' + s.level) + "\r";
  for (const char c : answers) player.add_char(static_cast<std::uint8_t>(c), 10);
  player.start_level = s.level;
  player.style = s.style;
  player.pieces_to_play = s.pieces;
  player.keys_before_piece = s.keys_before_piece;
  player.keys_after_table = s.keys_after_table;
  player.late_drops = s.late_drops;
  player.fail_every = s.fail_every;
  std::vector<TakenGame> games = record_on(player, ClockRule::as_asked);
  for (const GamePlayer::PieceRecord& p : player.pieces) {
    seen.rows_removed += p.rows_cleared;
    if (p.level_shown.find(std::string("/ ") + static_cast<char>('1' + s.level)) !=
        std::string::npos)
      seen.level_rose = true;
  }
  return games;
}

// Plays `game`'s replay on a fresh program, the tap in front of the replayer.
TakenGame replay(const TakenGame& game, ReplayOutcome& outcome);

// `game` played again, the same in every wait, and checked to its score.
void expect_replayed(const TakenGame& game);

// Plays `game`'s replay on a fresh program, the tap in front of the replayer.
TakenGame replay(const TakenGame& game, ReplayOutcome& outcome) {
  reset_all_modules();
  LoadedReplay loaded;
  std::string why;
  EXPECT_TRUE(load_replay_bytes(game.file, loaded, why)) << why;
  ReplayConsole replayer(loaded.header, loaded.events);
  ConsoleTap tap(replayer);
  TapSwitch tap_switch(tap);
  outcome = play_replay(loaded, replayer, tap, &tap_switch);
  return TakenGame{tap.waits, tap.frames, game.file, outcome.by_itself, outcome.score};
}

// True when a frame's cells hold `text` (its characters at every other byte).
bool shows(const std::string& frame, const std::string& text) {
  std::string chars;
  for (std::size_t i = 0; i + 1 < frame.size(); i += 2) chars += frame[i];
  return chars.find(text) != std::string::npos;
}

// The first wait whose notes differ, for the failure message.
std::string first_difference(const TakenGame& a, const TakenGame& b) {
  const std::size_t n = std::min(a.waits.size(), b.waits.size());
  for (std::size_t i = 0; i < n; ++i) {
    const ConsoleTap::Wait& x = a.waits[i];
    const ConsoleTap::Wait& y = b.waits[i];
    if (x.beep != y.beep || x.a != y.a || x.b != y.b || x.told != y.told ||
        a.frames[x.frame] != b.frames[y.frame])
      return "wait " + std::to_string(i) + " of " + std::to_string(n) + ": told " +
             std::to_string(x.told) + " and " + std::to_string(y.told);
  }
  return "waits " + std::to_string(a.waits.size()) + " and " + std::to_string(b.waits.size());
}

void expect_same(const TakenGame& played, const TakenGame& replayed) {
  ASSERT_FALSE(played.waits.empty());
  bool same = played.waits.size() == replayed.waits.size();
  for (std::size_t i = 0; same && i < played.waits.size(); ++i)
    same = played.waits[i].beep == replayed.waits[i].beep &&
           played.waits[i].a == replayed.waits[i].a && played.waits[i].b == replayed.waits[i].b &&
           played.waits[i].told == replayed.waits[i].told &&
           played.frames[played.waits[i].frame] == replayed.frames[replayed.waits[i].frame];
  EXPECT_TRUE(same) << first_difference(played, replayed);
  EXPECT_EQ(played.score, replayed.score);
  EXPECT_EQ(played.by_itself, replayed.by_itself);
}

void expect_replayed(const TakenGame& game) {
  ASSERT_FALSE(game.file.empty());
  ReplayOutcome outcome;
  const TakenGame replayed = replay(game, outcome);
  expect_same(game, replayed);
  EXPECT_TRUE(outcome.as_recorded);

  reset_all_modules();
  LoadedReplay loaded;
  std::string why;
  ASSERT_TRUE(load_replay_bytes(game.file, loaded, why)) << why;
  const ReplayOutcome checked = check_replay(loaded);
  EXPECT_TRUE(outcome_matches(loaded, checked)) << check_line(
      loaded, checked, [](std::uint8_t c) { return std::string(1, static_cast<char>(c)); });
}

class ReplayRoundTrip : public ::testing::Test {
 protected:
  ScratchDir dir;  // the score table of the games that reach it
};

TEST_F(ReplayRoundTrip, EveryWaitAndTheScoreComeOutTheSame) {
  using Style = GamePlayer::Style;
  const Scenario scenarios[] = {
      {"wide, random mode, a pause, a level rise, rows removed, Escape in play",
       25,
       80,
       0,
       {10, 5, 0, 12},
       Style::best_place,
       40,
       {{3, {f9}}, {6, {pause_key}}, {9, {f9}}},
       {},
       {2, 27},
       false},
      {"narrow, level 7, sound off, dropped to the table, then a second game",
       25,
       40,
       7,
       {18, 30, 15, 3},
       Style::drop_only,
       1 << 30,
       {{2, {f10}}},
       {space, enter, enter},
       {},
       true},
      {"wide, over midnight",
       30,
       100,
       3,
       {23, 59, 58, 95},
       Style::best_place,
       15,
       {},
       {},
       {1, 2},
       false},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    Seen seen;
    const std::vector<TakenGame> games = record(s, seen);
    ASSERT_FALSE(games.empty());
    if (s.style == GamePlayer::Style::best_place) {
      EXPECT_GT(seen.rows_removed, 0);
      EXPECT_EQ(seen.level_rose, s.pieces > 25);
    }
    EXPECT_EQ(games[0].by_itself, s.first_ends_by_itself);
    EXPECT_EQ(games.size(), s.keys_after_table.empty() ? 1u : 2u);
    for (std::size_t g = 0; g < games.size(); ++g) {
      SCOPED_TRACE("game " + std::to_string(g + 1));
      expect_replayed(games[g]);
    }
  }
}

TEST_F(ReplayRoundTrip, WithTheMouse) {
  reset_all_modules();
  MousePlayer player;
  player.set_time(8, 0, 0, 0);
  player.plays = false;  // the mouse plays; the keys only answer the prompts
  for (const char c : std::string("Muis\r0\r")) player.add_char(static_cast<std::uint8_t>(c), 10);
  player.add_char(' ', 50);
  for (int i = 0; i < 40; ++i) player.add_key(0xE0, 0x4B, 900);  // and a Left now and then
  set_pointer_device(&console_pointer());
  const std::vector<TakenGame> games = record_on(player, ClockRule::as_asked);
  ASSERT_FALSE(games.empty());
  LoadedReplay loaded;
  std::string why;
  ASSERT_TRUE(load_replay_bytes(games[0].file, loaded, why)) << why;
  EXPECT_TRUE(loaded.header.console.mouse_open);
  EXPECT_TRUE(shows(games[0].frames.front(), "Muis  :"));  // the mouse's help line
  expect_replayed(games[0]);
}

// The window made too small during play, and large again.
TEST_F(ReplayRoundTrip, AWindowTooSmallAWhile) {
  reset_all_modules();
  Player player(25, 80);
  player.set_time(16, 45, 30, 0);
  for (const char c : std::string("Vera\r0\r")) player.add_char(static_cast<std::uint8_t>(c), 10);
  player.pieces_to_play = 12;
  player.late_drops = {3, 4};
  player.resize_window(4000, 12, 30);
  player.resize_window(6500, 25, 80);
  const std::vector<TakenGame> games = record_on(player, ClockRule::as_asked);
  ASSERT_EQ(games.size(), 1u);
  bool told = false;
  for (const std::string& frame : games[0].frames) told = told || shows(frame, "min. 40 x 18");
  EXPECT_TRUE(told);
  expect_replayed(games[0]);
}

// A console that, as the web page out of sight does, holds the game in two of
// its sleeps for half a minute, the program's hooks for it run inside.
class AwayPlayer : public Player {
 public:
  AwayPlayer() : Player(25, 80) {}
  RecordingConsole* recorder = nullptr;
  void sleep_ms(int ms) override {
    if (away_left_ > 0 && now_ms() >= next_away_ms_) {
      --away_left_;
      next_away_ms_ = now_ms() + 4000;
      hold_fall_timer_in_background();
      if (recorder != nullptr) recorder->note_away();
      Player::sleep_ms(30000);
      resume_fall_timer_from_background();
      return;
    }
    Player::sleep_ms(ms);
  }

 private:
  int away_left_ = 2;
  long next_away_ms_ = 1500;
};

TEST_F(ReplayRoundTrip, AwayFromThePageAWhile) {
  reset_all_modules();
  AwayPlayer player;
  player.set_time(11, 11, 11, 11);
  for (const char c : std::string("Weg\r0\r")) player.add_char(static_cast<std::uint8_t>(c), 10);
  player.pieces_to_play = 10;
  player.late_drops = {1, 2, 3};
  RecordingConsole recorder(player, ClockRule::as_asked);
  player.recorder = &recorder;
  ConsoleTap tap(recorder);
  TappedRecording recording(recorder, tap);
  set_console_backend(&tap);
  set_game_observer(&recording);
  game_main();
  set_game_observer(nullptr);
  set_console_backend(nullptr);
  ASSERT_EQ(recording.games.size(), 1u);
  LoadedReplay loaded;
  std::string why;
  ASSERT_TRUE(load_replay_bytes(recording.games[0].file, loaded, why)) << why;
  int aways = 0;
  RecordReader reader(loaded.events);
  for (ReplayRecord r; reader.next(r);) aways += r.away ? 1 : 0;
  EXPECT_EQ(aways, 2);
  expect_replayed(recording.games[0]);
}

// On a console that waits as a terminal does, the keys one by one at a human
// pace, cutting waits short, and wake-ups that come late now and then.
TEST_F(ReplayRoundTrip, OnATerminalsClockAtAHumanPace) {
  struct Case {
    int level;
    long key_gap_ms;
    bool let_fall;
    std::uint32_t seed;
    long seconds;
  };
  const Case cases[] = {
      {0, 500, false, 1, 120}, {0, 60, true, 2, 600},   {3, 100, true, 3, 300},
      {9, 60, false, 4, 60},   {5, 250, false, 5, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", a key every " +
                 std::to_string(c.key_gap_ms) + " ms, seed " + std::to_string(c.seed));
    reset_all_modules();
    PacedPlayer player(25, 80, c.key_gap_ms, c.seed);
    player.set_time(21, 15, 7, 40);
    player.start_level = c.level;
    player.let_fall = c.let_fall;
    player.stop_after_ms = c.seconds * 1000;
    for (const char ch : std::string("Bo\r") + static_cast<char>('0' + c.level) + "\r ")
      player.add_char(static_cast<std::uint8_t>(ch), 10);
    const std::vector<TakenGame> games = record_on(player, ClockRule::drawn);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_GT(player.keys_read, 20);
    expect_replayed(games[0]);
  }
}

}  // namespace
}  // namespace vornakel

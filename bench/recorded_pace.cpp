/*
 * Replays recorded games through a console that sits between the game and the replayer, and
 * collects timed score changes and screens from it. The watcher looks at the game just before each
 * wait, when a frame's drawing has been passed on. Row changes are worked out after the replay,
 * because the first screen is compared with the last. The records kept beside them later let a
 * game be cut off at a given time and encoded again with another header.
 */
#include "recorded_pace.h"

#include <dirent.h>

#include <algorithm>

#include "app/modules.h"
#include "app/replay_play.h"
#include "console/forwarding_console.h"
#include "console/replay/base64url.h"
#include "console/replay/replay_console.h"
#include "console/replay/screen_rows.h"
#include "game/game_state.h"

namespace vornakel {

namespace {

constexpr std::int64_t screen_every_ms = 100;  // as a room's game relays its screen

// In front of the replayer: passes every call on, and notes at each wait the
// score and level when they changed and the screen when it changed, at the
// replayer's time (the recorded clock).
class PaceWatch : public ForwardingConsole {
 public:
  // Keeps a reference to `game`, which must stay in place until note_changes has run.
  PaceWatch(ReplayConsole& inner, PacedGame& game) : ForwardingConsole(inner), game_(game) {}

  void write_chars_attr(const std::uint8_t* ch, int n, int r, int c, std::uint8_t a) override {
    // Tells that something was written, not that a cell differs from before.
    drawn_ = true;
    inner_.write_chars_attr(ch, n, r, c, a);
  }
  void write_chars(const std::uint8_t* ch, int n, int r, int c) override {
    drawn_ = true;
    inner_.write_chars(ch, n, r, c);
  }
  void write_cells(const std::uint8_t* cells, int n, int r, int c) override {
    drawn_ = true;
    inner_.write_cells(cells, n, r, c);
  }
  void sleep_ms(int ms) override {
    // Noted before the wait is passed on, so the time is that at which the wait begins.
    note();
    inner_.sleep_ms(ms);
  }
  void wait_for_key(const TimeOfDay* until) override {
    note();
    inner_.wait_for_key(until);
  }

  // Each screen's changed rows since the one before it, once the game is over.
  void note_changes() {
    // Relies on cells_ and game_.screens having grown together, one entry each per screen. With
    // three screens, 0 is compared with 2, 1 with 0 and 2 with 1; a single screen is compared with
    // itself.
    for (std::size_t i = 0; i < cells_.size(); ++i)
      game_.screens[i].rows =
          changed_rows_message(cells_[i == 0 ? cells_.size() - 1 : i - 1], cells_[i]);
  }

  std::int64_t now_ms() {
    const int now = hundredths_of_day(inner_.time_of_day());
    // The first call fixes the zero of the game's time.
    if (first_ < 0) first_ = now;
    int d = now - first_;
    // The clock starts again at midnight: a game begun 10 hundredths before it and now 10 past it
    // gives 20, thus 200 ms.
    if (d < 0) d += hundredths_per_day;
    return static_cast<std::int64_t>(d) * 10;
  }

 private:
  void note() {
    const std::int64_t ms = now_ms();
    const GameState& g = game_state();
    // Both start at -1, so the first look records the opening score and level as well.
    if (g.score != score_ || g.level != level_) {
      score_ = g.score;
      level_ = g.level;
      game_.changes.push_back({ms, g.score, g.level});
    }
    // A screen that comes too soon leaves drawn_ set and is taken at a later wait. After one at 0
    // ms, a wait at 60 takes nothing and a wait at 110 takes the screen as it is by then.
    if (drawn_ && ms - screen_ms_ >= screen_every_ms) {
      drawn_ = false;
      screen_ms_ = ms;
      // Two bytes for each cell of the screen.
      std::vector<std::uint8_t> cells(static_cast<std::size_t>(rows() * cols() * 2));
      inner_.read_cells(cells.data(), static_cast<int>(cells.size()), 0, 0);
      ScreenCells screen{rows(), cols(), std::move(cells)};
      game_.screens.push_back({ms, whole_screen_message(screen, -1), {}});
      cells_.push_back(std::move(screen));
    }
    // Overwritten at each wait, so the last one sets the length.
    game_.length_ms = ms;
  }

  PacedGame& game_;
  int first_ = -1;
  std::int32_t score_ = -1;
  int level_ = -1;
  bool drawn_ = false;
  // One interval before zero, so that a screen drawn by 0 ms is taken at once.
  std::int64_t screen_ms_ = -screen_every_ms;
  std::vector<ScreenCells> cells_;  // each screen's cells, for the changes between them
};

}  // namespace

bool load_paced_games(const std::string& folder, std::vector<PacedGame>& games, std::string& why) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 7 && name.substr(name.size() - 7) == ".opname") names.push_back(name);
    }
    ::closedir(dir);
  }
  // readdir promises no order; sorting gives the games the same order in each run.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    LoadedReplay replay;
    // One replay that does not load ends the whole call; games loaded before it stay in `games`.
    if (!load_replay_file(folder + "/" + name, replay, why, cell_glyph)) return false;
    // Only games played on a terminal's clock have a pace of their own: the
    // memory console's test player plays without time going by.
    if (replay.header.clock_rule != ClockRule::drawn) continue;
    PacedGame game;
    game.file = name;
    game.header = replay.header;
    RecordReader reader(replay.events);
    for (ReplayRecord r; reader.next(r);) game.records.push_back(r);
    // The game's state is global, so each replay has to begin from a reset, and the last one is
    // cleared away after the loop.
    reset_all_modules();
    ReplayConsole replayer(replay.header, replay.events);
    PaceWatch watch(replayer, game);
    play_replay(replay, replayer, watch, nullptr);
    // Must come before the move below, as it still writes into `game`.
    watch.note_changes();
    games.push_back(std::move(game));
  }
  reset_all_modules();
  if (games.empty()) why = folder + ": geen opnames";
  return !games.empty();
}

std::vector<std::uint8_t> paced_so_far(const PacedGame& game, std::int64_t ms,
                                       const std::string& name, int level, std::uint32_t seed,
                                       std::int32_t score) {
  // A copy, so the same recorded game can serve many players.
  ReplayHeader header = game.header;
  header.game.name = name;
  header.game.level = level;
  header.game.room_seed = seed;
  header.score = score;
  header.reached_table = false;
  // The share of records follows the share of time, rounded down: 1000 records over 60000 ms give
  // 250 at 15000 ms. Past the end it stays at all of them, and a game without length gives all at
  // once, which avoids dividing by zero.
  const std::size_t count =
      game.length_ms <= 0
          ? game.records.size()
          : std::min(game.records.size(),
                     static_cast<std::size_t>(static_cast<double>(game.records.size()) *
                                              static_cast<double>(ms) /
                                              static_cast<double>(game.length_ms)));
  const std::vector<ReplayRecord> part(game.records.begin(),
                                       game.records.begin() + static_cast<std::ptrdiff_t>(count));
  return replay_encode(header, part);
}

}  // namespace vornakel

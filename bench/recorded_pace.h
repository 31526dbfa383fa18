#pragma once
// Recorded games as the rooms' load generator plays them: each game of the
// corpus played again unseen, noting when its score or level changed and the
// screens a room's game would relay to its watchers (when it waits, at most
// ten a second, whenever the screen changed), all at the recorded times; and
// the game so far as a player of a room sends it, sealed with the room's start.

#include <cstdint>
#include <string>
#include <vector>

#include "console/replay/replay_events.h"
#include "console/replay/replay_format.h"

namespace vornakel {

struct PacedChange {
  std::int64_t ms = 0;  // since the game's start, on its recorded clock
  std::int32_t score = 0;
  int level = 0;
};

struct PacedScreen {
  std::int64_t ms = 0;
  std::string message;  // the "scherm" message, as the game sends it
  // The "rijen" message of its rows that changed since the screen before it
  // (the game's last for its first, as the game goes round); "" when none did.
  std::string rows;
};

struct PacedGame {
  std::string file;  // its name in the corpus
  ReplayHeader header;
  std::vector<ReplayRecord> records;
  std::int64_t length_ms = 0;  // from its start to its end
  std::vector<PacedChange> changes;
  std::vector<PacedScreen> screens;
};

// Every replay in `folder` recorded on a terminal's clock (a game played at a
// player's pace), played again; false with the reason when none is there.
bool load_paced_games(const std::string& folder, std::vector<PacedGame>& games, std::string& why);

// The game so far `ms` into `game`, as player `name` of a room at `level` with
// `seed` sends it: its first events in proportion to the time, its score `score`.
std::vector<std::uint8_t> paced_so_far(const PacedGame& game, std::int64_t ms,
                                       const std::string& name, int level, std::uint32_t seed,
                                       std::int32_t score);

}  // namespace vornakel

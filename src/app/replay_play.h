#pragma once
// A replay played again: read from its bytes and checked for this game's rules
// version, then played from a fresh program on a replaying console, without the
// score table and without a recording. Checking plays it unseen as fast as it
// goes and says whether it reached its score exactly.

#include <cstdint>
#include <string>
#include <vector>

#include "console/replay/replay_console.h"
#include "console/replay/replay_format.h"
#include "game/game_loop.h"
#include "scores/score_screen.h"

namespace vornakel {

// A replay file read and checked; events point into bytes.
struct LoadedReplay {
  std::vector<std::uint8_t> bytes;
  ReplayHeader header;
  ReplayEvents events;
};

// A byte as a console's cell shows it: every code a glyph of the code page, 0 a
// blank. For a text written into the console, never to a terminal.
std::string cell_glyph(std::uint8_t code);
// Checks `bytes` as a replay of this game's rules version; false with a Dutch
// reason in `why` (one line, no file name), in which every byte of the file (the
// version or build it names) is shown by `glyph`.
bool load_replay_bytes(std::vector<std::uint8_t> bytes, LoadedReplay& out, std::string& why,
                       NameGlyph glyph = cell_glyph);
// The same for the file at `path` (a regular file of at most the largest size a
// replay has); the reason begins with the path.
bool load_replay_file(const std::string& path, LoadedReplay& out, std::string& why,
                      NameGlyph glyph);

// How a replay went.
struct ReplayOutcome {
  bool by_itself = false;    // the game ended by itself
  std::int32_t score = 0;    // the score it reached
  bool as_recorded = false;  // every event came where it was recorded, and no wait more
};

// Plays `replay` on `replayer` (made for it), in a program as it starts: the
// game reaches the replayer through `backend` (itself, or something in front of
// it); `watcher` (may be null) is told of the game's start and end too.
ReplayOutcome play_replay(const LoadedReplay& replay, ReplayConsole& replayer,
                          ConsoleBackend& backend, GameObserver* watcher);
// Plays `replay` unseen.
ReplayOutcome check_replay(const LoadedReplay& replay);
// True when `outcome` is `replay`'s recorded end and score, exactly.
bool outcome_matches(const LoadedReplay& replay, const ReplayOutcome& outcome);
// The line --controleer prints: the name (each byte shown by `glyph`), the
// starting level, the score reached, and whether that is the recorded one.
std::string check_line(const LoadedReplay& replay, const ReplayOutcome& outcome, NameGlyph glyph);

}  // namespace vornakel

#pragma once
// Watching a replay on the terminal: the game as it was played, drawn on the
// real console at the recorded pace, the clock showing the recorded time. The
// watcher's keys: Space pauses and goes on, + and - make the pace 1, 2, 4 or 8
// times as fast, Escape stops. A short note where "Druk toets" stands says so;
// at the end "Einde" stands there until a key. While it plays, the bottom line
// names these keys instead of the game's; at the end it is the game's again.

#include "app/replay_play.h"
#include "console/console.h"

namespace vornakel {

// Plays `replay` on `screen` for the player to watch, the screen as the game
// left it at its end; answers false when the watcher stopped it first.
bool watch_replay(const LoadedReplay& replay, ConsoleBackend& screen);

}  // namespace vornakel

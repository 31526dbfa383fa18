#pragma once
// What a replay says of its game besides the console: the game's version and
// build it needs, and its start as the game layer holds it and as the file
// keeps it, turned into each other field by field.

#include <string>

#include "console/replay/replay_format.h"
#include "game/game_start.h"

namespace vornakel {

// "1.1": the game whose rules a replay was played by.
const char* replay_game_version();
// The build's own version (git describe), which a replay needs to play the same.
const char* replay_build();

// The file's form of a game's start.
ReplayGameStart replay_start_of(const GameStart& start);
// The game's form of a file's start.
GameStart game_start_of(const ReplayGameStart& start);

}  // namespace vornakel

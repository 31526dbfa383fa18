#pragma once
// What a replay says of its game besides the console: the rules version it
// needs, the game's version and build that made it, and its start as the game
// layer holds it and as the file keeps it, turned into each other field by field.

#include <string>

#include "console/replay/replay_format.h"
#include "game/game_start.h"

namespace vornakel {

// The rules version: a replay plays on every build of these rules, and on no
// other. Raised whenever a game may take another course from the same inputs
// (a rule, a timing, a screen the game reads back, the deal); the recorded
// games in tests/replay_corpus fail their suite until it is.
constexpr std::uint32_t replay_rules_version = 2;

// "1.1": the game that made a replay, kept in it for a reader to see.
const char* replay_game_version();
// The build's own version (git describe), kept in a replay for a reader to see.
const char* replay_build();

// The file's form of a game's start.
ReplayGameStart replay_start_of(const GameStart& start);
// The game's form of a file's start.
GameStart game_start_of(const ReplayGameStart& start);

}  // namespace vornakel

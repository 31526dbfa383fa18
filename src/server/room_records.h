#pragma once
// What the rooms ask of the checker and the store, on a check thread: a game
// of a room checked (a whole one as the world table takes a sent result, and
// kept with its results), a ranked match kept, and the last kept game of a
// player for a watcher who comes after it. Each answers what the network
// thread then sends.

#include <functional>
#include <string>

#include "server/replay_check.h"
#include "server/room_match.h"
#include "server/world_api.h"
#include "server/world_store.h"

namespace vornakel {

// Checks a game of a room (on a check thread): a whole game through `submit`
// (the world table's POST of a result, which checks and keeps it), a part
// through `checker`, which must reach at least the score it names.
RoomCheckResult check_room_game(const RoomCheckJob& job, ReplayChecker& checker,
                                const std::function<ApiAnswer(const ApiRequest&)>& submit);

// Keeps `match` in `store` (null: none opened): the "bewaard" message that
// tells the room its number, or empty with `why` when it could not be kept.
std::string keep_room_match(WorldStore* store, const NewMatch& match, std::string& why);
// The "opname" message with the game of the player `name` (as the room shows
// it) in the last match of `room` kept in `store`; empty when there is none.
std::string kept_game_message(WorldStore* store, const std::string& room, const std::string& name);

}  // namespace vornakel

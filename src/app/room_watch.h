#pragma once
// Watching a game of a room as it is played (--kijk URL/KAMER/NAAM, and the
// page's watch mode): the player's screen, whole and then its changed rows,
// drawn on the watcher's terminal; a player who plays in no match going on
// has its last kept game of the room played as a replay is.

#include "app/room_link.h"
#include "console/console.h"

namespace vornakel {

// What a watcher's WebSocket path ends with to say it takes changed rows.
constexpr char room_rows_query[] = "?rijen=1";

// Watches the game `link` is connected to on `terminal` until Escape (or the
// kept game's end); the link is stopped on return.
void watch_room_game(RoomLink link, ConsoleBackend& terminal);

}  // namespace vornakel

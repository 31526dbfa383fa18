#pragma once
// Playing together on the page (built with emscripten only): the games of a
// room that the page's address names (?kamer=KAMER, as "Samen spelen" makes
// it) and the watching of a room's game (?kijk=KAMER/NAAM), through the
// terminal's own room console (room_client.h). The connection is the page's
// WebSocket (web/vornakel-room.js), which the game reaches through a device
// file that it reads and writes without waiting, as the terminal's game does
// its child's socket: in the web build, room_link.h's start_room_link and
// stop_room_link are this file's.

#include <cstdint>
#include <string>
#include <vector>

#include "console/web/web_console.h"

namespace vornakel {

// What the page does with a game of a room that has ended and could be kept:
// its replay file, and the size of the console it was played on.
using PageRoomKeep = void (*)(const std::vector<std::uint8_t>& file, int rows, int cols);

// One run of the program in the page's room on `web`, every game recorded,
// joined when its name and level are typed, until Escape; `keep` gets each
// game's replay; `refusal` is why the room would not have the player, when it
// said so. False, with nothing played, when the page names no room (or has
// no connection to give).
bool play_in_page_room(WebConsole& web, PageRoomKeep keep, std::string& refusal);
// Watches the room's game the page's address names on `web` until Escape;
// false, with nothing shown, when it names none.
bool watch_page_room(WebConsole& web);

// The module's state as at the program's start: no room's game recorded.
void reset_web_room();

}  // namespace vornakel

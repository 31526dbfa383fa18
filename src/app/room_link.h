#pragma once
// The room's connection, kept by a child process so that the game never waits
// on the network: the game and the child speak in lines through a socket pair
// (the game's end non-blocking, looked at when the game waits anyway). The
// child holds the WebSocket to the server (Boost.Beast), connects again after
// a cut, and then sends what the game is owed to have said: who plays, the
// last standing, the game so far or whole.
//
// Lines from the game: a JSON text for the server, or "B0 " / "B1 " and the
// game so far / whole as base64url. Lines to the game: every text the server
// sends, and {"soort":"verbinding","open":true|false} when the connection
// opens or breaks.

#include <sys/types.h>

#include <string>

namespace vornakel {

// Where a room is: the server's host and port and the WebSocket's path.
struct RoomAddress {
  std::string host;
  std::string port = "80";
  std::string path;  // /kamer/KAMER, or /kamer/KAMER/NAAM for watching
  std::string room;  // KAMER
};

// Reads "http://HOST[:PORT]/KAMER" (or ws://, or with /kamer/ before the room's
// name); with `watching`, a player's name follows: ".../KAMER/NAAM". False with
// a one-line Dutch reason.
bool read_room_address(const std::string& url, bool watching, RoomAddress& address,
                       std::string& why);

// The child: its pid and the game's end of the socket pair (non-blocking).
struct RoomLink {
  pid_t pid = -1;
  int fd = -1;
};

// Starts the child for `address`; false when no child could be started.
bool start_room_link(const RoomAddress& address, RoomLink& link);
// Closes the game's end, gives the child up to 4 s to send what it holds, then ends
// it; harmless twice.
void stop_room_link(RoomLink& link);

}  // namespace vornakel

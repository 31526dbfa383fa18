#pragma once
// A room of the server: up to eight players who gather under one name, start
// together at the first player's level with one seed for everyone's deals,
// send their games as they go, and end with a ranking once every game is over
// and checked. Plain functions from a room and what came in to the messages
// that go out (JSON texts, see doc/room-protocol.md); the network, the clock,
// the checks and the seed's source are at the edges (room_server.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/world_store.h"

namespace vornakel {

constexpr int room_max_players = 8;
constexpr std::int64_t room_away_ms = 30000;       // out of touch this long while playing: "weg"
constexpr std::size_t room_max_name = 21;          // bytes of a player's name, as the game has it
constexpr std::int64_t room_countdown_ms = 10000;  // the first player's countdown to the start

// How a player stands in the room. The texts are the protocol's.
enum class Standing {
  waiting,  // "wacht": in the room, not at "Druk toets" yet
  ready,    // "klaar": has pressed a key at "Druk toets"
  playing,  // "speelt"
  out,      // "uit": the game is over, its score kept
  away,     // "weg": out of touch too long; the last checked score counts
  dropped,  // "eruit": sent a game no game could make; no score
};
const char* standing_text(Standing standing);

enum class RoomPhase {
  gathering,  // "verzamelen": players join and get ready
  playing,    // "spelen"
  ranked,     // "uitslag": every game over and checked
};

struct RoomPlayer {
  std::string name;  // as the game typed it (code page 437), 1 to 21 bytes
  int level = 0;     // the level the player asked for
  Standing standing = Standing::waiting;
  std::int32_t score = 0;          // as the game last said
  int now_level = 0;               // the level it has reached
  std::int32_t checked_score = 0;  // what the last checked part of its game reached
  bool connected = true;
  std::int64_t seen_ms = 0;          // last heard of
  std::vector<std::uint8_t> so_far;  // the game as last sent (a replay file)
  bool final_sent = false;           // its whole game has come
  bool checking = false;             // a check of it is running
  bool checked_final = false;        // its whole game is checked
  std::string dropped_why;           // why it was put out of the match
  bool ready_next = false;           // pressed a key for the next match while this one went on
};

struct Room {
  std::string name;
  RoomPhase phase = RoomPhase::gathering;
  int level = 0;                      // the first player's
  std::uint32_t seed = 0;             // the deals' seed of the match going on
  std::int64_t match = 0;             // matches started in this room
  std::int64_t countdown_end_ms = 0;  // the countdown going on ends then; 0: none
  std::vector<RoomPlayer> players;
};

// One message to send: to the player named `to`, or to all players when empty.
struct RoomSend {
  std::string to;
  std::string text;
  bool standings = false;  // the room's standings: when several wait, the newest alone matters
};

// A request to check a player's game (on the checks' threads).
struct RoomCheckJob {
  std::string player;  // its name
  std::vector<std::uint8_t> replay;
  bool final = false;  // the whole game, ended by itself
};

// What a check found.
struct RoomCheckResult {
  bool ran = false;          // the check itself could be made
  bool as_recorded = false;  // the game went as recorded, to the score it names
  std::int32_t score = 0;    // the score it reached
  std::string why;           // when it did not run or go as recorded, in Dutch
  std::string name;          // what its header says: the player's name (code page 437),
  int level = 0;             // the starting level
  std::int64_t seed = -1;    // and the seed of its deals
};

// What came of a message or a moment.
struct RoomStep {
  std::vector<RoomSend> sends;
  std::vector<RoomCheckJob> checks;
  bool refused = false;            // a join refused: the sends go to the joiner, then it is closed
  std::string joined;              // the joining player's name, as the room keeps it
  std::optional<NewMatch> ranked;  // the match just ranked, to keep (its times left to the server)
  std::int64_t countdown_ms = 0;   // a countdown just begun: room_tick starts the match this later
};

// A player asks to join with `name` and `level`: refused when the room is
// full, the name taken by someone connected, or the match going on without
// them; a player of the match going on who comes back takes its place again.
RoomStep room_join(Room& room, const std::string& name, int level, std::int64_t now_ms);
// A text message from the player named `who`. The first player's "aftellen"
// while the room gathers says it is ready and begins the countdown: at its end
// (room_tick) the match starts with everyone in the room, ready or not.
RoomStep room_message(Room& room, const std::string& who, const std::string& text,
                      std::int64_t now_ms, std::uint32_t fresh_seed);
// A binary message: the player's game so far (`final`: the whole of it).
RoomStep room_game(Room& room, const std::string& who, std::vector<std::uint8_t> replay, bool final,
                   std::int64_t now_ms);
// The connection of the player named `who` is gone.
RoomStep room_left(Room& room, const std::string& who, std::int64_t now_ms);
// A check has come back.
RoomStep room_checked(Room& room, const RoomCheckJob& job, const RoomCheckResult& result);
// Time has passed: players out of touch too long become "weg"; a countdown at its end starts.
RoomStep room_tick(Room& room, std::int64_t now_ms, std::uint32_t fresh_seed);
// Whether the room can be forgotten: nobody connected and no match going on.
bool room_empty(const Room& room);

// A name as the protocol carries it: each code-page-437 byte as its glyph in UTF-8.
std::string room_wire_name(const std::string& cp437);

// The standings as the players and watchers get them.
std::string room_standings(const Room& room);
// Whether a replay of `name`, `level` and `seed` fits the game of `player` in
// `room`; false with the reason in Dutch.
bool room_replay_fits(const Room& room, const RoomPlayer& player, const std::string& name,
                      int level, std::int64_t seed, std::string& why);

}  // namespace vornakel

#pragma once
// The game as a client of the world table (vornakel-server at `url`): a
// finished game's replay sent, the verdict read, the world's first twenty as
// text. HTTP through libcurl, loaded (as libasound is) only when the world is
// used, so a game without --wereld never maps it. Sending during play happens
// in a child process (world_sending.h); what is here blocks its caller.

#include <cstdint>
#include <string>
#include <vector>

namespace vornakel {

// What the world said of a replay sent to it.
struct WorldVerdict {
  enum class Kind {
    taken,    // kept: place and players say where the player stands
    refused,  // the server said no (reason); sending it again changes nothing
    unsent,   // the server was not reached or could not take it now (reason): try later
  };
  Kind kind = Kind::unsent;
  std::int64_t place = 0;
  std::int64_t players = 0;
  std::string reason;  // one line, printable ASCII only
};

// Sends `replay` to the world at `url` (its root, "http://host:port/") and
// waits for the verdict, at most about 20 seconds.
WorldVerdict send_to_world(const std::string& url, const std::vector<std::uint8_t>& replay);

// The verdict as one line, for --stuur and the table's notice: "Wereld: plaats
// 12 van 3.456", the reason otherwise; at most `width` characters.
std::string world_verdict_text(const WorldVerdict& verdict, std::size_t width);

// The world's first twenty as `vornakel --scores` lists the local table;
// false with the reason in `why`.
bool world_listing(const std::string& url, std::string& listing, std::string& why);

// The verdict's one-line form as the sending child hands it to the game, and back.
std::string verdict_to_line(const WorldVerdict& verdict);
WorldVerdict verdict_from_line(const std::string& line);

}  // namespace vornakel

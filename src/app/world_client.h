#pragma once
// The game as a client of the world table (vornakel-server at `url`): a
// finished game's replay sent, the verdict read, the world's first twenty as
// text. HTTP through libcurl, loaded (as libasound is) only when the world is
// used, so a game without --wereld never maps it. Sending during play happens
// in a child process (world_sending.h); what is here blocks its caller.

#include <cstdint>
#include <string>
#include <vector>

#include "app/world_notice.h"
#include "console/terminal/terminal_locale.h"

namespace vornakel {

// Sends `replay` to the world at `url` (its root, "http://host:port/") and
// waits for the verdict, at most about 20 seconds.
WorldVerdict send_to_world(const std::string& url, const std::vector<std::uint8_t>& replay);

// The world's first twenty as `vornakel --scores` lists the local table, each
// name's characters through `glyph` as the local table's are; false with the
// reason in `why`.
bool world_listing(const std::string& url, std::string& listing, std::string& why, TextGlyph glyph);

}  // namespace vornakel

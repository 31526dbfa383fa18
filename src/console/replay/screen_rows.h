#pragma once
// A screen as a room's watchers are given it: R x C cells, each a
// code-page-437 byte and an attribute byte, in reading order. It travels
// whole ("scherm") or as the rows that changed since the last one
// ("rijen"), each row's cells as base64url, the rows' cells one after the
// other. The messages' texts are made here; the JSON is read by the caller
// (read_screen_message takes any nlohmann-like value), so that this stays
// plain code on any console.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/replay/base64url.h"

namespace vornakel {

struct ScreenCells {
  int rows = 0;
  int cols = 0;
  std::vector<std::uint8_t> cells;  // rows * cols * 2 bytes
  bool operator==(const ScreenCells&) const = default;
};

// The largest screen a message may carry, each way.
constexpr int screen_side_limit = 1000;

// What a "scherm" or "rijen" message says: its number (-1 when it has none),
// the size, the rows it changes (every row for a whole screen) and their
// cells as base64url.
struct ScreenMessage {
  bool whole = true;
  std::int64_t nr = -1;
  int rows = 0;
  int cols = 0;
  std::vector<int> changed;
  std::string cells;
};

// The "scherm" message of `screen`, numbered `nr` (no number when below 0).
std::string whole_screen_message(const ScreenCells& screen, std::int64_t nr);
// The message of `m` with the number `nr` (none when below 0): its cells' text as it came.
std::string screen_message_text(const ScreenMessage& m, std::int64_t nr);
// The "rijen" message of the rows of `now` that differ from `before` (of the
// same size), unnumbered; "" when none differs.
std::string changed_rows_message(const ScreenCells& before, const ScreenCells& now);

// Applies `m` to `screen`: a whole screen replaces it, changed rows need a
// screen of their size. False, `screen` as it was, for a message that does not
// fit: a size out of bounds, rows out of order or out of the screen, cells of
// another length or no base64url.
bool apply_screen_message(const ScreenMessage& m, ScreenCells& screen);

// Reads a "scherm" or "rijen" message `j` (a parsed JSON object); false for anything else.
template <class Json>
bool read_screen_message(const Json& j, ScreenMessage& m) {
  if (!j.is_object() || !j.contains("soort") || !j["soort"].is_string()) return false;
  const std::string kind = j["soort"].template get<std::string>();
  if (kind != "scherm" && kind != "rijen") return false;
  m = ScreenMessage{};
  m.whole = kind == "scherm";
  for (const char* key : {"rijen", "kolommen"})
    if (!j.contains(key) || !j[key].is_number_integer()) return false;
  if (!j.contains("cellen") || !j["cellen"].is_string()) return false;
  m.rows = j["rijen"].template get<int>();
  m.cols = j["kolommen"].template get<int>();
  m.cells = j["cellen"].template get<std::string>();
  if (j.contains("nr") && j["nr"].is_number_integer()) m.nr = j["nr"].template get<std::int64_t>();
  if (m.whole) return true;
  if (!j.contains("rij") || !j["rij"].is_array()) return false;
  for (const auto& r : j["rij"]) {
    if (!r.is_number_integer()) return false;
    m.changed.push_back(r.template get<int>());
  }
  return true;
}

}  // namespace vornakel

#pragma once
// What a player of a room sees of the others: the room's standings (every
// player's name, score, level and whether still playing) and at the end its
// ranking, as lines of text for the parts of the screen the layout leaves
// free: left of the well above and below the status box in the wide layout,
// under the status box and under the preview in the narrow one (40 x 18 too).
// While the first player's countdown goes on, its heading says the seconds left.

#include <cstdint>
#include <string>
#include <vector>

namespace vornakel {

// One player as the room last said.
struct RoomRow {
  std::string name;  // code page 437
  std::int32_t score = 0;
  int level = 0;
  std::string standing;  // "wacht", "klaar", "speelt", "uit", "weg", "eruit"
  int place = 0;         // in the ranking: 1 for the best; 0 none (put out of the match)
  bool operator==(const RoomRow&) const = default;
};

// What the panel shows.
struct RoomView {
  std::string room;
  bool ranked = false;  // the rows are the ranking ("Uitslag")
  bool link_open = false;
  int countdown = -1;  // seconds to the start of the first player's countdown; -1: none
  std::vector<RoomRow> rows;
  bool operator==(const RoomView&) const = default;
};

// A part of the screen the panel may use.
struct PanelArea {
  int row, col, width, height;
};

// The parts for a screen of `cols` columns, in the order the lines fill them.
std::vector<PanelArea> panel_areas(int cols);
// The panel's lines for `view`, each as wide as its area (code page 437).
std::vector<std::string> panel_lines(const RoomView& view, int width);
// The attribute of the panel's line `index` (its heading, a row of `view`).
std::uint8_t panel_attr(const RoomView& view, std::size_t index);

// The view from a standings or ranking message of the server (JSON, names in
// UTF-8); false, `view` unchanged, for any other message.
bool read_room_view(const std::string& message, RoomView& view);

}  // namespace vornakel

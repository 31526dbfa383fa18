/*
 * Turns the room's JSON messages into a RoomView and a RoomView into fixed-width text lines with
 * their colours. read_room_view fills the rows, panel_lines makes a heading and one line per row,
 * and panel_attr picks the attribute by the same index, so the two must keep the same order. The
 * functions hold no state between calls; the caller keeps the view and sets its link_open and
 * countdown, which the messages do not carry.
 */
#include "app/room_panel.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "console/code_page.h"

namespace vornakel {

namespace {

constexpr std::uint8_t heading_attr = 0x1F;  // white on blue, as the title line
constexpr std::uint8_t row_attr = 0x07;      // light grey on black
constexpr std::uint8_t out_attr = 0x08;      // dark grey: no longer playing
constexpr std::uint8_t gone_attr = 0x0C;     // light red: "weg" or "eruit"

// A name from the server's UTF-8 as the console's code page 437 ('?' for what it lacks).
std::string cp437_of(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells the length and its low bits begin the character: for C3 A9 the length is
    // 2, C3 & 1F is 3, and 3 << 6 | 29 gives E9, "é". A sequence cut off by the end of the text
    // stops there.
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t ch = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
      ch = ch << 6 | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    i += static_cast<std::size_t>(length);
    // Control characters become '?' too, so each character of a name fills one cell.
    const int code = ch < 0x20 ? -1 : unicode_to_cp437(ch);
    out += code > 0 ? static_cast<char>(code) : '?';
  }
  return out;
}

std::string fit(std::string text, int width) {
  // Cuts a long text and pads a short one, so that a line also wipes what stood in its cells
  // before.
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

}  // namespace

std::vector<PanelArea> panel_areas(int cols) {
  // Both areas of a layout have the same width, so one call of panel_lines serves both: 16 lines
  // when wide, 11 when narrow. A width of 25 is also what panel_lines takes for wide.
  if (cols >= 80) return {{2, 1, 25, 8}, {16, 1, 25, 8}};
  // Narrow: under the status box, and under the preview (its pause marker's row left free).
  return {{11, 0, 14, 6}, {12, 26, 14, 5}};
}

std::vector<std::string> panel_lines(const RoomView& view, int width) {
  std::vector<std::string> lines;
  const bool wide = width >= 25;
  std::string heading = view.ranked ? " Uitslag" : " Samen";
  // A broken connection goes before the countdown. The narrow heading just fits two digits: "
  // Start over 12" is 14 characters.
  if (!view.link_open)
    heading += wide ? " (geen verbinding)" : " (weg)";
  else if (!view.ranked && view.countdown >= 0)
    heading = (wide ? " Samen: start over " : " Start over ") + std::to_string(view.countdown) +
              (wide ? " s" : "");
  lines.push_back(fit(heading, width));
  for (const RoomRow& r : view.rows) {
    char line[64];
    const bool counted = r.standing == "speelt" || r.standing == "uit" || r.standing == "weg";
    std::string state = r.standing == "speelt" ? "nivo " + std::to_string(r.level) : r.standing;
    if (view.ranked) {
      // The columns add up to the area's width: 3 + 9 + 7 + 1 + 5 = 25, or 2 + 6 + 6 = 14. A
      // player without a place gets "-", and when narrow the standing takes the score's column.
      std::string place = r.place > 0 ? std::to_string(r.place) + "." : "-";
      if (wide)
        std::snprintf(line, sizeof line, "%-3.3s%-9.9s%7d %-5.5s", place.c_str(), r.name.c_str(),
                      r.score, r.standing == "uit" ? "" : r.standing.c_str());
      else if (r.place > 0)
        std::snprintf(line, sizeof line, "%-2.2s%-6.6s%6d", place.c_str(), r.name.c_str(), r.score);
      else
        std::snprintf(line, sizeof line, "%-2.2s%-6.6s%6.6s", place.c_str(), r.name.c_str(),
                      r.standing.c_str());
    } else if (wide) {
      std::snprintf(line, sizeof line, "%-11.11s%7d %-6.6s", r.name.c_str(), r.score,
                    state.c_str());
    } else if (counted && r.standing != "weg") {
      // The narrow line has room for a score or a standing, not both: those who play or are out
      // show their score, the others their standing.
      std::snprintf(line, sizeof line, "%-7.7s%7d", r.name.c_str(), r.score);
    } else {
      std::snprintf(line, sizeof line, "%-7.7s%7.7s", r.name.c_str(), r.standing.c_str());
    }
    lines.push_back(fit(line, width));
  }
  return lines;
}

std::uint8_t panel_attr(const RoomView& view, std::size_t index) {
  if (index == 0 || index > view.rows.size()) return heading_attr;
  const std::string& s = view.rows[index - 1].standing;
  if (s == "weg" || s == "eruit") return gone_attr;
  // Out is grey only during play, where it sets a player apart from those still going; in the
  // ranking such rows keep the normal colour.
  return s == "uit" && !view.ranked ? out_attr : row_attr;
}

bool read_room_view(const std::string& message, RoomView& view) {
  const nlohmann::json j = nlohmann::json::parse(message, nullptr, false);
  if (!j.is_object()) return false;
  const std::string kind = j.value("soort", "");
  const bool ranking = kind == "uitslag";
  if (kind != "stand" && !ranking) return false;
  const char* list = ranking ? "rij" : "spelers";
  if (!j.contains(list) || !j[list].is_array()) return false;
  // Once ranked, the standings that follow the ranking change nothing on screen.
  if (!ranking && view.ranked && j.value("fase", "") == "uitslag") return true;
  // Starts as a copy, so that link_open and countdown carry over, and replaces `view` only once
  // all the rows are read.
  RoomView next = view;
  next.room = j.value("kamer", view.room);
  // A standing from another phase than "uitslag" turns the ranking back into standings.
  next.ranked = ranking;
  next.rows.clear();
  for (const auto& p : j[list]) {
    if (!p.is_object()) continue;
    RoomRow row;
    row.name = cp437_of(p.value("naam", "?"));
    row.score = p.value("score", 0);
    row.level = p.value("nivo", 0);
    row.standing = p.value("toestand", "");
    row.place = p.value("plaats", 0);
    next.rows.push_back(row);
  }
  view = next;
  return true;
}

}  // namespace vornakel

#include "app/room_watch.h"

#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/replay_watch.h"
#include "console/replay/base64url.h"
#include "console/replay/screen_rows.h"

namespace vornakel {

namespace {

using nlohmann::json;

// The player's screen as this watcher has it, and asks for it whole when it
// has lost track of the changes.
struct WatchedScreen {
  ScreenCells screen;
  std::int64_t nr = -1;  // the last change applied; -1 when the server numbers none
  bool asked = false;    // a whole screen asked for, not come yet
  bool changed = false;  // changed since it was drawn
};

// Applies one screen message; false when the whole screen is needed (a change
// to no screen, of another size, or not the next one).
bool take_screen(const ScreenMessage& m, WatchedScreen& w) {
  if (!m.whole) {
    if (w.screen.cells.empty() || w.nr < 0 || m.nr != w.nr + 1) return false;
    if (!apply_screen_message(m, w.screen)) return false;
  } else if (!apply_screen_message(m, w.screen)) {
    return true;  // a broken whole screen: the next one will do
  }
  w.nr = m.nr;
  w.asked = false;
  w.changed = true;
  return true;
}

void ask_whole(RoomLink& link, WatchedScreen& w) {
  if (w.asked || link.fd < 0) return;
  static const char ask[] = "{\"soort\":\"heel-scherm\"}\n";
  // The connection's child takes a line this short at once, or the next change asks again.
  w.asked = ::write(link.fd, ask, sizeof ask - 1) == static_cast<ssize_t>(sizeof ask - 1);
}

}  // namespace

void watch_room_game(RoomLink link, ConsoleBackend& terminal) {
  std::string in;
  bool seen = false;
  WatchedScreen watched;
  terminal.set_cursor_type(CursorInfo{6, 7, 1, -1});
  const char waiting[] = "Wacht op het spel...";
  terminal.write_chars_attr(reinterpret_cast<const std::uint8_t*>(waiting), sizeof waiting - 1, 0,
                            0, 0x07);
  for (;;) {
    if (terminal.key_peek()) {
      KeyStroke key;
      if (terminal.key_read(key) && key.ch == 27) break;
    }
    char buffer[8192];
    ssize_t n = 0;
    while (link.fd >= 0 && (n = ::read(link.fd, buffer, sizeof buffer)) > 0)
      in.append(buffer, static_cast<std::size_t>(n));
    if (n == 0) break;  // the connection's child has gone
    // Every change in its order (a whole screen makes those before it moot).
    std::vector<std::string> screens;
    std::string kept_game;
    for (std::size_t end; (end = in.find('\n')) != std::string::npos;) {
      std::string line = in.substr(0, end);
      in.erase(0, end + 1);
      if (line.rfind("{\"soort\":\"scherm\"", 0) == 0) screens.clear();
      if (line.rfind("{\"soort\":\"scherm\"", 0) == 0 || line.rfind("{\"soort\":\"rijen\"", 0) == 0)
        screens.push_back(std::move(line));
      else if (line.rfind("{\"soort\":\"opname\"", 0) == 0)
        kept_game = std::move(line);
    }
    // The player plays in no match now: its last game of the room, kept, is
    // played as a replay is, and the watching ends with it.
    if (!seen && !kept_game.empty()) {
      const json j = json::parse(kept_game, nullptr, false);
      std::vector<std::uint8_t> bytes;
      LoadedReplay replay;
      std::string why;
      if (j.is_object() && base64url_decode(j.value("opname", ""), replay_max_file_size, bytes) &&
          load_replay_bytes(std::move(bytes), replay, why)) {
        stop_room_link(link);
        watch_replay(replay, terminal);
        return;
      }
    }
    for (const std::string& line : screens) {
      ScreenMessage m;
      if (read_screen_message(json::parse(line, nullptr, false), m) && !take_screen(m, watched))
        ask_whole(link, watched);
    }
    if (watched.changed) {
      watched.changed = false;
      const ScreenCells& s = watched.screen;
      if (!seen) {
        std::vector<std::uint8_t> blank(
            static_cast<std::size_t>(terminal.rows() * terminal.cols() * 2));
        for (std::size_t i = 0; i < blank.size(); i += 2) {
          blank[i] = ' ';
          blank[i + 1] = 0x07;
        }
        terminal.write_cells(blank.data(), static_cast<int>(blank.size()), 0, 0);
        seen = true;
      }
      // Row by row, cut to the watcher's window.
      const int shown_cols = std::min(s.cols, terminal.cols());
      for (int r = 0; r < s.rows && r < terminal.rows(); ++r)
        terminal.write_cells(s.cells.data() + static_cast<std::size_t>(r * s.cols * 2),
                             shown_cols * 2, r, 0);
    }
    terminal.sleep_ms(20);
  }
  stop_room_link(link);
}

}  // namespace vornakel

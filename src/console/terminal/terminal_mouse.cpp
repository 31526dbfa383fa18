/*
 * Judges from the terminal type and a few facts about the session whether mouse reports can be
 * expected, and gathers decoded events into a small state. apply() adds events to that state;
 * take_presses() and take_news() each clear only what they hand out, while position() can be asked
 * repeatedly.
 */
#include "console/terminal/terminal_mouse.h"

#include <cstring>

namespace vornakel {

bool terminal_reports_mouse(const char* term_type, bool has_mouse_key, bool on_linux_vt) {
  // The Linux console, also when reached over a network: its mouse needs its own server.
  if (on_linux_vt || (term_type != nullptr && std::strncmp(term_type, "linux", 5) == 0))
    return false;
  if (has_mouse_key) return true;
  if (term_type == nullptr) return false;
  // Families whose terminfo entries may lack kmous although the terminals
  // report the mouse in xterm's way.
  constexpr const char* families[] = {"xterm",  "foot",  "kitty",   "alacritty", "wezterm", "tmux",
                                      "screen", "rxvt",  "vte",     "gnome",     "konsole", "st-",
                                      "mintty", "putty", "contour", "ghostty"};
  // Compared by prefix, so variants such as "xterm-256color" match "xterm".
  for (const char* family : families)
    if (std::strncmp(term_type, family, std::strlen(family)) == 0) return true;
  return false;
}

bool inside_gnu_screen(const char* term_type, const char* sty) {
  if (sty != nullptr && *sty != '\0') return true;
  // The dot matters: "screen-256color", which tmux can also set, does not match.
  return term_type != nullptr && std::strncmp(term_type, "screen.", 7) == 0;
}

void MouseState::apply(const MouseEvent& event) {
  if (event.kind == MouseEvent::press) {
    int bit = 0;
    if (event.button == 0) bit = mouse_left_button;
    if (event.button == 1) bit = mouse_middle_button;
    if (event.button == 2) bit = mouse_right_button;
    if (bit != 0) {
      presses_ |= bit;
      news_ = true;
    }
  }
  // A negative coordinate names no place, and a report from the same cell is no news.
  if (event.row >= 0 && event.col >= 0 && (event.row != row_ || event.col != col_)) {
    row_ = event.row;
    col_ = event.col;
    news_ = true;
  }
}

int MouseState::take_presses() {
  const int presses = presses_;
  presses_ = 0;
  return presses;
}

bool MouseState::position(int& row, int& col) const {
  // apply() sets row and column together, so the row alone tells whether a place is known.
  const bool seen = row_ >= 0;
  row = seen ? row_ : 0;
  col = seen ? col_ : 0;
  return seen;
}

bool MouseState::take_news() {
  const bool news = news_;
  news_ = false;
  return news;
}

}  // namespace vornakel

#pragma once
// A terminal emulator in the test's own process (libvterm): bytes go in, the
// screen's cells (text, colours, bold, reverse video) and the cursor come out.

#include <vterm.h>

#include <string>

#include "console/code_page.h"

namespace vornakel::e2e {

// One cell as the emulator shows it.
struct VtermCell {
  std::string text;  // UTF-8; an untouched cell reads as a blank
  int fg = -1;       // palette index, -1 the default colour
  int bg = -1;
  bool bold = false;
  bool reverse = false;
};

class VtermScreen {
 public:
  VtermScreen(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermScreen() { vterm_free(vt_); }
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  // The screen is `rows` x `cols` from now on.
  void resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }

  VtermCell cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    VtermCell out;
    if (c.chars[0] == 0) {
      out.text = " ";
    } else {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
        append_utf8(out.text, static_cast<char32_t>(c.chars[i]));
    }
    out.fg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg) ? -1
             : VTERM_COLOR_IS_INDEXED(&c.fg)  ? c.fg.indexed.idx
                                              : -2;
    out.bg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg) ? -1
             : VTERM_COLOR_IS_INDEXED(&c.bg)  ? c.bg.indexed.idx
                                              : -2;
    out.bold = c.attrs.bold != 0;
    out.reverse = c.attrs.reverse != 0;
    return out;
  }
  void cursor(int& row, int& col) const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    row = pos.row;
    col = pos.col;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace vornakel::e2e

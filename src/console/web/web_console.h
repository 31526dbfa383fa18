#pragma once
// The console in a web page (built with emscripten only): the console's cells
// kept as a grid of our own and drawn, where they changed, by the frame writer
// as xterm-256color bytes handed to the page's xterm.js terminal once a frame,
// just before the program waits; keys from the page's key events (web_keys), a
// sleep that a key ends at once, the browser's clock and a WebAudio tone. The
// program's blocking loop runs through Asyncify: every wait gives the browser
// its turn.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/cell_grid.h"
#include "console/console.h"
#include "console/frame_writer.h"
#include "console/grid_console.h"

namespace vornakel {

class WebConsole : public GridConsole {
 public:
  // A console of `rows` x `cols` cells (the page's terminal has that size).
  WebConsole(int rows, int cols);
  ~WebConsole() override;
  WebConsole(const WebConsole&) = delete;
  WebConsole& operator=(const WebConsole&) = delete;

  // Makes this the console that the page's keys reach and draws it whole. One at a time.
  void open();
  // The page's keys no longer reach it. Harmless when not open, or twice.
  void close();

  // What to call when the page goes to the background and when it comes back:
  // the program is held in its wait meanwhile, and `on_hide` / `on_show` stop
  // and start what runs by the clock (the fall timer), as the pause does.
  void set_background_hooks(void (*on_hide)(), void (*on_show)());

  // Every cell blank, light grey on black, the cursor hidden at the top left.
  void clear();
  // Brings the page's terminal up to date with the grid and the cursor; the
  // console does this by itself each time the program is about to wait.
  void refresh();

  // Queues a keystroke that the page took; false when max keys already wait.
  bool push_key(const KeyStroke& key);

  // --- ConsoleBackend --------------------------------------------------------
  bool key_peek() override;
  bool key_read(KeyStroke& key) override;
  bool get_keyboard_mode(std::uint16_t& mask) override;
  void set_keyboard_mode(std::uint16_t mask) override { keyboard_mode_ = mask; }
  void sleep_ms(int ms) override;
  void quiet_until(const TimeOfDay& t) override;
  TimeOfDay time_of_day() override;
  void beep(int frequency_hz, int duration_ms) override;
  void files_lock() override;
  void files_saved() override;
  void files_unlock() override;

 private:
  TermCell term_cell_of(const Cell& cell) const;
  void mark_dirty(CellGrid::Span span) override;
  void append_cursor(std::string& out);
  // Waits until the page is in front again, holding what runs by the clock.
  void wait_while_hidden();

  bool open_ = false;
  FrameWriter writer_;
  TermCell glyphs_[256];        // how each code is drawn, colours apart
  std::vector<TermCell> want_;  // what the terminal should show
  std::string frame_;           // the bytes of one frame
  int dirty_first_row_ = 0;     // rows of `want_` changed since the last frame
  int dirty_end_row_ = 0;
  bool skipped_last_sleep_ = false;  // the last sleep was skipped because of a drawing
  double quiet_deadline_ms_ = -1;    // the earliest hint for the next sleep (page clock)
  int shown_visible_ = -1;           // the terminal's cursor: -1 unknown, 0 hidden, 1 shown
  int shown_shape_ = -1;             // the DECSCUSR shape last sent, -1 none
  std::uint16_t keyboard_mode_ = 0;
  std::deque<KeyStroke> keys_;
  void (*on_hide_)() = nullptr;
  void (*on_show_)() = nullptr;
};

// One setting the page gives the program (window.vornakel.settings[name], at
// most 255 bytes of UTF-8); "" when the page has none.
std::string web_page_setting(const char* name);

}  // namespace vornakel

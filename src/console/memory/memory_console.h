#pragma once
// The in-memory console for tests and benchmarks: the shared grid and cursor
// (grid_console), a virtual clock that moves only when the program sleeps or
// beeps, a script of keystrokes that arrive at virtual times, and a log of what
// the program asked of the console. A whole game runs in it in milliseconds,
// always the same way. On request it waits as the terminal does (the drawn
// consoles' sleep rule, a key ending a sleep, a lone Escape whole only after
// the key decoder's delay), so that a test can see when the program answers.

#include <cstdint>
#include <string>
#include <vector>

#include "console/cell_grid.h"
#include "console/console.h"
#include "console/grid_console.h"
#include "console/sleep_policy.h"

namespace vornakel {

// One console call, as the log records it.
struct ConsoleEvent {
  enum Kind {
    beep,             // a = frequency in Hz, b = duration in ms
    sleep,            // a = milliseconds in all, b = calls (back-to-back sleeps are one event)
    set_cursor_pos,   // a = row, b = column
    get_cursor_type,  // no arguments
    set_cursor_type,  // cursor = the record passed
    get_keyboard_mode,
    set_keyboard_mode,  // a = mask
    key_read,           // a = character code, b = scan code (-1, -1 for a failed read)
  };
  Kind kind;
  int a = 0;
  int b = 0;
  CursorInfo cursor{};
  long at_ms = 0;  // virtual time since the console was made
};

class MemoryConsole : public GridConsole {
 public:
  explicit MemoryConsole(int rows = 25, int cols = 80);

  // --- Set-up by the test -------------------------------------------------
  void set_cursor(int row, int col);
  void set_cursor_record(const CursorInfo& info);
  // From virtual time `at_ms` on, the player's window shows `rows` x `cols`
  // (until a later change); before the first change it is the console's size.
  void resize_window(long at_ms, int rows, int cols);
  // The local time of day at virtual time 0; the clock goes on from there.
  void set_time(int hours, int minutes, int seconds, int hundredths);
  // Adds a keystroke that becomes available `delay_ms` after the previous one
  // in the script became available (after virtual time 0 for the first).
  void add_key(std::uint8_t ch, std::uint8_t scan, long delay_ms = 0);
  // Adds a character key (scan code 0) or an extended key (0, scan).
  void add_char(std::uint8_t ch, long delay_ms = 0) { add_key(ch, 0, delay_ms); }
  void add_extended(std::uint8_t scan, long delay_ms = 0) { add_key(0, scan, delay_ms); }
  // Adds each byte of `text` as a character key.
  void add_text(const std::string& text, long delay_ms = 0);
  // Adds a keystroke whose read fails.
  void add_failed_read(long delay_ms = 0);
  // While on (the default), once the script is used up every poll finds Escape,
  // except the one right after an Escape was taken, which finds nothing: so every
  // loop of the program ends, those that wait for a key and those that empty the
  // keyboard alike.
  void set_escape_when_done(bool on) { escape_when_done_ = on; }
  // From now on the console waits as the terminal does: each sleep as long as
  // the drawn consoles' rule gives it (sleep_policy: as asked, or for a wait
  // until its end, its hints or the tick step; none right after drawing; as
  // asked once the program took its Escape) but ended by a key that becomes
  // whole meanwhile, and a beep held for its whole tone; once an Escape is
  // taken the script is over (until the program says it threw it away), as the
  // terminal reads nothing after it, and polls find Escape (except the one
  // right after an Escape) whatever set_escape_when_done says. A lone Escape
  // (add_lone_escape) is whole `escape_delay_ms` after it is typed, as the
  // terminal's key decoder settles it.
  void wait_as_terminal(int escape_delay_ms);
  // Adds an Escape typed alone `delay_ms` after the previous key became whole:
  // whole itself after the escape delay (at once unless waiting as the terminal).
  void add_lone_escape(long delay_ms);
  // When the script's last key becomes whole (virtual ms); 0 for an empty script.
  long script_end_ms() const { return script_.empty() ? 0 : script_.back().at_ms; }
  // When the last lone Escape was typed (virtual ms), -1 before any.
  long lone_escape_typed_ms() const { return lone_escape_typed_ms_; }
  // Makes the keyboard mode unreadable.
  void set_keyboard_mode_readable(bool readable) { mode_readable_ = readable; }
  // Sets the keyboard mode mask without logging it.
  void set_initial_keyboard_mode(std::uint16_t mask) { keyboard_mode_ = mask; }

  // --- Reading back --------------------------------------------------------
  const CellGrid& grid() const { return grid_; }
  std::uint8_t char_at(int row, int col) const { return grid_.at(row, col).ch; }
  std::uint8_t attr_at(int row, int col) const { return grid_.at(row, col).attr; }
  // A row's characters as UTF-8 (code page 437 glyphs), or `count` of them from `col`.
  std::string row_text(int row) const;
  std::string text_at(int row, int col, int count) const;
  // The whole screen as UTF-8 lines, each ended by a newline.
  std::string screen_text() const;
  CursorInfo cursor_record() const { return cursor_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  std::uint16_t keyboard_mode() const { return keyboard_mode_; }
  long now_ms() const { return elapsed_ms_; }
  TimeOfDay time_now() const;
  // Keys of the script not yet read.
  std::size_t keys_left() const { return script_.size() - next_key_; }

  const std::vector<ConsoleEvent>& log() const { return log_; }
  void clear_log() { log_.clear(); }
  // Events of one kind in the log.
  std::vector<ConsoleEvent> events(ConsoleEvent::Kind kind) const;
  // Characters written to the grid by the write calls since the last reset.
  long chars_written() const { return chars_written_; }
  long write_calls() const { return write_calls_; }
  // Sleep calls in all, and those of the log since it was last cleared.
  long sleep_calls() const { return sleep_calls_; }
  // The last quiet_until hint, in hundredths since midnight; -1 before the first.
  int last_quiet_hint() const { return last_quiet_hint_; }
  void reset_write_counts() {
    chars_written_ = 0;
    write_calls_ = 0;
  }

  // --- ConsoleBackend: the grid's, with the calls logged ----------------------
  void window_size(int& rows, int& cols) override;
  void fit_to_window() override;
  // Logged, also when the place lies outside the grid.
  void set_cursor_pos(int row, int col) override;
  CursorInfo get_cursor_type() override;
  void set_cursor_type(const CursorInfo& info) override;
  bool key_peek() override;
  bool key_read(KeyStroke& key) override;
  bool get_keyboard_mode(std::uint16_t& mask) override;
  void set_keyboard_mode(std::uint16_t mask) override;
  // Sleeps exactly as asked, whatever was hinted; the last hint is kept for tests
  // (not logged, since it comes with nearly every poll).
  void sleep_ms(int ms) override;
  void quiet_until(const TimeOfDay& t) override;
  void wait_for_key(const TimeOfDay* until) override;
  // While waiting as the terminal does: the script goes on from the key after
  // the Escape taken last, as the terminal reads on.
  void escape_discarded() override;
  TimeOfDay time_of_day() override { return time_now(); }
  void beep(int frequency_hz, int duration_ms) override;

 private:
  struct ScriptedKey {
    KeyStroke key;
    bool fails = false;
    long at_ms = 0;
  };
  void record(ConsoleEvent event);
  // Counts the write and its cells.
  void cells_written(CellGrid::Span span) override;
  void cursor_changed() override { sleep_rule_.drew(); }
  // Moves the clock on by `ms`, logged as a sleep.
  void pass_time(int ms);
  // How long a sleep asked for `ms` lasts when waiting as the terminal does.
  long terminal_sleep_ms(int ms);

  struct WindowChange {
    long at_ms;
    int rows;
    int cols;
  };

  std::vector<WindowChange> window_changes_;  // in the order of their times
  long start_of_day_ms_ = 12L * 3600 * 1000;  // noon unless the test says otherwise
  long elapsed_ms_ = 0;
  std::vector<ScriptedKey> script_;
  std::size_t next_key_ = 0;
  std::size_t resume_key_ = 0;  // where the script goes on when the last Escape is thrown away
  bool escape_when_done_ = true;
  bool escape_just_taken_ = false;
  bool mode_readable_ = true;
  std::vector<ConsoleEvent> log_;
  long chars_written_ = 0;
  long write_calls_ = 0;
  long sleep_calls_ = 0;
  int last_quiet_hint_ = -1;
  bool waits_as_terminal_ = false;
  int escape_delay_ms_ = 0;
  long lone_escape_typed_ms_ = -1;
  SleepRule sleep_rule_;  // the terminal's sleeps, when waiting as it does
};

}  // namespace vornakel
